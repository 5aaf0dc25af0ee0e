/*
 * Writes text to the system clipboard and keeps one shared record of the last copy, from which
 * later copies are joined and the pill's notice is decided. set_clipboard_text() is a complete
 * write that opens and closes the clipboard itself, while the two setters for a single format need
 * it open already. record_clipboard_write() and join_space_prefix() work on a record the caller
 * has locked. take_pending_clipboard_notice() takes that lock itself.
 */
#include "1_ground/clipboard/clipboard_text.hpp"

#include <chrono>
#include <cstring>
#include <fmt/format.h>
#include <thread>

#include "platform/clipboard.hpp"
#include "base/unicode.hpp"

namespace vimse {

namespace {

constexpr int kOpenAttempts = 10;

}  // namespace

std::string crlf_line_endings(std::string text) {
  // The common case, a single line, is handed back without a copy.
  if (text.find('\n') == std::string::npos) return text;
  std::string out;
  // Room for one added byte in sixteen. It is an estimate, and the string grows if the lines are
  // shorter.
  out.reserve(text.size() + text.size() / 16 + 2);
  char previous = 0;
  for (char c : text) {
    // `previous` is the last character read, not written. In "\r\n\n" the second line feed follows
    // a line feed, so it gets its own carriage return.
    if (c == '\n' && previous != '\r') out.push_back('\r');
    out.push_back(c);
    previous = c;
  }
  return out;
}

std::optional<std::string> read_clipboard_text() {
  auto bytes = platform::system_clipboard().read_as_other_program(platform::kCfUnicodeText);
  if (!bytes) return std::nullopt;
  return platform::text_of_unicode_bytes(*bytes);
}

base::Result<void, std::string> set_clipboard_bytes(std::uint32_t format, const std::vector<std::uint8_t>& bytes) {
  // A block is at least one byte long, as the system allocates it.
  std::vector<std::uint8_t> block = bytes.empty() ? std::vector<std::uint8_t>{0} : bytes;
  if (auto set = platform::system_clipboard().set_data(format, std::move(block)); !set)
    return base::err(fmt::format("SetClipboardData failed: {}", set.error()));
  return {};
}

void set_clipboard_dword(std::string_view name, std::uint32_t value) {
  auto& clipboard = platform::system_clipboard();
  const auto format = clipboard.register_format(name);
  if (!format) return;
  std::vector<std::uint8_t> bytes(4);
  std::memcpy(bytes.data(), &value, 4);  // little-endian, as the desktop stores it
  (void)clipboard.set_data(*format, std::move(bytes));
}

base::Result<void, std::string> set_clipboard_text(std::string_view text) {
  auto& clipboard = platform::system_clipboard();
  std::string last_error;
  bool opened = false;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // The wait comes before each attempt but the first, so ten attempts make nine waits and a
    // final failure returns at once.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto open = clipboard.open();
    if (open) {
      opened = true;
      break;
    }
    last_error = open.error();
  }
  if (!opened) return base::err(fmt::format("OpenClipboard failed: {}", last_error));

  // The steps are in a lambda so that each early return still reaches the close() below. A
  // clipboard left open would keep other programs from using it.
  auto write = [&]() -> base::Result<void, std::string> {
    if (auto emptied = clipboard.empty(); !emptied)
      return base::err(fmt::format("EmptyClipboard failed: {}", emptied.error()));
    if (auto put = set_clipboard_bytes(platform::kCfUnicodeText, platform::unicode_text_bytes(crlf_line_endings(std::string(text))));
        !put)
      return put;
    for (const auto& [name, value] : kClipboardExclusionFormats) {
      const auto format = clipboard.register_format(name);
      if (!format) return base::err(fmt::format("RegisterClipboardFormatW {} failed", name));
      std::vector<std::uint8_t> bytes(4);
      std::memcpy(bytes.data(), &value, 4);
      if (auto put = set_clipboard_bytes(*format, bytes); !put) return put;
    }
    return {};
  };
  auto written = write();
  auto closed = clipboard.close();
  // The write's own error comes first, as it tells more than a failed close after it.
  if (!written) return written;
  if (!closed) return base::err(fmt::format("CloseClipboard failed: {}", closed.error()));
  return {};
}

base::PoisonMutex<LastClipboardWrite>& last_clipboard_write() {
  static base::PoisonMutex<LastClipboardWrite> record;
  return record;
}

int record_clipboard_write(LastClipboardWrite& record, bool pill_showing, std::optional<std::uint64_t> dictation_id,
                           std::optional<std::pair<std::string, std::uint32_t>> write) {
  const ClipboardNotice previous = record.pending_notice;
  // A failure sticks: once one is waiting, a later successful copy does not hide it.
  const bool failed = previous == ClipboardNotice::Failed || !write;
  if (!pill_showing) {
    // With no text kept, the next copy has nothing to be joined to.
    record.text.reset();
    record.pending_notice = ClipboardNotice::None;
    return failed ? 1 : 0;
  }
  record.pending_notice = failed ? ClipboardNotice::Failed : ClipboardNotice::Copied;
  // A failed copy leaves the earlier text, id and sequence as they were.
  if (!write) return 2;
  record.text = std::move(write->first);
  record.dictation_id = dictation_id.value_or(0);
  record.sequence = write->second;
  return 2;
}

ClipboardNotice take_pending_clipboard_notice() {
  auto record = last_clipboard_write().lock();
  record->text.reset();
  return std::exchange(record->pending_notice, ClipboardNotice::None);
}

std::string join_space_prefix(const LastClipboardWrite& record, std::uint32_t sequence,
                              std::optional<std::uint64_t> dictation_id, std::string_view text) {
  if (!record.text || record.sequence != sequence) return std::string(text);
  // With 9 recorded and 2 given, the new text goes first. A copy recorded without an id has 0 and
  // so precedes any higher id.
  const bool recorded_first = !dictation_id || record.dictation_id < *dictation_id;
  std::string_view first = recorded_first ? std::string_view(*record.text) : text;
  std::string_view second = recorded_first ? text : std::string_view(*record.text);
  // Trimming changes the length only if white space meets the seam.
  const bool seam_has_space = base::unicode::trim_end(first).size() != first.size() ||
                              base::unicode::trim_start(second).size() != second.size();
  std::string out;
  out.reserve(first.size() + second.size() + 1);
  out.append(first);
  if (!seam_has_space) out.push_back(' ');
  out.append(second);
  return out;
}

}  // namespace vimse
