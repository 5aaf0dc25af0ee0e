/*
 * Writes a transcript to the clipboard, joined to the last recorded write where that still
 * applies, and turns the result into the notice the pill shows. copy_transcript reads whether the
 * overlay is showing, copy_joined does the write and updates the shared record, and the notice
 * code it returns picks which notice appears.
 */
#include "6_dictation/paste_tx/copy.hpp"

#include <mutex>

#include "platform/clipboard.hpp"
#include "1_ground/clipboard/clipboard_text.hpp"
#include "5_desktop/overlay/overlay.hpp"

namespace vimse::paste_tx {

namespace {

std::mutex g_copy_mutex;  // two copies never overlap

}  // namespace

CopyOutcome copy_joined(std::uint64_t dictation_id, std::string_view text, std::uint64_t newest, bool pill_showing) {
  std::lock_guard copy_lock(g_copy_mutex);
  std::string chosen;
  {
    // This scope gives the record's lock back before the clipboard write. g_copy_mutex keeps other
    // copies out of that gap.
    auto record = last_clipboard_write().lock();
    chosen = join_space_prefix(*record, platform::system_clipboard().sequence_number(), dictation_id, text);
  }
  CopyOutcome out{set_clipboard_text(chosen)};
  std::optional<std::pair<std::string, std::uint32_t>> write;
  // Read after the write, so the record gets the number current once this text is in. A failed
  // write leaves `write` empty.
  if (out.written) write = std::pair{std::move(chosen), platform::system_clipboard().sequence_number()};
  // A newer dictation has the pill: its display's end shows the notice.
  const bool deferred = dictation_id != newest && pill_showing;
  auto record = last_clipboard_write().lock();
  out.notice = record_clipboard_write(*record, deferred, dictation_id, std::move(write));
  return out;
}

base::Result<void, std::string> copy_transcript(shell::App& app, std::uint64_t dictation_id, std::uint64_t newest,
                                                std::string_view text) {
  auto out = copy_joined(dictation_id, text, newest, overlay::overlay_showing().load());
  if (out.notice == 0) overlay::show_copied_notice(app);
  if (out.notice == 1) overlay::show_failure_notice(app, overlay::FailureKind::Failed);
  return std::move(out.written);
}

}  // namespace vimse::paste_tx
