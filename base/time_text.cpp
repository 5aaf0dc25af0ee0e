/*
 * Converts between Unix milliseconds and date-time texts with integer arithmetic. Formatting
 * splits an instant into civil fields, in UTC or through the C library's zone rules, and prints
 * them. Parsing goes the other way: one shared reader moves a position through the text and checks
 * the fields, then the offset is taken off and the resulting instant is range-checked. Divisions
 * of possibly negative values round down, so instants before 1970 keep fields in their normal
 * ranges.
 */
#include "base/time_text.hpp"

#include <time.h>

#include <cstdlib>

#include <fmt/format.h>

#include "base/unicode.hpp"

namespace base {

// Howard Hinnant's civil-date algorithms: exact for every proleptic Gregorian date.
std::int64_t days_from_civil(int year, int month, int day) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before. For 1970-01-01: y 1969, era 4, yoe 369, mp 10, doy 306, doe 135080, and 4 *
  // 146097 + 135080 - 719468 = 0.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  // Subtracting 399 makes the truncating division round down for negative years: -1 gives era -1
  // and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  // The quotient is the number of days before month `mp`, with March as 0: 0, 31, 61 and so on.
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t days, int& year, int& month, int& day) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections take out leap days so that dividing by 365 gives the year. On an era's last
  // day, doe 146096, they give 146096 - 100 + 4 - 1 = 145999, hence year 399 and not 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula above: doy 306 gives mp 10, then day 1 of January, and the year goes
  // up by one again.
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // C++ division truncates towards zero, so -1 / 1000 is 0 with remainder -1; the step down makes
  // it -1.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  // `m` must be 1 to 12, as it indexes the table unchecked.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : kDays[m - 1];
}

// Reads exactly `n` ASCII digits at `pos`.
bool read_digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
  // On failure neither `pos` nor `out` changes. Callers ask for 2 or 4 digits, so `v` cannot
  // overflow.
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  pos += n;
  return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<CivilTime> utc_civil(std::int64_t ms) {
  if (!representable_ms(ms)) return std::nullopt;
  const std::int64_t secs = floor_div(ms, 1000);
  const std::int64_t days = floor_div(secs, 86400);
  // Lies in 0 to 86399 because `days` was rounded down. For ms -1, secs and days are both -1,
  // giving 86399 here and 999 milliseconds below.
  const std::int64_t in_day = secs - days * 86400;
  CivilTime t;
  civil_from_days(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(in_day / 3600);
  t.minute = static_cast<int>(in_day % 3600 / 60);
  t.second = static_cast<int>(in_day % 60);
  t.millisecond = static_cast<int>(ms - secs * 1000);
  return t;
}

std::string format_rfc3339_utc_ms(std::int64_t ms) {
  const CivilTime t = utc_civil(ms).value_or(CivilTime{});
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", t.year, t.month, t.day, t.hour,
                     t.minute, t.second, t.millisecond);
}

std::optional<LocalTime> local_civil(std::int64_t ms) {
  if (!representable_ms(ms)) return std::nullopt;
  const time_t secs = static_cast<time_t>(floor_div(ms, 1000));
  // TZ may change while the process runs (tests set it); tzset rereads it only when it did.
  ::tzset();
  struct tm local {};
  if (::localtime_r(&secs, &local) == nullptr) return std::nullopt;
  LocalTime t;
  t.civil.year = local.tm_year + 1900;
  t.civil.month = local.tm_mon + 1;
  t.civil.day = local.tm_mday;
  t.civil.hour = local.tm_hour;
  t.civil.minute = local.tm_min;
  t.civil.second = local.tm_sec;
  t.offset_seconds = static_cast<int>(local.tm_gmtoff);
  // The zone offset can carry an instant that is in range in UTC across the limit: 23:30 UTC on
  // 9999-12-31 falls in year 10000 at +01:00.
  if (t.civil.year < 1 || t.civil.year > 9999) return std::nullopt;
  return t;
}

std::string format_rfc3339_local_s(std::int64_t ms) {
  const std::optional<LocalTime> t = local_civil(ms);
  if (!t) return {};
  // The sign is printed separately, so the split works on the absolute value: -12600 seconds gives
  // 210 minutes and "-03:30".
  const int offset_minutes = std::abs(t->offset_seconds) / 60;
  const CivilTime& c = t->civil;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute,
                     c.second, t->offset_seconds < 0 ? '-' : '+', offset_minutes / 60, offset_minutes % 60);
}

namespace {

// The date, the separator (any of `separators`), the time with its seconds and an optional
// fraction (digits below the millisecond dropped), read at `pos`; the fields are checked.
bool read_date_time(std::string_view s, std::size_t& pos, std::string_view separators, CivilTime& t) {
  if (!read_digits(s, pos, 4, t.year) || !expect(s, pos, '-') || !read_digits(s, pos, 2, t.month) ||
      !expect(s, pos, '-') || !read_digits(s, pos, 2, t.day))
    return false;
  if (pos >= s.size() || separators.find(s[pos]) == std::string_view::npos) return false;
  ++pos;
  if (!read_digits(s, pos, 2, t.hour) || !expect(s, pos, ':') || !read_digits(s, pos, 2, t.minute) ||
      !expect(s, pos, ':') || !read_digits(s, pos, 2, t.second))
    return false;
  t.millisecond = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Later digits are counted but not stored: ".1239" gives 123. The loop further down pads
      // short fractions, so ".5" becomes 500.
      if (digits < 3) t.millisecond = t.millisecond * 10 + (s[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return false;
    for (std::size_t i = digits; i < 3; ++i) t.millisecond *= 10;
  }
  // The month is tested before days_in_month uses it as an index. Second 60 passes at any minute.
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= days_in_month(t.year, t.month) && t.hour <= 23 &&
         t.minute <= 59 && t.second <= 60;
}

// A leap second reads as the first instant of the next second: nothing here keeps them.
std::optional<std::int64_t> civil_ms(const CivilTime& t, std::int64_t offset_minutes) {
  // Local time is ahead of UTC by an eastern offset, so it is subtracted: 1970-01-01T01:00:00 at
  // +60 minutes gives 0. The range check below therefore judges the instant, not the written year.
  const std::int64_t secs = days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 +
                            t.second - offset_minutes * 60;
  const std::int64_t ms = secs * 1000 + t.millisecond;
  if (!representable_ms(ms)) return std::nullopt;
  return ms;
}

}  // namespace

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text) {
  const std::string_view s = unicode::trim(text);
  std::size_t pos = 0;
  CivilTime t;
  if (!read_date_time(s, pos, "Tt ", t)) return std::nullopt;
  std::int64_t offset_minutes = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const bool negative = s[pos] == '-';
    ++pos;
    int oh = 0, om = 0;
    if (!read_digits(s, pos, 2, oh) || !expect(s, pos, ':') || !read_digits(s, pos, 2, om))
      return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    // The sign covers hours and minutes together: "-03:30" is -210.
    offset_minutes = (negative ? -1 : 1) * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  return civil_ms(t, offset_minutes);
}

std::optional<std::int64_t> parse_zoneless_utc_ms(std::string_view text) {
  std::size_t pos = 0;
  CivilTime t;
  // Stricter than parse_rfc3339_ms: no trimming, only a capital "T", and a trailing "Z" fails
  // because `pos` stops short of the end.
  if (!read_date_time(text, pos, "T", t) || pos != text.size()) return std::nullopt;
  return civil_ms(t, 0);
}

std::string format_rfc3339_utc_seconds(std::int64_t ms) {
  // Because utc_civil rounds down, -1 ms prints as 1969-12-31T23:59:59Z.
  const CivilTime t = utc_civil(ms).value_or(CivilTime{});
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace base
