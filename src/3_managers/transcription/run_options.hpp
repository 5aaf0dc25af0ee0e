#pragma once
// What every engine run of the transcription manager asks for: the language the chosen model is
// run with, and the run options with the vocabulary terms the engine is to favour.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/engine_binding/options.hpp"
#include "1_ground/engine_binding/records.hpp"
#include "3_managers/transcription/log_target.hpp"

namespace vimse {

struct AppSettings;
namespace model {
class ModelRegistry;
}

// The options of one run, with what the language evidence of its transcript reads beside them.
struct RunRequest {
  RunOptions options;
  std::vector<std::string> languages;  // the loaded model's language list
  std::optional<std::string> language;  // the language the run is asked for (options.language)
  bool translate = false;               // the run translates into English
};

// The language code to run `model_id` with for the user's language settings: the selected
// language in the model's own spelling when the model lists it; "auto" when the model detects
// languages itself; else the one spoken language the model lists; else the model's first English
// entry; else its first entry ("zh-Hans" and "zh-Hant" as "zh"). A model the registry does not
// know, or one without languages, gets the selected language unchanged.
std::string resolve_model_language(const AppSettings& settings, model::ModelRegistry& registry,
                                   std::string_view model_id);

// The run options for the loaded model: transcribe, or translate into English when the model can
// and the settings ask for it; the language when the model lists it exactly ("auto" names none);
// and, when the model takes a vocabulary, the prompt terms ranked by prompt_terms.
RunRequest build_prompt_terms(const LoadedInfo& loaded, const AppSettings& settings, std::string_view language);

// The ranked prompt terms of one run: the run dictionary's terms when the one-shot tools set
// them, else the dictionary terms followed by the custom words; trimmed, first spelling of each
// (by lower case) kept, ranked by how much the engine needs the hint (inner capitals, dots and
// digits; letters and pairs it mishears; several words; a capital first letter; minus ordinary
// vocabulary), equal ranks in their first order, and at most KVISL_PROMPT_TERMS of them when that
// is set to a whole number.
std::vector<std::string> prompt_terms(const AppSettings& settings);

// The same ranking over given terms and limit.
std::vector<std::string> rank_prompt_terms(std::span<const std::string> terms, std::optional<std::uint64_t> limit);

// KVISL_PROMPT_TERMS read as a limit: an optional "+" and decimal digits that fit 64 bits, white
// space around them allowed; anything else, or no value, is no limit.
std::optional<std::uint64_t> parse_prompt_term_limit(const char* value);

}  // namespace vimse
