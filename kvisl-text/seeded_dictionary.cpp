#include "seeded_dictionary.hpp"

#include <algorithm>

#include "embedded.hpp"
#include "innebygd.hpp"
#include "base/unicode.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

// Built-in entries the list never adds on its own: their written forms are ordinary words often
// enough that writing them as the brand would do more harm than good.
constexpr std::string_view kNeverAddedIds[] = {"standard-google", "standard-vipps", "standard-nav"};

std::string entry_key(const DictEntry& entry) { return uni::to_lower(uni::trim(entry.written)); }

// Lower-cased maximal runs of letters and digits.
void add_letter_digit_runs(std::string_view text, std::unordered_set<std::string>& out) {
  std::string run;
  auto flush = [&] {
    if (!run.empty()) out.insert(uni::to_lower(run));
    run.clear();
  };
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t from = at;
    const char32_t c = uni::next_char(text, at);
    if (uni::is_alphanumeric(c))
      run.append(text.substr(from, at - from));
    else
      flush();
  }
  flush();
}

}  // namespace

NormaliserState SeededDictionary::normaliser_state() const {
  return NormaliserState{near_index.seeded, &near_index.dictionary_words, &near_index.known_words};
}

SeededDictionary seed_default_dictionary(std::span<const DictEntry> entries) {
  std::vector<DictEntry> combined(entries.begin(), entries.end());
  std::vector<std::string> user_keys;
  user_keys.reserve(entries.size());
  for (const DictEntry& entry : entries) user_keys.push_back(entry_key(entry));

  // A damaged built-in list leaves only the user's entries.
  auto defaults = parse_dict_entries_json(embedded::ordliste_standard_json());
  if (defaults) {
    for (DictEntry& entry : *defaults) {
      if (std::ranges::find(user_keys, entry_key(entry)) != user_keys.end()) continue;
      if (std::ranges::find(kNeverAddedIds, std::string_view(entry.id)) != std::end(kNeverAddedIds)) continue;
      combined.push_back(std::move(entry));
    }
  }

  SeededDictionary out;
  out.near_index = build_near_forms(combined);
  out.near_index.known_words = out.near_index.dictionary_words;
  for (const DictEntry& entry : entries)
    if (entry.kind != DictKind::Tekstbit) add_letter_digit_runs(entry.written, out.near_index.known_words);
  out.near_index.seeded = true;
  out.entries.assign(entries.begin(), entries.end());
  return out;
}

}  // namespace kvisl_text
