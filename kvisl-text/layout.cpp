#include "layout.hpp"

#include "unicode.hpp"

namespace kvisl_text {
namespace {

constexpr std::string_view kFamilyWords[] = {
    "mamma",      "pappa",    "mor",      "far",       "bestemor",  "bestefar",  "farmor",
    "farfar",     "mormor",   "morfar",   "onkel",     "tante",     "gutta",     "jentene",
    "folkens",    "gjengen",  "familien", "dere",      "barna",     "ungene",    "naboene",
    "kunde",      "kunder",   "kollega",  "kollegaer", "kolleger",  "leder",     "team",
    "teamet",     "sjef",     "venn",     "venner",    "medlem",    "medlemmer", "beboer",
    "beboere",    "foreldre", "styret",   "deltaker",  "deltakere", "alle",      "samarbeidspartner",
    "leverandør",
};
static_assert(std::size(kFamilyWords) == 43);

bool is_sentence_mark(char32_t c) { return c == U'.' || c == U'!' || c == U'?'; }

}  // namespace

std::vector<std::string_view> split_sentences(std::string_view text) {
  namespace uni = base::unicode;
  std::vector<std::string_view> sentences;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_sentence_mark(uni::next_char(text, pos))) continue;
    const std::size_t mark_end = pos;
    std::size_t next = pos;
    char32_t after = 0;
    bool spaced = false;
    while (next < text.size()) {
      std::size_t probe = next;
      after = uni::next_char(text, probe);
      if (!uni::is_white_space(after)) break;
      spaced = true;
      next = probe;
    }
    if (spaced && next < text.size() && uni::is_uppercase(after)) {
      sentences.push_back(text.substr(start, mark_end - start));
      start = next;
      pos = next;
    }
  }
  if (start < text.size()) sentences.push_back(text.substr(start));
  return sentences;
}

std::string is_family_word() {
  std::string joined;
  for (std::string_view word : kFamilyWords) {
    if (!joined.empty()) joined += '|';
    joined += word;
  }
  return joined;
}

}  // namespace kvisl_text
