// The polish entry: the gate, the text check, the choice of chain, the server's state, the
// deadlines, the pending hearing, and the boundary that keeps a fault in the chain from costing
// the dictation.
#include <gtest/gtest.h>

#include <new>

#include "2_tools/dict_store/dictionary_terms.hpp"
#include "2_tools/polish/tests/polish_fixture.hpp"
#include "base/log.hpp"

namespace kvisl {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::PolishWorld;

// The defaults describe a text that the piece-wise chain accepts, so a case names just the option
// it wants to vary.
TextOptions options(TextLevel level = TextLevel::L3, LayoutKind layout = LayoutKind::GeneralLayout,
                    Skriftform skriftform = Skriftform::Bokmal) {
  TextOptions o;
  o.level = level;
  o.layout_kind = layout;
  o.skriftform = skriftform;
  return o;
}

// Puts a hearing with 40 seconds of audio in the shared slot. The sending end is gone when the
// function returns, so no result ever arrives; the tests look only at whether the entry is still
// in the slot and at its audio length.
void put_pending_hearing() {
  auto [sender, receiver] = base::make_channel<vimse::HearingResult>(1);
  *vimse::pending_second_hearing().lock() =
      vimse::PendingSecondHearing{std::move(receiver), std::chrono::steady_clock::now(), 40.0};
}
bool hearing_pending() { return vimse::pending_second_hearing().lock()->has_value(); }

// Leaves out the on/off state lines and the messages about the server. The state line is logged
// once per change, so whether it appears depends on what ran earlier, and an exact comparison
// needs it gone.
std::vector<std::string> polish_log(const base::log::ScopedCapture& log) {
  std::vector<std::string> out;
  for (auto& m : log.messages("kvisl_finpuss"))
    if (!m.starts_with("finpuss on:") && !m.starts_with("finpuss off:") && !m.starts_with("finpuss: the model server"))
      out.push_back(m);
  return out;
}

TEST(PolishEntry, TheGateAndTheTextCheck) {
  const std::string rules = "finpuss: no model or server, rules text";
  struct Case {
    const char* name;
    std::optional<bool> enabled;
    std::optional<std::uint32_t> memory;
    std::string text;
    TextOptions options;
    std::vector<std::string> logged;
    bool hearing_left;
  };
  // The order of the text checks shows in the reasons: nynorsk at L2 is refused for its level, and
  // only at L3 for the language form. The code check applies where there is no layout, so the same
  // git sentence is refused in a terminal and let through in an e-mail. Cases that log the rules
  // line passed each check and stopped because no model was placed.
  const std::vector<Case> cases = {
      {"11 GiB and automatic: off, silently", std::nullopt, 11, "hei", options(), {}, false},
      {"12 GiB: on", std::nullopt, 12, "hei", options(), {rules}, true},
      {"unknown memory: on", std::nullopt, std::nullopt, "hei", options(), {rules}, true},
      {"switched off", false, 64, "hei", options(), {}, false},
      {"nynorsk at l2", true, 16, "hei", options(TextLevel::L2, LayoutKind::GeneralLayout, Skriftform::Nynorsk),
       {"finpuss: not for this text (level below Ryddet)"}, false},
      {"nynorsk at l3", true, 16, "hei", options(TextLevel::L3, LayoutKind::GeneralLayout, Skriftform::Nynorsk),
       {"finpuss: not for this text (nynorsk)"}, false},
      {"white space in a terminal", true, 16, " \n\t", options(TextLevel::L3, LayoutKind::NoLayout),
       {"finpuss: not for this text (empty)"}, false},
      {"git in a terminal", true, 16, "git status nå", options(TextLevel::L4, LayoutKind::NoLayout),
       {"finpuss: not for this text (looks like code)"}, false},
      {"git in an e-mail", true, 16, "git status nå", options(TextLevel::L4, LayoutKind::EmailLayout), {rules}, true},
      {"a file name", true, 16, "se på main.rs i dag", options(TextLevel::L3, LayoutKind::NoLayout),
       {"finpuss: not for this text (looks like code)"}, false},
      {"a double colon", true, 16, "bruk std::vec her", options(TextLevel::L3, LayoutKind::NoLayout),
       {"finpuss: not for this text (looks like code)"}, false},
      {"a switch", true, 16, "kjør den med --help", options(TextLevel::L3, LayoutKind::NoLayout),
       {"finpuss: not for this text (looks like code)"}, false},
      {"plain words in a terminal", true, 16, "vi ses i morgen", options(TextLevel::L3, LayoutKind::NoLayout), {rules},
       true},
      {"the whole-text chain without its model", true, 16, "hei", options(), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PolishWorld world;
    world.change([&](PolishSettings& p) {
      p.enabled = c.enabled;
      // The chain is picked by the start of the case's name, here and again below, so renaming
      // that case would turn it into a piece-wise one.
      if (std::string_view(c.name).starts_with("the whole-text")) p.chain = Chain::Helhet;
    });
    override_polish_facts_for_tests(PolishFacts{c.memory, true});
    // Each case gets a new pending hearing, because the one before may have been taken.
    put_pending_hearing();
    base::log::ScopedCapture log;
    // No model file is placed in any case, so the dictated text must come back unchanged whatever
    // the reason.
    EXPECT_EQ(polish_dictation(c.text, c.options), c.text);
    if (std::string_view(c.name).starts_with("the whole-text")) {
      // This line ends with a measured time, so only its beginning is compared.
      ASSERT_EQ(polish_log(log).size(), 1u);
      EXPECT_TRUE(polish_log(log)[0].starts_with("finpuss helhet: ingen_modell, words 1, hearing - ms"));
    } else {
      EXPECT_EQ(polish_log(log), c.logged);
    }
    // A closed gate, a refused text and the whole-text chain all empty the slot, so an old hearing
    // doesn't wait there for the next dictation.
    EXPECT_EQ(hearing_pending(), c.hearing_left) << "only the piece-wise branch leaves the hearing";
  }
}

TEST(PolishEntry, AGateClosedStopsARunningServer) {
  PolishWorld world;
  // The server must really be running first; without that, the stopped state checked at the end
  // would prove nothing.
  ASSERT_TRUE(world.warm());
  world.change([](PolishSettings& p) { p.enabled = false; });
  EXPECT_EQ(polish_dictation("vi ses i morgen", options()), "vi ses i morgen");
  EXPECT_EQ(sidecar_status(*polish_sidecar()), Phase::stopped);
}

TEST(PolishEntry, AStartingServerGivesTheRulesTextAndGoesOnStarting) {
  // The server reports itself healthy only after ten minutes, so it is certain to be starting
  // during the test. The dictation itself starts it, returns at once with the dictated text and
  // must not stop the start it set going.
  PolishWorld world(json{{"health_ok_after_ms", 600000}});
  world.place(kStykkevisModel);
  base::log::ScopedCapture log;
  EXPECT_EQ(polish_dictation("vi ses i morgen", options()), "vi ses i morgen");
  EXPECT_EQ(polish_log(log), std::vector<std::string>{"finpuss: server not warm yet, rules text"});
  EXPECT_EQ(sidecar_status(*polish_sidecar()), Phase::starting);
}

TEST(PolishEntry, ThePieceWiseChainReportsItsPieces) {
  // The reply is looked up by the text of the piece. Its capital letter is kept in the result, but
  // its final full stop is not.
  PolishWorld world(json{{"replies", {{"vi ses i morgen", {{"content", "Vi ses i morgen."}}}}}});
  ASSERT_TRUE(world.warm());
  // A budget no loaded machine misses, so only the key-up decides lateness here.
  world.change([](PolishSettings& p) { p.budget_ms = 60'000; });
  struct Case {
    const char* name;
    std::optional<base::Nanos> key_up_ago;
    std::string expected;
    std::string counts;
  };
  const Case cases[] = {
      {"within the budget", std::nullopt, "Vi ses i morgen", "1 pieces, accepted 1, punct 0, rules 0, error 0, late 0, "},
      {"key-up 5 s ago: past the deadline", 5s, "vi ses i morgen", "1 pieces, accepted 0, punct 0, rules 0, error 0, late 1, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The deadline is the earlier of the budget and 1,470 ms after the key-up. A key-up 5 s ago
    // puts it 3.53 s in the past, so the piece is late although the budget is a whole minute.
    const auto key_up = c.key_up_ago ? std::optional(base::system_clock().monotonic() - *c.key_up_ago) : std::nullopt;
    set_key_up_source_for_tests([key_up] { return key_up; });
    put_pending_hearing();
    base::log::ScopedCapture log;
    EXPECT_EQ(polish_dictation("vi ses i morgen", options()), c.expected);
    const auto lines = polish_log(log);
    ASSERT_EQ(lines.size(), 1u);
    // The counts are fixed but the time after them is measured, so the line is checked at its
    // start and its end.
    EXPECT_TRUE(lines[0].starts_with("finpuss: " + c.counts)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" ms")) << lines[0];
    EXPECT_TRUE(hearing_pending());
  }
}

// Answers that would pass every other check but damage what the dictation said: the change guard
// refuses them and the dictated words stay.
TEST(PolishEntry, TheChangeGuardRefusesAnAnswerThatLosesWhatWasSaid) {
  struct Case {
    const char* name;
    std::string dictated;
    std::string answer;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a question mark lost", "Kommer du i morgen?", "Kommer du i morgen.", "Kommer du i morgen?"},
      {"a number split by a comma", "det koster 1 000 kroner", "Det koster 1, 000 kroner.", "det koster 1 000 kroner"},
      {"a word-list name lost", "søk på Yahoo! i kveld", "Søk på Yahoo i kveld.", "søk på Yahoo! i kveld"},
      {"nothing lost", "send skjemaet via Altinn i dag", "Send skjemaet via Altinn i dag.",
       "Send skjemaet via Altinn i dag"},
  };
  json replies = json::object();
  // One server answers all the cases, with the dictated text as the key, so no two cases may
  // dictate the same text.
  for (const Case& c : cases) replies[c.dictated] = {{"content", c.answer}};
  PolishWorld world(json{{"replies", replies}});
  ASSERT_TRUE(world.warm());
  world.change([](PolishSettings& p) { p.budget_ms = 60'000; });
  // The word list is shared by the whole process, so the old terms are kept and put back at the
  // end. The second term ends in an exclamation mark that belongs to the name: an answer that
  // drops the mark loses the term even though the letters are all there.
  const std::vector<std::string> terms_before = dictionary_terms_snapshot();
  replace_dictionary_terms({"Altinn", "Yahoo!"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(polish_dictation(c.dictated, options()), c.expected);
  }
  replace_dictionary_terms(terms_before);
}

TEST(PolishEntry, AFaultInTheChainCostsOnlyThePolish) {
  PolishWorld world;
  ASSERT_TRUE(world.warm());
  // The probe throws from inside the chain, on a warm server, so the fault comes after the gate
  // and the checks have passed. The entry has to catch it, return the dictated text and log one
  // line.
  set_piece_wise_probe_for_tests([] { throw std::bad_alloc(); });
  base::log::ScopedCapture log;
  EXPECT_EQ(polish_dictation("vi ses i morgen", options()), "vi ses i morgen");
  // The probe stays set until it is replaced, so it is removed here; otherwise the next piece-wise
  // run would throw as well.
  set_piece_wise_probe_for_tests(nullptr);
  EXPECT_EQ(polish_log(log), std::vector<std::string>{"finpuss: panicked; rules text"});
}

TEST(CodePattern, MatchesCodeCommandsAndPathsOnly) {
  struct Case {
    const char* text;
    bool code;
  };
  // A command name needs something after it, so git alone is not code, and it must be a whole
  // word, so gitar is not either. Letter case and leading spaces don't matter. A hyphen inside a
  // word is no switch, and 10.30 is no file name.
  const Case cases[] = {
      {"bruk `ls` her", true},        {"en {blokk}", true},          {"a => b", true},
      {"ja && nei", true},            {"a || b", true},              {"echo $(date)", true},
      {"kjør -v nå", true},           {"--force", true},             {"åpne ~/notater", true},
      {"se ../mappe", true},          {"se ./mappe", true},          {"les config.toml nå", true},
      {"les ci.yml", true},           {"  Cargo build", true},       {"NPM install", true},
      {"git", false},                 {"vi ses i morgen", false},    {"e-post til Ola", false},
      {"han sa: ja", false},          {"klokka 10.30", false},       {"gitar er gøy", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CODE_PATTERN.get().is_match(c.text), c.code) << c.text;
}

TEST(PolishDeadlines, PieceWiseAndWholeText) {
  const base::Instant t0{std::chrono::hours(2)};
  EXPECT_EQ(piece_wise_deadline(t0, 600, std::nullopt), t0 + 600ms);
  // The budget would end 600 ms after t0, but the key-up limit ends 3.53 s before it and wins.
  // With a key-up 1 s ago the limit lands at t0 + 470 ms, still the earlier one.
  EXPECT_EQ(piece_wise_deadline(t0, 600, t0 - 5s), t0 - 5s + 1470ms) << "the earlier of the two";
  EXPECT_EQ(piece_wise_deadline(t0, 600, t0 - 1s), t0 + 470ms);
  // Adding the largest budget this close to the end of the clock would overflow the signed count,
  // so the result has to stop at the maximum instead of wrapping into the past.
  EXPECT_EQ(piece_wise_deadline(base::Instant{base::Nanos::max() - 1ms}, UINT32_MAX, std::nullopt),
            base::Instant{base::Nanos::max()})
      << "saturates";

  struct Allowance {
    std::optional<double> audio_s;
    double seconds;
  };
  // Up to 20 s of audio, or with no length at all, the allowance stays at 3.97 s. From 20 to 40 s
  // it grows by one second, and by 150 s it has reached 12, where it stays. NaN compares false
  // with everything, so it needs a defined result too: the lowest allowance.
  const Allowance table[] = {{std::nullopt, 3.97}, {10, 3.97}, {20, 3.97}, {40, 4.97}, {60, 5.97},
                             {150, 12.0},          {600, 12.0}, {std::numeric_limits<double>::quiet_NaN(), 3.97}};
  for (const auto& a : table) EXPECT_NEAR(whole_text_allowance_s(a.audio_s), a.seconds, 1e-9);

  const auto ms = [](base::Nanos d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  // The starting point is the key-up if known, otherwise the hearing, otherwise the moment the
  // branch began. Here both are given and the key-up 1 s ago wins over the hearing 9 s ago; 40 s
  // of audio then adds 4.97 s.
  EXPECT_EQ(ms(whole_text_deadline(t0, t0 - 1s, t0 - 9s, 40.0) - (t0 - 1s)), 4970) << "from the key-up";
  EXPECT_EQ(ms(whole_text_deadline(t0, std::nullopt, t0 - 9s, 40.0) - (t0 - 9s)), 4970) << "from the hearing";
  EXPECT_EQ(ms(whole_text_deadline(t0, std::nullopt, std::nullopt, std::nullopt) - t0), 3970) << "from the branch";
}

TEST(PendingHearing, TakenOnceAndNoneWhenEmpty) {
  // The slot is shared by the process and an earlier test may have left a hearing in it, so it is
  // emptied before the check for none.
  vimse::pending_second_hearing().lock()->reset();
  EXPECT_FALSE(take_pending_hearing());
  put_pending_hearing();
  // Taking moves the entry out and leaves the slot empty, so a second take gets nothing and one
  // hearing can't be used for two dictations.
  auto taken = take_pending_hearing();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->audio_s, 40.0);
  EXPECT_FALSE(hearing_pending());
  EXPECT_FALSE(take_pending_hearing());
}

}  // namespace
}  // namespace kvisl
