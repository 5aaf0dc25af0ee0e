#pragma once
// What the processing task hands to the thread "paste" with a finished text, and the paste step
// that thread runs (src/6_dictation/paste_tx): paste, or copy when the application in front changed since the
// stop or the paste refused, then the pill, the tray and the completion event.
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "6_dictation/actions/dictation_events.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"
#include "1_ground/env/app_kind.hpp"

namespace shell {
class App;
}
namespace vimse {
class DictationRecord;
namespace audio {
class AudioRecordingManager;
}
}  // namespace vimse

namespace vimse::actions {

// What the paste step does beyond reading the windows in front: the paste and the copy, the
// record of the last paste, the pill and the pages' events. The application's own is
// app_paste_services; tests hand in their own.
class PasteServices {
 public:
  virtual ~PasteServices() = default;
  // The setting that lets a text continuing the last paste get a joining space.
  virtual bool join_space_wanted() = 0;
  // Ok when pasted; "copy instead of pasting" when a guard refused the chord; else the error.
  virtual base::Result<void, std::string> paste(const std::string& text) = 0;
  // The newest dictation's id: a dictation begun after this one's paste has the pill.
  virtual std::uint64_t newest_dictation_id() = 0;
  // The text left on the clipboard, with the pill's notice; `newest_dictation_id` is the newest
  // when the paste began, which tells whether a later dictation has the pill.
  virtual base::Result<void, std::string> copy(std::uint64_t newest_dictation_id, std::string_view text) = 0;
  // The record of the last paste: the pasted text and its history row, or none when nothing was
  // pasted; `kind` is the application the dictation's stop found.
  virtual void after_paste(const std::optional<std::string>& text, std::optional<std::int64_t> entry_id,
                           AppKind kind) = 0;
  virtual void tell_paste_error() = 0;
  virtual void end_pill_session() = 0;
  virtual void pill_recording_off() = 0;
  virtual void show_microphone_failed() = 0;
  virtual void tell_complete(TranscriptionOutcome outcome, std::uint64_t samples, base::Instant stop_moment,
                             std::uint64_t dictation_id, std::pair<std::string, std::string> texts) = 0;
};

// The paste services over the application's own pieces.
std::shared_ptr<PasteServices> app_paste_services(shell::App& app);

// The take's history row as the paste learns it: the task stores the row while the text is pasted
// (the save is the slowest step before the paste), and the paste waits for it only where it needs
// it, the record of the last paste. The id of the saved row, or none when no row was saved; an
// empty future holds none.
using HistoryRow = std::shared_future<std::optional<std::int64_t>>;

struct PasteHandOver {
  HistoryRow history_row;
  std::shared_ptr<PasteServices> services;
  std::string final_text;  // never logged
  std::string raw_text;    // never logged
  base::Instant paste_started{};
  base::Instant stop_moment{};
  std::shared_ptr<audio::AudioRecordingManager> recording;
  std::uint64_t take_generation = 0;
  std::uint64_t dictation_id = 0;
  std::uint64_t newest_dictation_id = 0;  // the newest dictation when the thread started
  std::uint64_t samples = 0;
  // The record the dictation's stop wrote its target into; none: no target is known.
  std::shared_ptr<DictationRecord> record;
  AppKind app_kind = AppKind::Annet;  // the application in front at the stop
};

// The row's id once the save has ended; none without a row (an empty future, or a task that
// ended before it could tell).
std::optional<std::int64_t> history_row_id(const HistoryRow& row);

// The body of the thread "paste".
void run_paste_step(PasteHandOver handover);

}  // namespace vimse::actions
