/*
 * Turns raw spoken text into finished written text by passing one string through stages numbered 1
 * to 43 in a fixed order. A PipelineWork record carries that string, the run's settings and the
 * notes early stages leave for later ones, such as the lower-case flag and the copy taken before
 * the transcript cleanup. Three of the stage groups can end the run early with an empty result.
 * process_text_with_options wraps the run: when a level-2 run has lost a modal word, it starts
 * over from the same sanitized input at level 1.
 */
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
  // A blank line counts once: "a\n\nb\nc" gives 2, since the second "\n" of the pair follows
  // another one.
  std::uint32_t runs = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\n')) ++runs;
  return runs;
}

// Counts the steps from white space into non-space, so a punctuation mark standing alone is a word
// here, unlike in trimmed_words.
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
      // next_char moves the index it is given, so the look-ahead uses a copy and pos moves on only
      // once the character is known to be white space.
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
      // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so a two-byte letter
      // such as "å" is tested and cut as a whole.
      std::size_t back = word.size() - 1;
      while (back > 0 && (static_cast<unsigned char>(word[back]) & 0xC0) == 0x80) --back;
      std::size_t at = back;
      if (uc::is_alphanumeric(uc::next_char(word, at))) break;
      word.remove_suffix(word.size() - back);
    }
    // Pieces of pure punctuation trim down to nothing and are dropped, as is the empty piece after
    // trailing white space.
    if (!word.empty()) words.emplace_back(word);
  }
  return words;
}

// Counts the words of the new text that have no partner in the old one, whatever their order. "a b
// b" to "a b c" gives 1: a and one b find partners, c does not. Words that merely vanished add
// nothing, nor do changes to punctuation at a word's ends, but a change of case does count.
std::uint32_t near_match_changes(std::string_view before, std::string_view after) {
  if (before == after) return 0;
  std::unordered_map<std::string, std::uint32_t> seen;
  for (std::string& w : trimmed_words(before)) ++seen[std::move(w)];
  std::uint32_t changed = 0;
  for (const std::string& w : trimmed_words(after)) {
    const auto it = seen.find(w);
    // Using up one occurrence per match makes a repeated word need as many partners as it has
    // copies.
    if (it != seen.end() && it->second > 0) --it->second;
    else ++changed;
  }
  return changed;
}

// With two or more paragraphs the first is copied as it stands, and so is the last unless there
// are exactly two. Of four paragraphs the second and third are laid out, of three the middle one,
// of two the second. A text without a blank line goes through whole.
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

// Compares the counts slot by slot, so a gain in one slot does not make up for a loss in another:
// {2, 1} to {1, 3} is a loss.
bool lost_modal_word(std::string_view before, std::string_view after) {
  const ModalWordCounts in = count_modal_words(before);
  const ModalWordCounts out = count_modal_words(after);
  for (std::size_t i = 0; i < in.size() && i < out.size(); ++i)
    if (out[i] < in[i]) return true;
  return false;
}

// One run of the stage sequence: what the stages read, the text they pass on, and what they
// note for the stages after them.
struct PipelineWork {
  // The references point at the caller's objects and at the dictionary's index, so the record must
  // not outlive the run_text_pipeline call that builds it.
  const PipelineOptions& options;
  // The level this run works at. It can differ from options.level: 3 runs as 2, and the fallback
  // run uses 1 while options stays unchanged.
  const std::uint8_t level;
  const bool meeting;
  std::vector<PipelineSignal>& signals;
  PipelineCounts& counts;
  const StageObserver& observer;
  const NearForms& forms;
  const NormaliserState state;
  const NumberRenderOptions numbers;
  const std::uint8_t kind;
  const bool assistant;

  std::string text;
  // Set at stage 3 from the still raw wording and read at stages 19 and 29, when the text itself
  // no longer shows it.
  bool lowercase_flag = false;
  CleanupTally tally;
  // Filled at level 2 just before stage 21; stage 43 compares the finished text with it.
  std::string before_cleanup;

  // Called after a stage has done its work; a stage whose condition fails is not reported, so
  // observers see gaps in the numbers.
  void ran(std::uint32_t stage) const {
    if (observer) observer(stage);
  }
};

std::string without_pause_markers(std::string_view text) {
  std::string unmarked;
  unmarked.reserve(text.size());
  for (std::size_t at = 0;;) {
    const std::size_t hit = text.find(PAUSE_MARKER, at);
    // Without a further marker the length is npos and the whole tail is copied, so the last piece
    // is added before the loop ends.
    unmarked.append(text.substr(at, hit == std::string_view::npos ? std::string_view::npos : hit - at));
    if (hit == std::string_view::npos) break;
    at = hit + PAUSE_MARKER.size();
  }
  return unmarked;
}

// Stages 1 and 2; false when nothing is left.
bool mark_pauses_and_fold_white_space(PipelineWork& w, std::string_view input, std::span<const PauseMark> pauses) {
  w.text = sanitize_raw_text(input);
  if (w.level == 2) {
    w.text = insert_pause_markers(w.text, pauses);
    w.ran(1);
  }
  // The empty line after a greeting line stays where the greeting rule keeps it, as on the cloud
  // path; every other run of white space becomes one space.
  if (const auto paragraph = kept_greeting_paragraph(w.text, w.forms, w.options))
    w.text = fold_white_space(std::string_view(w.text).substr(0, *paragraph)) + "\n\n" +
             fold_white_space(std::string_view(w.text).substr(*paragraph));
  else
    w.text = fold_white_space(w.text);
  w.ran(2);
  return !w.text.empty();
}

// Stages 3 to 7.
void apply_spoken_commands_and_number_words(PipelineWork& w) {
  // Tested before any stage adds punctuation, digits or capitals, which could hide how the text
  // came in.
  if (is_unpunctuated_lowercase(w.text)) {
    w.lowercase_flag = true;
    w.signals.push_back(PipelineSignal::UnpunctuatedLowercase);
  }
  w.ran(3);
  if (StyleCommand style = apply_style_command(w.text); style.signal) {
    w.text = std::move(style.text);
    w.signals.push_back(*style.signal);
  }
  w.ran(4);
  w.text = replace_ellipses(w.text);
  w.ran(5);
  w.text = apply_editing_commands(w.text, w.options.forget_command != 0);
  w.ran(6);
  // Has to come before stage 12, which works on digits next to units and other known words.
  w.text = render_number_words(w.text, w.numbers);
  w.ran(7);
}

// Stages 8 to 17.
void apply_dictionary_and_word_forms(PipelineWork& w) {
  if (!w.meeting) {
    std::string symbols = apply_spoken_symbols(w.text, w.assistant, w.options.style == 2);
    // Both versions are needed for the count, so it is taken before symbols is moved into the
    // text.
    w.counts.line_breaks += added_line_breaks(w.text, symbols);
    w.text = std::move(symbols);
    w.ran(8);
    SnippetReplacement snippets = replace_dictionary_words(w.text, w.forms.snippet_rules);
    w.text = std::move(snippets.text);
    w.counts.dictionary_hits += snippets.count;
    w.ran(9);
  }
  {
    std::string matched = near_match_dictionary(w.text, w.forms);
    w.counts.dictionary_hits += near_match_changes(w.text, matched);
    w.text = std::move(matched);
    w.ran(10);
  }
  // A cheap byte search that spares most work when no decade wording can be present. It is
  // case-sensitive and also hits inside longer words, so a match merely lets stage 11 look.
  if (w.text.find("tall") != std::string::npos || w.text.find("åra") != std::string::npos ||
      w.text.find("årene") != std::string::npos) {
    w.text = render_decade_words(w.text);
    w.ran(11);
  }
  w.text = render_numbers_with_units(w.text, w.numbers);
  w.ran(12);
  w.text = render_dates(w.text);
  w.ran(13);
  if (w.options.skriftform == 0) {
    w.text = map_dialect_words(w.text);
    w.ran(14);
  }
  if (w.state.builtin_vocabulary) {
    w.text = apply_builtin_vocabulary(w.text, w.forms.known_words, keep_lowercase_brands(w.options));
    w.ran(15);
  }
  if (w.options.skriftform == 0 && w.options.bokmalsform == 0) {
    const ProtectedWords protect = apply_builtin_vocabulary_words(w.state, w.text);
    w.text = apply_moderate_bokmal(w.text, protect.get());
    w.ran(16);
  }
  if (w.level == 2) {
    w.text = apply_restart_corrections(w.text);
    w.ran(17);
  }
}

// Stages 18 to 21: fillers, small words and, at level 2, the transcript cleanup. False when no
// letter or digit is left.
bool clean_up_speech(PipelineWork& w) {
  // Level 0 keeps the fillers and sets commas by them. It returns true without the letter check,
  // so a text of bare punctuation goes on.
  if (w.level == 0) {
    if (has_filler_word(w.text)) {
      w.text = add_filler_commas(w.text);
      w.ran(18);
    }
    return true;
  }
  if (w.lowercase_flag && has_filler_word(w.text)) {
    w.text = drop_fillers_between_words(w.text);
    w.ran(19);
  }
  const std::uint32_t words_before = word_count(w.text);
  w.text = clean_small_words(w.text);
  const std::uint32_t words_after = word_count(w.text);
  // The counts are unsigned, so the guard keeps a text that grew from wrapping to a huge number. 9
  // words before and 7 after add 2.
  if (words_before > words_after) w.counts.fillers_removed += words_before - words_after;
  w.ran(20);
  if (!is_letter_or_digit_char(w.text)) return false;
  if (w.level == 2) {
    // Taken after the small words are gone, so a word dropped at stage 19 or 20 cannot cause a
    // rejection at stage 43.
    w.before_cleanup = w.text;
    w.text = clean_transcript(w.text, w.tally);
    w.text = apply_grammar_fixes(w.text);
    w.text = mark_stressed_en(w.text);
    w.counts.restarts_fixed += w.tally.count;
    if (w.tally.changed) w.signals.push_back(PipelineSignal::CorrectionsApplied);
    w.ran(21);
  }
  return true;
}

// Stages 22 to 28. False when, above level 0, no letter or digit is left.
bool fix_names_and_typography(PipelineWork& w) {
  w.text = capitalize_proper_names(w.text, w.forms.capital_words, w.forms.known_words);
  w.ran(22);
  w.text = layout_greeting_and_sign_off(w.text, w.kind == 1);
  w.ran(23);
  w.text = fix_quotes(w.text, w.kind);
  w.ran(24);
  w.text = fix_dashes(w.text, w.kind);
  w.ran(25);
  w.text = fix_abbreviation_dots(w.text);
  w.ran(26);
  w.text = lowercase_common_names(w.text);
  w.ran(27);
  w.text = apply_typo_pass(w.text);
  w.ran(28);
  return w.level == 0 || is_letter_or_digit_char(w.text);
}

// Stages 29 to 34.
void finish_sentences_and_paragraphs(PipelineWork& w) {
  w.text = add_closing_full_stop(w.text, w.lowercase_flag, w.kind);
  w.ran(29);
  w.text = apply_grammar_pass(w.text);
  w.ran(30);
  // Needs the digits that stages 7 and 12 write; small numbers turn back into words here when the
  // sentence holds no larger figure.
  if (w.level == 2 && w.kind != 0 && w.options.small_numbers_as_words) {
    w.text = render_number_units_pass(w.text);
    w.ran(31);
  }
  if (w.level == 2) {
    w.text = w.kind == 1 ? topic_shifts_per_paragraph(w.text) : break_paragraphs_at_topic_shifts(w.text);
    w.ran(32);
  }
  // Pause markers stay in through stage 32, so the paragraph stages can still see them. They must
  // go here, before the text is returned.
  w.text = without_pause_markers(w.text);
  w.ran(33);
  // A second typo pass, because stages 29 to 33 have since added full stops and paragraph breaks
  // and taken out the markers.
  w.text = apply_typo_pass(w.text);
  w.ran(34);
}

// Stages 35 to 42.
void lay_out_message_and_set_case(PipelineWork& w) {
  const bool letters = (w.kind == 3 || w.kind == 4) && w.options.message_layout;
  if (letters) {
    w.text = apply_token_rules(w.text);
    w.ran(35);
  }
  if (w.kind != 0 && w.text.find('\n') != std::string::npos) {
    w.text = fix_comma_ended_lines(w.text);
    w.ran(36);
  }
  if (w.kind == 1 || letters) {
    w.text = rebuild_sign_off_block(w.text);
    w.ran(37);
  }
  // Tests the requested level, not w.level, so a fallback run at level 1 still gets its initial
  // case set when 2 or 3 was asked for.
  if (w.options.level == 2 || w.options.level == 3) {
    w.text = apply_initial_case(w.text, w.options);
    w.ran(38);
  }
  if (w.assistant) {
    w.text = plain_characters(w.text);
    w.ran(39);
  }
  w.text = capitalize_first_word(w.text, w.options);
  w.ran(40);
  // Comes after both case stages, so they cannot change the case of what the rules write.
  w.text = apply_replacement_rules(w.text, w.forms.capitalized_forms);
  w.ran(41);
  if (w.state.builtin_vocabulary) {
    w.text = capitalize_builtin_names(w.text, w.forms.known_words);
    w.ran(42);
  }
}

// Stage 43: a level-2 result that lost a modal word the cleanup did not mean to drop.
bool lost_a_modal_word(const PipelineWork& w) {
  // Below level 2 there is no copy to compare with, and when the cleanup reports a change, a
  // missing modal word may be intended.
  if (w.level != 2 || w.tally.changed) return false;
  const bool rejected = lost_modal_word(w.before_cleanup, w.text);
  w.ran(43);
  return rejected;
}

}  // namespace

// Adds to signals and counts without clearing them. After an early end they keep what the stages
// so far have noted.
PipelineRun run_text_pipeline(const SeededDictionary& dictionary, std::string_view input,
                              std::span<const PauseMark> pauses, const PipelineOptions& options,
                              std::uint8_t level, std::vector<PipelineSignal>& signals, PipelineCounts& counts,
                              bool meeting, const StageObserver& observer) {
  // Designated initializers must follow the order in which PipelineWork declares its fields;
  // moving a field there means moving it here.
  PipelineWork w{.options = options,
                 .level = level,
                 .meeting = meeting,
                 .signals = signals,
                 .counts = counts,
                 .observer = observer,
                 .forms = dictionary.near_index,
                 .state = dictionary.normaliser_state(),
                 .numbers = number_render_options(options),
                 .kind = options.kind_code,
                 .assistant = options.kind_code == 0};
  if (!mark_pauses_and_fold_white_space(w, input, pauses)) return {};
  apply_spoken_commands_and_number_words(w);
  apply_dictionary_and_word_forms(w);
  if (!clean_up_speech(w)) return {};
  if (!fix_names_and_typography(w)) return {};
  finish_sentences_and_paragraphs(w);
  lay_out_message_and_set_case(w);
  // Reads w.text, so it has to run before the text is moved into the result.
  const bool rejected = lost_a_modal_word(w);
  return {std::move(w.text), rejected};
}

ProcessedTextWithSignals process_text_with_options(const SeededDictionary& dictionary, std::string_view raw_text,
                                                   std::span<const PauseMark> pauses,
                                                   const PipelineOptions& options) {
  const std::uint8_t level = options.level == 3 ? 2 : options.level;
  const std::string raw = sanitize_raw_text(raw_text);
  ProcessedTextWithSignals out;
  PipelineRun run = run_text_pipeline(dictionary, raw, pauses, options, level, out.signals, out.counts);
  if (level == 2 && run.rejected) {
    // The second run's signals are thrown away, while its counts replace those of the rejected
    // run, so the counts match the text that is returned.
    std::vector<PipelineSignal> discarded;
    PipelineCounts counts;
    PipelineRun fallback = run_text_pipeline(dictionary, raw, pauses, options, 1, discarded, counts);
    out.signals.push_back(PipelineSignal::LevelFallback);
    out.text = std::move(fallback.text);
    out.counts = counts;
    return out;
  }
  // A level-2 result with nothing but conjunctions becomes empty, yet still passes through the
  // punctuation commands below.
  if (level == 2 && is_conjunction_only_text(run.text)) run.text.clear();
  out.text = apply_punctuation_commands(std::move(run.text), raw, options.kind_code != 0);
  return out;
}

// Compares runs, not single breaks: widening "\n" to "\n\n" adds 0, and a text that lost breaks
// gives 0 instead of wrapping below zero.
std::uint32_t added_line_breaks(std::string_view before, std::string_view after) {
  const std::uint32_t was = line_break_runs(before), is = line_break_runs(after);
  return is > was ? is - was : 0;
}

ProcessedText process_text(const SeededDictionary& dictionary, std::string_view raw_text,
                           std::span<const PauseMark> pauses, const PipelineOptions& options) {
  PipelineOptions copy = options;
  // Kind 0 keeps its digits whatever the caller asked for; the change is made in a copy because
  // options is const.
  if (copy.kind_code == 0) copy.small_numbers_as_words = 0;
  ProcessedTextWithSignals out = process_text_with_options(dictionary, raw_text, pauses, copy);
  return {std::move(out.text), out.counts};
}

}  // namespace kvisl_text
