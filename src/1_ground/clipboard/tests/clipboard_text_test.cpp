// The program's clipboard writes: the line endings, the exclusion formats, a busy clipboard, the
// record of the last copy that decides the pill's notice, and the join of consecutive copies.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "platform/clipboard.hpp"
#include "1_ground/clipboard/clipboard_text.hpp"

namespace vimse {
namespace {

using namespace std::chrono_literals;

// The clipboard and the record of the last copy are shared by the whole process, so both are reset
// around each test and none sees what another left.
class ClipboardText : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::system_clipboard().reset();
    *last_clipboard_write().lock() = LastClipboardWrite{};
  }
  // The same reset again, so tests outside this fixture also find a clean state.
  void TearDown() override { SetUp(); }

  static std::optional<std::vector<std::uint8_t>> bytes_of(platform::ClipboardFormat format) {
    return platform::system_clipboard().read_as_other_program(format);
  }
};

TEST_F(ClipboardText, LineFeedsBecomeCrLfOnlyWhereTheyHaveNone) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\nb", "a\r\nb"}, {"a\r\nb", "a\r\nb"}, {"a\r\n\nb", "a\r\n\r\nb"}, {"\n", "\r\n"}, {"ingen", "ingen"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(crlf_line_endings(c.in), c.out) << c.in;
}

TEST_F(ClipboardText, TheTextGoesWithTheThreeExclusionFormatsInOrder) {
  ASSERT_TRUE(set_clipboard_text("linje\nto"));
  auto& clipboard = platform::system_clipboard();
  // The formats are listed in the order they were set: the text at 0 and the exclusion formats
  // from 1, hence the i + 1 below.
  const auto formats = clipboard.formats();
  ASSERT_EQ(formats.size(), 4u);
  EXPECT_EQ(formats[0], platform::kCfUnicodeText);
  EXPECT_EQ(read_clipboard_text(), "linje\r\nto");
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(clipboard.format_name(formats[i + 1]), kClipboardExclusionFormats[i].first);
    const auto value = bytes_of(formats[i + 1]);
    // The size is checked first because the memcpy below reads four bytes.
    ASSERT_TRUE(value && value->size() == 4);
    std::uint32_t v = 0;
    std::memcpy(&v, value->data(), 4);
    EXPECT_EQ(v, kClipboardExclusionFormats[i].second);
  }
  // A second write empties the clipboard first, so nothing of the first text is left. An empty
  // text is still one UTF-16 terminator, which is two bytes.
  ASSERT_TRUE(set_clipboard_text(""));
  EXPECT_EQ(bytes_of(platform::kCfUnicodeText), (std::vector<std::uint8_t>{0, 0})) << "only the terminating 0";
}

TEST_F(ClipboardText, ABusyClipboardFailsAfterTenAttemptsAndErrorsCloseIt) {
  // The hold is measured on this clock, which stands still, so the clipboard stays busy however
  // long the real waits take.
  base::ManualClock never_moves;
  platform::system_clipboard().hold_by_other_program(150ms, never_moves);
  const auto start = std::chrono::steady_clock::now();
  auto refused = set_clipboard_text("tekst");
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "OpenClipboard failed: Access is denied. (os error 5)");
  // Only a lower bound, since a sleep may last longer than asked but not shorter.
  EXPECT_GE(waited, 90ms) << "nine waits of 10 ms between the ten attempts";

  platform::system_clipboard().reset();
  // The reset above ended the hold, so the clipboard opens and the text's own SetClipboardData
  // call is the one that fails.
  platform::system_clipboard().fail_next("SetClipboardData");
  EXPECT_EQ(set_clipboard_text("tekst").error(), "SetClipboardData failed: Not enough memory resources are available "
                                                 "to process this command. (os error 8)");
  // The first registration comes after the text is set, so the error names the first exclusion
  // format.
  platform::system_clipboard().fail_next("RegisterClipboardFormat");
  EXPECT_EQ(set_clipboard_text("tekst").error(), "RegisterClipboardFormatW ExcludeClipboardContentFromMonitorProcessing failed");
  EXPECT_EQ(read_clipboard_text(), "tekst") << "the text was put before the failed format; the clipboard is closed";
}

TEST_F(ClipboardText, TheLastWriteDecidesThePillsNotice) {
  LastClipboardWrite record;
  // Pill hidden: the notice shows now, and nothing is remembered.
  record.text = "gammel";
  EXPECT_EQ(record_clipboard_write(record, false, 3, std::pair{std::string("ny"), 9u}), 0);
  // The older text goes too, even though this copy succeeded, because nothing is joined once the
  // pill is hidden.
  EXPECT_EQ(record.text, std::nullopt);
  EXPECT_EQ(record_clipboard_write(record, false, 3, std::nullopt), 1);
  // Pill showing: two copies keep the copied notice waiting, the second one remembered.
  EXPECT_EQ(record_clipboard_write(record, true, 4, std::pair{std::string("en"), 10u}), 2);
  EXPECT_EQ(record_clipboard_write(record, true, std::nullopt, std::pair{std::string("to"), 11u}), 2);
  EXPECT_EQ(record.pending_notice, ClipboardNotice::Copied);
  EXPECT_EQ(record.text, "to");
  // The second copy came without an id, which is stored as 0 in place of the earlier 4.
  EXPECT_EQ(record.dictation_id, 0u);
  EXPECT_EQ(record.sequence, 11u);
  // A failed copy turns it into the failure notice, and it stays so for that display.
  EXPECT_EQ(record_clipboard_write(record, true, 5, std::nullopt), 2);
  EXPECT_EQ(record.text, "to") << "a failed copy records nothing";
  // This copy succeeds and its text is recorded, but the notice that waits is still the failure
  // from the copy before.
  EXPECT_EQ(record_clipboard_write(record, true, 6, std::pair{std::string("tre"), 12u}), 2);
  EXPECT_EQ(record.pending_notice, ClipboardNotice::Failed);
  // The display's end takes the notice and drops the text.
  *last_clipboard_write().lock() = record;
  EXPECT_EQ(take_pending_clipboard_notice(), ClipboardNotice::Failed);
  EXPECT_EQ(last_clipboard_write().lock()->text, std::nullopt);
  // Taking the notice cleared it, so a second call finds none.
  EXPECT_EQ(take_pending_clipboard_notice(), ClipboardNotice::None);
  // The first copy after a failure while the pill is hidden shows the failure once.
  record.pending_notice = ClipboardNotice::Failed;
  // The copy itself succeeds, but the waiting failure is reported in place of the copied notice
  // and then cleared.
  EXPECT_EQ(record_clipboard_write(record, false, 7, std::pair{std::string("fire"), 13u}), 1);
  EXPECT_EQ(record.pending_notice, ClipboardNotice::None);
}

// Each row gives a recorded copy, the clipboard's present sequence and a new text. The ids decide
// the order and the characters at the seam decide whether a space is added, with a no-break space
// counting as white space.
TEST_F(ClipboardText, ConsecutiveCopiesJoinWhileNobodyWroteTheClipboard) {
  const struct {
    const char* name;
    std::optional<std::string> recorded;
    std::uint64_t recorded_id;
    std::uint32_t sequence;
    std::optional<std::uint64_t> id;
    std::string text, joined;
  } cases[] = {
      {"nothing recorded", std::nullopt, 1, 5, 2, "Ny", "Ny"},
      {"the earlier dictation first", "Første.", 1, 5, 2, "Andre", "Første. Andre"},
      {"the later dictation last", "Senere.", 9, 5, 2, "Tidligere", "Tidligere Senere."},
      {"no id: the new text last", "Gammel.", 9, 5, std::nullopt, "Ny", "Gammel. Ny"},
      {"a line feed at the seam", "Linje\n", 1, 5, 2, "neste", "Linje\nneste"},
      {"a space starting the new text", "Slutt.", 1, 5, 2, " start", "Slutt. start"},
      {"a no-break space at the seam", "Slutt.\u00A0", 1, 5, 2, "start", "Slutt.\u00A0start"},
      {"an empty recorded text", "", 1, 5, 2, "ord", " ord"},
      {"the clipboard changed since", "Gammel.", 1, 6, 2, "Ny", "Ny"},
  };
  for (const auto& c : cases) {
    LastClipboardWrite record;
    record.text = c.recorded;
    record.dictation_id = c.recorded_id;
    // The record is always at 5, so the row with sequence 6 stands for a clipboard that someone
    // else has written since, and its old text is left out.
    record.sequence = 5;
    EXPECT_EQ(join_space_prefix(record, c.sequence, c.id, c.text), c.joined) << c.name;
  }
}

}  // namespace
}  // namespace vimse
