#include "2_tools/auto_rett/auto_rett.hpp"

#include "1_ground/env/app_kind.hpp"
#include "platform/foreground.hpp"
#include "base/log.hpp"
#include "1_ground/settings/managed_store.hpp"
#include "base/thread.hpp"
#include "base/unicode.hpp"

namespace kvisl::auto_rett {

namespace {

constexpr std::string_view kAutoRettLogTarget = "vimse_app_lib::kvisl::auto_rett";

base::PoisonMutex<std::shared_ptr<CorrectionWatchSignal>>& watch_slot() {
  static base::PoisonMutex<std::shared_ptr<CorrectionWatchSignal>> slot;
  return slot;
}

}  // namespace

base::PoisonMutex<LastPaste>& last_paste() {
  static base::PoisonMutex<LastPaste> record;
  return record;
}

void CorrectionWatchSignal::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    ++wakeups_;
  }
  woken_.notify_all();
}

void CorrectionWatchSignal::enter() {
  {
    std::lock_guard lock(mutex_);
    enter_seen_ = true;
    ++wakeups_;
  }
  woken_.notify_all();
}

bool CorrectionWatchSignal::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

bool CorrectionWatchSignal::enter_seen() const {
  std::lock_guard lock(mutex_);
  return enter_seen_;
}

std::uint64_t CorrectionWatchSignal::wakeups() const {
  std::lock_guard lock(mutex_);
  return wakeups_;
}

void CorrectionWatchSignal::wait_past(std::uint64_t seen, base::Instant deadline, const base::Clock& clock) const {
  std::unique_lock lock(mutex_);
  clock.wait_until(lock, woken_, deadline, [&] { return wakeups_ > seen; });
}

std::shared_ptr<CorrectionWatchSignal> current_correction_watch() {
  auto slot = watch_slot().lock();
  if (slot.was_poisoned()) return nullptr;
  return *slot;
}

void stop_correction_watch() {
  std::shared_ptr<CorrectionWatchSignal> signal;
  {
    auto slot = watch_slot().lock();
    if (slot.was_poisoned()) return;
    signal = std::exchange(*slot, nullptr);
  }
  if (signal) signal->stop();
}

void raise_enter_signal() {
  std::shared_ptr<CorrectionWatchSignal> signal;
  {
    auto slot = watch_slot().lock();
    signal = *slot;
  }
  if (signal) signal->enter();
}

void after_paste(shell::App& app, const std::optional<std::string>& text, std::optional<std::int64_t> entry_id,
                 vimse::AppKind kind) {
  if (!text) {
    last_paste().lock()->pasted_at.reset();
    stop_correction_watch();
    return;
  }
  if (auto front = platform::foreground_window(); front && front->process_id != 0) {
    auto record = last_paste().lock();
    if (!record.was_poisoned()) {
      record->pasted_at = base::system_clock().monotonic();
      record->typed_keys_at_paste = typed_key_count.load();
      record->process_id = front->process_id;
      record->ended_with_line_break = !text->empty() && (text->back() == '\n' || text->back() == '\r');
    }
  }
  if (!entry_id) return;
  stop_correction_watch();
  if (!vimse::actions::dictation_settings(app).kvisl.privacy.learn_from_corrections) return;
  const std::string trimmed(base::unicode::trim(*text));
  const auto foreground = platform::foreground_facts()->foreground_app();
  if (!foreground || trimmed.empty() || foreground->is_own_process()) return;

  auto signal = std::make_shared<CorrectionWatchSignal>();
  {
    auto slot = watch_slot().lock();
    if (!slot.was_poisoned()) *slot = signal;
  }
  CorrectionWatchStart start{&app,
                             trimmed,
                             *entry_id,
                             foreground->process_id,
                             foreground->exe_name,
                             std::string(vimse::app_kind_name(kind)),
                             signal};
  auto held = std::make_shared<CorrectionWatchStart>(std::move(start));
  auto spawned = base::spawn_thread("auto-rett", 0, [held] { run_correction_watch(std::move(*held)); });
  if (!spawned) {
    base::log::warn(kAutoRettLogTarget, "Auto-rett: could not start the watch: {}", spawned.error().message());
    return;
  }
  spawned->detach();
}

void run_correction_watch(CorrectionWatchStart start) {
  // Reading the corrected text back out of the application is not possible on this platform.
  base::log::info(kAutoRettLogTarget, "Auto-rett: entry {} in {}: {}", start.entry_id, start.app_kind,
                  "skipped: not on this platform");
}

}  // namespace kvisl::auto_rett
