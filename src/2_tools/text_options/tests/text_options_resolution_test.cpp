// The text options of a dictation, resolved from the text settings for each application kind.
#include <gtest/gtest.h>

#include <functional>

#include "2_tools/text_options/text_options.hpp"

namespace kvisl::text_options_test {
namespace {

using vimse::AppKind;

// One row of the table: a change made to default settings, the kind to resolve, and the options
// expected back. Rows are filled by position, so the two neighbouring bools can be swapped without
// an error from the compiler.
struct Case {
  const char* name;
  // Gets a default-built record and changes only what the row is about; std::function lets rows
  // hold lambdas of different types.
  std::function<void(TextSettings&)> change;
  AppKind kind;
  TextLevel level;
  // Never HeltUformell here: text_options_for folds it into Uformell, while apply_text_settings
  // still reads the unfolded style.
  TextStyle style;
  // Read from o.format: the kind's own row first, then the chat row for the two chat kinds, then
  // the format's value.
  bool small_numbers_as_words;
  bool message_layout;
  // Follows from the kind and message_layout together: epost with its switch off falls to
  // GeneralLayout, and a chat kind with its switch on moves to it.
  LayoutKind layout_kind;
};

TEST(TextOptions, ResolvedPerApplicationKind) {
  auto none = [](TextSettings&) {};
  // Rows with none pin the defaults. KiOgTerminal expects small numbers off while Annet, which
  // falls back on the format, expects them on, so the terminal's own default row must say false.
  const std::vector<Case> cases = {
      // The default record, kind by kind.
      {"default ki_og_terminal", none, AppKind::KiOgTerminal, TextLevel::L3, TextStyle::Noytral, false, false,
       LayoutKind::NoLayout},
      {"default epost", none, AppKind::Epost, TextLevel::L3, TextStyle::Noytral, true, true, LayoutKind::EmailLayout},
      {"default meldinger", none, AppKind::Meldinger, TextLevel::L3, TextStyle::Noytral, true, false,
       LayoutKind::ChatLayout},
      {"default jobbchat", none, AppKind::Jobbchat, TextLevel::L3, TextStyle::Noytral, true, false,
       LayoutKind::ChatLayout},
      {"default dokument", none, AppKind::Dokument, TextLevel::L3, TextStyle::Noytral, true, true,
       LayoutKind::DocumentLayout},
      {"default annet", none, AppKind::Annet, TextLevel::L3, TextStyle::Noytral, true, true, LayoutKind::GeneralLayout},
      // The chat row stands in for the two chat kinds only.
      {"meldinger takes the chat row",
       [](TextSettings& t) { t.per_category.chat = {TextLevel::L1, TextStyle::Formell, false}; }, AppKind::Meldinger,
       TextLevel::L1, TextStyle::Formell, false, false, LayoutKind::ChatLayout},
      {"jobbchat takes the chat row", [](TextSettings& t) { t.per_category.chat.level = TextLevel::L1; },
       AppKind::Jobbchat, TextLevel::L1, TextStyle::Noytral, true, false, LayoutKind::ChatLayout},
      {"own row beats the chat row",
       [](TextSettings& t) {
         // The two rows get different levels, so L2 can only come from the kind's own row.
         t.per_category.chat.level = TextLevel::L1;
         t.per_category.meldinger.level = TextLevel::L2;
       },
       AppKind::Meldinger, TextLevel::L2, TextStyle::Noytral, true, false, LayoutKind::ChatLayout},
      {"epost ignores the chat row",
       [](TextSettings& t) {
         // Each chat value differs from the one expected for epost, so a leak from the chat row
         // would fail the test.
         t.per_category.chat = {TextLevel::L1, TextStyle::Formell, false};
         // L2 differs from the built-in L3, which shows that the level is read from default_level.
         t.default_level = TextLevel::L2;
       },
       AppKind::Epost, TextLevel::L2, TextStyle::Noytral, true, true, LayoutKind::EmailLayout},
      {"row small numbers beat the format", [](TextSettings& t) { t.per_category.dokument.small_numbers_as_words = false; },
       AppKind::Dokument, TextLevel::L3, TextStyle::Noytral, false, true, LayoutKind::DocumentLayout},
      {"format small numbers when no row says", [](TextSettings& t) { t.format.small_numbers_as_words = false; },
       AppKind::Annet, TextLevel::L3, TextStyle::Noytral, false, true, LayoutKind::GeneralLayout},
      // helt_uformell is folded into uformell for every kind, meldinger included.
      {"helt_uformell folded for meldinger", [](TextSettings& t) { t.default_style = TextStyle::HeltUformell; },
       AppKind::Meldinger, TextLevel::L3, TextStyle::Uformell, true, false, LayoutKind::ChatLayout},
      {"helt_uformell folded for epost", [](TextSettings& t) { t.default_style = TextStyle::HeltUformell; },
       AppKind::Epost, TextLevel::L3, TextStyle::Uformell, true, true, LayoutKind::EmailLayout},
      {"helt_uformell row folded", [](TextSettings& t) { t.per_category.ki_og_terminal.style = TextStyle::HeltUformell; },
       AppKind::KiOgTerminal, TextLevel::L3, TextStyle::Uformell, false, false, LayoutKind::NoLayout},
      // The message-layout switches and what none means per kind.
      {"epost switch off", [](TextSettings& t) { t.message_layout.epost = false; }, AppKind::Epost, TextLevel::L3,
       TextStyle::Noytral, true, false, LayoutKind::GeneralLayout},
      {"meldinger switch on", [](TextSettings& t) { t.message_layout.meldinger = true; }, AppKind::Meldinger,
       TextLevel::L3, TextStyle::Noytral, true, true, LayoutKind::GeneralLayout},
      {"jobbchat switch on", [](TextSettings& t) { t.message_layout.jobbchat = true; }, AppKind::Jobbchat,
       TextLevel::L3, TextStyle::Noytral, true, true, LayoutKind::GeneralLayout},
      {"dokument switch off keeps the document layout", [](TextSettings& t) { t.message_layout.dokument = false; },
       AppKind::Dokument, TextLevel::L3, TextStyle::Noytral, true, false, LayoutKind::DocumentLayout},
      {"annet switch off keeps the general layout", [](TextSettings& t) { t.message_layout.annet = false; },
       AppKind::Annet, TextLevel::L3, TextStyle::Noytral, true, false, LayoutKind::GeneralLayout},
      {"another kind's switch does not count", [](TextSettings& t) { t.message_layout.epost = false; },
       AppKind::Annet, TextLevel::L3, TextStyle::Noytral, true, true, LayoutKind::GeneralLayout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each row, so no change carries over to the next.
    TextSettings settings;
    c.change(settings);
    TextOptions o = text_options_for(settings, c.kind);
    EXPECT_EQ(o.level, c.level);
    EXPECT_EQ(o.style, c.style);
    EXPECT_EQ(o.format.small_numbers_as_words, c.small_numbers_as_words);
    EXPECT_EQ(o.message_layout, c.message_layout);
    EXPECT_EQ(o.layout_kind, c.layout_kind);
  }
}

// The fields checked here have no per-kind rule in text_options_for, so the same values must come
// back whichever kind is asked for.
TEST(TextOptions, CopiesTheStoredFieldsForEveryKind) {
  TextSettings t;
  t.skriftform = Skriftform::Nynorsk;
  t.bokmalsform = Bokmalsform::SomDuSnakker;
  // Filled by position; the one false is group_four_digits, as the checks below show.
  // small_numbers_as_words is left out of those checks because a kind's row may override it, as
  // KiOgTerminal's does by default.
  t.format = {PercentFormat::Word, MoneyFormat::KrBefore, TimeFormat::Colon, PhoneFormat::ThreeTwoThree,
              false,             true,                  true,              true};
  // The kinds are listed by hand, so a new AppKind must be added here to be covered.
  for (AppKind kind : {AppKind::KiOgTerminal, AppKind::Epost, AppKind::Meldinger, AppKind::Jobbchat,
                       AppKind::Dokument, AppKind::Annet}) {
    SCOPED_TRACE(std::string(vimse::app_kind_name(kind)));
    TextOptions o = text_options_for(t, kind);
    EXPECT_EQ(o.skriftform, Skriftform::Nynorsk);
    EXPECT_EQ(o.bokmalsform, Bokmalsform::SomDuSnakker);
    EXPECT_EQ(o.format.percent, PercentFormat::Word);
    EXPECT_EQ(o.format.money, MoneyFormat::KrBefore);
    EXPECT_EQ(o.format.time, TimeFormat::Colon);
    EXPECT_EQ(o.format.phone, PhoneFormat::ThreeTwoThree);
    EXPECT_FALSE(o.format.group_four_digits);
    EXPECT_TRUE(o.format.forget_command);
    EXPECT_TRUE(o.format.chat_lowercase);
  }
}

// Keeps the member defaults of TextOptions in step with what default settings resolve to for
// Annet, such as L3, Noytral and GeneralLayout. A changed default in TextSettings that reaches
// Annet must be made in TextOptions too.
TEST(TextOptions, DefaultValueIsTheDefaultRecordForAnnet) {
  EXPECT_EQ(TextOptions{}, text_options_for(TextSettings{}, AppKind::Annet));
}

}  // namespace
}  // namespace kvisl::text_options_test
