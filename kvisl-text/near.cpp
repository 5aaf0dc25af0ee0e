#include "near.hpp"

namespace kvisl_text {

NearForms build_near_forms(std::span<const DictEntry>) { return NearForms{}; }
std::optional<base::Regex> build_phrase_regex(std::string_view, bool) { return std::nullopt; }
void build_pronunciation_forms(std::span<const DictEntry>, PronunciationForms&) {}
std::string sound_pattern(std::string_view) { return {}; }
std::string letter_group(char32_t) { return {}; }
std::string spoken_form(std::string_view) { return {}; }
std::string near_match_dictionary(std::string_view text, const NearForms&) { return std::string(text); }
bool is_one_edit_away(std::span<const char32_t>, std::span<const char32_t>) { return false; }
bool context_keeps_word(std::string_view, std::size_t, std::size_t, std::string_view) { return false; }
std::optional<std::string> match_sound_form(std::span<const SoundForm>, std::string_view, SoundMatchMode) {
  return std::nullopt;
}

}  // namespace kvisl_text
