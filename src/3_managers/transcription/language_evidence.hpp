#pragma once
// Why a transcript is taken to be in its language, for the text stage and the logs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vimse {

struct RunRequest;

// The evidence, strongest first: the run used the user's selected language; the run's language
// differs from the selection (or the selection is "auto"), or the model takes one language only;
// the engine reported the language; the transcript cleanup found it in the text; the run
// translated into English; nothing is known. The first four carry a language code.
struct LanguageEvidence {
  enum class Kind : std::uint8_t { UserSelected, ModelConstrained, ModelDetected, TextDetected, TranslatedToEnglish, None };

  Kind kind = Kind::None;
  std::string code;  // for the first four kinds

  static LanguageEvidence with_code(Kind kind, std::string code) { return LanguageEvidence{kind, std::move(code)}; }
  static LanguageEvidence translated() { return LanguageEvidence{Kind::TranslatedToEnglish, {}}; }
  static LanguageEvidence none() { return LanguageEvidence{}; }

  bool has_code() const { return kind != Kind::TranslatedToEnglish && kind != Kind::None; }
  // The output's language code: the carried code, "en" after a translation, none without evidence.
  std::optional<std::string> language_code() const;
  // "UserSelected(nb)", "TranslatedToEnglish", "Unknown" for none.
  std::string debug() const;

  friend bool operator==(const LanguageEvidence&, const LanguageEvidence&) = default;
};

// The transcript cleanup's name for the same record.
using LanguageHint = LanguageEvidence;

// The evidence for a local run's transcript, by the first rule that applies: a translated run;
// the run's chosen language (not empty, not "auto"), as UserSelected when it is the selected
// language once both are mapped from legacy and alias codes, else ModelConstrained; the model's
// only language; the language the engine reported (not empty, not "auto"); none.
LanguageEvidence language_evidence(const RunRequest& request, std::string_view selected_language,
                                   const std::optional<std::string>& reported_language);

}  // namespace vimse
