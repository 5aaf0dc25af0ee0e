#pragma once
// Date-time texts exchanged with the back end and other programs. Times are kept as Unix
// milliseconds (UTC) everywhere else in the program.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// The one range of dates the program treats as representable: years 0001 to 9999.
inline constexpr std::int64_t kFirstRepresentableMs = -62135596800000;  // 0001-01-01T00:00:00.000Z
inline constexpr std::int64_t kLastRepresentableMs = 253402300799999;   // 9999-12-31T23:59:59.999Z

constexpr bool representable_ms(std::int64_t ms) {
  return ms >= kFirstRepresentableMs && ms <= kLastRepresentableMs;
}

struct CivilTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(int year, int month, int day);
void civil_from_days(std::int64_t days, int& year, int& month, int& day);

// The UTC date and time of a millisecond instant (seconds by floor division, so -1 ms is
// 1969-12-31T23:59:59.999). None outside the representable range.
std::optional<CivilTime> utc_civil(std::int64_t ms);

// "2024-05-01T12:34:56.789Z": UTC, exactly three fraction digits. An instant outside the
// representable range is written as the epoch, "1970-01-01T00:00:00.000Z".
std::string format_rfc3339_utc_ms(std::int64_t ms);

// The local date and time of an instant under the machine's zone rules (TZ), whole seconds by
// floor division, with the offset in effect at that instant. None outside the representable range,
// in UTC or in local time.
struct LocalTime {
  CivilTime civil;  // millisecond always 0
  int offset_seconds = 0;  // east of UTC
};
std::optional<LocalTime> local_civil(std::int64_t ms);

// "2025-03-14T09:30:00+01:00": local time, whole seconds, the offset as ±HH:MM (a UTC zone gives
// "+00:00", never "Z"). Empty text outside the representable range.
std::string format_rfc3339_local_s(std::int64_t ms);

// Reads an RFC 3339 date-time after trimming White_Space: date and time separated by "T", "t"
// or a space; seconds required; any number of fraction digits (those below the millisecond are
// dropped); an offset required ("Z", "z" or ±hh:mm); nothing may follow. None when the text does
// not read or the instant is not representable.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

// "2024-05-01T12:34:56Z": UTC to the whole second (the milliseconds dropped, not rounded); an
// instant outside the representable range is written as the epoch.
std::string format_rfc3339_utc_seconds(std::int64_t ms);
// A date-time without zone, "2024-05-01T12:34:56" with an optional fraction of any length
// (digits below the millisecond dropped), taken as UTC; the whole text must match. None
// otherwise, or when the instant is not representable.
std::optional<std::int64_t> parse_zoneless_utc_ms(std::string_view text);

}  // namespace base
