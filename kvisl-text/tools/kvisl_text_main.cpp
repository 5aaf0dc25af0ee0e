// kvisl-text: the normaliser from the shell. Normalises the text given as arguments (or read from
// standard input) with the options named after the text settings, or runs one stage alone.
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "clean.hpp"
#include "commands.hpp"
#include "dict.hpp"
#include "dict_entry.hpp"
#include "base/fs.hpp"
#include "grammar.hpp"
#include "identity.hpp"
#include "innebygd.hpp"
#include "base/json.hpp"
#include "layout.hpp"
#include "merge.hpp"
#include "moderat.hpp"
#include "near.hpp"
#include "norm.hpp"
#include "numbers/render.hpp"
#include "pipeline.hpp"
#include "restart.hpp"
#include "seeded_dictionary.hpp"
#include "tokens.hpp"
#include "typo.hpp"
#include "word_forms.hpp"
#include "base/unicode.hpp"

namespace {

using namespace kvisl_text;
namespace json = base::json;

// Carries a message for the user from any depth up to main, which prints it and returns 2.
struct UsageError {
  std::string message;
};

// [[noreturn]] lets pick end in a call to this without a return statement after it.
[[noreturn]] void fail(std::string message) { throw UsageError{std::move(message)}; }

// The code is the place of the value in `names`, so the order of each list in run is part of the
// meaning: "colon" in {"dot", "colon"} gives 1. Reordering a list changes the option codes without
// any compile error.
std::uint8_t pick(std::string_view option, std::string_view value, std::initializer_list<std::string_view> names) {
  std::uint8_t code = 0;
  for (std::string_view name : names) {
    if (name == value) return code;
    ++code;
  }
  // Reached when no name matched; lists the accepted values as "dot|colon".
  std::string allowed;
  for (std::string_view name : names) allowed += (allowed.empty() ? "" : "|") + std::string(name);
  fail("invalid value '" + std::string(value) + "' for " + std::string(option) + " (expected " + allowed + ")");
}

// What a stage may read besides the text.
struct StageContext {
  // Borrowed references: the dictionary, the options and the arguments belong to run and must
  // outlive the context.
  const SeededDictionary& dictionary;
  const PipelineOptions& options;
  const json::Value& args;
  std::span<const PauseMark> pauses;

  // A missing name gives the fallback, but a value of the wrong type is an error, so a slip in
  // --args does not quietly run the stage with its default. The readers below keep to the same
  // rule.
  bool flag(std::string_view name, bool fallback = false) const {
    const json::Value* v = args.find(name);
    if (v == nullptr) return fallback;
    if (!v->is_bool()) fail("--args: " + std::string(name) + " must be true or false");
    return v->as_bool();
  }
  std::string text(std::string_view name, std::string fallback = {}) const {
    const json::Value* v = args.find(name);
    if (v == nullptr) return fallback;
    if (!v->is_string()) fail("--args: " + std::string(name) + " must be a string");
    return v->as_string();
  }
  // One element that is not a string refuses the whole list. An empty array is a value of its own
  // and gives an empty list, not the fallback.
  std::vector<std::string> words(std::string_view name, const std::vector<std::string>& fallback) const {
    const json::Value* v = args.find(name);
    if (v == nullptr) return fallback;
    if (!v->is_array()) fail("--args: " + std::string(name) + " must be an array of strings");
    std::vector<std::string> out;
    for (const json::Value& w : v->as_array()) {
      if (!w.is_string()) fail("--args: " + std::string(name) + " must be an array of strings");
      out.push_back(w.as_string());
    }
    return out;
  }
  WordSet word_set(std::string_view name, const WordSet& fallback) const {
    // Asked here first because the fallback is a set and `words` returns a list; past this line
    // the name is present, so the {} given to `words` is not used.
    if (args.find(name) == nullptr) return fallback;
    const std::vector<std::string> list = words(name, {});
    return WordSet(list.begin(), list.end());
  }
};

// `params` is text for the listing and checks nothing; what a stage really reads is decided in its
// lambda, so the two have to be changed together.
struct Stage {
  std::string_view params;  // for --list-stages
  std::function<std::string(const std::string&, const StageContext&)> run;
};

// A per-line correction service run on each line, with a tally of its own.
std::string per_line_with_tally(const std::string& text, std::string (*service)(std::string_view, CleanupTally&)) {
  // One tally serves all lines and is dropped at the end, since a stage prints its text alone.
  CleanupTally tally;
  std::string out;
  std::size_t at = 0;
  // The exit sits after the service call, so the last line is handled whether or not a line feed
  // ends it. "a\n" runs the service on "a" and on an empty line and gives back as many line feeds
  // as it got; an empty text runs it once.
  while (true) {
    const std::size_t nl = text.find('\n', at);
    out += service(std::string_view(text).substr(at, nl == std::string::npos ? std::string::npos : nl - at), tally);
    if (nl == std::string::npos) return out;
    out += '\n';
    at = nl + 1;
  }
}

// Maps the name given to --stage to the call behind it. The table is built on the first call and
// kept. The map sorts by name, so --list-stages prints in that order and not in the order of the
// entries here. A new entry is at once reachable by --stage and shown in the listing.
const std::map<std::string, Stage, std::less<>>& stages() {
  using C = const StageContext&;
  using S = const std::string&;
  static const std::map<std::string, Stage, std::less<>> table = {
      {"insert_pause_markers", {"pauses from --pause", [](S t, C c) { return insert_pause_markers(t, c.pauses); }}},
      {"fold_white_space", {"", [](S t, C) { return fold_white_space(t); }}},
      {"apply_style_command", {"", [](S t, C) { return apply_style_command(t).text; }}},
      {"fix_ellipses", {"", [](S t, C) { return replace_ellipses(t); }}},
      {"apply_editing_commands",
       {"forget_command (options)", [](S t, C c) { return apply_editing_commands(t, c.options.forget_command); }}},
      {"render_number_words",
       {"number formats (options)", [](S t, C c) { return render_number_words(t, number_render_options(c.options)); }}},
      {"apply_spoken_symbols",
       {"assistant, informal (default from the options)",
        [](S t, C c) {
          // Both flags follow the options unless --args sets them: kind code 0 means assistant and
          // style 2 informal. {"assistant": true} turns the first on for any kind code.
          return apply_spoken_symbols(t, c.flag("assistant", c.options.kind_code == 0),
                                      c.flag("informal", c.options.style == 2));
        }}},
      {"replace_dictionary_words",
       {"dictionary", [](S t, C c) { return replace_dictionary_words(t, c.dictionary.near_index.snippet_rules).text; }}},
      {"replace_dictionary_phrases",
       {"dictionary", [](S t, C c) { return replace_dictionary_phrases(t, c.dictionary.near_index.phrase_rules); }}},
      {"near_match_dictionary", {"dictionary", [](S t, C c) { return near_match_dictionary(t, c.dictionary.near_index); }}},
      {"render_decade_words", {"", [](S t, C) { return render_decade_words(t); }}},
      {"render_numbers_with_units",
       {"number formats (options)",
        [](S t, C c) { return render_numbers_with_units(t, number_render_options(c.options)); }}},
      {"render_dates", {"", [](S t, C) { return render_dates(t); }}},
      {"map_dialect_words", {"", [](S t, C) { return map_dialect_words(t); }}},
      {"apply_builtin_vocabulary",
       {"known_words, assistant (default from the options)",
        [](S t, C c) {
          return apply_builtin_vocabulary(t, c.word_set("known_words", c.dictionary.near_index.known_words),
                                          c.flag("assistant", c.options.kind_code == 0));
        }}},
      {"apply_moderate_bokmal",
       {"dictionary", [](S t, C c) {
          // The protected words are worked out from the same text that the stage then changes.
          // State and words stay in locals so that they live until the call has returned.
          const NormaliserState state = c.dictionary.normaliser_state();
          const ProtectedWords protect = apply_builtin_vocabulary_words(state, t);
          return apply_moderate_bokmal(t, protect.get());
        }}},
      {"apply_restart_corrections", {"", [](S t, C) { return apply_restart_corrections(t); }}},
      {"add_filler_commas", {"", [](S t, C) { return add_filler_commas(t); }}},
      {"drop_fillers_between_words", {"", [](S t, C) { return drop_fillers_between_words(t); }}},
      {"clean_small_words", {"", [](S t, C) { return clean_small_words(t); }}},
      {"clean_transcript", {"", [](S t, C) {
          // The function needs a tally to write to; its counts are not shown for a single stage.
          CleanupTally tally;
          return clean_transcript(t, tally);
        }}},
      {"apply_grammar_fixes", {"", [](S t, C) { return apply_grammar_fixes(t); }}},
      {"mark_stressed_en", {"", [](S t, C) { return mark_stressed_en(t); }}},
      {"fix_typos_and_abbreviations",
       {"capital_words, known_words (default from the dictionary)",
        [](S t, C c) {
          // The same call with the same defaults as the stage "capitalize_proper_names" below, so
          // both names print the same for one input.
          return capitalize_proper_names(t, c.words("capital_words", c.dictionary.near_index.capital_words),
                                         c.word_set("known_words", c.dictionary.near_index.known_words));
        }}},
      {"layout_greeting_and_sign_off",
       {"email (default: kind code 1)",
        [](S t, C c) { return layout_greeting_and_sign_off(t, c.flag("email", c.options.kind_code == 1)); }}},
      {"fix_quotes", {"kind_code (options)", [](S t, C c) { return fix_quotes(t, c.options.kind_code); }}},
      {"fix_dashes", {"kind_code (options)", [](S t, C c) { return fix_dashes(t, c.options.kind_code); }}},
      {"fix_abbreviation_dots", {"", [](S t, C) { return fix_abbreviation_dots(t); }}},
      {"lowercase_common_names", {"", [](S t, C) { return lowercase_common_names(t); }}},
      {"apply_typo_pass", {"", [](S t, C) { return apply_typo_pass(t); }}},
      {"add_closing_full_stop",
       {"lowercase_flag, kind_code (options)",
        [](S t, C c) { return add_closing_full_stop(t, c.flag("lowercase_flag"), c.options.kind_code); }}},
      {"apply_grammar_pass", {"", [](S t, C) { return apply_grammar_pass(t); }}},
      {"render_number_units_pass", {"", [](S t, C) { return render_number_units_pass(t); }}},
      {"break_paragraphs_at_topic_shifts", {"", [](S t, C) { return break_paragraphs_at_topic_shifts(t); }}},
      {"apply_token_rules", {"", [](S t, C) { return apply_token_rules(t); }}},
      {"fix_comma_ended_lines", {"", [](S t, C) { return fix_comma_ended_lines(t); }}},
      {"rebuild_sign_off_block", {"", [](S t, C) { return rebuild_sign_off_block(t); }}},
      {"apply_initial_case", {"options", [](S t, C c) { return apply_initial_case(t, c.options); }}},
      {"plain_characters", {"", [](S t, C) { return plain_characters(t); }}},
      {"capitalize_first_word", {"options", [](S t, C c) { return capitalize_first_word(t, c.options); }}},
      {"apply_replacement_rules",
       {"dictionary", [](S t, C c) { return apply_replacement_rules(t, c.dictionary.near_index.capitalized_forms); }}},
      {"capitalize_builtin_names",
       {"known_words (default from the dictionary)",
        [](S t, C c) {
          return capitalize_builtin_names(t, c.word_set("known_words", c.dictionary.near_index.known_words));
        }}},
      {"apply_punctuation_commands",
       {"raw (default: the text), kind_code (options)",
        [](S t, C c) { return apply_punctuation_commands(t, c.text("raw", t), c.options.kind_code != 0); }}},
      {"apply_symbol_commands",
       {"source (optional), dictionary, options",
        [](S t, C c) {
          // c.text gives an empty string both for a missing source and for an empty one, so `find`
          // tells them apart: missing becomes nullopt, while "" is passed on as a source. The
          // string is a local because the view passed on points into it.
          const std::string source = c.text("source");
          return apply_symbol_commands(t, c.args.find("source") ? std::optional<std::string_view>(source) : std::nullopt,
                                       c.dictionary, c.options);
        }}},
      {"mask_identity_numbers", {"", [](S t, C) { return mask_identity_numbers(t); }}},
      {"drop_demonstrative_before_noun", {"", [](S t, C) { return drop_demonstrative_before_noun(t); }}},
      {"collapse_comma_repeats", {"", [](S t, C) { return collapse_comma_repeats(t); }}},
      {"collapse_modal_restart", {"", [](S t, C) { return collapse_modal_restart(t); }}},
      {"collapse_repeated_words", {"", [](S t, C) { return collapse_repeated_words(t); }}},
      {"drop_word_fragments", {"", [](S t, C) { return drop_word_fragments(t); }}},
      {"collapse_repeated_phrases", {"", [](S t, C) { return collapse_repeated_phrases(t); }}},
      {"join_compound_forms", {"", [](S t, C) { return join_compound_forms(t); }}},
      {"merge_piece_texts", {"marks (the partner's text)", [](S t, C c) { return merge_piece_texts(t, c.text("marks")); }}},
      // Units of their own that no stage above reaches alone.
      {"remove_restarted_phrases", {"", [](S t, C) { return per_line_with_tally(t, remove_restarted_phrases); }}},
      {"apply_restated_sentence_corrections",
       {"", [](S t, C) { return per_line_with_tally(t, apply_restated_sentence_corrections); }}},
      {"apply_instead_of_corrections",
       {"", [](S t, C) { return per_line_with_tally(t, apply_instead_of_corrections); }}},
      {"apply_punctuation_rules",
       {"gate (default: the text, lower-cased)",
        [](S t, C c) { return apply_punctuation_rules(t, c.text("gate", base::unicode::to_lower(t))); }}},
      {"normalize_sign_off_phrase", {"", [](S t, C) { return normalize_sign_off_phrase(t); }}},
      {"format_greeting_name", {"", [](S t, C) { return format_greeting_name(t); }}},
      {"join_greeting_line",
       {"source (optional), dictionary, options",
        [](S t, C c) {
          // Held in a local for the view, and told apart from a missing source, as in
          // apply_symbol_commands.
          const std::string source = c.text("source");
          return join_greeting_line(t, c.args.find("source") ? std::optional<std::string_view>(source) : std::nullopt,
                                    c.dictionary.near_index, c.options);
        }}},
      {"capitalize_proper_names",
       {"capital_words, known_words (default from the dictionary)",
        [](S t, C c) {
          return capitalize_proper_names(t, c.words("capital_words", c.dictionary.near_index.capital_words),
                                         c.word_set("known_words", c.dictionary.near_index.known_words));
        }}},
      // The word keys: each prints the key of the word it is given.
      {"name_key", {"", [](S t, C) { return name_key(t); }}},
      {"sound_key", {"", [](S t, C) { return sound_key(t); }}},
  };
  return table;
}

// One JSON object with the four counts and a list of signals.
std::string counts_json(const PipelineCounts& counts, const std::vector<PipelineSignal>& signals) {
  json::Value out = json::Value::object();
  out.set("fillers_removed", counts.fillers_removed);
  out.set("restarts_fixed", counts.restarts_fixed);
  out.set("dictionary_hits", counts.dictionary_hits);
  out.set("line_breaks", counts.line_breaks);
  json::Value list = json::Value::array();
  // Signals are written as the numbers of their enum values, so whoever reads this output depends
  // on those values staying put.
  for (PipelineSignal s : signals) list.as_array().emplace_back(static_cast<std::uint32_t>(s));
  out.set("signals", std::move(list));
  return json::to_string(out);
}

// Reads all arguments, then checks how they combine, then loads the dictionary and the input, and
// does the work last. Errors in the call are thus reported before standard input is waited for.
// Returns 0, or 1 when the output cannot be written.
int run(int argc, char** argv) {
  // The defaults of the product's text options for the kind "annet".
  PipelineOptions options;
  options.group_four_digits = 1;
  options.small_numbers_as_words = 1;
  options.message_layout = 1;
  options.style = 1;
  options.level = 2;
  options.kind_code = 4;
  // Optional, so that an option given with an empty value still counts as given: --source "" is a
  // source.
  std::optional<std::string> dictionary_file, stage, args_text, source;
  std::vector<PauseMark> pauses;
  bool counts = false, cloud = false, list = false;
  std::vector<std::string> words;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Moves `i` on to the value, so the loop does not read it again as an argument. `arg` was
    // taken before the move and still names the option in the message. The next argument is taken
    // whatever it looks like, even if it starts with "-".
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) fail("option " + std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--") {
      // After "--" everything is text. The inner loop uses up the arguments, which ends the outer
      // one as well.
      for (++i; i < argc; ++i) words.emplace_back(argv[i]);
    } else if (arg == "--skriftform") {
      options.skriftform = pick(arg, value(), {"bokmal", "nynorsk"});
    } else if (arg == "--bokmalsform") {
      options.bokmalsform = pick(arg, value(), {"moderat", "som_du_snakker"});
    } else if (arg == "--style") {
      const std::uint8_t s = pick(arg, value(), {"formell", "noytral", "uformell", "helt_uformell"});
      options.style = s == 3 ? 2 : s;  // helt_uformell reaches the normaliser as uformell
    } else if (arg == "--level") {
      // "l1" to "l4" become 0 to 3, so the default of 2 set above is "l3".
      options.level = pick(arg, value(), {"l1", "l2", "l3", "l4"});
    } else if (arg == "--kind-code") {
      // The names are the digits themselves, so the code equals the number typed and anything
      // outside 0 to 4 is refused.
      options.kind_code = pick(arg, value(), {"0", "1", "2", "3", "4"});
    } else if (arg == "--message-layout") {
      options.message_layout = pick(arg, value(), {"off", "on"});
    } else if (arg == "--percent") {
      options.percent = pick(arg, value(), {"sign", "word"});
    } else if (arg == "--time") {
      options.time = pick(arg, value(), {"dot", "colon"});
    } else if (arg == "--phone") {
      options.phone = pick(arg, value(), {"pair", "three_two_three"});
    } else if (arg == "--money") {
      options.money = pick(arg, value(), {"kroner", "kr_after", "kr_before"});
    } else if (arg == "--group-four-digits" || arg == "--no-group-four-digits") {
      // Both spellings share one branch, and the prefix decides: "--no-group-four-digits" stores
      // 0, the plain form 1. The later of two on the command line wins. The three pairs below work
      // alike.
      options.group_four_digits = !arg.starts_with("--no-");
    } else if (arg == "--small-numbers-as-words" || arg == "--no-small-numbers-as-words") {
      options.small_numbers_as_words = !arg.starts_with("--no-");
    } else if (arg == "--forget-command" || arg == "--no-forget-command") {
      options.forget_command = !arg.starts_with("--no-");
    } else if (arg == "--chat-lowercase" || arg == "--no-chat-lowercase") {
      options.chat_lowercase = !arg.starts_with("--no-");
    } else if (arg == "--dictionary") {
      dictionary_file = std::string(value());
    } else if (arg == "--pause") {
      const std::string_view p = value();
      const std::size_t colon = p.find(':');
      PauseMark mark;
      // The whole piece must be a number that fits the field: from_chars stops at the first
      // foreign character, and the comparison with the end refuses the rest. "12:300" gives
      // position 12 and 300 ms; "12:3x" and "12:" are errors, and so is "1:2:3", because the split
      // is at the first colon.
      auto number = [&](std::string_view s, auto& out) {
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        return ec == std::errc() && end == s.data() + s.size() && !s.empty();
      };
      if (colon == std::string_view::npos || !number(p.substr(0, colon), mark.position) ||
          !number(p.substr(colon + 1), mark.duration_ms))
        fail("invalid value '" + std::string(p) + "' for --pause (expected POS:MS)");
      // Pauses keep the order of the command line; nothing here sorts them.
      pauses.push_back(mark);
    } else if (arg == "--counts") {
      counts = true;
    } else if (arg == "--cloud") {
      cloud = true;
    } else if (arg == "--source") {
      source = std::string(value());
    } else if (arg == "--stage") {
      stage = std::string(value());
    } else if (arg == "--args") {
      args_text = std::string(value());
    } else if (arg == "--list-stages") {
      list = true;
    } else if (arg.starts_with("-") && arg.size() > 1) {
      // A single "-" is text, hence the length test. A text that starts with "-" has to come after
      // "--".
      fail("unknown option " + std::string(arg));
    } else {
      words.emplace_back(arg);
    }
  }
  // Checked after the loop, so the options may come in any order. A single stage gets its source
  // through --args instead.
  if (source && !cloud) fail("--source needs --cloud");
  if (args_text && !stage) fail("--args needs --stage");
  if (stage && cloud) fail("--stage and --cloud exclude each other");

  if (list) {
    // The parameter text is a string_view, which need not end in a zero byte as %s requires, so it
    // is copied into a string that lives until printf returns.
    for (const auto& [name, s] : stages()) std::printf("%s%s%s\n", name.c_str(), s.params.empty() ? "" : ": ", std::string(s.params).c_str());
    return 0;
  }
  // Tested before any input is read, so a misspelt name fails at once. The lookup further down
  // relies on this check.
  if (stage && !stages().contains(*stage)) fail("unknown stage " + *stage + " (see --list-stages)");

  // Without --args the object stays empty, so each reader in StageContext falls back to its
  // default.
  json::Value args = json::Value::object();
  if (args_text) {
    auto parsed = json::parse(*args_text);
    if (!parsed) fail("--args: " + parsed.error().to_string());
    // Valid JSON of another kind, such as [1], is refused here, because the readers look values up
    // by name.
    if (!parsed->is_object()) fail("--args: expected a JSON object");
    args = std::move(*parsed);
  }

  // Seeded without entries first; a --dictionary file seeds it afresh with the entries it holds.
  SeededDictionary dictionary = seed_default_dictionary({});
  if (dictionary_file) {
    const auto text = base::read_file(*dictionary_file);
    if (!text) fail("cannot read dictionary " + *dictionary_file + ": " + text.error().message());
    auto entries = parse_dict_entries_json(*text);
    if (!entries) fail("invalid dictionary " + *dictionary_file + ": " + entries.error().to_string());
    dictionary = seed_default_dictionary(*entries);
  }

  std::string input;
  // Any text argument, even an empty one, means that standard input is not read.
  if (!words.empty()) {
    // Arguments are joined by one blank: the two words hei and du become "hei du".
    for (const std::string& w : words) input += (input.empty() ? "" : " ") + w;
  } else {
    input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    // A trailing line feed from the shell is not part of the dictation.
    while (!input.empty() && (input.back() == '\n' || input.back() == '\r')) input.pop_back();
  }
  // Everything after this line may count on valid UTF-8, so the check stands before all three ways
  // of running. Bytes from the shell or a pipe can be anything.
  if (!base::unicode::is_valid_utf8(input)) fail("input is not valid UTF-8");
  if (source && !base::unicode::is_valid_utf8(*source)) fail("--source is not valid UTF-8");

  std::string output;
  if (stage) {
    // Filled by position: the order must follow the members of StageContext. The stage sees the
    // options as given, without the change made for the full run below.
    const StageContext context{dictionary, options, args, pauses};
    output = stages().find(*stage)->second.run(input, context);
  } else if (cloud) {
    output = apply_symbol_commands(input, source ? std::optional<std::string_view>(*source) : std::nullopt, dictionary,
                                   options);
  } else {
    // A copy, so that the change for kind code 0 holds for the full run alone. There small numbers
    // are not written as words, even when --small-numbers-as-words was given.
    PipelineOptions effective = options;
    if (effective.kind_code == 0) effective.small_numbers_as_words = 0;
    ProcessedTextWithSignals out = process_text_with_options(dictionary, input, pauses, effective);
    // Moves the text out and leaves the counts and signals in place for the next line.
    output = std::move(out.text);
    // Goes to standard error, so that standard output holds the text and nothing else.
    if (counts) std::fprintf(stderr, "%s\n", counts_json(out.counts, out.signals).c_str());
  }
  // Ends the output with a line feed; those at the end of standard input were taken off above, so
  // a piped text does not gather more of them.
  output += '\n';
  // A full disk or a closed pipe is an error, not a silent success.
  if (std::fwrite(output.data(), 1, output.size(), stdout) != output.size() || std::fflush(stdout) != 0) {
    // Comes straight after the failed write, while errno still tells its cause.
    std::fprintf(stderr, "kvisl-text: cannot write the output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

// Turns the outcome into an exit code for scripts: 0 for success, 1 for output that could not be
// written, 2 for a wrong call or for input that was refused.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "kvisl-text: %s\n", e.message.c_str());
    return 2;
  }
}
