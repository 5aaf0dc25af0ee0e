// The copy instead of a paste: overlapping dictations joined on the clipboard with one notice, a
// clipboard changed in between, a line-break seam, and a failed deferred copy.
#include <gtest/gtest.h>

#include "platform/clipboard.hpp"
#include "1_ground/clipboard/clipboard_text.hpp"
#include "6_dictation/paste_tx/copy.hpp"

namespace vimse::paste_tx {
namespace {

class CopyTranscript : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::system_clipboard().reset();
    *last_clipboard_write().lock() = LastClipboardWrite{};
  }
  void TearDown() override { SetUp(); }
  // The first dictation is copied while the second one has the pill: deferred, no notice yet.
  void copy_first_while_second_shows(std::string_view first) {
    auto out = copy_joined(1, first, 2, true);
    ASSERT_TRUE(out.written);
    EXPECT_EQ(out.notice, 2);
    EXPECT_EQ(last_clipboard_write().lock()->pending_notice, ClipboardNotice::Copied);
  }
};

TEST_F(CopyTranscript, OverlappingCopiesAreJoinedWithOneNotice) {
  copy_first_while_second_shows("Første.");
  EXPECT_EQ(read_clipboard_text(), "Første.");
  auto second = copy_joined(2, "Andre.", 2, true);
  ASSERT_TRUE(second.written);
  EXPECT_EQ(second.notice, 0) << "the newest dictation's copy shows the copied notice now";
  EXPECT_EQ(read_clipboard_text(), "Første. Andre.");
  EXPECT_EQ(last_clipboard_write().lock()->text, std::nullopt) << "a copy that is not deferred clears the record";
}

TEST_F(CopyTranscript, AClipboardChangedInBetweenStartsAfresh) {
  copy_first_while_second_shows("Første.");
  platform::system_clipboard().write_as_other_program({{platform::kCfUnicodeText, platform::unicode_text_bytes("eget")}});
  ASSERT_TRUE(copy_joined(2, "Andre.", 2, true).written);
  EXPECT_EQ(read_clipboard_text(), "Andre.");
}

TEST_F(CopyTranscript, ALineBreakAtTheSeamTakesNoSpace) {
  copy_first_while_second_shows("Linje\n");
  ASSERT_TRUE(copy_joined(2, "neste", 2, true).written);
  EXPECT_EQ(read_clipboard_text(), "Linje\r\nneste");
}

TEST_F(CopyTranscript, AFailedDeferredCopyLeavesTheFailureNoticePending) {
  platform::system_clipboard().fail_next("SetClipboardData");
  auto failed = copy_joined(1, "Første.", 2, true);
  ASSERT_FALSE(failed.written);
  EXPECT_NE(failed.written.error().find("SetClipboardData failed: "), std::string::npos);
  EXPECT_EQ(failed.notice, 2);
  EXPECT_EQ(last_clipboard_write().lock()->pending_notice, ClipboardNotice::Failed);
  // The newest dictation's copy then succeeds, yet the failure of that display shows.
  auto second = copy_joined(2, "Andre.", 2, true);
  ASSERT_TRUE(second.written);
  EXPECT_EQ(second.notice, 1);
  EXPECT_EQ(read_clipboard_text(), "Andre.");
}

}  // namespace
}  // namespace vimse::paste_tx
