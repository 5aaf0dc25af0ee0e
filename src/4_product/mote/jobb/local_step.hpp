#pragma once
// A meeting transcribed on this computer: the tracks through the meeting model while the status
// follows the work, the paragraphs with their names corrected, the transcript file, and the times.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "4_product/mote/jobb/engines.hpp"
#include "4_product/mote/jobb/transcript_file.hpp"
#include "4_product/mote/local_services.hpp"
#include "4_product/mote/store.hpp"
#include "3_managers/transcription/meeting/meeting.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

// The percentage a progress report shows: 0 without a total, else done / total × 100 truncated
// into 0..99.
std::uint8_t progress_percent(double done, double total);

// Minutes of work per hour of meeting; 0 for a meeting of no length.
double minutes_per_meeting_hour(double work_seconds, double meeting_seconds);

// The observer of one meeting's transcription: it writes `skriver` into its copy of the record,
// rising by two points or more (or back to 0), and saves it while it holds its lock.
class MeetingJobProgress final : public vimse::meeting::MeetingProgress {
 public:
  MeetingJobProgress(shell::App& app, MoteMeta meta, std::function<bool(shell::App&)> dictation_recording = {})
      : app_(app), id_(meta.id), dictation_recording_(std::move(dictation_recording)), meta_(std::move(meta)) {}
  bool dictation_active() override;
  bool keep_going() override;
  void report_progress(double done_seconds, double total_seconds) override;
  // The record with every status written into it.
  MoteMeta take();

 private:
  shell::App& app_;
  const std::string id_;
  const std::function<bool(shell::App&)> dictation_recording_;
  std::mutex mutex_;
  MoteMeta meta_;
};

// `tale_vei` lokal: done with the segments, or stopped (the status saved where one applies).
TranscriptStep transcribe_meeting_locally(shell::App& app, const std::string& id, const std::filesystem::path& dir,
                                          MoteMeta& meta, const MeetingTermList& terms, Tider& tider,
                                          const MeetingJobLinks& links = {});

}  // namespace kvisl::mote
