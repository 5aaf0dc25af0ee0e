/*
 * Checks the conversions between milliseconds since 1970 and RFC 3339 text, in UTC, without a zone
 * and in local time, mostly through tables of input and expected result. The writers and readers
 * are also run against each other, as are the two calendar functions. Failure has a different form
 * in each direction: readers return nullopt, UTC writers fall back to the epoch and the local
 * writer returns an empty text. The local cases depend on the TZ variable, which is set for one
 * scope at a time.
 */
#include "base/time_text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/testing/scoped_env.hpp"

// Flooring matters below zero: -1 ms is second -1 with fraction 999, while division towards zero
// would give second 0 and a negative fraction. INT64_MIN shows that the range is checked before
// any arithmetic could overflow.
TEST(TimeText, WritesUtcWithThreeFractionDigitsAndFloorsNegativeInstants) {
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1714566896789, "2024-05-01T12:34:56.789Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},
      {base::kFirstRepresentableMs, "0001-01-01T00:00:00.000Z"},
      {base::kLastRepresentableMs, "9999-12-31T23:59:59.999Z"},
      // Outside years 1 to 9999 the epoch stands in.
      {base::kLastRepresentableMs + 1, "1970-01-01T00:00:00.000Z"},
      {base::kFirstRepresentableMs - 1, "1970-01-01T00:00:00.000Z"},
      {INT64_MIN, "1970-01-01T00:00:00.000Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::format_rfc3339_utc_ms(c.ms), c.text) << c.ms;
}

// The offset is subtracted to reach UTC: 14:34:56+02:00 is 12:34:56Z. The range applies to the
// result, so 0001-01-01T00:30:00+01:00 is refused, as it falls at 23:30 in year 0.
TEST(TimeText, ReadsTheSeparatorsFractionsAndOffsetsItAllows) {
  const struct {
    const char* text;
    // nullopt marks a text that must be refused; -1 is a valid instant and could not serve as an
    // error value.
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"2024-05-01T12:34:56.789Z", 1714566896789},
      {"2024-05-01t12:34:56.789z", 1714566896789},
      {"2024-05-01 12:34:56.789Z", 1714566896789},
      {"  2024-05-01T12:34:56Z\n", 1714566896000},
      {"\xC2\xA0" "2024-05-01T12:34:56Z", 1714566896000},  // no-break space is White_Space
      {"2024-05-01T14:34:56.789+02:00", 1714566896789},
      {"2024-05-01T10:04:56.789-02:30", 1714566896789},
      {"2024-05-01T12:34:56.7Z", 1714566896700},
      {"2024-05-01T12:34:56.789999999Z", 1714566896789},  // below the millisecond dropped
      {"1969-12-31T23:59:59.999Z", -1},
      {"2024-06-30T23:59:60Z", 1719792000000},  // a leap second reads as the next second
      {"2024-05-01T12:34:56", std::nullopt},    // offset required
      {"2024-05-01T12:34Z", std::nullopt},       // seconds required
      {"2024-05-01T12:34:56.Z", std::nullopt},
      {"2024-05-01T12:34:56Z x", std::nullopt},
      {"2024-05-01T12:34:56+0200", std::nullopt},
      {"2024-05-01T12:34:56+24:00", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-5-01T00:00:00Z", std::nullopt},
      {"0000-12-31T23:59:59Z", std::nullopt},  // before year 1
      {"0001-01-01T00:30:00+01:00", std::nullopt},
      {"9999-12-31T23:59:59.999Z", base::kLastRepresentableMs},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base::parse_rfc3339_ms(c.text), c.ms) << c.text;
}

TEST(TimeText, WrittenTextsReadBackAndCivilDaysRoundTrip) {
  // -86400001 is one millisecond before a midnight, 1969-12-30T23:59:59.999Z, where both the day
  // and the fraction need flooring.
  for (std::int64_t ms : {std::int64_t{0}, std::int64_t{-86400001}, std::int64_t{1714566896789},
                          base::kFirstRepresentableMs, base::kLastRepresentableMs})
    EXPECT_EQ(base::parse_rfc3339_ms(base::format_rfc3339_utc_ms(ms)), ms);
  // Steps of 997 days give some 3,660 samples instead of 3.65 million, and they land on shifting
  // days, months and leap years.
  for (std::int64_t d = base::days_from_civil(1, 1, 1); d <= base::days_from_civil(9999, 12, 31);
       d += 997) {
    int y = 0, m = 0, day = 0;
    base::civil_from_days(d, y, m, day);
    EXPECT_EQ(base::days_from_civil(y, m, day), d);
  }
}

TEST(TimeText, WholeSecondsAndZonelessTimes) {
  EXPECT_EQ(base::format_rfc3339_utc_seconds(1714566896789), "2024-05-01T12:34:56Z");
  // The same floor as with milliseconds: cutting towards zero would give 1970-01-01T00:00:00Z.
  EXPECT_EQ(base::format_rfc3339_utc_seconds(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(base::format_rfc3339_utc_seconds(base::kLastRepresentableMs + 1), "1970-01-01T00:00:00Z");
  // This reader is stricter than the one for zoned texts: it takes no "Z", no space in place of
  // the "T" and no leading blank. Fraction digits beyond the third are accepted.
  const struct {
    const char* text;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"2024-05-01T12:34:56", 1714566896000},
      {"2024-05-01T12:34:56.7890000", 1714566896789},
      {"2024-05-01T12:34:56.", std::nullopt},
      {"2024-05-01T12:34:56Z", std::nullopt},
      {"2024-05-01 12:34:56", std::nullopt},
      {" 2024-05-01T12:34:56", std::nullopt},
      {"2024-13-01T12:34:56", std::nullopt},
      {"2024-05-01T12:34", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base::parse_zoneless_utc_ms(c.text), c.ms) << c.text;
}

namespace {

// Sets TZ for one scope and puts the former value back.
class ScopedTz : public base::testing::ScopedEnv {
 public:
  explicit ScopedTz(const char* zone) : ScopedEnv("TZ", zone) {}
};

}  // namespace

// The offset belongs to the instant and not to the zone alone: Oslo gets +01:00 in March and
// +02:00 in July. St. John's checks a negative offset with a half hour: 08:30 UTC less 2:30 is
// 06:00.
TEST(TimeText, WritesLocalTimeWithTheOffsetInEffectAtThatInstant) {
  const struct {
    const char* zone;
    std::int64_t ms;
    // Empty where the local time cannot be written. The last representable instant is itself
    // valid, but one hour ahead of UTC it is already in year 10000.
    const char* text;
  } cases[] = {
      {"Europe/Oslo", 1741941000000, "2025-03-14T09:30:00+01:00"},    // 08:30 UTC, winter time
      {"Europe/Oslo", 1751371200999, "2025-07-01T14:00:00+02:00"},    // summer time, milliseconds dropped
      {"Europe/Oslo", -1, "1970-01-01T00:59:59+01:00"},               // seconds by floor division
      {"UTC", 1741941000000, "2025-03-14T08:30:00+00:00"},            // never "Z"
      {"America/St_Johns", 1741941000000, "2025-03-14T06:00:00-02:30"},  // summer time from 9 March
      {"America/St_Johns", 1736856000000, "2025-01-14T08:30:00-03:30"},
      {"Europe/Oslo", base::kLastRepresentableMs + 1, ""},
      {"Europe/Oslo", base::kLastRepresentableMs, ""},                // year 10000 in local time
  };
  for (const auto& c : cases) {
    // Destroyed at the end of each pass, so the next case starts from the former TZ.
    ScopedTz tz(c.zone);
    EXPECT_EQ(base::format_rfc3339_local_s(c.ms), c.text) << c.zone << " " << c.ms;
  }
  ScopedTz tz("Europe/Oslo");
  const auto t = base::local_civil(1741993800000);  // 23:10 UTC is the next day in Oslo
  ASSERT_TRUE(t);
  EXPECT_EQ(t->civil.day, 15);
  // 3600 seconds on top of 23:10 UTC gives 00:10 on the 15th.
  EXPECT_EQ(t->offset_seconds, 3600);
}
