/*
 * Ranks what is known about a run's language, with the request's own constraints ahead of the
 * engine's report, and turns the resulting record back into a language code or a word for the
 * logs. The rules are early returns, so their order is the ranking.
 */
#include "3_managers/transcription/language_evidence.hpp"

#include "1_ground/env/system_languages.hpp"
#include "3_managers/transcription/run_options.hpp"

namespace vimse {

std::optional<std::string> LanguageEvidence::language_code() const {
  if (kind == Kind::TranslatedToEnglish) return std::string("en");
  if (kind == Kind::None) return std::nullopt;
  return code;
}

std::string LanguageEvidence::debug() const {
  switch (kind) {
    case Kind::UserSelected: return "UserSelected(" + code + ")";
    case Kind::ModelConstrained: return "ModelConstrained(" + code + ")";
    case Kind::ModelDetected: return "ModelDetected(" + code + ")";
    case Kind::TextDetected: return "TextDetected(" + code + ")";
    case Kind::TranslatedToEnglish: return "TranslatedToEnglish";
    case Kind::None: break;
  }
  return "Unknown";
}

LanguageEvidence language_evidence(const RunRequest& request, std::string_view selected_language,
                                   const std::optional<std::string>& reported_language) {
  using Kind = LanguageEvidence::Kind;
  if (request.translate) return LanguageEvidence::translated();
  if (request.language && !request.language->empty() && *request.language != "auto") {
    // With "auto" selected, the user named no language, so even a concrete run language counts as
    // ModelConstrained. Both sides are mapped before comparing, so two aliases of one language
    // match, while the record keeps the run's own spelling.
    const bool same = selected_language != "auto" &&
                      map_language_alias(selected_language) == map_language_alias(*request.language);
    return LanguageEvidence::with_code(same ? Kind::UserSelected : Kind::ModelConstrained, *request.language);
  }
  // An empty or "auto" run language also ends up here.
  if (request.languages.size() == 1) return LanguageEvidence::with_code(Kind::ModelConstrained, request.languages.front());
  if (reported_language && !reported_language->empty() && *reported_language != "auto")
    return LanguageEvidence::with_code(Kind::ModelDetected, *reported_language);
  return LanguageEvidence::none();
}

}  // namespace vimse
