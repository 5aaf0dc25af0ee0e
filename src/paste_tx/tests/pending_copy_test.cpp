// Joining a new dictation to the copy that still waits on the clipboard.
#include <gtest/gtest.h>

#include "paste_tx/pending_copy.hpp"

namespace vimse::paste_tx {
namespace {

// Each row gives the waiting copy as text, dictation id and clipboard sequence, then the current
// sequence, the new dictation's id and its text.
TEST(JoinPendingCopy, Cases) {
  struct Case {
    std::string name;
    std::optional<PendingCopy> pending;
    std::uint32_t sequence;
    std::uint64_t dictation;
    std::string text;
    std::string joined;
  };
  // Sequence 5 on both sides allows the join; 6 against 5 in the last row drops the waiting text.
  // Id 9 against 2 puts the new text first, while kNewestDictation puts it after 9. An empty
  // waiting text still yields a leading space.
  const std::vector<Case> cases = {
      {"nothing pending", std::nullopt, 5, 2, "Ny tekst", "Ny tekst"},
      {"the earlier dictation first", PendingCopy{"Første.", 1, 5}, 5, 2, "Andre", "Første. Andre"},
      {"the later dictation last", PendingCopy{"Senere.", 9, 5}, 5, 2, "Tidligere", "Tidligere Senere."},
      {"a newer text than any", PendingCopy{"Gammel.", 9, 5}, 5, kNewestDictation, "Ny", "Gammel. Ny"},
      {"a line feed at the seam", PendingCopy{"Linje\n", 1, 5}, 5, 2, "neste", "Linje\nneste"},
      {"a space starting the new text", PendingCopy{"Slutt.", 1, 5}, 5, 2, " start", "Slutt. start"},
      {"a no-break space at the seam", PendingCopy{"Slutt.\u00A0", 1, 5}, 5, 2, "start", "Slutt.\u00A0start"},
      {"an empty pending text", PendingCopy{"", 1, 5}, 5, 2, "ord", " ord"},
      {"the clipboard changed since", PendingCopy{"Gammel.", 1, 5}, 6, 2, "Ny", "Ny"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since every row shares one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(join_pending_copy(c.pending, c.sequence, c.dictation, c.text), c.joined);
  }
}

}  // namespace
}  // namespace vimse::paste_tx
