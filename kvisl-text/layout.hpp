#pragma once
// Layout of the normaliser: cutting a text into sentences; the addressee words greetings are built
// from and the vocative split; the greeting and sign-off layout of chats and e-mails; paragraphs at
// pauses and topic shifts; the small helpers of greetings and closings; and the join of a greeting
// that cloud text set on a line of its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builtin_pattern.hpp"

namespace kvisl_text {

struct NearForms;        // near.hpp
struct PipelineOptions;  // pipeline.hpp

// The sentences of a text, in order, as views into it. A sentence ends after ".", "!" or "?" when
// white space and then an upper-case letter follow; the white space between the two is dropped.
// Every sentence but the last ends with its mark, none is empty, and the first and last keep the
// white space that starts and ends the text. An empty text gives no sentences.
std::vector<std::string_view> split_sentences(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Addressee words.

// The 43 addressee words in their fixed order: 21 family and group words, then 22 role words.
std::span<const std::string_view> addressee_words();
// The 22 role words ("kunde", "kolleger", "sjef", ..., "leverandør") that stay in lower case
// after a greeting.
std::span<const std::string_view> role_words();
// Whether the word, in any letter case, is one of the 43 addressee words; trailing marks count
// ("mamma," is not one).
bool is_addressee_word(std::string_view word);

// The 43 addressee words joined by "|", in their fixed order: the alternation the greeting
// patterns are assembled from.
std::string addressee_words_pattern();
// The same alternation under the name the first greeting pattern was built with.
std::string is_family_word();

// A whole text that is a list of addressees: capitalised words or addressee words joined by ", "
// or " og ", with an optional final "." or "!".
extern const PatternSlot ADDRESSEE_LIST_REGEX;
// A greeting line at the start of a text: 1 the greeting ("Hei hei", "Hei", "God morgen", "Kjære",
// ...; case-sensitive), 2 the addressees if any, 3 the mark after the line, 4 the rest.
extern const PatternSlot GREETING_LINE_REGEX;

struct Vocative {
  std::string name;  // capitalised, without its mark
  std::string body;  // capitalised
  friend bool operator==(const Vocative&, const Vocative&) = default;
};
// "Ola, kan du ringe meg?" gives ("Ola", "Kan du ringe meg?"): a first word of letters that ends
// in exactly one ",", "." or "!", is no function or opener word, and is followed by a body (which
// must start in lower case after a comma). Nothing otherwise.
std::optional<Vocative> split_vocative(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Greetings and closings.

// The opening and closing form of a dictated message. Every text: a spoken "hei sann" is written
// "Heisann". Plain mode (`email` false): the greeting line keeps one line and gets its comma and
// capitals ("hei ola kan du" gives "Hei, Ola. Kan du"), "hei alle sammen" its comma, and a leading
// mention a comma. E-mail mode: the greeting becomes a paragraph of its own and a closing formula
// at the end becomes the formula and the name on two lines after a blank line.
std::string layout_greeting_and_sign_off(std::string_view text, bool email);

// The written form of a closing phrase: "Mvh." for one starting with "mvh" or "mdh", otherwise the
// phrase in lower case with a capital first letter.
std::string normalize_sign_off_phrase(std::string_view phrase);

// An addressee word in lower case; any other word with a capital first letter.
std::string format_greeting_name(std::string_view word);

struct GreetingNameList {
  std::string text;      // the separators as written and the names re-cased: ", Kari og Per"
  std::size_t covered;   // bytes of the given text the list spans
  friend bool operator==(const GreetingNameList&, const GreetingNameList&) = default;
};
// The further addressees after the first one of a greeting (", kari og per, takk" gives
// ", Kari og Per" over 13 bytes): names joined by ", " and " og " up to the last " og ", each an
// addressee word or a likely first name, followed by the end, a mark, a line feed or one of the
// words that may follow a greeting. Nothing when the text does not start with such a list.
std::optional<GreetingNameList> parse_greeting_name_list(std::string_view rest);

// ---------------------------------------------------------------------------------------------
// Paragraphs.

// The 24 phrases that open a new topic ("når det gjelder", "apropos", ..., "for det tredje").
std::span<const std::string_view> topic_shift_phrases();

// A long, flat dictation (61 words or more, and no list) broken into paragraphs where the speaker
// paused after a finished sentence or a sentence opens with a topic-shift phrase, once 25 words
// stand in the paragraph and 8 remain. Pause markers (U+E000) are removed in every case.
std::string break_paragraphs_at_topic_shifts(std::string_view text);

// The 19 counted modal particles and negations, in slot order ("jo", "vel", ..., "bør").
std::span<const std::string_view> modal_words();
using ModalWordCounts = std::array<std::uint64_t, 19>;
// How often each modal word occurs as a whole word, in any case; "ikke sant" counts for neither.
ModalWordCounts count_modal_words(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Cloud text.

// A greeting line that cloud text set above an empty line ("Hei Lars," then "Takk for sist") put
// on one line with the body, an ordinary opener word lower-cased. A spoken "nytt avsnitt" right
// after the greeting in `source` keeps the empty line, and the layout mode decides the rest.
std::string join_greeting_line(std::string_view text, std::optional<std::string_view> source, const NearForms& forms,
                               const PipelineOptions& options);
// Where a text opens with a greeting line above an empty line that join_greeting_line leaves as it
// is (the body does not read as going on from the greeting: «Hei,» then «Rapporten er sendt»): the
// byte where the empty line begins. Nothing for a text without such a greeting, or one it joins.
std::optional<std::size_t> kept_greeting_paragraph(std::string_view text, const NearForms& forms,
                                                   const PipelineOptions& options);

}  // namespace kvisl_text
