/*
 * Defines the records that carry the dictation statistics, declares the call that fills them and
 * describes both records for JSON. The structs use the code's own member names, and the RecordDesc
 * specialisations pair each member with its camel-case JSON name. A new figure therefore needs a
 * member, a value set in kvisl_get_stats and an entry in the field list. Optional members keep
 * "not counted yet" apart from a counted zero.
 */
#pragma once
// The lifetime dictation figures of the home and insight pages, read from the counting tables of
// the signed-in account. Counts only: no dictation text ever reaches these records.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "1_ground/env/app_kind_json.hpp"
#include "base/json.hpp"
#include "3_managers/history/history_manager.hpp"

namespace vimse::history {

// One calendar day of the window. Days without words are present with 0, so neighbouring entries
// are one day apart.
struct DayWords {
  std::string day;  // "YYYY-MM-DD"
  std::uint64_t words = 0;
  friend bool operator==(const DayWords&, const DayWords&) = default;
};

// Two ranges meet in this record: words_by_day and audio_seconds cover the window, the other
// figures cover all stored days. Dividing words_total by audio_seconds would therefore mix ranges;
// the words of words_by_day are the matching ones.
struct KvislaStats {
  std::optional<std::uint64_t> words_total;
  std::vector<DayWords> words_by_day;  // the window, oldest first
  std::uint64_t dictations = 0;
  // An estimate, not a sum of measured lengths. It stays empty until the window has timed words
  // and at least 1,000 ms of audio.
  std::optional<std::uint64_t> audio_seconds;
  // Rounded to the nearest second, and empty while the longest dictation is under 1,000 ms.
  std::optional<std::uint64_t> longest_dictation_s;
  // This and the next three are set together, as soon as one dictation has been tallied.
  std::optional<std::uint64_t> fillers_removed;
  std::optional<std::uint64_t> restarts_fixed;
  std::optional<std::uint64_t> dictionary_hits;
  std::optional<std::uint64_t> line_breaks;
  // Fractions that add up to 1, apart from rounding, keyed by kind name. Only names that
  // app_kind_from_name accepts appear, and a kind without words has no key.
  std::optional<std::map<std::string, double>> category_share;
  // Empty below five dictations, and on a tie the earlier hour.
  std::optional<std::uint32_t> busiest_hour;
  // Both streaks pass over weekend days without words: active on Friday and Monday alone makes 2.
  std::optional<std::uint32_t> longest_streak;
  std::optional<std::uint32_t> current_streak;
  friend bool operator==(const KvislaStats&, const KvislaStats&) = default;
};

// The longest window: today and 3,659 days before it.
inline constexpr std::int64_t kMaxStatsWindowDays = 3660;

// The figures with a window of at least `days` days ending today (the manager's clock, local
// calendar); empty figures while signed out.
HistoryResult<KvislaStats> kvisl_get_stats(const HistoryManager& manager, std::uint32_t days);

// Records `key` with the current Unix time; an existing key is the constraint error.
HistoryResult<int> insert_stats_meta(Connection& db, std::string_view key);

}  // namespace vimse::history

// Ties the JSON names to the members of DayWords through member pointers, so a renamed member must
// be changed here too, while its JSON name can stay.
template <>
struct base::json::RecordDesc<vimse::history::DayWords> {
  using T = vimse::history::DayWords;
  static constexpr std::string_view name = "DayWords";
  static constexpr std::string_view location = "src/kvisl/stats:1:1";
  static constexpr std::string_view doc = " One local day as the pages read it.";
  static constexpr std::array docs = {vimse::bindings::member_doc("day", " The date as `YYYY-MM-DD`.")};
  static constexpr auto fields = field_list(field("day", &T::day), field("words", &T::words));
};
template <>
struct base::json::RecordDesc<vimse::history::KvislaStats> {
  using T = vimse::history::KvislaStats;
  static constexpr std::string_view name = "KvislaStats";
  static constexpr std::string_view location = "src/kvisl/stats:1:1";
  static constexpr std::string_view doc =
      " The result of `kvisl_get_stats`, in the shape of the pages' own statistics\n"
      " type. Its field names are camel case. A null field means that nothing has\n"
      " been counted for it yet.";
  // The entries are keyed by the JSON names, not the C++ ones, so a renamed field needs the same
  // change here. Fields without an entry, such as restartsFixed, have no text of their own; the
  // one for fillersRemoved speaks of the clean-up counts together.
  static constexpr std::array docs = {
      vimse::bindings::member_doc("wordsTotal", " Words since the first dictation, kept past the history's retention."),
      vimse::bindings::member_doc("wordsByDay",
                                  " Oldest first, today last: back to the first counted day, and at least\n"
                                  " the `days` asked for."),
      vimse::bindings::member_doc("dictations", " Dictations since the first one."),
      vimse::bindings::member_doc("audioSeconds",
                                  " Speaking time over the same days as `wordsByDay`, estimated from the\n"
                                  " dictations with a measured length, so that words per minute is their\n"
                                  " pace; null before any dictation has one."),
      vimse::bindings::member_doc("fillersRemoved",
                                  " The clean-up counts since they were first recorded; null until a\n"
                                  " dictation has them."),
      vimse::bindings::member_doc("categoryShare",
                                  " Share of words per kind of application, 0 to 1, over the dictations\n"
                                  " that have a kind."),
      vimse::bindings::member_doc("busiestHour", " Local hour (0 to 23) with the most words."),
      vimse::bindings::member_doc("currentStreak",
                                  " Days in a row with words, ending today (or yesterday, until midnight)."),
  };
  // The shares are keyed by the kinds' names.
  static constexpr std::array map_keys = {
      vimse::bindings::map_key("categoryShare", &vimse::bindings::describe<vimse::AppKind>)};
  // The camel-case names are written out by hand and are what the pages read: changing one changes
  // the JSON, whereas renaming only the C++ member does not.
  static constexpr auto fields = field_list(
      field("wordsTotal", &T::words_total), field("wordsByDay", &T::words_by_day), field("dictations", &T::dictations),
      field("audioSeconds", &T::audio_seconds), field("longestDictationS", &T::longest_dictation_s),
      field("fillersRemoved", &T::fillers_removed), field("restartsFixed", &T::restarts_fixed),
      field("dictionaryHits", &T::dictionary_hits), field("lineBreaks", &T::line_breaks),
      field("categoryShare", &T::category_share), field("busiestHour", &T::busiest_hour),
      field("longestStreak", &T::longest_streak), field("currentStreak", &T::current_streak));
};
