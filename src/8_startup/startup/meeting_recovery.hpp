#pragma once
// The start's look at meetings that an earlier run left unfinished: their tracks' headers are made
// to say what the files hold, one that was still recording gets its duration from its audio, and
// every unfinished one goes back on the job queue; a
// failed meeting whose audio is no longer needed loses it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "4_product/mote/store.hpp"

namespace shell {
class App;
}

namespace vimse {

// What the recovery reads and changes, so that it can be driven without the meeting store.
struct MeetingRecoveryOps {
  std::function<std::vector<kvisl::mote::MoteMeta>()> scan;
  std::function<std::optional<std::filesystem::path>(const std::string& id)> meeting_dir;
  // The tracks' header sizes set to what the files hold.
  std::function<void(const std::filesystem::path& dir)> repair_tracks;
  // The sample count of the meeting's audio when it opens.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path& dir)> audio_samples;
  std::function<void(const kvisl::mote::MoteMeta&)> set_status;
  std::function<void(const std::string& id)> enqueue;
  std::function<void(const std::filesystem::path& dir, kvisl::mote::MoteMeta& meta)> delete_audio;
  bool keep_audio_setting = false;  // kvisl.mote.behold_lyd
  std::int64_t now_ms = 0;
};

// A failed meeting's audio with this text is kept at most this long unless a retry was asked for.
inline constexpr std::int64_t kFailedAudioKeepMs = 604'800'000;

void recover_meetings(const MeetingRecoveryOps& ops);

// The recovery over the data folder's meetings and the meeting job queue.
void recover_meetings_at_start(shell::App& app, const std::filesystem::path& data_dir);

}  // namespace vimse
