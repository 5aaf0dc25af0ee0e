#pragma once
// Which participants of the invitation a text speaks of, by whole name words and by role stems,
// and the words the name list vouches for.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "2_tools/referat/name_list.hpp"

namespace kvisl::referat {

using WordSet = std::unordered_set<std::string>;

struct ParticipantEntry {
  std::string navn;
  WordSet name_words;  // matched as whole words
  WordSet role_stems;  // matched as the beginning of a word
  friend bool operator==(const ParticipantEntry&, const ParticipantEntry&) = default;
};

ParticipantEntry participant_entry(const Deltaker& participant);
// One entry per participant of the list, in list order.
std::vector<ParticipantEntry> participant_entries(const Navneliste& names);
// Every cleaned word of the participants' names and roles and of the places, organisations,
// matters and names written the right way.
WordSet known_words(const Navneliste& names);

// One participant a text mentions, with its matching words in text order, repeats included.
struct Mention {
  std::size_t entry = 0;  // index into the entries given
  std::vector<std::string> words;
  friend bool operator==(const Mention&, const Mention&) = default;
};
// The participants the text mentions, in the order of the entries.
std::vector<Mention> mentioned_participants(std::string_view text, std::span<const ParticipantEntry> entries);
// Whether the cleaned word is one of the entry's name words, or one with a genitive s (which a
// mention does not count: a point about «Karis forslag» is no point of Kari's own).
bool is_name_word(const ParticipantEntry& entry, std::string_view word);
// Whether a word as written may name someone: a name that is also a common word names no one where
// it is written in lower case («ta vare på liv og helse»).
bool may_be_name(std::string_view written);
// One word of a text with the participants it names (its genitive too), whole names read together:
// a word that several share («Marit») names, next to a word that names fewer of them («Marit
// Solberg»), only those.
struct NamedWord {
  std::string written;
  std::vector<std::size_t> entries;  // indices into the entries given; empty for a word that names no one
};
std::vector<NamedWord> named_words(std::string_view text, std::span<const ParticipantEntry> entries);
// Whether one of the words is a name word of the entry or begins with one of its role stems.
bool is_covered(const ParticipantEntry& entry, const std::vector<std::string>& words);

}  // namespace kvisl::referat
