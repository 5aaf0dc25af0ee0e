#pragma once
// The text the last dictation left on the clipboard for the user to paste. When the next
// dictation also goes to the clipboard and nobody has touched it since, the two are joined
// rather than the first being lost.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace vimse::paste_tx {

struct PendingCopy {
  std::string text;
  std::uint64_t dictation_id = 0;
  std::uint32_t clipboard_sequence = 0;  // read right after the text was put there
};

// A new text newer than any dictation.
inline constexpr std::uint64_t kNewestDictation = std::numeric_limits<std::uint64_t>::max();

// The text to put on the clipboard: `text` alone when nothing waits or the clipboard changed
// since (its sequence number differs); else both, the earlier dictation first, with one space
// between unless white space already meets at the seam. The caller holds the paste stage's lock.
std::string join_pending_copy(const std::optional<PendingCopy>& pending, std::uint32_t sequence,
                              std::uint64_t dictation, std::string_view text);

}  // namespace vimse::paste_tx
