/*
 * Decides from the clipboard sequence and the dictation ids whether a waiting copy is joined to
 * the new text, and in which order.
 */
#include "paste_tx/pending_copy.hpp"

#include "unicode.hpp"

namespace vimse::paste_tx {

std::string join_pending_copy(const std::optional<PendingCopy>& pending, std::uint32_t sequence,
                              std::uint64_t dictation, std::string_view text) {
  if (!pending || pending->clipboard_sequence != sequence) return std::string(text);
  // Strictly smaller, so with equal ids the new text goes first.
  const bool pending_first = pending->dictation_id < dictation;
  std::string_view first = pending_first ? std::string_view(pending->text) : text;
  std::string_view second = pending_first ? text : std::string_view(pending->text);
  // A trim that shortens either side shows white space at the seam; an empty side has none to
  // trim.
  const bool seam_has_space = base::unicode::trim_end(first).size() != first.size() ||
                              base::unicode::trim_start(second).size() != second.size();
  std::string out;
  out.reserve(first.size() + second.size() + 1);
  out.append(first);
  if (!seam_has_space) out.push_back(' ');
  out.append(second);
  return out;
}

}  // namespace vimse::paste_tx
