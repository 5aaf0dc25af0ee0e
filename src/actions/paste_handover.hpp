#pragma once
// What the processing task hands to the thread "paste" with a finished text, and the paste step
// that thread runs (src/paste_tx): paste, or copy when the application in front changed since the
// stop or the paste refused, then the pill, the tray and the completion event.
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"

namespace shell {
class App;
}
namespace vimse::audio {
class AudioRecordingManager;
}

namespace vimse::actions {

// The take's history row as the paste learns it: the task stores the row while the text is pasted
// (the save is the slowest step before the paste), and the paste waits for it only where it needs
// it, the record of the last paste. The id of the saved row, or none when no row was saved; an
// empty future holds none.
using HistoryRow = std::shared_future<std::optional<std::int64_t>>;

struct PasteHandOver {
  HistoryRow history_row;
  shell::App* app = nullptr;
  std::string final_text;  // never logged
  std::string raw_text;    // never logged
  base::Instant paste_started{};
  base::Instant stop_moment{};
  std::shared_ptr<audio::AudioRecordingManager> recording;
  std::uint64_t take_generation = 0;
  std::uint64_t dictation_id = 0;
  std::uint64_t newest_dictation_id = 0;  // dictation_counter when the thread started
  std::uint64_t samples = 0;
};

// The row's id once the save has ended; none without a row (an empty future, or a task that
// ended before it could tell).
std::optional<std::int64_t> history_row_id(const HistoryRow& row);

// The body of the thread "paste".
void run_paste_step(PasteHandOver handover);

}  // namespace vimse::actions
