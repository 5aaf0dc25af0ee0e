#pragma once
// What the next paste needs to know about the last one (whether a joining space belongs in front),
// and the corrections watch that follows a paste when the user lets the product learn from
// corrections: a thread "auto-rett" told of a stop and of every press of Enter.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/poison.hpp"
#include "1_ground/env/app_kind.hpp"

namespace shell {
class App;
}

namespace kvisl::auto_rett {

// Stray key-downs typed without Ctrl or Win, which the keyboard hook counts: a paste that
// continues the last one gets its joining space only while no key was typed in between.
inline std::atomic<std::uint64_t> typed_key_count{0};

struct LastPaste {
  std::optional<base::Instant> pasted_at;  // none: cleared
  std::uint64_t typed_keys_at_paste = 0;
  std::uint32_t process_id = 0;
  bool ended_with_line_break = false;
};

base::PoisonMutex<LastPaste>& last_paste();

class CorrectionWatchSignal {
 public:
  void stop();
  void enter();
  bool stopped() const;
  bool enter_seen() const;
  std::uint64_t wakeups() const;
  // Waits until the wake-up counter passes `seen`, or the clock reaches `deadline`.
  void wait_past(std::uint64_t seen, base::Instant deadline, const base::Clock& clock) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable woken_;
  bool stopped_ = false;
  bool enter_seen_ = false;
  std::uint64_t wakeups_ = 0;
};

// The newest watch's signal, if any.
std::shared_ptr<CorrectionWatchSignal> current_correction_watch();
// Stops the current watch and empties the slot.
void stop_correction_watch();
// The keyboard hook's Enter: tells the current watch, if any.
void raise_enter_signal();

// After a paste: with no text (a failed paste) the record is cleared and the watch stopped;
// otherwise the record is written and, with a history entry, a watch may start (logged with the
// kind of the application pasted into).
void after_paste(shell::App& app, const std::optional<std::string>& text, std::optional<std::int64_t> entry_id,
                 vimse::AppKind kind);

struct CorrectionWatchStart {
  shell::App* app = nullptr;
  std::string text;  // trimmed
  std::int64_t entry_id = 0;
  std::uint32_t process_id = 0;
  std::string exe_name;
  std::string app_kind;
  std::shared_ptr<CorrectionWatchSignal> signal;
};

// The watch thread's body.
void run_correction_watch(CorrectionWatchStart start);

}  // namespace kvisl::auto_rett
