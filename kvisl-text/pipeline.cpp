#include "pipeline.hpp"

#include <unordered_map>

#include "clean.hpp"
#include "commands.hpp"
#include "dict.hpp"
#include "grammar.hpp"
#include "innebygd.hpp"
#include "layout.hpp"
#include "moderat.hpp"
#include "near.hpp"
#include "norm.hpp"
#include "numbers/render.hpp"
#include "restart.hpp"
#include "tokens.hpp"
#include "typo.hpp"
#include "base/unicode.hpp"
#include "word_split.hpp"

namespace kvisl_text {
namespace {

namespace uc = base::unicode;

// Line-break runs: a "\n" that does not follow another one.
std::uint32_t line_break_runs(std::string_view text) {
  std::uint32_t runs = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\n')) ++runs;
  return runs;
}

std::uint32_t word_count(std::string_view text) {
  std::uint32_t words = 0;
  bool in_word = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const bool space = uc::is_white_space(uc::next_char(text, pos));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

// The words of a text cut at white space, trimmed of everything but letters and digits at both ends.
std::vector<std::string> trimmed_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size()) {
      std::size_t at = pos;
      if (!uc::is_white_space(uc::next_char(text, at))) break;
      pos = at;
    }
    const std::size_t start = pos;
    while (pos < text.size()) {
      std::size_t at = pos;
      if (uc::is_white_space(uc::next_char(text, at))) break;
      pos = at;
    }
    std::string_view word = text.substr(start, pos - start);
    // Trim non-alphanumerics at both ends, character by character.
    std::size_t b = 0;
    while (b < word.size()) {
      std::size_t at = b;
      if (uc::is_alphanumeric(uc::next_char(word, at))) break;
      b = at;
    }
    word.remove_prefix(b);
    while (!word.empty()) {
      std::size_t back = word.size() - 1;
      while (back > 0 && (static_cast<unsigned char>(word[back]) & 0xC0) == 0x80) --back;
      std::size_t at = back;
      if (uc::is_alphanumeric(uc::next_char(word, at))) break;
      word.remove_suffix(word.size() - back);
    }
    if (!word.empty()) words.emplace_back(word);
  }
  return words;
}

std::uint32_t near_match_changes(std::string_view before, std::string_view after) {
  if (before == after) return 0;
  std::unordered_map<std::string, std::uint32_t> seen;
  for (std::string& w : trimmed_words(before)) ++seen[std::move(w)];
  std::uint32_t changed = 0;
  for (const std::string& w : trimmed_words(after)) {
    const auto it = seen.find(w);
    if (it != seen.end() && it->second > 0) --it->second;
    else ++changed;
  }
  return changed;
}

std::string topic_shifts_per_paragraph(std::string_view text) {
  const std::vector<std::string_view> paragraphs = split_at(text, "\n\n");
  if (paragraphs.size() < 2) return break_paragraphs_at_topic_shifts(text);
  std::string out;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i) out += "\n\n";
    const bool laid_out = i > 0 && (i + 1 < paragraphs.size() || paragraphs.size() == 2);
    out += laid_out ? break_paragraphs_at_topic_shifts(paragraphs[i]) : std::string(paragraphs[i]);
  }
  return out;
}

bool lost_modal_word(std::string_view before, std::string_view after) {
  const ModalWordCounts in = count_modal_words(before);
  const ModalWordCounts out = count_modal_words(after);
  for (std::size_t i = 0; i < in.size() && i < out.size(); ++i)
    if (out[i] < in[i]) return true;
  return false;
}

}  // namespace

PipelineRun run_text_pipeline(const SeededDictionary& dictionary, std::string_view input,
                              std::span<const PauseMark> pauses, const PipelineOptions& options,
                              std::uint8_t level, std::vector<PipelineSignal>& signals, PipelineCounts& counts,
                              bool meeting, const StageObserver& observer) {
  auto ran = [&](std::uint32_t stage) {
    if (observer) observer(stage);
  };
  const NearForms& forms = dictionary.near_index;
  const NormaliserState state = dictionary.normaliser_state();
  const NumberRenderOptions numbers = number_render_options(options);
  const std::uint8_t kind = options.kind_code;
  const bool assistant = kind == 0;

  std::string text = sanitize_raw_text(input);
  if (level == 2) {
    text = insert_pause_markers(text, pauses);
    ran(1);
  }
  // The empty line after a greeting line stays where the greeting rule keeps it, as on the cloud
  // path; every other run of white space becomes one space.
  if (const auto paragraph = kept_greeting_paragraph(text, forms, options))
    text = fold_white_space(std::string_view(text).substr(0, *paragraph)) + "\n\n" +
           fold_white_space(std::string_view(text).substr(*paragraph));
  else
    text = fold_white_space(text);
  ran(2);
  if (text.empty()) return {};

  bool lowercase_flag = false;
  if (is_unpunctuated_lowercase(text)) {
    lowercase_flag = true;
    signals.push_back(PipelineSignal::UnpunctuatedLowercase);
  }
  ran(3);
  if (StyleCommand style = apply_style_command(text); style.signal) {
    text = std::move(style.text);
    signals.push_back(*style.signal);
  }
  ran(4);
  text = replace_ellipses(text);
  ran(5);
  text = apply_editing_commands(text, options.forget_command != 0);
  ran(6);
  text = render_number_words(text, numbers);
  ran(7);
  if (!meeting) {
    std::string symbols = apply_spoken_symbols(text, assistant, options.style == 2);
    counts.line_breaks += added_line_breaks(text, symbols);
    text = std::move(symbols);
    ran(8);
    SnippetReplacement snippets = replace_dictionary_words(text, forms.snippet_rules);
    text = std::move(snippets.text);
    counts.dictionary_hits += snippets.count;
    ran(9);
  }
  {
    std::string matched = near_match_dictionary(text, forms);
    counts.dictionary_hits += near_match_changes(text, matched);
    text = std::move(matched);
    ran(10);
  }
  if (text.find("tall") != std::string::npos || text.find("åra") != std::string::npos ||
      text.find("årene") != std::string::npos) {
    text = render_decade_words(text);
    ran(11);
  }
  text = render_numbers_with_units(text, numbers);
  ran(12);
  text = render_dates(text);
  ran(13);
  if (options.skriftform == 0) {
    text = map_dialect_words(text);
    ran(14);
  }
  if (state.builtin_vocabulary) {
    text = apply_builtin_vocabulary(text, forms.known_words, keep_lowercase_brands(options));
    ran(15);
  }
  if (options.skriftform == 0 && options.bokmalsform == 0) {
    const ProtectedWords protect = apply_builtin_vocabulary_words(state, text);
    text = apply_moderate_bokmal(text, protect.get());
    ran(16);
  }
  if (level == 2) {
    text = apply_restart_corrections(text);
    ran(17);
  }

  CleanupTally tally;
  std::string before_cleanup;
  if (level == 0) {
    if (has_filler_word(text)) {
      text = add_filler_commas(text);
      ran(18);
    }
  } else {
    if (lowercase_flag && has_filler_word(text)) {
      text = drop_fillers_between_words(text);
      ran(19);
    }
    const std::uint32_t words_before = word_count(text);
    text = clean_small_words(text);
    const std::uint32_t words_after = word_count(text);
    if (words_before > words_after) counts.fillers_removed += words_before - words_after;
    ran(20);
    if (!is_letter_or_digit_char(text)) return {};
    if (level == 2) {
      before_cleanup = text;
      text = clean_transcript(text, tally);
      text = apply_grammar_fixes(text);
      text = mark_stressed_en(text);
      counts.restarts_fixed += tally.count;
      if (tally.changed) signals.push_back(PipelineSignal::CorrectionsApplied);
      ran(21);
    }
  }

  text = capitalize_proper_names(text, forms.capital_words, forms.known_words);
  ran(22);
  text = layout_greeting_and_sign_off(text, kind == 1);
  ran(23);
  text = fix_quotes(text, kind);
  ran(24);
  text = fix_dashes(text, kind);
  ran(25);
  text = fix_abbreviation_dots(text);
  ran(26);
  text = lowercase_common_names(text);
  ran(27);
  text = apply_typo_pass(text);
  ran(28);
  if (level != 0 && !is_letter_or_digit_char(text)) return {};
  text = add_closing_full_stop(text, lowercase_flag, kind);
  ran(29);
  text = apply_grammar_pass(text);
  ran(30);
  if (level == 2 && kind != 0 && options.small_numbers_as_words) {
    text = render_number_units_pass(text);
    ran(31);
  }
  if (level == 2) {
    text = kind == 1 ? topic_shifts_per_paragraph(text) : break_paragraphs_at_topic_shifts(text);
    ran(32);
  }
  {
    std::string unmarked;
    unmarked.reserve(text.size());
    for (std::size_t at = 0;;) {
      const std::size_t hit = text.find(PAUSE_MARKER, at);
      unmarked.append(text, at, hit == std::string::npos ? std::string::npos : hit - at);
      if (hit == std::string::npos) break;
      at = hit + PAUSE_MARKER.size();
    }
    text = std::move(unmarked);
    ran(33);
  }
  text = apply_typo_pass(text);
  ran(34);
  const bool letters = (kind == 3 || kind == 4) && options.message_layout;
  if (letters) {
    text = apply_token_rules(text);
    ran(35);
  }
  if (kind != 0 && text.find('\n') != std::string::npos) {
    text = fix_comma_ended_lines(text);
    ran(36);
  }
  if (kind == 1 || letters) {
    text = rebuild_sign_off_block(text);
    ran(37);
  }
  if (options.level == 2 || options.level == 3) {
    text = apply_initial_case(text, options);
    ran(38);
  }
  if (assistant) {
    text = plain_characters(text);
    ran(39);
  }
  text = capitalize_first_word(text, options);
  ran(40);
  text = apply_replacement_rules(text, forms.capitalized_forms);
  ran(41);
  if (state.builtin_vocabulary) {
    text = capitalize_builtin_names(text, forms.known_words);
    ran(42);
  }
  bool rejected = false;
  if (level == 2 && !tally.changed) {
    rejected = lost_modal_word(before_cleanup, text);
    ran(43);
  }
  return {std::move(text), rejected};
}

ProcessedTextWithSignals process_text_with_options(const SeededDictionary& dictionary, std::string_view raw_text,
                                                   std::span<const PauseMark> pauses,
                                                   const PipelineOptions& options) {
  const std::uint8_t level = options.level == 3 ? 2 : options.level;
  const std::string raw = sanitize_raw_text(raw_text);
  ProcessedTextWithSignals out;
  PipelineRun run = run_text_pipeline(dictionary, raw, pauses, options, level, out.signals, out.counts);
  if (level == 2 && run.rejected) {
    std::vector<PipelineSignal> discarded;
    PipelineCounts counts;
    PipelineRun fallback = run_text_pipeline(dictionary, raw, pauses, options, 1, discarded, counts);
    out.signals.push_back(PipelineSignal::LevelFallback);
    out.text = std::move(fallback.text);
    out.counts = counts;
    return out;
  }
  if (level == 2 && is_conjunction_only_text(run.text)) run.text.clear();
  out.text = apply_punctuation_commands(std::move(run.text), raw, options.kind_code != 0);
  return out;
}

std::uint32_t added_line_breaks(std::string_view before, std::string_view after) {
  const std::uint32_t was = line_break_runs(before), is = line_break_runs(after);
  return is > was ? is - was : 0;
}

ProcessedText process_text(const SeededDictionary& dictionary, std::string_view raw_text,
                           std::span<const PauseMark> pauses, const PipelineOptions& options) {
  PipelineOptions copy = options;
  if (copy.kind_code == 0) copy.small_numbers_as_words = 0;
  ProcessedTextWithSignals out = process_text_with_options(dictionary, raw_text, pauses, copy);
  return {std::move(out.text), out.counts};
}

}  // namespace kvisl_text
