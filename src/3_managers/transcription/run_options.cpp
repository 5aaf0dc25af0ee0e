/*
 * Turns the user's settings and the loaded model's capabilities into the request for one engine
 * run. A language is first resolved against the model's registry entry; the request builder then
 * takes it only if the loaded model's own list holds it exactly, and settles the task from it. A
 * model that takes a vocabulary also gets terms, which are collected, scored, sorted and cut to
 * the limit.
 */
#include "3_managers/transcription/run_options.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "base/debug_fmt.hpp"
#include "base/decimal.hpp"
#include "1_ground/engine_binding/name.hpp"
#include "2_tools/dict_store/dictionary_terms.hpp"
#include "base/log.hpp"
#include "3_managers/model/languages.hpp"
#include "3_managers/model/registry.hpp"
#include "3_managers/transcription/run_dictionary.hpp"
#include "1_ground/settings/settings.hpp"
#include "base/unicode.hpp"
#include "1_ground/env/variables.hpp"
#include "vocabulary.hpp"
#include "word_split.hpp"

namespace vimse {
namespace {

namespace uni = base::unicode;

std::string_view primary_subtag(std::string_view code) { return code.substr(0, code.find_first_of("-_")); }

std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += base::debug_str(items[i]);
  }
  return out + "]";
}

std::string_view task_name(Task task) {
  switch (task) {
    case Task::Transcribe: return "Transcribe";
    case Task::Translate: return "Translate";
    case Task::Instruct: return "Instruct";
  }
  return "Transcribe";
}

// Scores stay between -3 and 10. Taking "GitHub" as no vocabulary word, the inner H gives 4, the
// "th" raises that to 7 (4 | 3) and the capital G makes 8; "github" gets 3 for its "th" alone.
int prompt_term_score(std::string_view term) {
  const std::string lower = uni::to_lower(term);
  int score = 0;
  std::size_t pos = 0;
  bool first = true;
  while (pos < term.size()) {
    const char32_t c = uni::next_char(term, pos);
    const bool inner_capital = !first && uni::is_uppercase(c);
    // Assigned, not added, so several capitals, dots or digits still count 4 once; a capital first
    // letter is left to the smaller bonus below.
    if (inner_capital || c == U'.' || (c >= U'0' && c <= U'9')) score = 4;
    first = false;
  }
  static constexpr std::string_view kHardPairs[] = {"ph", "th", "ck", "ch", "gh"};
  const bool hard = lower.find_first_of("cqwxz") != std::string::npos ||
                    std::any_of(std::begin(kHardPairs), std::end(kHardPairs),
                                [&](std::string_view pair) { return lower.find(pair) != std::string::npos; });
  if (hard) score |= 3;
  if (term.find(' ') != std::string_view::npos) score += 2;
  std::size_t start = 0;
  if (!term.empty() && uni::is_uppercase(uni::next_char(term, start))) score += 1;
  const auto words = kvisl_text::split_words(lower);
  // all_of is true for an empty range, so the emptiness test keeps a term without words from
  // losing 3. One word outside the vocabulary is enough to avoid the deduction.
  if (!words.empty() && std::all_of(words.begin(), words.end(), kvisl_text::is_vocabulary_word)) score -= 3;
  return score;
}

}  // namespace

std::string resolve_model_language(const AppSettings& settings, model::ModelRegistry& registry,
                                   std::string_view model_id) {
  const auto info = model::lookup_model_info(registry, model_id);
  if (!info || info->supported_languages.empty()) return settings.selected_language;
  const std::vector<std::string>& languages = info->supported_languages;
  // A selection the model does not list falls through to the steps below instead of failing.
  if (settings.selected_language != "auto") {
    if (auto entry = model::match_language_code(settings.selected_language, languages)) return *entry;
  }
  if (info->supports_language_detection) return "auto";
  if (settings.spoken_languages.size() == 1) {
    if (auto entry = model::match_language_code(settings.spoken_languages.front(), languages)) return *entry;
  }
  for (const std::string& code : languages)
    if (primary_subtag(code) == "en") return code;
  const std::string& first = languages.front();
  if (first == "zh-Hans" || first == "zh-Hant") return "zh";
  return first;
}

std::optional<std::uint64_t> parse_prompt_term_limit(const char* value) {
  if (value == nullptr) return std::nullopt;
  auto limit = base::parse_decimal_u64(uni::trim(value));
  if (!limit) return std::nullopt;
  return *limit;
}

std::vector<std::string> rank_prompt_terms(std::span<const std::string> terms, std::optional<std::uint64_t> limit) {
  struct Ranked {
    std::string term;
    int score;
  };
  std::vector<Ranked> ranked;
  std::unordered_set<std::string> seen;
  for (const std::string& raw : terms) {
    const std::string_view term = uni::trim(raw);
    // Blank terms never enter the set. The first spelling wins even over a better scoring one:
    // after "github", a later "GitHub" is dropped.
    if (term.empty() || !seen.insert(uni::to_lower(term)).second) continue;
    ranked.push_back({std::string(term), prompt_term_score(term)});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.score > b.score; });
  // Compared in 64 bits before the cast, so resize can only shrink the list and the value fits
  // size_t; a limit of 0 leaves no terms.
  if (limit && *limit < ranked.size()) ranked.resize(static_cast<std::size_t>(*limit));
  std::vector<std::string> out;
  out.reserve(ranked.size());
  for (Ranked& r : ranked) out.push_back(std::move(r.term));
  return out;
}

std::vector<std::string> prompt_terms(const AppSettings& settings) {
  std::vector<std::string> terms;
  if (auto extra = kvisl::extra_prompt_terms()) {
    terms = std::move(*extra);
  } else {
    terms = kvisl::dictionary_terms_snapshot();
    // Custom words go last, so where both lists hold a term the dictionary's spelling is the one
    // kept.
    terms.insert(terms.end(), settings.custom_words.begin(), settings.custom_words.end());
  }
  return rank_prompt_terms(terms, parse_prompt_term_limit(env::c_str_or_null(env::dictation_switches().prompt_terms)));
}

RunRequest build_prompt_terms(const LoadedInfo& loaded, const AppSettings& settings, std::string_view language) {
  const Capabilities& caps = loaded.capabilities;
  base::log::debug(kTranscriptionLogTarget,
                   "{} model '{}' on '{}': initial_prompt={}, vocabulary={}, translate={}, languages={}",
                   kEngineBindingName, settings.selected_model, loaded.device, loaded.supports_initial_prompt,
                   loaded.supports_vocabulary, caps.supports_translate, debug_list(caps.languages));

  RunRequest request;
  RunOptions& options = request.options;
  options.timestamps = TimestampKind::Auto;
  if (language != "auto" && std::find(caps.languages.begin(), caps.languages.end(), language) != caps.languages.end())
    options.language = std::string(language);
  // Needs the language set above. An unset language also differs from "en", so a run without a
  // known language can be translated; only exactly "en" rules it out.
  request.translate = caps.supports_translate && settings.translate_to_english && options.language != "en";
  if (request.translate) {
    options.task = Task::Translate;
    options.target_language = "en";
  }
  // Stays empty for other models; the local text stage later tells the transcript cleanup whether
  // there were terms.
  if (loaded.supports_vocabulary) options.vocabulary = prompt_terms(settings);
  request.languages = caps.languages;
  request.language = options.language;

  base::log::debug(kTranscriptionLogTarget, "{} run: task={}, language={}, vocabulary_terms={}", kEngineBindingName,
                   task_name(options.task), base::debug_option(options.language), options.vocabulary.size());
  return request;
}

}  // namespace vimse
