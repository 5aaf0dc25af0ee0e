/*
 * Keeps an in-process clipboard with Windows-style rules, along with the message windows that can
 * own its contents. A thread opens the clipboard, empties it to make its window the owner, sets
 * data or a promise of data, and closes it. Reading a promised format sends the owner a message,
 * and the owner's procedure answers by setting the bytes. Windows take messages and timer ticks on
 * the thread that created them, and a send from another thread blocks until the loop there has run
 * the procedure. Both classes release their own mutex before a procedure runs, because procedures
 * call back into them.
 */
#include "platform/clipboard.hpp"

#include <algorithm>
#include <atomic>
#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/unicode.hpp"

namespace platform {

namespace {

constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kClipboardNotOpen = 1418;
constexpr std::uint32_t kNotEnoughMemory = 8;

// Shared by all threads, so the increment is atomic and no two windows get the same handle; the
// first gets 65536.
std::atomic<std::uint64_t> next_window_handle{0x10000};

}  // namespace

// The number is always appended, so an unlisted code can still be told apart: 5 gives "Access is
// denied. (os error 5)", 1234 gives "Unknown error. (os error 1234)".
std::string system_error_text(std::uint32_t code) {
  std::string_view text = "Unknown error.";
  switch (code) {
    case 0: text = "The operation completed successfully."; break;
    case kAccessDenied: text = "Access is denied."; break;
    case kNotEnoughMemory: text = "Not enough memory resources are available to process this command."; break;
    case kClipboardNotOpen: text = "Thread does not have a clipboard open."; break;
    default: break;
  }
  return fmt::format("{} (os error {})", text, code);
}

// UTF-16, low byte first, closed by a zero unit: "A" becomes 41 00 00 00 in hex, and an empty text
// becomes two zero bytes.
std::vector<std::uint8_t> unicode_text_bytes(std::string_view text) {
  const std::u16string units = base::unicode::to_utf16(text);
  std::vector<std::uint8_t> bytes;
  bytes.reserve((units.size() + 1) * 2);
  for (char16_t u : units) {
    bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// Reads up to the first zero unit, or to the end when there is none. An odd last byte is ignored:
// 41 00 42 yields just "A".
std::optional<std::string> text_of_unicode_bytes(const std::vector<std::uint8_t>& bytes) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t u = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (u == 0) break;
    units.push_back(u);
  }
  return base::unicode::from_utf16(units);
}

// ---- message-only windows

struct MessageWindow::Pending {
  Message message;
  bool done = false;
  bool handled = false;
};

// The constructing thread is recorded as the window's own. send() calls the procedure directly
// there, so the message loop belongs on that same thread.
MessageWindow::MessageWindow(WindowProcedure procedure, const base::Clock& clock)
    : procedure_(std::move(procedure)),
      clock_(clock),
      handle_(next_window_handle.fetch_add(1)),
      thread_(std::this_thread::get_id()) {}

std::shared_ptr<MessageWindow> MessageWindow::create(WindowProcedure procedure, const base::Clock& clock) {
  return std::shared_ptr<MessageWindow>(new MessageWindow(std::move(procedure), clock));
}

MessageWindow::~MessageWindow() = default;

// Setting an id again replaces its period and restarts it. The first tick comes one full period
// from now; raising wake_ makes a waiting loop work out its deadline afresh.
void MessageWindow::set_timer(std::uint32_t id, base::Nanos period) {
  std::lock_guard lock(mutex_);
  timers_[id] = {period, clock_.monotonic() + period};
  ++wake_;
  changed_.notify_all();
}

void MessageWindow::kill_timer(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  timers_.erase(id);
  ++wake_;
  changed_.notify_all();
}

// Messages already queued are still handled, since the loop looks at quit_ only once its queue is
// empty.
void MessageWindow::post_quit() {
  std::lock_guard lock(mutex_);
  quit_ = true;
  ++wake_;
  changed_.notify_all();
}

void MessageWindow::run_message_loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (!queue_.empty()) {
      // The shared pointer keeps the entry alive here after it leaves the queue, while the sender
      // waits on the same entry.
      auto pending = queue_.front();
      queue_.erase(queue_.begin());
      lock.unlock();
      procedure_(*this, pending->message);
      lock.lock();
      pending->done = pending->handled = true;
      changed_.notify_all();
      continue;
    }
    if (quit_ || destroyed_) break;
    // The earliest timer: due ones tick (once, however late), the rest bound the wait.
    std::optional<std::pair<std::uint32_t, base::Instant>> next;
    for (const auto& [id, timer] : timers_)
      if (!next || timer.second < next->second) next = std::pair{id, timer.second};
    const base::Instant now = clock_.monotonic();
    if (next && next->second <= now) {
      auto& timer = timers_[next->first];
      // Rearmed from now and before unlocking, so missed ticks are not made up and the procedure
      // is free to kill or reset the timer. With a period of 100 ms, a tick due at 100 but seen at
      // 350 runs once and is next due at 450.
      timer.second = now + timer.first;
      lock.unlock();
      procedure_(*this, Message{WindowMessage::Timer, next->first});
      lock.lock();
      continue;
    }
    // Long waits are cut into hours so no deadline overflows the clock.
    const base::Instant deadline = next ? std::min(next->second, now + std::chrono::hours(1)) : now + std::chrono::hours(1);
    // Read under the lock that every change of wake_ takes, so a timer, quit or destroy arriving
    // after this point ends the wait.
    const std::uint64_t seen = wake_;
    clock_.wait_until(lock, changed_, deadline, [&] { return wake_ != seen || !queue_.empty(); });
  }
  // From here a send from another thread returns false at once instead of waiting for a loop that
  // no longer runs.
  loop_ended_ = true;
  for (auto& pending : queue_) pending->done = true;
  queue_.clear();
  changed_.notify_all();
}

bool MessageWindow::send(const Message& message) {
  std::unique_lock lock(mutex_);
  if (destroyed_) return false;
  // Queueing here would deadlock: the thread would wait for a loop that it is itself meant to run.
  if (thread_ == std::this_thread::get_id()) {
    lock.unlock();
    procedure_(*this, message);
    return true;
  }
  if (loop_ended_) return false;
  auto pending = std::make_shared<Pending>();
  pending->message = message;
  queue_.push_back(pending);
  ++wake_;
  changed_.notify_all();
  // The sender must hold no lock that the window's procedure needs, as it sleeps here until that
  // procedure has returned.
  changed_.wait(lock, [&] { return pending->done; });
  return pending->handled;
}

void MessageWindow::destroy() {
  {
    std::lock_guard lock(mutex_);
    if (destroyed_) return;
  }
  // Done before destroyed_ is set, because send() refuses a destroyed window and the clipboard may
  // still ask this one to render what it promised. The window's mutex is free meanwhile for the
  // same reason.
  system_clipboard().window_destroyed(*this);
  std::lock_guard lock(mutex_);
  destroyed_ = true;
  timers_.clear();
  ++wake_;
  changed_.notify_all();
}

bool MessageWindow::destroyed() const {
  std::lock_guard lock(mutex_);
  return destroyed_;
}

// ---- the clipboard

Clipboard& system_clipboard() {
  static Clipboard clipboard;
  return clipboard;
}

// Uses up one planned failure of that name, if any is left. The caller holds mutex_.
bool Clipboard::take_failure(const std::string& name) {
  auto it = failures_.find(name);
  if (it == failures_.end() || it->second <= 0) return false;
  --it->second;
  return true;
}

// While a render is under way any thread may write, because the owner answers on its own thread
// while the reader's thread has the clipboard open. The caller holds mutex_.
bool Clipboard::may_write() const {
  return (opened_by_ && *opened_by_ == std::this_thread::get_id()) || rendering_ > 0;
}

// A thread that already has it open may open it again, which only replaces the window; openings
// are not counted, so one close() ends them all. A hold by another program refuses every thread.
base::Result<void, std::string> Clipboard::open(std::shared_ptr<MessageWindow> owner) {
  std::lock_guard lock(mutex_);
  if (hold_clock_ && hold_clock_->monotonic() < held_until_) return base::err(system_error_text(kAccessDenied));
  if (opened_by_ && *opened_by_ != std::this_thread::get_id()) return base::err(system_error_text(kAccessDenied));
  opened_by_ = std::this_thread::get_id();
  opened_for_ = std::move(owner);
  return {};
}

base::Result<void, std::string> Clipboard::close() {
  std::lock_guard lock(mutex_);
  if (!opened_by_ || *opened_by_ != std::this_thread::get_id()) return base::err(system_error_text(kClipboardNotOpen));
  opened_by_.reset();
  opened_for_.reset();
  free_.notify_all();
  return {};
}

base::Result<void, std::string> Clipboard::empty() {
  std::shared_ptr<MessageWindow> told;
  {
    std::lock_guard lock(mutex_);
    if (!opened_by_ || *opened_by_ != std::this_thread::get_id()) return base::err(system_error_text(kClipboardNotOpen));
    if (take_failure("EmptyClipboard")) return base::err(system_error_text(kAccessDenied));
    auto previous = owner_.lock();
    entries_.clear();
    ++sequence_;
    // The window named at open() becomes owner only here; opening without a window leaves the
    // contents ownerless. A previous owner is told only when it is a different window.
    owner_ = opened_for_;
    if (previous && previous != opened_for_) told = std::move(previous);
  }
  // Outside the lock: the owner's procedure may use the clipboard.
  if (told) told->send(Message{WindowMessage::DestroyClipboard, 0});
  return {};
}

// Bytes of none are a promise: the format is listed, and its owner is asked for the data at the
// first read. Setting a format again keeps its place in the order.
base::Result<void, std::string> Clipboard::set_data(ClipboardFormat format,
                                                    std::optional<std::vector<std::uint8_t>> bytes) {
  std::lock_guard lock(mutex_);
  if (!may_write()) return base::err(system_error_text(kClipboardNotOpen));
  if (take_failure("SetClipboardData")) return base::err(system_error_text(kNotEnoughMemory));
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.format == format; });
  if (it != entries_.end())
    it->bytes = std::move(bytes);
  else
    entries_.push_back({format, std::move(bytes)});
  ++sequence_;
  return {};
}

std::optional<std::vector<std::uint8_t>> Clipboard::get_data(ClipboardFormat format) {
  std::shared_ptr<MessageWindow> owner;
  {
    std::lock_guard lock(mutex_);
    if (!opened_by_ || *opened_by_ != std::this_thread::get_id()) return std::nullopt;
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.format == format; });
    if (it == entries_.end()) return std::nullopt;
    if (it->bytes) return it->bytes;
    owner = owner_.lock();
    if (!owner) return std::nullopt;
    // Raised before the lock is released, so the owner's set_data() passes may_write().
    ++rendering_;
  }
  owner->send(Message{WindowMessage::RenderFormat, format});
  std::lock_guard lock(mutex_);
  --rendering_;
  // Searched afresh, since the entries may have changed while the lock was free. The result is
  // still none when the owner rendered nothing.
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.format == format; });
  if (it == entries_.end()) return std::nullopt;
  return it->bytes;
}

// Never asks the owner to render, so a promised format has no size until its bytes are set. The
// clipboard need not be open.
std::optional<std::size_t> Clipboard::data_size(ClipboardFormat format) const {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.format == format; });
  if (it == entries_.end() || !it->bytes) return std::nullopt;
  return it->bytes->size();
}

std::vector<ClipboardFormat> Clipboard::formats() const {
  std::lock_guard lock(mutex_);
  std::vector<ClipboardFormat> out;
  for (const auto& e : entries_) out.push_back(e.format);
  return out;
}

bool Clipboard::has_format(ClipboardFormat format) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.format == format; });
}

std::optional<ClipboardFormat> Clipboard::register_format(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (name.empty() || take_failure("RegisterClipboardFormat")) return std::nullopt;
  // Names match whatever their ASCII case, and the first spelling is the one kept: after "My
  // Format", registering "my format" returns the same id and format_name() still gives "My
  // Format".
  const std::string key = base::ascii_lower(name);
  if (auto it = names_.find(key); it != names_.end()) return it->second;
  const ClipboardFormat id = next_format_++;
  names_.emplace(key, id);
  ids_.emplace(id, std::string(name));
  return id;
}

std::optional<std::string> Clipboard::format_name(ClipboardFormat format) const {
  std::lock_guard lock(mutex_);
  auto it = ids_.find(format);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

std::uint32_t Clipboard::sequence_number() const {
  std::lock_guard lock(mutex_);
  return sequence_;
}

std::shared_ptr<MessageWindow> Clipboard::owner() const {
  std::lock_guard lock(mutex_);
  return owner_.lock();
}

void Clipboard::hold_by_other_program(base::Nanos duration, const base::Clock& clock) {
  std::lock_guard lock(mutex_);
  hold_clock_ = &clock;
  held_until_ = clock.monotonic() + duration;
}

// Waits until no thread has the clipboard open, so the caller must not have it open itself.
// Sequence goes up once for the emptying and once per format: two formats add 3.
void Clipboard::write_as_other_program(std::vector<std::pair<ClipboardFormat, std::vector<std::uint8_t>>> formats) {
  std::shared_ptr<MessageWindow> told;
  {
    std::unique_lock lock(mutex_);
    free_.wait(lock, [&] { return !opened_by_; });
    told = owner_.lock();
    owner_.reset();
    entries_.clear();
    ++sequence_;
    for (auto& [format, bytes] : formats) {
      entries_.push_back({format, std::move(bytes)});
      ++sequence_;
    }
  }
  if (told) told->send(Message{WindowMessage::DestroyClipboard, 0});
}

std::optional<std::vector<std::uint8_t>> Clipboard::read_as_other_program(ClipboardFormat format) {
  if (!open()) return std::nullopt;
  auto bytes = get_data(format);
  (void)close();
  return bytes;
}

// Counts add up for a name. The names looked for are "EmptyClipboard", "SetClipboardData" and
// "RegisterClipboardFormat".
void Clipboard::fail_next(std::string name, int count) {
  std::lock_guard lock(mutex_);
  failures_[std::move(name)] += count;
}

// Registered format names keep their ids, and the sequence number moves on instead of restarting,
// so a watcher comparing it sees a change.
void Clipboard::reset() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  ++sequence_;
  opened_by_.reset();
  opened_for_.reset();
  owner_.reset();
  rendering_ = 0;
  hold_clock_ = nullptr;
  failures_.clear();
  free_.notify_all();
}

void Clipboard::window_destroyed(MessageWindow& window) {
  bool render_all = false;
  {
    std::lock_guard lock(mutex_);
    auto owner = owner_.lock();
    if (owner.get() != &window) return;
    render_all = std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.bytes; });
  }
  if (render_all) {
    {
      std::lock_guard lock(mutex_);
      ++rendering_;
    }
    // Sent with the lock released, as the window's procedure calls set_data() for each promise it
    // keeps.
    window.send(Message{WindowMessage::RenderAllFormats, 0});
    std::lock_guard lock(mutex_);
    --rendering_;
  }
  std::lock_guard lock(mutex_);
  // Checked again because ownership may have passed on during the render; a new owner's promises
  // must not be erased. Rendered bytes stay readable without an owner.
  auto owner = owner_.lock();
  if (owner.get() != &window) return;
  // What the owner did not render is gone with it.
  std::erase_if(entries_, [](const Entry& e) { return !e.bytes; });
  owner_.reset();
}

}  // namespace platform
