#pragma once
// The search of stored meetings by words: every word of the search must occur, lower-cased, as a
// substring of one of a meeting's texts (title, participants, folder name, notes, minutes, speaker
// names, transcript). No index and no ranking; every search reads the files afresh.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvisl::mote {

// The search's words: trimmed, fully lower-cased, split at white space. None for a search of
// fewer than two characters, which every meeting matches.
std::optional<std::vector<std::string>> search_words(std::string_view sporring);

// The ids of the owner's meetings (no owner: the meetings of nobody) that hold every word, newest
// first. Writes nothing and never fails.
std::vector<std::string> search_meetings(const std::filesystem::path& data_dir, const std::optional<std::string>& owner,
                                         std::string_view sporring);

}  // namespace kvisl::mote
