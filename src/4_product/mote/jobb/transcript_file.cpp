/*
 * Writes a meeting's transcript to its folder and picks the words worth keeping as its terms. A
 * candidate word is stripped of outer punctuation, then tested for length, against the common
 * vocabulary and against the list, and is added only if it passes all three.
 */
#include "4_product/mote/jobb/transcript_file.hpp"

#include <algorithm>

#include "2_tools/referat/name_fix.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"
#include "vocabulary.hpp"

namespace kvisl::mote {

namespace {

constexpr std::size_t kShortestTermKey = 5;

// Keeps everything from the first letter or digit to the last, so marks inside the word stay. For
// "(Haugland)," begin becomes 1 and end 9. With no letter or digit, begin stays at the size and
// end at 0, which gives an empty result. The result is a view into `word`.
std::string_view strip_non_alphanumeric(std::string_view word) {
  std::size_t begin = word.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < word.size();) {
    // next_char moves pos past the whole character, so its start must be noted first; a letter of
    // several bytes is then never cut in two.
    const std::size_t at = pos;
    if (base::unicode::is_alphanumeric(base::unicode::next_char(word, pos))) {
      begin = std::min(begin, at);
      end = pos;
    }
  }
  if (begin >= end) return {};
  return word.substr(begin, end - begin);
}

}  // namespace

base::Result<void, std::error_code> write_transcript_file(const std::filesystem::path& dir,
                                                          const std::vector<referat::TranscriptSegment>& segments) {
  return vimse::write_file_atomically(dir / std::string(kTranscriptFile), referat::join_segment_texts(segments));
}

void add_notable_term(MeetingTermList& terms, std::string_view word) {
  const std::string_view stripped = strip_non_alphanumeric(word);
  if (referat::name_fold_key(stripped).size() < kShortestTermKey) return;
  // The vocabulary is asked in lower case, but the word is stored as written. The comparison below
  // is exact, so "Haugland" and "haugland" can both be in the list.
  if (kvisl_text::is_vocabulary_word(base::unicode::to_lower(stripped))) return;
  if (std::find(terms.begin(), terms.end(), stripped) != terms.end()) return;
  terms.emplace_back(stripped);
}

}  // namespace kvisl::mote
