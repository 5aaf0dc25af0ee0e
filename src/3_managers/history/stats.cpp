/*
 * Computes the dictation figures of the signed-in account from the counting tables per day, hour
 * and kind of application. kvisl_get_stats reads the tables over one connection and then works in
 * memory on date-sorted rows. The window limits the daily words and the speaking time, while the
 * other totals and the streaks use all rows with a readable date. Days are plain calendar dates:
 * the time zone matters only in local_today, and the rest is whole-day arithmetic.
 */
#include "3_managers/history/stats.hpp"

#include <sqlite3.h>
#include <time.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>

#include "1_ground/env/app_kind.hpp"
#include "3_managers/history/sql_error.hpp"

namespace vimse::history {

namespace {

using std::chrono::days;
using std::chrono::sys_days;

// One stored day. Across days longest_ms is combined by maximum, the other counters by sum.
struct DayRow {
  sys_days day;
  std::uint64_t words = 0, dictations = 0, timed_words = 0, audio_ms = 0, longest_ms = 0, tallied = 0,
                fillers_removed = 0, restarts_fixed = 0, dictionary_hits = 0, line_breaks = 0;
};

// "%Y-%m-%d" with a month and day of one or two digits; none for anything else or a date that
// does not exist.
std::optional<sys_days> parse_day(std::string_view text) {
  // Reads digits from `at` and moves it past them. It stops at max_digits, so a surplus digit is
  // left for the next check to reject: in "2025-3-007" the day reads "00" and the remaining 7
  // makes the whole text invalid.
  auto number = [&](std::size_t& at, std::size_t min_digits, std::size_t max_digits) -> std::optional<int> {
    std::size_t n = 0;
    int value = 0;
    while (at < text.size() && n < max_digits && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + (text[at] - '0');
      ++at, ++n;
    }
    if (n < min_digits) return std::nullopt;
    return value;
  };
  std::size_t at = 0;
  const auto y = number(at, 1, 6);
  if (!y || at >= text.size() || text[at++] != '-') return std::nullopt;
  const auto m = number(at, 1, 2);
  if (!m || at >= text.size() || text[at++] != '-') return std::nullopt;
  const auto d = number(at, 1, 2);
  if (!d || at != text.size()) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*m)),
                                        std::chrono::day(static_cast<unsigned>(*d))};
  // Rejects dates with valid digits that do not exist, such as 2025-02-30.
  if (!ymd.ok()) return std::nullopt;
  return sys_days(ymd);
}

// Pads month and day, so a day stored as "2025-3-7" leaves as "2025-03-07".
std::string format_day(sys_days day) {
  const std::chrono::year_month_day ymd(day);
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

sys_days local_today(std::int64_t unix_seconds) {
  ::tzset();
  std::tm tm{};
  time_t t = static_cast<time_t>(unix_seconds);
  // Without a local time the UTC day is used: 172800 / 86400 = 2 gives 1970-01-03.
  if (!::localtime_r(&t, &tm)) return sys_days(days(unix_seconds / 86400));
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  return sys_days(std::chrono::year_month_day{std::chrono::year(tm.tm_year + 1900),
                                              std::chrono::month(static_cast<unsigned>(tm.tm_mon + 1)),
                                              std::chrono::day(static_cast<unsigned>(tm.tm_mday))});
}

bool is_weekend(sys_days day) {
  const std::chrono::weekday wd(day);
  return wd == std::chrono::Saturday || wd == std::chrono::Sunday;
}

// A negative value becomes 0, as the cast would turn it into a huge count. SQLite reads a NULL
// column as 0 here.
std::uint64_t count(SQLite::Statement& s, int column) {
  const std::int64_t v = s.getColumn(column).getInt64();
  return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

// Finds the longest run of active days. Weekend days without words neither break nor lengthen it,
// but an active weekend day counts. The set supplies the days sorted and without duplicates, which
// the comparison with the previous day relies on.
std::uint32_t longest_streak(const std::set<sys_days>& active) {
  std::uint32_t best = 0, run = 0;
  std::optional<sys_days> previous;
  for (sys_days d : active) {
    if (!previous) {
      run = 1;
    } else {
      sys_days step = *previous + days(1);
      while (step < d && is_weekend(step)) step += days(1);
      run = step == d ? run + 1 : 1;
    }
    best = std::max(best, run);
    previous = d;
  }
  return best;
}

// Counts back from today. A today without words does not end the streak, as the day is not over.
// Example: today is a Tuesday without words, Monday and Friday are active and Thursday is not;
// Monday gives 1, the idle weekend is passed over, Friday gives 2 and Thursday stops the loop.
std::uint32_t current_streak(const std::set<sys_days>& active, sys_days today) {
  if (active.empty()) return 0;
  std::uint32_t streak = active.contains(today) ? 1 : 0;
  // The earliest active day bounds the loop, since nothing before it could add to the streak.
  const sys_days first = *active.begin();
  for (sys_days d = today - days(1); d >= first; d -= days(1)) {
    if (active.contains(d)) ++streak;
    else if (!is_weekend(d)) break;
  }
  return streak;
}

}  // namespace

// A plain INSERT, so a stored key keeps its first time. The time comes from SQLite's clock, not
// the manager's, and the result is the number of rows inserted.
HistoryResult<int> insert_stats_meta(Connection& db, std::string_view key) {
  try {
    SQLite::Statement insert(db, "INSERT INTO kvisl_stats_meta (key, value) VALUES (?1, strftime('%s','now'))");
    insert.bind(1, std::string(key));
    return insert.exec();
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
}

// Any failed query fails the whole call, so the caller gets no partly filled figures.
HistoryResult<KvislaStats> kvisl_get_stats(const HistoryManager& manager, std::uint32_t days_wanted) {
  const sys_days today = local_today(manager.now_seconds());
  const std::optional<std::string> owner = manager.owner_key();

  std::vector<DayRow> rows;
  std::optional<std::uint32_t> busiest_hour;
  std::optional<std::map<std::string, double>> share;
  // While signed out no database is opened; the code below then runs on empty rows and still
  // yields a window of zero days.
  if (owner) {
    auto db = open_history_connection(manager.db_path());
    if (!db) return base::err(db.error());
    try {
      SQLite::Statement select(**db,
                               "SELECT day, words, dictations, timed_words, audio_ms, longest_ms, tallied, "
                               "fillers_removed, restarts_fixed, dictionary_hits, line_breaks "
                               "FROM kvisl_stats_day WHERE eier = ?1 ORDER BY day");
      select.bind(1, *owner);
      while (select.executeStep()) {
        const auto day = parse_day(select.getColumn(0).getString());
        // A row whose day cannot be read is left out of the totals as well as the window.
        if (!day) continue;
        rows.push_back(DayRow{*day, count(select, 1), count(select, 2), count(select, 3), count(select, 4),
                              count(select, 5), count(select, 6), count(select, 7), count(select, 8), count(select, 9),
                              count(select, 10)});
      }
      // Sorted as text; a month or day of one digit sorts elsewhere as a date.
      std::stable_sort(rows.begin(), rows.end(), [](const DayRow& a, const DayRow& b) { return a.day < b.day; });

      std::uint64_t dictations = 0;
      for (const DayRow& r : rows) dictations += r.dictations;
      // The busiest hour stays empty below five dictations. On a tie the earlier hour wins: with
      // 300 words each at 9 and 14, the result is 9.
      if (dictations >= 5) {
        SQLite::Statement hour(**db,
                               "SELECT hour FROM kvisl_stats_hour WHERE words > 0 AND eier = ?1 "
                               "ORDER BY words DESC, hour ASC LIMIT 1");
        hour.bind(1, *owner);
        if (hour.executeStep()) {
          const std::int64_t h = hour.getColumn(0).getInt64();
          // Checked before the cast, which would silently turn such a value into another number.
          if (h < 0 || h > std::numeric_limits<std::uint32_t>::max())
            return base::err(HistoryError{SQLITE_RANGE, fmt::format("Integer {} out of range at index 0", h)});
          busiest_hour = static_cast<std::uint32_t>(h);
        }
      }

      SQLite::Statement kinds(**db, "SELECT kind, words FROM kvisl_stats_kind WHERE words > 0 AND eier = ?1");
      kinds.bind(1, *owner);
      std::map<std::string, double> words_by_kind;
      double total = 0;
      while (kinds.executeStep()) {
        const std::string kind = kinds.getColumn(0).getString();
        // An unknown kind is left out of the total too, so the shares of the known kinds still add
        // up to 1.
        if (!app_kind_from_name(kind)) continue;
        const double w = static_cast<double>(kinds.getColumn(1).getInt64());
        words_by_kind[kind] += w;
        total += w;
      }
      // Turns words into fractions: 300 and 100 words become 0.75 and 0.25. With no words the
      // share stays empty and nothing is divided by zero.
      if (total > 0) {
        for (auto& [kind, w] : words_by_kind) w /= total;
        share = std::move(words_by_kind);
      }
    } catch (const SQLite::Exception& e) {
      return base::err(sql_error(e));
    }
  }

  // Window: at least `days` days, back to the first active day, never more than ten years.
  const std::int64_t wanted = std::clamp<std::int64_t>(days_wanted, 1, kMaxStatsWindowDays);
  // Both ends count: 7 days start at today minus 6.
  sys_days start = today - days(wanted - 1);
  std::set<sys_days> active;
  for (const DayRow& r : rows)
    if (r.words > 0) active.insert(r.day);
  // The window first grows back to the earliest active day, then the next step cuts it to the
  // maximum; in the other order an old day could stretch it past the limit.
  if (!active.empty()) start = std::min(start, *active.begin());
  start = std::max(start, today - days(kMaxStatsWindowDays - 1));

  KvislaStats stats;
  std::map<sys_days, std::uint64_t> words_on;
  // Adds instead of assigning, because "2025-3-7" and "2025-03-07" can be two rows for one date.
  for (const DayRow& r : rows) words_on[r.day] += r.words;
  // Each day of the window gets an entry, with 0 words where no row exists, so the list has no
  // gaps.
  for (sys_days d = start; d <= today; d += days(1)) {
    auto found = words_on.find(d);
    stats.words_by_day.push_back(DayWords{format_day(d), found == words_on.end() ? 0 : found->second});
  }

  std::uint64_t w = 0, t = 0, a = 0;
  std::uint64_t words_total = 0, longest = 0, tallied = 0, fillers = 0, restarts = 0, hits = 0, breaks = 0;
  for (const DayRow& r : rows) {
    // Only the speaking-time estimate is tied to the window; the sums below take each row whatever
    // its date.
    if (r.day >= start && r.day <= today) {
      w += r.words;
      t += r.timed_words;
      a += r.audio_ms;
    }
    words_total += r.words;
    stats.dictations += r.dictations;
    longest = std::max(longest, r.longest_ms);
    tallied += r.tallied;
    fillers += r.fillers_removed;
    restarts += r.restarts_fixed;
    hits += r.dictionary_hits;
    breaks += r.line_breaks;
  }
  // Example: 120,000 ms for 200 timed words, with 300 words in the window, gives 120 * 300 / 200 =
  // 180 seconds. The t > 0 test also guards the division.
  if (t > 0 && a >= 1000) {
    // The timed dictations' speech rate, extended to every word of the window.
    const double seconds = std::round(static_cast<double>(a) / 1000.0 * static_cast<double>(w) / static_cast<double>(t));
    // As a double the limit is 2^64; converting a value that large to the integer type would be
    // undefined, so it is capped first.
    stats.audio_seconds = seconds >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                            : static_cast<std::uint64_t>(seconds);
  }
  stats.words_total = words_total;
  // Rounds to the nearest second: 1,499 ms gives 1 and 1,500 ms gives 2. Below one second the
  // field stays empty.
  if (longest >= 1000) stats.longest_dictation_s = (longest + 500) / 1000;
  // Once a dictation has been tallied, a 0 means that nothing was cleaned up; before that the four
  // fields stay empty.
  if (tallied > 0) {
    stats.fillers_removed = fillers;
    stats.restarts_fixed = restarts;
    stats.dictionary_hits = hits;
    stats.line_breaks = breaks;
  }
  stats.category_share = std::move(share);
  stats.busiest_hour = busiest_hour;
  // The active days are not cut to the window, so a streak older than the window still counts.
  stats.longest_streak = longest_streak(active);
  stats.current_streak = current_streak(active, today);
  return stats;
}

}  // namespace vimse::history
