#include "2_tools/audio_toolkit/text/language.hpp"

#include <cstdio>  // the detector's header needs it first

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <set>

#include "base/ascii.hpp"
#include "base/unicode.hpp"

namespace vimse::audio_toolkit {
namespace {

constexpr int kMinPercent = 91;  // above 0.9 of the text

bool is_two_ascii_letters(std::string_view code) {
  return code.size() == 2 && code[0] >= 'a' && code[0] <= 'z' && code[1] >= 'a' && code[1] <= 'z';
}

// The ISO 639-1 code of a detector language: its primary subtag, with the detector's legacy codes
// replaced; none for "unknown" and for languages without a two-letter code.
std::optional<std::string> iso_code(CLD2::Language language) {
  std::string_view code = CLD2::LanguageCode(language);
  code = code.substr(0, code.find_first_of("-_"));
  if (code == "iw") return "he";
  if (code == "jw") return "jv";
  if (code == "in") return "id";
  if (!is_two_ascii_letters(code) || code == "un") return std::nullopt;
  return std::string(code);
}

// A code's primary subtag in lower case with the aliases of equal languages folded together, for
// comparing a model's codes with the detector's.
std::string comparable(std::string_view code) {
  const std::string primary = base::ascii_lower(code.substr(0, code.find_first_of("-_")));
  if (primary == "no") return "nb";
  if (primary == "iw") return "he";
  if (primary == "jw") return "jv";
  return primary;
}

const std::set<std::string>& detector_languages() {
  static const std::set<std::string> known = [] {
    std::set<std::string> codes;
    for (int i = 0; i < CLD2::NUM_LANGUAGES; ++i) {
      if (auto code = iso_code(static_cast<CLD2::Language>(i))) codes.insert(comparable(*code));
    }
    return codes;
  }();
  return known;
}

}  // namespace

std::optional<std::string> detect_text_language(std::string_view text, std::span<const std::string> candidates) {
  std::set<std::string> allowed;
  for (const std::string& candidate : candidates) {
    std::string code = comparable(candidate);
    if (detector_languages().contains(code)) allowed.insert(std::move(code));
  }
  if (!candidates.empty() && allowed.empty()) return std::nullopt;

  // The detector reads only valid UTF-8.
  const std::string valid = base::unicode::from_utf8_lossy(text);
  CLD2::Language top[3];
  int percent[3];
  double scores[3];
  int text_bytes = 0;
  bool reliable = false;
  CLD2::CLDHints hints = {nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
  CLD2::ExtDetectLanguageSummary(valid.data(), static_cast<int>(valid.size()), true, &hints, 0, top, percent, scores,
                                 nullptr, &text_bytes, &reliable);
  if (!reliable) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    auto code = iso_code(top[i]);
    if (!code) continue;
    if (!allowed.empty() && !allowed.contains(comparable(*code))) continue;
    if (percent[i] < kMinPercent) return std::nullopt;
    return code;
  }
  return std::nullopt;
}

}  // namespace vimse::audio_toolkit
