/*
 * Turns the name list into lookup sets and finds which participants a text speaks of.
 * participant_entry splits a name and role into words, and the searching functions compare
 * lower-cased words of the text with those sets. Results refer to participants by index, so they
 * hold only for the entry list they were made from. Capitals help decide whether a word may be a
 * name, so that test has to see the word as written, before lower-casing.
 */
#include "2_tools/referat/participants.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "2_tools/referat/quote_check.hpp"
#include "base/unicode.hpp"
#include "vocabulary.hpp"

namespace kvisl::referat {

namespace {

// Counted in characters, not bytes: «bø» takes three bytes but has two characters, so it is left
// out of the name words.
constexpr std::size_t kNameWordChars = 3;
constexpr std::size_t kRoleStemChars = 6;

// Role words too general to tell one participant from another.
constexpr std::array<std::string_view, 9> kGeneralRoleWords{
    "leder",        "medlem",          "bisitter",           "tidligere",        "orientering",
    "komitémedlem", "ekspedisjonssjef", "kommunestyremedlem", "avdelingsdirektør"};

bool is_general_role_word(std::string_view w) {
  return std::find(kGeneralRoleWords.begin(), kGeneralRoleWords.end(), w) != kGeneralRoleWords.end();
}

// The word must already be in lower case. With as_name false only the role stems are tried; a stem
// «ordfører» also finds «ordføreren».
bool matches_entry(const ParticipantEntry& entry, const std::string& word, bool as_name = true) {
  if (as_name && entry.name_words.count(word) > 0) return true;
  return std::any_of(entry.role_stems.begin(), entry.role_stems.end(),
                     [&](const std::string& stem) { return word.starts_with(stem); });
}

void add_words(WordSet& set, std::string_view text) {
  for (std::string& w : cleaned_words(text)) set.insert(std::move(w));
}

}  // namespace

bool is_name_word(const ParticipantEntry& entry, std::string_view word) {
  // The whole word is tried first, so a name that itself ends in s, such as «Jonas», is found
  // without losing a letter.
  if (entry.name_words.count(std::string(word)) > 0) return true;
  // A genitive: «Karis» is Kari's.
  return word.size() > kNameWordChars && word.ends_with('s') &&
         entry.name_words.count(std::string(word.substr(0, word.size() - 1))) > 0;
}

ParticipantEntry participant_entry(const Deltaker& participant) {
  ParticipantEntry entry;
  entry.navn = participant.navn;
  for (std::string& w : cleaned_words(participant.navn))
    if (base::unicode::char_count(w) >= kNameWordChars) entry.name_words.insert(std::move(w));
  // An assessor's role says nothing about who speaks.
  if (participant.rolle.find("bisitter") == std::string::npos) {
    for (std::string& w : cleaned_words(participant.rolle))
      if (base::unicode::char_count(w) >= kRoleStemChars && !is_general_role_word(w))
        entry.role_stems.insert(std::move(w));
  }
  return entry;
}

std::vector<ParticipantEntry> participant_entries(const Navneliste& names) {
  std::vector<ParticipantEntry> entries;
  entries.reserve(names.deltakere.size());
  // A participant whose words are all too short or too general still gets an entry, with empty
  // sets, so that index i stays participant i.
  for (const Deltaker& d : names.deltakere) entries.push_back(participant_entry(d));
  return entries;
}

WordSet known_words(const Navneliste& names) {
  WordSet words;
  for (const Deltaker& d : names.deltakere) {
    add_words(words, d.navn);
    add_words(words, d.rolle);
  }
  for (const auto* list : {&names.steder, &names.organisasjoner, &names.saker, &names.rettenavn})
    for (const std::string& text : *list) add_words(words, text);
  return words;
}

// One capital is enough, even at the start of a sentence. A word wholly in lower case passes only
// when the vocabulary does not have it.
bool may_be_name(std::string_view written) {
  const std::string lower = base::unicode::to_lower(written);
  return lower != written || !kvisl_text::is_vocabulary_word(lower);
}

std::vector<NamedWord> named_words(std::string_view text, std::span<const ParticipantEntry> entries) {
  std::vector<NamedWord> words;
  for (std::string& w : written_words(text)) {
    NamedWord named{std::move(w), {}};
    if (may_be_name(named.written)) {
      const std::string lower = base::unicode::to_lower(named.written);
      // Going upwards leaves each word's indices sorted, which set_intersection below requires.
      for (std::size_t i = 0; i < entries.size(); ++i)
        if (is_name_word(entries[i], lower)) named.entries.push_back(i);
    }
    words.push_back(std::move(named));
  }
  // A run of name words is one name: the participants all its words name, where there are any.
  for (std::size_t start = 0; start < words.size();) {
    std::size_t end = start;
    while (end < words.size() && !words[end].entries.empty()) ++end;
    if (end - start > 1) {
      // With participants 0 and 1 both called Marit and only 0 called Solberg, «Marit Solberg»
      // gives {0, 1} and {0}, so both words end with {0}. Where nothing is common, as for two
      // people named side by side, each word keeps its own entries.
      std::vector<std::size_t> common = words[start].entries;
      for (std::size_t k = start + 1; k < end; ++k) {
        std::vector<std::size_t> both;
        std::set_intersection(common.begin(), common.end(), words[k].entries.begin(), words[k].entries.end(),
                              std::back_inserter(both));
        common = std::move(both);
      }
      if (!common.empty())
        for (std::size_t k = start; k < end; ++k) words[k].entries = common;
    }
    start = end == start ? end + 1 : end;
  }
  return words;
}

std::vector<Mention> mentioned_participants(std::string_view text, std::span<const ParticipantEntry> entries) {
  std::vector<Mention> mentions;
  if (entries.empty()) return mentions;
  const std::vector<std::string> written = written_words(text);
  std::vector<std::string> words;
  std::vector<bool> as_name;
  for (const std::string& w : written) {
    words.push_back(base::unicode::to_lower(w));
    as_name.push_back(may_be_name(w));
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Mention m{i, {}};
    for (std::size_t k = 0; k < words.size(); ++k)
      if (matches_entry(entries[i], words[k], as_name[k])) m.words.push_back(words[k]);
    if (!m.words.empty()) mentions.push_back(std::move(m));
  }
  return mentions;
}

bool is_covered(const ParticipantEntry& entry, const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return matches_entry(entry, w); });
}

}  // namespace kvisl::referat
