#pragma once
// Layout helpers of the normaliser: cutting a text into sentences, and the family and group
// address words that greetings are built from.
#include <string>
#include <string_view>
#include <vector>

namespace kvisl_text {

// The sentences of a text, in order, as views into it. A sentence ends after ".", "!" or "?" when
// white space and then an upper-case letter follow; the white space between the two is dropped.
// Every sentence but the last ends with its mark, none is empty, and the first and last keep the
// white space that starts and ends the text. An empty text gives no sentences.
std::vector<std::string_view> split_sentences(std::string_view text);

// The 43 family and group address words ("mamma", "kolleger", "alle", ...) joined by "|", in their
// fixed order: the alternation the greeting patterns are assembled from.
std::string is_family_word();

}  // namespace kvisl_text
