#pragma once
// Conversion of a transcript between simplified and traditional Chinese script, as the user's
// `chinese_script` setting asks.
#include <optional>
#include <string>
#include <string_view>

#include "1_ground/settings/settings_enums.hpp"

namespace vimse::audio_toolkit {

enum class ChineseTextKind : std::uint8_t { Mandarin, Cantonese };

// "zh" is Mandarin and "yue" Cantonese, after cutting the code at its first "-" or "_" and
// lower-casing it ("zh-TW", "YUE"); any other language has none.
std::optional<ChineseTextKind> chinese_text_kind(std::string_view language);

// The text in the script the setting asks for: `simplified` converts Mandarin from the Taiwan
// standard (with its phrases) and Cantonese from the Hong Kong variant; `traditional_tw` and
// `traditional_hk` convert either to that standard. `as_transcribed`, or a converter that could
// not be created, leaves the text as it is.
std::string convert_chinese_script(std::string_view text, ChineseTextKind kind, ChineseScript script);

}  // namespace vimse::audio_toolkit
