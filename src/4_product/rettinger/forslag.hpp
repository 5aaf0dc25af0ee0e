#pragma once
// Word-list suggestions learnt from the corrections the user made in the history: each corrected
// row's dictated and corrected texts are aligned word by word, case corrections and short word
// substitutions become candidates, which are counted over all rows, filtered against the owner's
// word list and the thrown-away suggestions ("ordforslag-avvist.json", one file for all owners),
// and cut to the twelve best.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "2_tools/dict_store/entries.hpp"
#include "base/result.hpp"

namespace shell {
class App;
}

namespace kvisl {

struct DictSuggestion {
  std::string word;
  std::uint32_t times = 0;
  KvislDictKind kind = KvislDictKind::Ord;
  std::vector<std::string> spoken;
  bool strong = false;
  friend bool operator==(const DictSuggestion&, const DictSuggestion&) = default;
};

struct CorrectionToken {
  std::string text;   // trimmed of what is neither letter nor digit
  std::string lower;  // full Unicode lower-casing
  bool sentence_start = false;
  friend bool operator==(const CorrectionToken&, const CorrectionToken&) = default;
};

std::vector<CorrectionToken> tokenize_correction_text(std::string_view text);
bool is_number_word(std::string_view lower);
// A word a suggestion must never swap: a negation (the normaliser's one rule), the answer «nei»
// or an English denial.
bool is_denial_word(std::string_view lower);
bool is_all_caps(std::string_view text);

// heard + ">" + written, each trimmed and lower-cased; no heard form gives "".
std::string suggestion_key(std::string_view written, std::optional<std::string_view> heard);

// Rows are (dictated, corrected) pairs, newest correction first.
std::vector<DictSuggestion> suggestions_from_corrections(const std::vector<std::pair<std::string, std::string>>& rows,
                                                         const std::vector<KvislDictEntry>& entries,
                                                         const std::set<std::string>& dismissed);

// `ordforslag-avvist.json` of the data folder; the empty set for anything but an array of strings.
std::filesystem::path dismissed_suggestions_path(const std::filesystem::path& data_dir);
std::set<std::string> read_dismissed_suggestions(const std::filesystem::path& path);
// Adds the key to the file. A file that exists but does not read is refused with the reader's
// text and left as it is, since writing over it would drop every key it holds.
base::Result<void, std::string> dismiss_suggestion_in(const std::filesystem::path& data_dir, std::string_view word,
                                                      std::optional<std::string_view> spoken);

// The rows of the owner's corrections in the history database, newest first.
base::Result<std::vector<std::pair<std::string, std::string>>, std::string> read_corrected_rows(
    const std::filesystem::path& db_path, const std::optional<std::string>& owner);

// The page commands.
base::Result<std::vector<DictSuggestion>, std::string> kvisl_dict_suggestions(shell::App& app);
base::Result<void, std::string> kvisl_dict_suggestion_dismiss(shell::App& app, std::string word,
                                                             std::optional<std::string> spoken);

}  // namespace kvisl

template <>
struct base::json::RecordDesc<kvisl::DictSuggestion> {
  using T = kvisl::DictSuggestion;
  static constexpr std::string_view name = "DictSuggestion";
  static constexpr std::string_view location = "src/kvisl/rettinger:372:50";
  static constexpr std::string_view doc =
      " One word-list suggestion, in the shape in which the word-list page reads it.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("word", " The written form."),
      vimse::bindings::member_doc("times", " How often it was corrected."),
      vimse::bindings::member_doc("kind", " The entry to add: `erstatt` with the heard form, or `ord` for a name."),
      vimse::bindings::member_doc("spoken", " The heard form; empty for `ord`."),
      vimse::bindings::member_doc("strong", " Seen twice or more, or a name or an acronym.")};
  static constexpr auto fields =
      field_list(field("word", &T::word), field("times", &T::times), field("kind", &T::kind),
                      field("spoken", &T::spoken), field("strong", &T::strong));
};
