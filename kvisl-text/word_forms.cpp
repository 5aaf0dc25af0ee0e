/*
 * Changes the capitals of words and reduces names to keys that are equal when the names sound
 * alike. The keys build on each other: the name key evens out spelling, the sound key applies
 * further rules to it, and the consonant and vowel keys each pick their letters from the sound
 * key. A change to the name key's rules therefore reaches all the others. The work is done on
 * decoded characters, so that a letter such as "å" counts as one, and the string keys are encoded
 * as UTF-8 again at the end.
 */
#include "word_forms.hpp"

#include "base/unicode.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

bool is_vowel(char32_t c) { return std::u32string_view(U"aeiouyæøåéèöäü").find(c) != std::u32string_view::npos; }

std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(uni::next_char(text, pos));
  return out;
}

std::string encode(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) uni::append_utf8(out, c);
  return out;
}

// Every non-overlapping occurrence of `from`, left to right, by `to`.
std::u32string replace_all(std::u32string_view text, std::u32string_view from, std::u32string_view to) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t hit = text.find(from); hit != std::u32string_view::npos; hit = text.find(from, at)) {
    out.append(text.substr(at, hit - at)).append(to);
    // The search goes on behind the match in the original text, so a replacement is not itself
    // replaced. `from` must not be empty, or the loop would stand still.
    at = hit + from.size();
  }
  return out.append(text.substr(at));
}

// The length in bytes of the text's first character (0 for an empty text).
std::size_t first_char_len(std::string_view text) {
  std::size_t pos = 0;
  if (!text.empty()) uni::next_char(text, pos);
  return pos;
}

std::u32string name_key_chars(std::string_view word) {
  // Applied in this order, before the single letters below: "ch" and "ck" must become "k" while
  // their "c" is still there, and "é" must be "e" before the soft c is tested.
  static constexpr std::pair<std::u32string_view, std::u32string_view> kSpellings[] = {
      {U"aa", U"å"},  {U"ph", U"f"}, {U"th", U"t"}, {U"ck", U"k"}, {U"ch", U"k"},
      {U"qu", U"kv"}, {U"dt", U"t"}, {U"gh", U"g"}, {U"ey", U"i"}, {U"é", U"e"},
  };
  std::u32string text = decode(word);
  for (const auto& [from, to] : kSpellings) text = replace_all(text, from, to);

  std::u32string mapped;
  mapped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t next = i + 1 < text.size() ? text[i + 1] : 0;
    switch (text[i]) {
      // Soft before a front vowel, otherwise hard: "cecilie" becomes "sesilie", "carl" becomes
      // "karl".
      case U'c': mapped += (next == U'e' || next == U'i' || next == U'y') ? U's' : U'k'; break;
      case U'q': mapped += U'k'; break;
      case U'w': mapped += U'v'; break;
      case U'x': mapped += U"ks"; break;
      case U'y': mapped += U'i'; break;
      case U'z': mapped += U's'; break;
      default: mapped += text[i];
    }
  }

  std::u32string key;
  key.reserve(mapped.size());
  // Doubles are collapsed after the mapping, so that those it creates go too: "acqua" passes
  // through "ackva" and "akkva" to "akva".
  for (char32_t c : mapped)
    if (key.empty() || key.back() != c) key += c;
  // Short keys keep their final e: "wenche" gives "venke", five characters, while "henrike" loses
  // it.
  if (key.size() > 5 && key.back() == U'e') key.pop_back();
  return key;
}

std::u32string sound_key_chars(std::string_view word) {
  // The rules run on the finished name key, where y is already i and doubles are gone: "gyda"
  // becomes "gida" and then "jida".
  std::u32string key = name_key_chars(word);
  key = replace_all(key, U"dj", U"j");
  key = replace_all(key, U"ge", U"je");
  return replace_all(key, U"gi", U"ji");
}

char32_t normalised_vowel(char32_t c) {
  switch (c) {
    case U'ä':
    case U'æ':
    case U'è':
    case U'é': return U'e';
    case U'å':
    case U'ö':
    case U'ø': return U'o';
    case U'ü': return U'u';
    case U'y': return U'i';
    default: return c;
  }
}

}  // namespace

std::string capitalize_first_letter(std::string_view text) {
  // A length in bytes, so that the cut falls after a whole UTF-8 character; 0 for an empty text,
  // which leaves both parts empty.
  const std::size_t first = first_char_len(text);
  return uni::to_upper(text.substr(0, first)).append(text.substr(first));
}

std::string title_case_word(std::string_view word) {
  const std::size_t first = first_char_len(word);
  return uni::to_upper(word.substr(0, first)).append(uni::to_lower(word.substr(first)));
}

std::string name_key(std::string_view word) { return encode(name_key_chars(word)); }

std::string sound_key(std::string_view word) { return encode(sound_key_chars(word)); }

std::vector<char32_t> consonant_key(std::string_view word) {
  std::vector<char32_t> key;
  for (char32_t c : sound_key_chars(word)) {
    const bool letter = (c < 0x80 && ((c | 0x20) >= U'a' && (c | 0x20) <= U'z')) || uni::is_alphabetic(c);
    if (!letter || is_vowel(c)) continue;
    // Compared with the last consonant kept, not with the neighbouring letter, so vowels, hyphens
    // and digits in between do not separate a repeat.
    if (key.empty() || key.back() != c) key.push_back(c);
  }
  return key;
}

std::vector<char32_t> vowel_key(std::string_view word) {
  std::vector<char32_t> key;
  bool in_run = false;
  for (char32_t c : sound_key_chars(word)) {
    const bool vowel = is_vowel(c);
    // Only the start of a run counts, and equal vowels from separate runs are both kept: "maria"
    // gives a, i and "banan" gives a, a.
    if (vowel && !in_run) key.push_back(normalised_vowel(c));
    in_run = vowel;
  }
  return key;
}

bool starts_with_vowel(std::string_view word) {
  if (word.empty()) return false;
  std::size_t pos = 0;
  return is_vowel(uni::next_char(word, pos));
}

}  // namespace kvisl_text
