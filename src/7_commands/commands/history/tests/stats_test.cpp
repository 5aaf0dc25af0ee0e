// `kvisl_get_stats` through the dispatcher, with today fixed by the manager's clock in Oslo time.
#include <time.h>

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "history_commands_fixture.hpp"
#include "3_managers/history/stats.hpp"

namespace vimse::commands::testing {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// Pads the parts with zeros, as in 2026-03-08. The seeded rows and the expected JSON both use this
// form.
std::string ymd(sys_days d) {
  const std::chrono::year_month_day v(d);
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(v.year()), static_cast<unsigned>(v.month()),
                     static_cast<unsigned>(v.day()));
}

// Both dates lie before summer time starts on 29 March 2026, so Oslo is one hour ahead of UTC on
// each. The weekday matters because the streak rules treat weekends differently.
constexpr sys_days kSunday = sys_days(std::chrono::year(2026) / 3 / 8);
constexpr sys_days kTuesday = sys_days(std::chrono::year(2026) / 3 / 10);

// One day row of owner "A".
std::string day(sys_days d, std::int64_t words, std::int64_t dictations = 1, std::string more = "0, 0, 0, 0, 0, 0, 0, 0") {
  // The text in `more` fills the eight columns from timed_words to line_breaks, in that order.
  // "150, 60000, 1499, 0, 3, 3, 3, 3" means 150 timed words in 60,000 ms, a longest dictation of
  // 1,499 ms, not tallied, and 3 in each of the four counts.
  return fmt::format("INSERT INTO kvisl_stats_day (eier, day, words, dictations, timed_words, audio_ms, longest_ms, "
                     "tallied, fillers_removed, restarts_fixed, dictionary_hits, line_breaks) VALUES "
                     "('A', '{}', {}, {}, {});\n",
                     ymd(d), words, dictations, more);
}

struct Case {
  std::string name;
  sys_days today;
  std::optional<std::string> owner;
  std::uint32_t days;
  // Receives the case's today and returns the SQL that seeds it, so rows can be placed relative to
  // that date.
  std::function<std::string(sys_days)> rows;
  sys_days window_start;
  // Needs just the days that have words; window() writes the rest of the range with 0.
  std::map<sys_days, std::uint64_t> window_words;
  std::string total;
  std::string rest;  // the members after `wordsByDay`
};

class Stats : public HistoryCommandsFixture {
 protected:
  void SetUp() override {
    // Remembers the old zone before it is replaced. An empty optional means TZ was not set, and
    // TearDown then unsets it instead of setting it to an empty text.
    if (const char* tz = std::getenv("TZ")) old_tz_ = tz;
    ::setenv("TZ", "Europe/Oslo", 1);
    ::tzset();
    // Runs after tzset, so whatever the base fixture sets up already sees Oslo time.
    HistoryCommandsFixture::SetUp();
  }
  void TearDown() override {
    HistoryCommandsFixture::TearDown();
    if (old_tz_) ::setenv("TZ", old_tz_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  // Noon in Oslo (CET) on that day.
  void set_today(sys_days d) {
    // A sys_days value is midnight UTC, and CET is UTC+1, so 11 hours later is noon in Oslo. Noon
    // keeps the local and the UTC date the same.
    const auto target = std::chrono::system_clock::time_point(d) + std::chrono::hours(11);
    clock_.advance(target - clock_.wall());
  }
  // Builds the expected wordsByDay array, with one member for each day from start to today, both
  // included.
  static std::string window(sys_days start, sys_days today, const std::map<sys_days, std::uint64_t>& words) {
    std::string out = "[";
    for (sys_days d = start; d <= today; d += days(1)) {
      auto w = words.find(d);
      out += fmt::format(R"({}{{"day":"{}","words":{}}})", out.size() > 1 ? "," : "", ymd(d), w == words.end() ? 0 : w->second);
    }
    return out + "]";
  }
  std::optional<std::string> old_tz_;
};

// A figure without enough data behind it is expected as null, not as 0.
constexpr const char* kNothingElse =
    R"("audioSeconds":null,"longestDictationS":null,"fillersRemoved":null,"restartsFixed":null,"dictionaryHits":null,)"
    R"("lineBreaks":null,"categoryShare":null,"busiestHour":null)";

// Each case seeds the tables, fixes today and compares the whole reply as text, so the order of
// the members counts too.
TEST_F(Stats, FiguresFollowTheWindowStreakShareAndRoundingRules) {
  const auto none = [](sys_days) { return std::string(); };
  const std::string one_day = std::string(R"("dictations":1,)") + kNothingElse;
  // The window starts at the earlier of the requested first day and the first activity, but holds
  // at most 3,660 days. Activity 4,000 days back therefore gives today - 3659; its 500 words still
  // count in the total of 510, but its audio does not. Audio time is scaled from timed words to
  // all words: 300 words, of which 150 took 60 s, give 120 s. Under 1,000 ms the audio and longest
  // figures are null; above that the longest is rounded, 1,499 ms to 1 and 1,500 ms to 2.
  const std::vector<Case> cases = {
      {"signed out", kSunday, std::nullopt, 30, [](sys_days t) { return day(t, 40); }, kSunday - days(29), {}, "0",
       std::string(R"("dictations":0,)") + kNothingElse + R"(,"longestStreak":0,"currentStreak":0)"},
      {"days 0 is one day", kSunday, "A", 0, none, kSunday, {}, "0",
       std::string(R"("dictations":0,)") + kNothingElse + R"(,"longestStreak":0,"currentStreak":0)"},
      {"first activity 100 days back", kSunday, "A", 30, [](sys_days t) { return day(t - days(100), 7); },
       kSunday - days(100), {{kSunday - days(100), 7}}, "7", one_day + R"(,"longestStreak":1,"currentStreak":0)"},
      {"first activity 10 days back", kSunday, "A", 30, [](sys_days t) { return day(t - days(10), 7); },
       kSunday - days(29), {{kSunday - days(10), 7}}, "7", one_day + R"(,"longestStreak":1,"currentStreak":0)"},
      {"first activity 4,000 days back", kSunday, "A", 30,
       [](sys_days t) { return day(t - days(4000), 500, 1, "500, 100000, 0, 0, 0, 0, 0, 0") + day(t - days(1), 10, 1, "10, 2000, 0, 0, 0, 0, 0, 0"); },
       kSunday - days(3659), {{kSunday - days(1), 10}}, "510",
       R"("dictations":2,"audioSeconds":2,"longestDictationS":null,"fillersRemoved":null,"restartsFixed":null,)"
       R"("dictionaryHits":null,"lineBreaks":null,"categoryShare":null,"busiestHour":null,"longestStreak":1,"currentStreak":1)"},
      {"4 dictations: no busiest hour", kSunday, "A", 1,
       [](sys_days t) { return day(t, 10, 4) + "INSERT INTO kvisl_stats_hour (eier, hour, words) VALUES ('A', 9, 10);"; },
       kSunday, {{kSunday, 10}}, "10",
       R"("dictations":4,"audioSeconds":null,"longestDictationS":null,"fillersRemoved":null,"restartsFixed":null,)"
       R"("dictionaryHits":null,"lineBreaks":null,"categoryShare":null,"busiestHour":null,"longestStreak":1,"currentStreak":1)"},
      {"5 dictations: the earliest of the busiest hours", kSunday, "A", 1,
       [](sys_days t) {
         // Hours 11 and 14 tie at 6 words, and the earlier wins although it is inserted later.
         // Owner B's 100 words do not count. The case before has 4 dictations, one too few for a
         // busiest hour.
         return day(t, 10, 5) + "INSERT INTO kvisl_stats_hour (eier, hour, words) VALUES ('A', 9, 4), ('A', 14, 6), "
                                "('A', 11, 6), ('B', 3, 100), ('A', 2, 0);";
       },
       kSunday, {{kSunday, 10}}, "10",
       R"("dictations":5,"audioSeconds":null,"longestDictationS":null,"fillersRemoved":null,"restartsFixed":null,)"
       R"("dictionaryHits":null,"lineBreaks":null,"categoryShare":null,"busiestHour":11,"longestStreak":1,"currentStreak":1)"},
      {"audioSeconds 120, longest 1,499 ms", kSunday, "A", 1,
       [](sys_days t) { return day(t, 300, 2, "150, 60000, 1499, 0, 3, 3, 3, 3"); }, kSunday, {{kSunday, 300}}, "300",
       R"("dictations":2,"audioSeconds":120,"longestDictationS":1,"fillersRemoved":null,"restartsFixed":null,)"
       R"("dictionaryHits":null,"lineBreaks":null,"categoryShare":null,"busiestHour":null,"longestStreak":1,"currentStreak":1)"},
      {"audio 999 ms, longest 999 ms", kSunday, "A", 1,
       [](sys_days t) { return day(t, 300, 1, "150, 999, 999, 0, 0, 0, 0, 0"); }, kSunday, {{kSunday, 300}}, "300",
       one_day + R"(,"longestStreak":1,"currentStreak":1)"},
      {"no timed words, longest 1,500 ms, tallied", kSunday, "A", 1,
       [](sys_days t) { return day(t, 300, 1, "0, 60000, 1500, 1, 4, 5, 6, 7"); }, kSunday, {{kSunday, 300}}, "300",
       R"("dictations":1,"audioSeconds":null,"longestDictationS":2,"fillersRemoved":4,"restartsFixed":5,)"
       R"("dictionaryHits":6,"lineBreaks":7,"categoryShare":null,"busiestHour":null,"longestStreak":1,"currentStreak":1)"},
      {"shares 0.75 and 0.25", kSunday, "A", 1,
       [](sys_days t) {
         // The shares are 300 / 400 and 100 / 400. The kinds 'Epost' and 'ukjent' and owner B's
         // row are left out of both the shares and their sum.
         return day(t, 400) + "INSERT INTO kvisl_stats_kind (eier, kind, words) VALUES ('A', 'epost', 300), "
                              "('A', 'dokument', 100), ('A', 'Epost', 900), ('A', 'ukjent', 50), ('B', 'annet', 70);";
       },
       kSunday, {{kSunday, 400}}, "400",
       R"("dictations":1,"audioSeconds":null,"longestDictationS":null,"fillersRemoved":null,"restartsFixed":null,)"
       R"("dictionaryHits":null,"lineBreaks":null,"categoryShare":{"dokument":0.25,"epost":0.75},"busiestHour":null,)"
       R"("longestStreak":1,"currentStreak":1)"},
      {"today Sunday, active Monday to Friday", kSunday, "A", 7,
       [](sys_days t) {
         // From Sunday 8 March, 6 to 2 days back is Monday to Friday. The idle weekend does not
         // break the streak, so it still stands at 5.
         std::string s;
         for (int back = 2; back <= 6; ++back) s += day(t - days(back), 1);
         return s;
       },
       kSunday - days(6), {{kSunday - days(6), 1}, {kSunday - days(5), 1}, {kSunday - days(4), 1}, {kSunday - days(3), 1}, {kSunday - days(2), 1}},
       "5", std::string(R"("dictations":5,)") + kNothingElse + R"(,"longestStreak":5,"currentStreak":5)"},
      {"a day after today, a negative count", kSunday, "A", 1,
       [](sys_days t) { return day(t + days(1), 9, 2) + day(t - days(1), -5, -1) + day(t, 3); }, kSunday, {{kSunday, 3}},
       "12", std::string(R"("dictations":3,)") + kNothingElse + R"(,"longestStreak":2,"currentStreak":1)"},
      {"Monday to Friday, weekend off, Monday again", kTuesday, "A", 1,
       [](sys_days t) {
         // Mon 16 to Fri 20 Feb and Mon 23 Feb; then Fri 27 Feb, a Monday without words, Tue 3 Mar.
         return day(t - days(22), 1) + day(t - days(21), 1) + day(t - days(20), 1) + day(t - days(19), 1) +
                day(t - days(18), 1) + day(t - days(15), 1) + day(t - days(11), 1) + day(t - days(8), 0) +
                day(t - days(7), 1);
       },
       kTuesday - days(22), {{kTuesday - days(22), 1}, {kTuesday - days(21), 1}, {kTuesday - days(20), 1},
                              {kTuesday - days(19), 1}, {kTuesday - days(18), 1}, {kTuesday - days(15), 1},
                              {kTuesday - days(11), 1}, {kTuesday - days(7), 1}},
       "8", std::string(R"("dictations":9,)") + kNothingElse + R"(,"longestStreak":6,"currentStreak":0)"},
      {"today Tuesday, active today, Monday off", kTuesday, "A", 1,
       [](sys_days t) { return day(t, 2) + day(t - days(4), 2); }, kTuesday - days(4), {{kTuesday - days(4), 2}, {kTuesday, 2}},
       "4", std::string(R"("dictations":2,)") + kNothingElse + R"(,"longestStreak":1,"currentStreak":1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so the rows of the case before must go or they would add to
    // these figures.
    sql("DELETE FROM kvisl_stats_day; DELETE FROM kvisl_stats_hour; DELETE FROM kvisl_stats_kind;\n" + c.rows(c.today));
    set_today(c.today);
    // An empty owner means signed out. That case has a row of 40 words for owner A and must still
    // report 0.
    sign_in(c.owner);
    const std::string expected = fmt::format(R"({{"wordsTotal":{},"wordsByDay":{},{}}})", c.total,
                                             window(c.window_start, c.today, c.window_words), c.rest);
    EXPECT_EQ(call("kvisl_get_stats", fmt::format(R"({{"days":{}}})", c.days)), resolved(expected));
  }
  // A call without `days` is refused; no default is put in its place.
  EXPECT_EQ(call("kvisl_get_stats", "{}"), rejected(missing("days", "kvisl_get_stats")));
}

TEST_F(Stats, ADayThatDoesNotParseIsDroppedAndAMetaKeyIsWrittenOnce) {
  set_today(kSunday);
  sign_in("A");
  // 'i går' is no date and 30 February does not exist, so their 50 words each are dropped.
  // '2026-3-7' is accepted without padding and comes back as 2026-03-07, which leaves a total of
  // 5.
  sql("INSERT INTO kvisl_stats_day (eier, day, words, dictations) VALUES ('A', 'i går', 50, 1), ('A', '2026-02-30', 50, 1), "
      "('A', '2026-3-7', 5, 1);");
  EXPECT_EQ(call("kvisl_get_stats", R"({"days":2})"),
            resolved(std::string(R"({"wordsTotal":5,"wordsByDay":[{"day":"2026-03-07","words":5},{"day":"2026-03-08","words":0}],)") +
                     R"("dictations":1,)" + kNothingElse + R"(,"longestStreak":1,"currentStreak":1})"));

  auto connection = MUST(history::open_history_connection(db()));
  EXPECT_EQ(MUST(history::insert_stats_meta(*connection, "prøve")), 1);
  // The second insert of the same key must fail and not replace the stored value.
  const auto again = history::insert_stats_meta(*connection, "prøve");
  ASSERT_FALSE(again);
  // SQLite keeps the primary code in the low byte of an extended one: 1555, a primary key
  // conflict, is 6 * 256 + 19, and 19 is SQLITE_CONSTRAINT.
  EXPECT_EQ(again.error().sqlite_code & 0xff, 19) << "a constraint error";
  const auto value = std::stoll(sql("SELECT value FROM kvisl_stats_meta WHERE key = 'prøve';"));
  // The stored value is the real time in Unix seconds, not the test clock set to March 2026, so it
  // is compared with the system's time and given a minute of slack.
  EXPECT_NEAR(static_cast<double>(value), static_cast<double>(std::time(nullptr)), 60);
}

}  // namespace
}  // namespace vimse::commands::testing
