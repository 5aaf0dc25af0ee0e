// The after-paste record and the corrections watch that follows a paste.
#include "base/log.hpp"
#include "paste_fixture.hpp"
#include "5_desktop/shortcut/vimse_keys.hpp"

namespace vimse::paste_tx::testing {
namespace {

using ::kvisl::auto_rett::after_paste;
using ::kvisl::auto_rett::current_correction_watch;
using ::kvisl::auto_rett::last_paste;

class AfterPaste : public PasteFixture {
 protected:
  void SetUp() override {
    PasteFixture::SetUp();
    ::kvisl::auto_rett::stop_correction_watch();
  }
  void TearDown() override {
    ::kvisl::auto_rett::stop_correction_watch();
    PasteFixture::TearDown();
  }
  void learn(bool on) {
    settings([&](AppSettings& s) { s.kvisl.privacy.learn_from_corrections = on; });
  }
};

TEST_F(AfterPaste, ThePasteIsRecordedAndAFailedOneClearsIt) {
  learn(false);
  for (const auto& [text, line_break] : std::vector<std::pair<std::string, bool>>{
           {"Hei der", false}, {"Hei\r\n", true}, {"Hei\r", true}, {"", false}}) {
    SCOPED_TRACE(text);
    after_paste(*app_, text, 3, vimse::AppKind::Annet);
    auto record = *last_paste().lock();
    ASSERT_TRUE(record.pasted_at);
    EXPECT_EQ(record.process_id, desktop_->process_of(notepad_));
    EXPECT_EQ(record.typed_keys_at_paste, ::kvisl::auto_rett::typed_key_count.load());
    EXPECT_EQ(record.ended_with_line_break, line_break);
    EXPECT_FALSE(current_correction_watch()) << "no watch without learning";
  }
  after_paste(*app_, std::nullopt, std::nullopt, vimse::AppKind::Annet);
  EXPECT_FALSE(last_paste().lock()->pasted_at);
}

TEST_F(AfterPaste, AWatchFollowsAPasteWithAnEntryIntoAnotherApplicationOnly) {
  learn(true);
  base::log::ScopedCapture logs;
  after_paste(*app_, "Hei der", std::nullopt, vimse::AppKind::Annet);
  EXPECT_FALSE(current_correction_watch()) << "no entry, no watch";

  desktop_->open_own_window("main");
  after_paste(*app_, "Hei der", 4, vimse::AppKind::Annet);
  EXPECT_FALSE(current_correction_watch()) << "our own window";
  EXPECT_TRUE(last_paste().lock()->pasted_at);

  desktop_->focus(notepad_);
  after_paste(*app_, "  Hei der ", 5, vimse::AppKind::Annet);
  auto first = current_correction_watch();
  ASSERT_TRUE(first);
  after_paste(*app_, "Mer tekst", 6, vimse::AppKind::Annet);
  auto second = current_correction_watch();
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  EXPECT_TRUE(first->stopped());
  EXPECT_FALSE(second->stopped());

  // The keyboard hook's Enter reaches the current watch only.
  ::kvisl::auto_rett::raise_enter_signal();
  EXPECT_TRUE(second->enter_seen());
  EXPECT_FALSE(first->enter_seen());

  // A failed paste stops it.
  after_paste(*app_, std::nullopt, std::nullopt, vimse::AppKind::Annet);
  EXPECT_TRUE(second->stopped());
  EXPECT_FALSE(current_correction_watch());

  // One line per started watch.
  const auto skipped = [&](std::string_view entry) {
    return logs.contains(fmt::format("Auto-rett: entry {} in annet: skipped: not on this platform", entry));
  };
  ASSERT_TRUE(pump_until([&] { return skipped("5") && skipped("6"); }));
  EXPECT_FALSE(skipped("4"));
}

}  // namespace
}  // namespace vimse::paste_tx::testing
