#pragma once
// The program's own writes of a transcript to the clipboard. The text always goes with three
// registered formats that keep it out of clipboard monitors, the clipboard history and the cloud
// clipboard. Also the record of the program's last copy, which joins consecutive copies and
// decides the pill's "copied" notice.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/poison.hpp"
#include "base/result.hpp"

namespace vimse {

// The exclusion formats in the order they are written, with their values.
inline constexpr std::pair<std::string_view, std::uint32_t> kClipboardExclusionFormats[] = {
    {"ExcludeClipboardContentFromMonitorProcessing", 1},
    {"CanIncludeInClipboardHistory", 0},
    {"CanUploadToCloudClipboard", 0},
};

// Opens the clipboard (10 attempts, 10 ms apart), empties it, writes the text as UTF-16 with its
// line feeds as CR LF, then the exclusion formats, and closes it. The first error is returned.
base::Result<void, std::string> set_clipboard_text(std::string_view text);
// The clipboard must be open. An empty byte list is written as one 0 byte.
base::Result<void, std::string> set_clipboard_bytes(std::uint32_t format, const std::vector<std::uint8_t>& bytes);
// A registered format with a 4-byte value; the clipboard must be open. Failures are dropped.
void set_clipboard_dword(std::string_view name, std::uint32_t value);
// A carriage return before every line feed that has none; the text itself when it has no line feed.
std::string crlf_line_endings(std::string text);

// The clipboard's text as another program would paste it (CR LF kept); none when it holds none.
std::optional<std::string> read_clipboard_text();

enum class ClipboardNotice : std::uint8_t { None, Copied, Failed };

struct LastClipboardWrite {
  std::optional<std::string> text;  // the program's last copy while the pill showed a dictation
  std::uint64_t dictation_id = 0;
  std::uint32_t sequence = 0;       // the clipboard's number right after that write
  ClipboardNotice pending_notice = ClipboardNotice::None;
};

base::PoisonMutex<LastClipboardWrite>& last_clipboard_write();

// What the caller shows now: 0 the copied notice, 1 the failure notice, 2 nothing (the notice
// waits for the pill's display to end). `write` is absent for a failed copy. Under the lock.
int record_clipboard_write(LastClipboardWrite& record, bool pill_showing, std::optional<std::uint64_t> dictation_id,
                           std::optional<std::pair<std::string, std::uint32_t>> write);
// The pill's display ended: its waiting notice (leaving none), and the recorded copy dropped.
ClipboardNotice take_pending_clipboard_notice();

// The text to leave on the clipboard: while nobody wrote the clipboard since the recorded copy
// (its sequence is `sequence`), that copy and `text` joined in the order of their dictations (the
// recorded one first when no id is given), one space between unless white space meets at the
// seam; else `text`. Under the lock.
std::string join_space_prefix(const LastClipboardWrite& record, std::uint32_t sequence,
                              std::optional<std::uint64_t> dictation_id, std::string_view text);

}  // namespace vimse
