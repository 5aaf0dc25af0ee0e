/*
 * Passes a transcript through a fixed chain of steps, each working on the text the one before it
 * left. The language is settled first, because the script step and the filler lists read it, and a
 * language detected here is written back into the caller's evidence.
 */
#include "3_managers/transcription/cleanup.hpp"

#include "2_tools/audio_toolkit/text/chinese.hpp"
#include "2_tools/audio_toolkit/text/cleanup.hpp"
#include "2_tools/audio_toolkit/text/language.hpp"
#include "base/log.hpp"
#include "3_managers/transcription/run_options.hpp"
#include "1_ground/settings/settings.hpp"

namespace vimse {

std::string clean_transcript_text(std::string_view text, const AppSettings& settings, bool skip_custom_words,
                                  LanguageEvidence& evidence, std::span<const std::string> candidates) {
  using namespace audio_toolkit;

  // Language: the evidence's, or the text's when a later step needs one.
  if (evidence.kind == LanguageEvidence::Kind::None) {
    // Detection runs only when its answer would be used: with a custom filler list and no script
    // conversion, the evidence stays None.
    const bool wanted = settings.chinese_script != ChineseScript::AsTranscribed ||
                        (settings.filler_word_removal_enabled && !settings.custom_filler_words);
    if (wanted) {
      if (auto detected = detect_text_language(text, candidates)) {
        base::log::debug(kTranscriptionLogTarget, "Text-based language detection resolved '{}'", *detected);
        evidence = LanguageEvidence::with_code(LanguageEvidence::Kind::TextDetected, std::move(*detected));
      }
    }
  }
  // Read after the detection, so a code stored just above is seen. Without one the script step is
  // skipped.
  const std::optional<std::string> language = evidence.language_code();

  std::string cleaned(text);

  // Chinese text in the script the user chose.
  if (settings.chinese_script != ChineseScript::AsTranscribed && language) {
    if (auto kind = chinese_text_kind(*language)) cleaned = convert_chinese_script(cleaned, *kind, settings.chinese_script);
  }

  // Custom words, unless the engine was already told them.
  if (!skip_custom_words && !settings.custom_words.empty())
    cleaned = replace_custom_words(cleaned, settings.custom_words, settings.word_correction_threshold);

  // Filler words.
  if (settings.filler_word_removal_enabled) {
    // The list is looked up with or without a language; std::nullopt tells filler_words that none
    // is known.
    const std::vector<std::string> fillers = filler_words(
        settings.custom_filler_words, language ? std::optional<std::string_view>(*language) : std::nullopt);
    cleaned = remove_filler_words(cleaned, fillers);
  }

  // Stutters, then white space.
  return collapse_whitespace(collapse_stutters(cleaned));
}

}  // namespace vimse
