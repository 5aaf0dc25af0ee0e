#pragma once
// Language detection from a transcript's text, for the cleanup of transcripts in other languages
// than Norwegian.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vimse::audio_toolkit {

// The two-letter ISO 639-1 code of the text's language ("zh" for every Chinese script), or none.
// With candidates (language codes as a model lists them, "en-US" counting as "en"), only those the
// detector knows may be chosen, and none is returned at once when it knows none of them; without
// candidates any language may be. A result counts only when the detector calls it reliable and
// it covers more than 90 % of the text.
std::optional<std::string> detect_text_language(std::string_view text, std::span<const std::string> candidates);

}  // namespace vimse::audio_toolkit
