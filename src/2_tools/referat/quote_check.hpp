#pragma once
// How well a point's quote stands in the transcript, and which segment the point comes from; and
// the word normalisation every word comparison of the minutes rests on.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "2_tools/referat/record.hpp"
#include "2_tools/referat/transcript.hpp"

namespace base::json {
class Value;
}

namespace kvisl::referat {

// The words of a text: lower case, segment tags and every run of non-word characters taken out.
std::vector<std::string> cleaned_words(std::string_view text);
// The same words with their letters as written.
std::vector<std::string> written_words(std::string_view text);
// The cleaned words joined by single spaces, with a space before and after ("  " without words),
// so that a phrase search finds whole words only.
std::string normalised_text(std::string_view text);

// The searchable form of one transcript, built once per minutes run.
struct TranscriptIndex {
  std::vector<TranscriptSegment> segments;
  std::vector<std::string> segment_texts;  // one normalised text per segment
  std::vector<std::string> pair_texts;     // entry i: segments i and i + 1
  std::string whole_text;
};

TranscriptIndex index_transcript(std::vector<TranscriptSegment> segments);

// The length of the longest run of consecutive words of `words` that the normalised text holds
// (0 for none and for an empty list). The words are cleaned words (none empty, no white space).
std::size_t match_phrase_windows(const std::vector<std::string>& words, std::string_view text);
// kort under three words, eksakt when the whole quote stands in the text, delvis when a run of
// at least max(4, 3n/5) of its n words does.
QuoteStatus quote_status(std::string_view whole_text, std::string_view quote);
// A new point from one element of a model answer: its texts, the quote's status and its source
// segment (the earliest segment, or else pair, holding the longest run of at least three words).
Punkt point_from_item(const base::json::Value& item, Typ type, const TranscriptIndex& index);

}  // namespace kvisl::referat
