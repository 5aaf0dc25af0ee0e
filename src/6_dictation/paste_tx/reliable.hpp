#pragma once
// The reliable paste: instead of writing the transcript to the clipboard, a hidden window takes
// the clipboard and offers the text by delayed rendering, so it learns when the target really
// reads it after the paste chord. Only then does it press the auto-submit key and restore the
// user's clipboard, leave the text there concealed, or leave it as a visible copy.
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"
#include "1_ground/settings/settings_enums.hpp"

namespace shell {
class App;
}

namespace vimse::paste_tx {

struct ReliablePasteJob {
  struct State {
    std::vector<base::Instant> reads;  // one per render request, in arrival order
    base::Instant last_activity{};
    std::optional<base::Instant> chord_at;
    bool chord_failed = false;
    bool ownership_lost = false;
    bool settled = false;
    bool submitted = false;
    bool read_logged = false;
  };

  shell::App* app = nullptr;  // the input simulator and the pill; none in some tests
  const base::Clock* clock = &base::system_clock();
  std::string text;       // rendered on request
  std::string copy_text;  // left on the clipboard when the paste does not happen
  base::PoisonMutex<State> state;
  std::uint64_t job_number = 0;
  base::PoisonMutex<std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>> saved_formats;
  base::PoisonMutex<std::optional<std::vector<std::uint8_t>>> saved_bitmap;
  base::PoisonMutex<std::uint32_t> published_sequence;
  bool submit_wanted = false;
  ClipboardHandling clipboard_handling = ClipboardHandling::DontModify;
  AutoSubmitKey auto_submit_key = AutoSubmitKey::Enter;
};

// A new job numbered one past the process's reliable-paste counter, which it advances; its last
// activity is now.
std::shared_ptr<ReliablePasteJob> new_reliable_paste_job(shell::App* app, std::string text, std::string copy_text,
                                                         bool submit_wanted, ClipboardHandling handling,
                                                         AutoSubmitKey key,
                                                         const base::Clock& clock = base::system_clock());
// The counter of reliable pastes started in this process.
std::uint64_t reliable_paste_count();

using ReliableAnswer = std::promise<base::Result<void, std::string>>;

// The worker thread's body: settles the previous job, saves the clipboard, publishes the text and
// answers Ok (or an error text) once, then runs the window's loop until the job settles.
void reliable_paste_worker(std::shared_ptr<ReliablePasteJob> job, ReliableAnswer answer);

// The newest published job, if any.
std::shared_ptr<ReliablePasteJob> current_reliable_job();

// The settle actions; the window's thread runs them.
void submit_once(ReliablePasteJob& job);
void finish_published_text(ReliablePasteJob& job, std::uint32_t sequence);
void restore_previous_clipboard(ReliablePasteJob& job, bool compare, std::uint32_t sequence);
void leave_as_copied(ReliablePasteJob& job);

}  // namespace vimse::paste_tx
