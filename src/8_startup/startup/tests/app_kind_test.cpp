// Application kinds: the embedded table, the matching rules, loading failures and the
// password-field answer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "1_ground/env/app_kind.hpp"
#include "platform/foreground.hpp"
#include "base/log.hpp"

namespace vimse {
namespace {

// The cast from i relies on the enumerators being declared in the order of names, starting at 0: i
// = 3 must be the kind called "jobbchat". A kind added in the middle shifts every later pair, and
// a new kind at the end goes untested until both the array and the bound 6 grow.
TEST(AppKindNames, RoundTripInOrder) {
  const char* names[] = {"ki_og_terminal", "epost", "meldinger", "jobbchat", "dokument", "annet"};
  for (int i = 0; i < 6; ++i) {
    AppKind kind = static_cast<AppKind>(i);
    EXPECT_EQ(app_kind_name(kind), names[i]);
    EXPECT_EQ(app_kind_from_name(names[i]), kind);
  }
  // Kind names are compared exactly, letter case included, unlike the program names and bundle
  // identifiers matched further down.
  EXPECT_EQ(app_kind_from_name("Epost"), std::nullopt);
}

TEST(EmbeddedAppKindTable, LoadsWithEveryEntry) {
  // The capture is set up before the parse so that anything logged while the table loads is seen
  // by the last check, which wants silence.
  base::log::ScopedCapture log;
  auto table = parse_app_kind_table(embedded_apps_json());
  ASSERT_TRUE(table) << table.error();
  // These sizes pin the embedded table, so adding or removing an entry there means changing the
  // number here too.
  EXPECT_EQ(table->windows.size(), 59u);
  EXPECT_EQ(table->bundles.size(), 71u);
  ASSERT_EQ(table->bundle_prefixes.size(), 1u);
  EXPECT_EQ(table->bundle_prefixes[0].first, "com.jetbrains.");
  EXPECT_TRUE(log.messages().empty());
}

// Letter case is ignored, but a listed name must match whole: "CODE.EXE" finds "code.exe", while
// "code" finds nothing. "com.apple.Terminal.extra" ends as Annet for the same reason, since
// "com.jetbrains." is the one embedded prefix. An app that matches nothing, or has no identity at
// all, is Annet as well.
TEST(EmbeddedAppKindTable, Matching) {
  struct Case {
    AppIdentity app;
    AppKind expected;
  };
  const std::vector<Case> cases = {
      {WindowsExe{"code.exe"}, AppKind::KiOgTerminal},
      {WindowsExe{"CODE.EXE"}, AppKind::KiOgTerminal},
      {WindowsExe{"code - insiders.exe"}, AppKind::KiOgTerminal},
      {WindowsExe{"Outlook.exe"}, AppKind::Epost},
      {WindowsExe{"signal.exe"}, AppKind::Meldinger},
      {WindowsExe{"ms-teams.exe"}, AppKind::Jobbchat},
      {WindowsExe{"notepad.exe"}, AppKind::Dokument},
      {WindowsExe{"chrome.exe"}, AppKind::Annet},
      {WindowsExe{"foo.exe"}, AppKind::Annet},
      {WindowsExe{"code"}, AppKind::Annet},                  // whole names only
      {WindowsExe{"com.jetbrains.x.exe"}, AppKind::Annet},   // no prefixes for executables
      {BundleId{"com.jetbrains.intellij"}, AppKind::KiOgTerminal},
      {BundleId{"COM.JetBrains.Rider"}, AppKind::KiOgTerminal},
      {BundleId{"com.apple.terminal"}, AppKind::KiOgTerminal},
      {BundleId{"COM.APPLE.TERMINAL"}, AppKind::KiOgTerminal},
      {BundleId{"com.apple.Terminal.extra"}, AppKind::Annet},
      {BundleId{"com.google.Chrome.app.mdpkiolbdkhdjpekfbkbmhigcaggjagi"}, AppKind::Jobbchat},
      {BundleId{"com.google.Chrome"}, AppKind::Annet},
      {std::monostate{}, AppKind::Annet},
  };
  for (const Case& c : cases) {
    // The number printed on failure is the alternative the identity holds (executable, bundle
    // identifier or none), not the row in the table.
    EXPECT_EQ(app_kind_for(c.app), c.expected) << c.app.index();
  }
}

TEST(AppKindAtStop, OwnWindowPasswordFieldAndNoProgramAreAnnet) {
  // Both programs carry the same matching name, so the process id alone explains why one row gives
  // KiOgTerminal and the other Annet.
  const platform::ForegroundApp own{platform::current_process_id(), "code.exe"};
  // Adding 1 just gives an id that differs from our own; no such process has to exist.
  const platform::ForegroundApp other{platform::current_process_id() + 1, "code.exe"};
  struct Case {
    std::optional<platform::ForegroundApp> foreground;
    bool password_field;
    AppKind expected;
  };
  const std::vector<Case> cases = {
      {other, false, AppKind::KiOgTerminal},
      {other, true, AppKind::Annet},
      {own, false, AppKind::Annet},  // our own window, whatever its name matches
      {std::nullopt, false, AppKind::Annet},
      {platform::ForegroundApp{other.process_id, "Slack.exe"}, false, AppKind::Jobbchat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.foreground ? c.foreground->exe_name : "no program");
    // The password flag wins over a name that matches: "code.exe" in another process is
    // KiOgTerminal without it and Annet with it.
    EXPECT_EQ(app_kind_at_stop(c.foreground, c.password_field), c.expected);
  }
}

// An identifier listed whole is looked for first, then the longest prefix that fits, whatever the
// order in the JSON. For "com.jetbrains.mailer" the prefixes "com.", "com.jet", "com.jetbrains."
// and "com.jetbrains.mail" all fit, and the last decides, giving Epost.
TEST(AppKindTable, ListedIdentifierBeatsAPrefixAndLongerPrefixesGoFirst) {
  auto table = parse_app_kind_table(R"({"kinds": {
      "dokument": {"mac": ["com.jetbrains.Notes"], "mac_prefix": ["com."]},
      "ki_og_terminal": {"mac_prefix": ["com.jetbrains."]},
      "epost": {"mac_prefix": ["com.jetbrains.mail", "com.jet"]}}})");
  ASSERT_TRUE(table) << table.error();
  // Four characters of "com." and fourteen of "com.jetbrains." fit here too, but the listed
  // "com.jetbrains.Notes" goes before both.
  EXPECT_EQ(table->kind_for(BundleId{"com.jetbrains.notes"}), AppKind::Dokument);
  EXPECT_EQ(table->kind_for(BundleId{"com.jetbrains.mailer"}), AppKind::Epost);
  EXPECT_EQ(table->kind_for(BundleId{"com.jetbrains.idea"}), AppKind::KiOgTerminal);
  // "com.jet" has no dot at its end, and a prefix need not stop at one, so "com.jetx" fits it and
  // beats the shorter "com.".
  EXPECT_EQ(table->kind_for(BundleId{"com.jetx"}), AppKind::Epost);
  EXPECT_EQ(table->kind_for(BundleId{"com.other"}), AppKind::Dokument);
  EXPECT_EQ(table->kind_for(BundleId{"org.other"}), AppKind::Annet);
}

TEST(AppKindTable, AnEntryWithoutListsLoadsEmpty) {
  // Unknown fields are skipped at both levels, even with an odd type such as "linux": 3. An
  // unknown kind name, by contrast, is an error in the next test.
  auto table = parse_app_kind_table(R"({"_comment": "x", "version": 1, "extra": [1],
      "kinds": {"epost": {"windows": ["mail.exe"], "linux": 3}, "annet": {}}})");
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(table->windows.size(), 1u);
  EXPECT_TRUE(table->bundle_prefixes.empty());
}

// Every row goes through both entries: parse_app_kind_table hands the error back, while
// load_app_kind_table turns the same error into one warning and an empty table.
TEST(AppKindTable, ATableThatDoesNotLoadIsEmptyWithAWarning) {
  struct Case {
    const char* json;
    // Compared word for word. Clashing names are reported in lower case, and a name repeated
    // within one kind clashes with itself ("epost and epost"). Columns count from 1: in
    // {"version": 1} the closing brace is the 14th character, where the missing field is noticed.
    const char* error;
  };
  const std::vector<Case> cases = {
      {R"({"kinds": {"epost": {"windows": ["Mail.exe"]}, "dokument": {"windows": ["mail.EXE"]}}})",
       "mail.exe is listed as epost and dokument"},
      {R"({"kinds": {"epost": {"windows": ["mail.exe", "MAIL.exe"]}}})", "mail.exe is listed as epost and epost"},
      {R"({"kinds": {"epost": {"mac": ["a.b"]}, "annet": {"mac": ["A.B"]}}})", "a.b is listed as epost and annet"},
      {R"({"kinds": {"chat": {}}})", "unknown kind chat"},
      {R"({"kinds": {"Epost": {}}})", "unknown kind Epost"},
      {R"({"version": 1})", "missing field `kinds` at line 1 column 14"},
      {R"({"kinds": {}, "kinds": {}})", "duplicate field `kinds` at line 1 column 21"},
      {R"({"kinds": {"epost": {"mac": [], "mac": []}}})", "duplicate field `mac` at line 1 column 37"},
      {R"({"kinds": {"epost": {"windows": "mail.exe"}}})", "invalid type: string \"mail.exe\", expected a sequence at line 1 column 42"},
      {R"({"kinds": []})", "invalid type: sequence, expected a map at line 1 column 10"},
      {R"({"kinds": {)", "EOF while parsing an object at line 1 column 11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto parsed = parse_app_kind_table(c.json);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.error);

    base::log::ScopedCapture log;
    AppKindTable table = load_app_kind_table(c.json);
    EXPECT_TRUE(table.windows.empty() && table.bundles.empty() && table.bundle_prefixes.empty());
    // Some rows list mail.exe correctly before the error comes. Nothing of such a half-read table
    // may be kept, so the answer is still Annet.
    EXPECT_EQ(table.kind_for(WindowsExe{"mail.exe"}), AppKind::Annet);
    EXPECT_EQ(log.messages("vimse_app_lib::kvisl::app_context"),
              std::vector<std::string>{fmt::format("apps.json did not load ({}); every app is Andre apper", c.error)});
  }
}

TEST(FocusedFieldIsPassword, FollowsThePlatformAndFailsToFalse) {
  auto facts = std::make_shared<platform::SimulatedForeground>();
  platform::ScopedForegroundFacts installed(facts);
  EXPECT_FALSE(focused_field_is_password());
  facts->set_password_answer(true);
  EXPECT_TRUE(focused_field_is_password());
  // The answer was set to true just before, so a false here shows that a failed query doesn't fall
  // back on the earlier answer.
  facts->fail_password_test("no focused element");
  EXPECT_FALSE(focused_field_is_password());
}

// No facts are installed here, so the query reaches the default; the guards in the other tests
// must have ended with their scopes.
TEST(FocusedFieldIsPassword, TheSystemDefaultAnswersFalse) {
  EXPECT_FALSE(focused_field_is_password());
}

TEST(SendFocusedFieldIsPassword, ASlowAnswerMissesTheCallersBoundAndArrivesLater) {
  auto facts = std::make_shared<platform::SimulatedForeground>();
  platform::ScopedForegroundFacts installed(facts);
  facts->set_password_answer(true);
  // The hold has to be in place before the thread starts, or the answer could arrive before the
  // timeout is tried.
  facts->hold_password_answer();

  auto [sender, receiver] = base::make_channel<bool>(1);
  // The sender moves into the thread, so no copy stays here to keep the channel open once the
  // function has returned.
  std::thread asker(send_focused_field_is_password, std::move(sender));
  // Without this wait the timeout below could pass just because the thread had not reached its
  // query yet.
  facts->wait_for_waiting_password_queries(1);
  // The caller's bounded wait runs out while the accessibility interface is still busy.
  EXPECT_EQ(receiver.recv_timeout(std::chrono::milliseconds(50)).error(), base::RecvError::Timeout);
  // Must come before the recv without a time limit, which would otherwise wait for an answer that
  // is still held.
  facts->release_password_answer();
  EXPECT_EQ(receiver.recv(), std::optional<bool>(true));
  asker.join();
  // The sender is dropped after its one answer.
  EXPECT_EQ(receiver.recv(), std::nullopt);
}

// The receiver is destroyed while the query is still held, so the answer is certain to come too
// late. What is tested is that the thread ends anyway: a send that blocked would hang the join.
TEST(SendFocusedFieldIsPassword, AnAnswerAfterTheCallerLeftIsDropped) {
  auto facts = std::make_shared<platform::SimulatedForeground>();
  platform::ScopedForegroundFacts installed(facts);
  facts->hold_password_answer();
  auto [sender, receiver] = base::make_channel<bool>(1);
  std::thread asker(send_focused_field_is_password, std::move(sender));
  facts->wait_for_waiting_password_queries(1);
  { auto gone = std::move(receiver); }
  facts->release_password_answer();
  asker.join();
  // One query in all: an answer nobody takes is not asked for again.
  EXPECT_EQ(facts->password_queries(), 1);
}

}  // namespace
}  // namespace vimse
