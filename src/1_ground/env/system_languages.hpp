#pragma once
// The user's languages and the language-code rules: codes normalised to the forms the speech
// models use, and the languages some speech model supports. The Chinese script a locale implies
// and the pages' language suggestion are in settings/language_suggestion.hpp.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class SystemLanguageSource;
}

namespace vimse {

struct SystemLanguages {
  std::vector<std::string> languages;  // locale tags as the system lists them, in its order
  std::optional<std::string> note;     // set when the display languages stood in

  bool operator==(const SystemLanguages&) const = default;
};

// Read once per process from the system's source; concurrent first callers wait for one read.
const SystemLanguages& system_languages();
// One read from a given source: the preferred languages, or the display languages with a note
// when those fail or are empty.
SystemLanguages read_system_languages(const platform::SystemLanguageSource& source);

// The first subtag (before the first '-' or '_'), replaced when it is a two-letter alias
// (no -> nb, tl -> fil, iw -> he, jw -> jv). Letter case is kept.
std::string map_language_alias(std::string_view code);
// ASCII lower case, then map_language_alias: "nb-NO" -> "nb", "pt_BR" -> "pt".
std::string normalize_language_code(std::string_view code);
// Whether some speech model supports the (already normalised) code.
bool is_supported_language(std::string_view code);

// The start-up's log lines: the note at warn, then "System languages: [..]" at info.
void log_system_languages(const SystemLanguages& languages);

}  // namespace vimse
