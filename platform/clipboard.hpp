#pragma once
// The system clipboard and the message-only windows that own it, as the paste needs them: open
// (with or without an owner), close, empty, data as bytes or offered for delayed rendering, reads,
// the formats present, registered format names, the sequence number and the owner.
//
// This system has no display server, so the clipboard is one process-wide object. It behaves as
// the desktop's does where the paste relies on it: every change bumps the sequence number; a read
// of a format offered without data sends its owner a render request and waits for the answer; the
// owner is told to render everything when its window goes while it owns the clipboard, and is told
// when another writer empties it. Tests can make it "held by another program" for a while.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"

namespace platform {

using ClipboardFormat = std::uint32_t;

inline constexpr ClipboardFormat kCfText = 1;
inline constexpr ClipboardFormat kCfBitmap = 2;
inline constexpr ClipboardFormat kCfMetafilePict = 3;
inline constexpr ClipboardFormat kCfPalette = 9;
inline constexpr ClipboardFormat kCfUnicodeText = 13;
inline constexpr ClipboardFormat kCfEnhMetafile = 14;
// Registered names get ids from here on, as the desktop hands them out.
inline constexpr ClipboardFormat kFirstRegisteredFormat = 0xC000;

// UTF-16 little-endian units with a terminating 0, as the clipboard holds text.
std::vector<std::uint8_t> unicode_text_bytes(std::string_view text);
// The text of such bytes, up to the first 0 unit; none when they are not valid UTF-16.
std::optional<std::string> text_of_unicode_bytes(const std::vector<std::uint8_t>& bytes);

// ---- message-only windows

enum class WindowMessage : std::uint8_t { RenderFormat, RenderAllFormats, DestroyClipboard, Timer };

struct Message {
  WindowMessage kind = WindowMessage::Timer;
  std::uint32_t param = 0;  // the format of a render request, the id of a timer
};

class MessageWindow;
using WindowProcedure = std::function<void(MessageWindow&, const Message&)>;

// A hidden window that only receives messages. It belongs to the thread that created it, which
// runs its loop; a message sent from another thread waits until that loop has handled it.
class MessageWindow : public std::enable_shared_from_this<MessageWindow> {
 public:
  // Timers count on `clock`, so tests drive them in test time.
  static std::shared_ptr<MessageWindow> create(WindowProcedure procedure, const base::Clock& clock);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  std::uint64_t handle() const { return handle_; }

  // Replaces a timer of the same id; the first tick comes one period from now.
  void set_timer(std::uint32_t id, base::Nanos period);
  void kill_timer(std::uint32_t id);
  // Ends the loop after the messages already queued.
  void post_quit();
  // Handles sent messages and due timers until the quit. Call it on the window's own thread.
  void run_message_loop();
  // Runs the procedure for the message and returns when it has run: at once on the window's own
  // thread, else by way of its loop. False when the window is gone or its loop has ended.
  bool send(const Message& message);
  // The window goes: the clipboard asks it to render everything first when it still owns it.
  // Later sends fail. Safe to call twice.
  void destroy();
  bool destroyed() const;

 private:
  MessageWindow(WindowProcedure procedure, const base::Clock& clock);
  struct Pending;

  WindowProcedure procedure_;
  const base::Clock& clock_;
  std::uint64_t handle_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Pending>> queue_;
  std::map<std::uint32_t, std::pair<base::Nanos, base::Instant>> timers_;  // period, next tick
  std::thread::id thread_;  // the creator's
  std::uint64_t wake_ = 0;  // bumped by every change the loop must look at
  bool quit_ = false;
  bool loop_ended_ = false;
  bool destroyed_ = false;
};

// ---- the clipboard

class Clipboard {
 public:
  Clipboard() = default;
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  // Only one thread has it open at a time; the error is the system's text.
  base::Result<void, std::string> open(std::shared_ptr<MessageWindow> owner = {});
  base::Result<void, std::string> close();
  // Drops every format; the opener's window becomes the owner, and an earlier owner is told.
  base::Result<void, std::string> empty();
  // The bytes under the format; without bytes, the format is offered for delayed rendering by the
  // owner. Needs the clipboard open by this thread, or a render request of the owner in progress.
  base::Result<void, std::string> set_data(ClipboardFormat format, std::optional<std::vector<std::uint8_t>> bytes);
  // The format's bytes, rendered first by the owner when offered without them. Needs it open.
  std::optional<std::vector<std::uint8_t>> get_data(ClipboardFormat format);
  // The byte length of a format's data without copying it; none when absent or not rendered.
  std::optional<std::size_t> data_size(ClipboardFormat format) const;
  // The formats present, in the order they were put.
  std::vector<ClipboardFormat> formats() const;
  bool has_format(ClipboardFormat format) const;

  // The id of a format name, the same for the same name (compared without case); none for an
  // empty name.
  std::optional<ClipboardFormat> register_format(std::string_view name);
  // A registered format's name, none for a standard or unknown id.
  std::optional<std::string> format_name(ClipboardFormat format) const;

  std::uint32_t sequence_number() const;
  std::shared_ptr<MessageWindow> owner() const;

  // ---- for tests and the stand-ins built on it

  // Another program keeps it open until `clock` reaches now + duration: opens fail meanwhile.
  void hold_by_other_program(base::Nanos duration, const base::Clock& clock = base::system_clock());
  // What another program writes: the clipboard emptied (the owner told) and the formats put.
  void write_as_other_program(std::vector<std::pair<ClipboardFormat, std::vector<std::uint8_t>>> formats);
  // A read by another program (a paste in the target): opens, reads, closes; none when it cannot
  // open or the format is absent.
  std::optional<std::vector<std::uint8_t>> read_as_other_program(ClipboardFormat format);
  // The next `count` calls to `name` ("SetClipboardData", "EmptyClipboard", "RegisterClipboardFormat")
  // fail.
  void fail_next(std::string name, int count = 1);
  // Empties it and forgets owners, holds and failures; registered names stay.
  void reset();

  // Called by a window that goes away.
  void window_destroyed(MessageWindow& window);

 private:
  struct Entry {
    ClipboardFormat format;
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  bool take_failure(const std::string& name);
  bool may_write() const;

  mutable std::mutex mutex_;
  std::condition_variable free_;
  std::vector<Entry> entries_;
  std::map<std::string, ClipboardFormat> names_;  // lower-cased name → id
  std::map<ClipboardFormat, std::string> ids_;
  ClipboardFormat next_format_ = kFirstRegisteredFormat;
  std::uint32_t sequence_ = 1;
  std::optional<std::thread::id> opened_by_;
  std::shared_ptr<MessageWindow> opened_for_;
  std::weak_ptr<MessageWindow> owner_;
  int rendering_ = 0;  // render requests in progress: the owner may put data without opening
  const base::Clock* hold_clock_ = nullptr;
  base::Instant held_until_{};
  std::map<std::string, int> failures_;
};

// The process's clipboard.
Clipboard& system_clipboard();

// "Access is denied. (os error 5)" and the like: the system's texts for the errors the
// stand-ins report.
std::string system_error_text(std::uint32_t code);

}  // namespace platform
