/*
 * Turns dictionary entries into matching rules and uses them to put misheard or misspelled words
 * in a text back to their written forms. Building fills one NearForms with compiled patterns, name
 * keys and sound keys; matching only reads it. The text then goes through a row of passes, each
 * taking the previous one's result. The passes written here collect edits as byte offsets into
 * their own input and apply them together at the end. Where several forms fit, the order of the
 * rules decides, so the sorting during the build matters.
 */
#include "near.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "builtin_pattern.hpp"
#include "dict.hpp"
#include "homonym.hpp"
#include "text_chars.hpp"
#include "base/unicode.hpp"
#include "vocabulary.hpp"
#include "word_forms.hpp"
#include "word_lookup.hpp"
#include "word_tests.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

// Stands before a word boundary, so the ending must finish the word: with the phrase "app" it
// accepts "appen" but not "apparat".
constexpr std::string_view kInflectionEndings = "(s|en|ens|ene|er|ers|et|ets|a|as)?";

constexpr std::string_view kLigTailAfterSpace[] = {"apps", "appen", "apper", "appene"};
// Longer than the list for a space, since a hyphen already ties the two words together.
constexpr std::string_view kLigTailAfterHyphen[] = {
    "app",      "apps",      "beta",     "repo",          "appen",     "apper",    "boten",
    "appene",   "betaen",    "teamet",   "repoet",        "bygget",    "ikonet",   "menyen",
    "versjon",  "kontoen",   "vinduet",  "prosjekt",      "modellen",  "versjonen", "nettsiden",
    "ordlisten", "prosjektet", "funksjonen", "oppdateringen", "innstillingene",
};
static_assert(std::size(kLigTailAfterHyphen) == 26);

// The empty entry lets a compound that equals the written form without any ending match as well.
constexpr std::string_view kCompoundEndings[] = {"", "e", "s", "en", "et", "er", "ens", "ets", "ene"};
// Ordered from short to long, because name_candidate walks it backwards to try the longest ending
// first. There is no empty entry: a word equal to a name is handled earlier.
constexpr std::string_view kNameEndings[] = {"a", "e", "s", "en", "et", "er", "ens", "ets", "ene"};

// A genitive needs something to own, so an s that was added to a name is taken off again before
// one of these words.
constexpr std::string_view kFollowingFunctionWords[] = {
    "om",  "i",   "på",   "og",  "med",  "for",   "til",   "av",    "er",  "var", "har", "kan", "vil", "skal",
    "må",  "eller", "men", "som", "at",  "hvis",  "når",   "fra",   "ved", "etter", "før", "hos", "under", "over",
    "mot", "uten", "blir", "ble", "hadde", "sa",  "la",    "også",  "ikke", "da",  "så",  "nå",
};
static_assert(std::size(kFollowingFunctionWords) == 40);

// The English letter names as a Norwegian reader writes them, a to z.
constexpr std::string_view kLetterNames[26] = {
    "ei", "bi", "si", "di",  "i",  "eff", "ji", "eitsj", "ai", "jei", "kei", "el", "em",
    "en", "o",  "pi", "kju", "ar", "es",  "ti", "ju",    "vi", "dabbeljuu", "eks", "vai", "sed",
};

// How each letter's name is heard, a to z.
const std::vector<std::vector<std::string_view>> kLetterSounds = {
    {"ei", "e", "a"},
    {"bi", "be", "by", "pi", "pe"},
    {"si", "se", "sy", "k"},
    {"di", "de", "dy", "ti", "te"},
    {"i", "e", "y"},
    {"eff", "ef", "f"},
    {"dsji", "dsje", "dsj", "dsy", "ji", "je", "jy", "ge", "gi", "gje", "gy", "i", "y", "j"},
    {"eitsj", "eitsch", "ho", "ha", "ach"},
    {"ai", "aj", "i"},
    {"jei", "je", "dsjei"},
    {"kei", "ke", "kå", "ka"},
    {"el", "ell"},
    {"em", "emm"},
    {"en", "enn"},
    {"o", "å", "ou"},
    {"pi", "pe", "py", "bi", "be", "by", "pp", "p"},
    {"kju", "kyu", "kv"},
    {"ar", "er"},
    {"es", "ess"},
    {"ti", "te", "ty", "di", "de", "dy", "tre", "tt"},
    {"ju", "yu", "u"},
    {"vi", "ve", "vy"},
    {"dabbeljuu", "dobbeltve", "w"},
    {"eks", "ex"},
    {"vai", "wai", "y"},
    {"sed", "zed", "set"},
};

// Requires at least one hyphen with letters on both sides, so a part with a digit ends the match.
const PatternSlot HYPHEN_COMPOUND("HYPHEN_COMPOUND", R"([\p{L}]+(?:-[\p{L}]+)+)");

// Decodes to whole characters, so that indexes and sizes in the code below count letters and not
// bytes.
std::vector<char32_t> chars_of(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) out.push_back(uni::next_char(text, at));
  return out;
}

std::string utf8_of(char32_t c) {
  std::string out;
  uni::append_utf8(out, c);
  return out;
}

// Setting bit 0x20 folds ASCII capitals onto small letters, which avoids the Unicode lookup for
// plain text.
bool is_letter(char32_t c) { return (c < 0x80 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) || (c >= 0xAA && uni::is_alphabetic(c)); }
bool is_digit_char(char32_t c) { return (c >= '0' && c <= '9') || (c >= 0xB2 && uni::is_numeric(c)); }

// Gives views into the phrase, which must outlive them. Leading, trailing and repeated white space
// gives no empty words.
std::vector<std::string_view> phrase_words(std::string_view phrase) {
  std::vector<std::string_view> words;
  std::size_t word_start = std::string_view::npos;
  for (std::size_t at = 0; at < phrase.size();) {
    const std::size_t from = at;
    const char32_t c = uni::next_char(phrase, at);
    if (uni::is_white_space(c)) {
      if (word_start != std::string_view::npos) words.push_back(phrase.substr(word_start, from - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = from;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(phrase.substr(word_start));
  return words;
}

std::string first_word_lower(std::string_view phrase) {
  const auto words = phrase_words(phrase);
  return words.empty() ? std::string() : uni::to_lower(words.front());
}

// The lower case of the pronunciation tables: A to Z and the Latin-1 capitals by their offset, the
// rest of Latin-1 unchanged, and from U+0100 the full mapping.
std::string table_lower(char32_t c) {
  // The excluded code in the middle of the range is the multiplication sign, which would otherwise
  // turn into the division sign.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return utf8_of(c + 32);
  if (c < 0x100) return utf8_of(c);
  return uni::to_lower(utf8_of(c));
}

// Expects lower case. Its list of pairs is wider than the one in sound_form_of, which leaves out
// "aa" and "dt".
bool looks_foreign(std::string_view lower) {
  if (lower.find_first_of("cqwxz") != std::string_view::npos) return true;
  for (std::string_view pair : {"aa", "ph", "th", "ck", "ch", "dt", "gh"})
    if (lower.find(pair) != std::string_view::npos) return true;
  return false;
}

bool ends_with_s(std::string_view s) { return !s.empty() && s.back() == 's'; }
// Called only after ends_with_s has held, so the byte removed is an "s" and not half of a longer
// character.
std::string_view without_last_byte(std::string_view s) { return s.substr(0, s.size() - 1); }

// The entry is borrowed from the span given to build_near_forms, so a candidate must not outlive
// that call. self_form is true when the phrase is the entry's own written form.
struct PhraseCandidate {
  std::string phrase;
  const DictEntry* entry;
  bool self_form;
};

// Lower-cased maximal runs of letters.
void add_letter_runs(std::string_view text, std::unordered_set<std::string>& out) {
  std::size_t run_start = std::string_view::npos;
  // Runs once more at the end of the text, so that a run reaching the last character is stored
  // too. The position does not advance there, which is why the loop needs its own break.
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t from = at;
    const bool letter = at < text.size() && is_letter(uni::next_char(text, at));
    if (letter) {
      if (run_start == std::string_view::npos) run_start = from;
      continue;
    }
    if (run_start != std::string_view::npos) out.insert(uni::to_lower(text.substr(run_start, from - run_start)));
    run_start = std::string_view::npos;
    if (from == text.size()) break;
  }
}

// The spoken variant of an Ord entry's one-word written form: an acronym letter by letter, or a
// run-together name split where a capital follows a small letter.
std::optional<std::string> spoken_variant(std::string_view t) {
  const std::vector<char32_t> c = chars_of(t);
  const bool all_letters = std::ranges::all_of(c, is_letter);
  // "ABC" becomes "a b c". Longer runs of capitals go on to the split below, which finds no small
  // letter to split after and gives nothing.
  if (all_letters && c.size() >= 2 && c.size() <= 5 && std::ranges::all_of(c, is_upper_letter)) {
    std::string out;
    for (char32_t ch : c) {
      if (!out.empty()) out += ' ';
      out += uni::to_lower(utf8_of(ch));
    }
    return out;
  }
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < c.size(); ++i) {
    // "MinApp" becomes "Min App".
    if (i > 0 && is_upper_letter(c[i]) && is_lower_letter(c[i - 1])) pieces.emplace_back();
    uni::append_utf8(pieces.back(), c[i]);
  }
  if (pieces.size() < 2) return std::nullopt;
  // A piece of one letter rejects the whole variant, so "eBok" gives none.
  for (const std::string& piece : pieces)
    if (uni::char_count(piece) < 2) return std::nullopt;
  std::string out;
  for (const std::string& piece : pieces) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

void add_ord_forms(const DictEntry& entry, std::string_view t, NearForms& forms,
                   std::vector<PhraseCandidate>& candidates) {
  // The trimmed form must not be empty, because its first character is read below without a check.
  // build_near_forms skips blank entries before calling.
  const std::string lower = uni::to_lower(t);
  const std::vector<char32_t> c = chars_of(t);
  const bool has_space = t.find(' ') != std::string_view::npos;
  const bool has_hyphen = t.find('-') != std::string_view::npos;

  // An entry that is itself a small function word gets no rule for its own written form, but its
  // spoken forms are still added by the caller.
  if (!is_small_function_word(lower)) candidates.push_back({entry.written, &entry, true});
  if (!has_space && c.size() >= 4 && is_upper_letter(c[0]) &&
      std::ranges::all_of(c, [](char32_t ch) { return is_letter(ch) || ch == '-'; }))
    forms.name_forms.push_back({std::string(t), chars_of(lower), lower, name_key(lower)});
  if (!has_space && c.size() >= 4 && !has_hyphen) forms.word_forms.push_back({std::string(t), lower});
  if (!has_space && !has_hyphen && std::ranges::all_of(c, [](char32_t ch) { return is_letter(ch) || is_digit_char(ch); }))
    if (auto variant = spoken_variant(t)) candidates.push_back({std::move(*variant), &entry, false});
  // For a form such as "eBok", finds "EBok", with up to four small letters of ending captured
  // after it. The pattern respects case, so "ebok" does not match.
  if (!has_space && is_lower_letter(c[0]) && std::any_of(c.begin() + 1, c.end(), is_upper_letter)) {
    // Measured in bytes, so that a first letter of several bytes is cut whole.
    const std::size_t first_len = utf8_of(c[0]).size();
    const std::string upper = uni::to_upper(t.substr(0, first_len)) + std::string(t.substr(first_len));
    if (auto pattern = base::Regex::compile("\\b" + base::regex_escape(upper) + "(\\p{Ll}{0,4})\\b"))
      forms.capitalized_forms.push_back({std::move(*pattern), std::string(t)});
  }
  if (is_upper_letter(c[0])) {
    if (!has_space) {
      forms.capital_words.push_back(lower);
    } else {
      const std::string_view head = t.substr(0, t.find(' '));
      // From a name of several words only the first is kept, and only when it has five letters or
      // more.
      if (uni::char_count(head) >= 5) forms.capital_words.push_back(uni::to_lower(head));
    }
  }
}

std::optional<SpelledForm> spelled_form_of(std::string_view t) {
  const std::vector<char32_t> c = chars_of(t);
  if (c.empty() || !std::ranges::all_of(c, is_letter)) return std::nullopt;
  std::size_t r = 0;
  while (r < c.size() && is_upper_letter(c[c.size() - 1 - r])) ++r;
  // A form in capitals only has no head to pronounce. The spelled part must be a tail, as in
  // "SkyDB", where the head is "Sky" and the tail "DB".
  if (r == c.size()) return std::nullopt;
  const std::size_t head = c.size() - r;
  std::string p;
  bool has_lower = false;
  for (std::size_t i = 0; i < head; ++i) {
    p += table_lower(c[i]);
    has_lower = has_lower || is_lower_letter(c[i]);
  }
  // Asks for at least two spelled letters and a head of three characters with a small letter in
  // it. A shorter form would give a pattern that fits too many ordinary words.
  if (r < 2 || uni::char_count(p) < 3 || !has_lower) return std::nullopt;
  const std::string sound = sound_pattern(p);
  std::string rest;
  for (std::size_t i = head + 1; i < c.size(); ++i) rest += letter_group(c[i]);
  const std::string first = letter_group(c[head]);
  auto full = base::Regex::compile("^" + sound + first + rest + "$");
  // Here the first spelled letter may be missing, as when its sound has run together with the end
  // of the head. pronunciation_pass uses this pattern only for three or four joined words.
  auto short_form = base::Regex::compile("^" + sound + first + "?" + rest + "$");
  if (!full || !short_form) return std::nullopt;
  return SpelledForm{std::string(t), std::move(*full), std::move(*short_form)};
}

std::optional<SoundForm> sound_form_of(std::string_view t) {
  const std::vector<char32_t> c = chars_of(t);
  if (c.empty()) return std::nullopt;
  const bool inner_capital = std::any_of(c.begin() + 1, c.end(), is_upper_letter);
  // A form without any capital is an ordinary word and gets no sound form.
  if (!is_upper_letter(c[0]) && !inner_capital) return std::nullopt;
  for (char32_t ch : c)
    if (ch == '.' || (ch >= '0' && ch <= '9') || !(is_letter(ch) || ch == '-' || ch == ' ')) return std::nullopt;
  const std::string s = spoken_form(t);
  const std::string l = uni::to_lower(t);
  // Foreign forms may be matched by their consonants alone in match_sound_form. The others need
  // the whole sound key to agree.
  bool foreign = l.find_first_of("cqwxz") != std::string::npos || inner_capital || t.find(' ') != std::string_view::npos;
  for (std::string_view pair : {"ph", "th", "ck", "ch", "gh"}) foreign = foreign || l.find(pair) != std::string::npos;
  // Short forms with a native look are dropped, since too many everyday words sound like them. So
  // are forms with fewer than three consonants in their key.
  if (!foreign && uni::char_count(s) < 6) return std::nullopt;
  std::vector<char32_t> consonants = consonant_key(s);
  if (consonants.size() < 3) return std::nullopt;
  return SoundForm{std::string(t), sound_key(s), std::move(consonants), vowel_key(s), starts_with_vowel(s), foreign};
}

}  // namespace

std::optional<base::Regex> build_phrase_regex(std::string_view phrase, bool inflect) {
  const auto words = phrase_words(phrase);
  if (words.empty()) return std::nullopt;
  std::string joined;
  for (std::string_view word : words) {
    // Any mix of white space and hyphens may join the words, so the phrase "min app" also matches
    // "min-app".
    if (!joined.empty()) joined += R"([\s-]+)";
    joined += base::regex_escape(word);
  }
  std::string pattern = R"((?i)\b)" + joined;
  if (inflect) pattern += kInflectionEndings;
  pattern += R"(\b)";
  // Without its word boundaries a phrase would be replaced inside longer words: such a rule is
  // dropped instead.
  auto compiled = base::Regex::compile(pattern);
  if (!compiled) return std::nullopt;
  return std::move(*compiled);
}

// The input must be in lower case. "chat" gives a pattern that also accepts "tsjatt": "tsj" is one
// of the sounds for "ch", and a consonant may be written once or twice.
std::string sound_pattern(std::string_view lower) {
  const std::vector<char32_t> c = chars_of(lower);
  std::string out;
  for (std::size_t i = 0; i < c.size(); ++i) {
    switch (c[i]) {
      case 'a': out += "[aeæ]"; break;
      case 'e': out += "[eiæ]"; break;
      case 'i': out += "[iey]"; break;
      case 'o': out += "[oå]"; break;
      case 'u': out += "[uo]"; break;
      case 'y': out += "[yi]"; break;
      default:
        if (c[i] == 'c' && i + 1 < c.size() && c[i + 1] == 'h') {
          out += "(?:ch|tsj|skj|sj|tj|kj|sh|k|c)";
          // The pair "ch" is one sound, so its "h" must not be added again as a letter of its own.
          ++i;
        } else {
          out += base::regex_escape(utf8_of(c[i]));
          out += "{1,2}";
        }
    }
  }
  return out;
}

std::string letter_group(char32_t capital) {
  char32_t lower = capital;
  if ((capital >= 'A' && capital <= 'Z') || (capital >= 0xC0 && capital <= 0xDE && capital != 0xD7)) {
    lower = capital + 32;
  } else if (capital >= 0x100) {
    const std::string mapped = uni::to_lower(utf8_of(capital));
    std::size_t at = 0;
    if (!mapped.empty()) lower = uni::next_char(mapped, at);
  }
  // The sound table has rows for a to z only. Another letter, such as "ø", stands for itself.
  if (lower < 'a' || lower > 'z') return "(?:" + base::regex_escape(utf8_of(lower)) + ")";
  // A copy, because the plain letter is added and the row sorted without changing the shared
  // table.
  std::vector<std::string_view> sounds = kLetterSounds[lower - 'a'];
  const std::string letter(1, static_cast<char>(lower));
  sounds.push_back(letter);
  std::ranges::stable_sort(sounds, [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  std::string out = "(?:";
  std::string_view previous;
  bool first = true;
  for (std::string_view sound : sounds) {
    // Only neighbours are compared. For F the row and the letter give "eff", "ef", "f", "f", and
    // the last is dropped. A repeat further apart remains as an extra alternative that changes no
    // match.
    if (!first && sound == previous) continue;
    if (!first) out += '|';
    out += sound;
    previous = sound;
    first = false;
  }
  return out + ")";
}

std::string spoken_form(std::string_view written) {
  const std::vector<char32_t> c = chars_of(written);
  // A word in capitals only is lower-cased and not spelled out, since its capitals do not set off
  // an abbreviation.
  const bool has_lower = std::ranges::any_of(c, is_lower_letter);
  std::string s;
  for (std::size_t i = 0; i < c.size();) {
    if (has_lower && is_upper_letter(c[i])) {
      std::size_t k = 0;
      while (i + k < c.size() && is_upper_letter(c[i + k])) ++k;
      // The last capital before a small letter starts the next word. In "PDFLeser" the run is four
      // capitals, "PDF" is spelled out and the result is "pidieffleser".
      if (i + k < c.size() && is_lower_letter(c[i + k])) --k;
      if (k >= 2) {
        for (std::size_t j = i; j < i + k; ++j)
          if (c[j] >= 'A' && c[j] <= 'Z') s += kLetterNames[c[j] - 'A'];
        i += k;
        continue;
      }
    }
    s += uni::to_lower(utf8_of(c[i]));
    ++i;
  }
  std::erase_if(s, [](char ch) { return ch == ' ' || ch == '-'; });
  return s;
}

void build_pronunciation_forms(std::span<const DictEntry> entries, PronunciationForms& forms) {
  for (const DictEntry& entry : entries) {
    if (!entry.enabled || entry.kind != DictKind::Ord) continue;
    const std::string_view t = uni::trim(entry.written);
    if (auto spelled = spelled_form_of(t)) {
      // The first entry with a given written form wins. A form may be in both lists, since the
      // spelled and the sound test are separate.
      if (std::ranges::none_of(forms.spelled_forms, [&](const SpelledForm& f) { return f.written == t; }))
        forms.spelled_forms.push_back(std::move(*spelled));
    }
    if (std::ranges::any_of(forms.sound_forms, [&](const SoundForm& f) { return f.written == t; })) continue;
    if (auto sound = sound_form_of(t)) forms.sound_forms.push_back(std::move(*sound));
  }
}

NearForms build_near_forms(std::span<const DictEntry> entries) {
  NearForms forms;
  std::vector<PhraseCandidate> candidates;

  for (const DictEntry& entry : entries) {
    if (!entry.enabled) continue;
    const std::string_view t = uni::trim(entry.written);
    if (t.empty()) continue;
    if (entry.kind == DictKind::Tekstbit) {
      // A long text, or one with a line break, sets a flag on the rule when its spoken form is a
      // single word, since such a word is easily said without meaning the snippet.
      const bool long_text =
          entry.written.find('\n') != std::string::npos || uni::char_count(entry.written) >= 61;
      for (const std::string& spoken : entry.spoken) {
        auto pattern = build_phrase_regex(spoken, false);
        if (!pattern) continue;
        forms.snippet_rules.push_back({first_word_lower(spoken), entry.written, std::move(*pattern), false,
                                       phrase_words(spoken).size() == 1 && long_text, DictKind::Tekstbit});
      }
      // Snippets stop here, so their texts add no dictionary words, names or sound forms.
      continue;
    }
    add_letter_runs(entry.written, forms.dictionary_words);
    if (entry.kind == DictKind::Ord) add_ord_forms(entry, t, forms, candidates);
    for (const std::string& spoken : entry.spoken)
      if (!uni::trim(spoken).empty()) candidates.push_back({spoken, &entry, false});
    if (t == FLOW_TRIGGER) {
      for (std::string_view variant : FLOW_MISHEARINGS) {
        // A variant the user has already listed is not added twice. The comparison ignores ASCII
        // case.
        const bool listed_already = std::ranges::any_of(
            entry.spoken, [&](const std::string& s) { return base::ascii_equal_ignoring_case(s, variant); });
        if (!listed_already) candidates.push_back({std::string(variant), &entry, false});
      }
    }
  }

  build_pronunciation_forms(entries, forms.pronunciation);

  for (const DictEntry& entry : entries) {
    if (!entry.enabled || entry.kind != DictKind::Ord) continue;
    const std::string_view t = uni::trim(entry.written);
    const std::vector<char32_t> c = chars_of(t);
    if (c.empty() || !is_upper_letter(c[0]) || !std::ranges::all_of(c, is_letter)) continue;
    if (std::any_of(c.begin() + 1, c.end(), is_upper_letter)) continue;
    const std::string l = uni::to_lower(t);
    // Finds names that are easily heard as an adjective. "Farli" is paired with "farlig" if the
    // vocabulary has that word; without it there is nothing to confuse the name with.
    if (!l.ends_with("li") || uni::char_count(l) < 5 || !is_vocabulary_word(l + "g")) continue;
    if (std::ranges::any_of(forms.lig_pairs, [&](const LigPair& p) { return p.name == t; })) continue;
    forms.lig_pairs.push_back({std::string(t), l + "g"});
  }

  // Longest pattern first, so that a long phrase is tried before a shorter one inside it. The
  // stable sort keeps dictionary order between equals.
  std::ranges::stable_sort(forms.snippet_rules, [](const PhraseRule& a, const PhraseRule& b) {
    return uni::char_count(a.pattern.as_str()) > uni::char_count(b.pattern.as_str());
  });
  std::ranges::stable_sort(candidates, [](const PhraseCandidate& a, const PhraseCandidate& b) {
    return uni::char_count(a.phrase) > uni::char_count(b.phrase);
  });
  // The patterns are compiled after the sorting, so the rules come out in the same order, longest
  // phrase first.
  for (const PhraseCandidate& candidate : candidates) {
    auto pattern = build_phrase_regex(candidate.phrase, true);
    if (!pattern) continue;
    forms.phrase_rules.push_back({first_word_lower(candidate.phrase), candidate.entry->written, std::move(*pattern),
                                  candidate.self_form, false, candidate.entry->kind});
  }
  return forms;
}

bool is_one_edit_away(std::span<const char32_t> a, std::span<const char32_t> b) {
  // With equal lengths, one changed letter or two neighbours swapped counts as one edit. Identical
  // words give false, so callers that accept them must compare first.
  if (a.size() == b.size()) {
    std::vector<std::size_t> diffs;
    // Stops at the third difference, since the answer is then settled.
    for (std::size_t i = 0; i < a.size() && diffs.size() <= 2; ++i)
      if (a[i] != b[i]) diffs.push_back(i);
    if (diffs.size() == 1) return true;
    if (diffs.size() == 2) {
      const std::size_t i = diffs[0];
      return diffs[1] == i + 1 && a[i] == b[i + 1] && a[i + 1] == b[i];
    }
    return false;
  }
  const auto& s = a.size() < b.size() ? a : b;
  const auto& l = a.size() < b.size() ? b : a;
  if (l.size() - s.size() != 1) return false;
  // Past the common start, the rest of the shorter word must equal the longer one with a single
  // letter left out. For "berg" and "bergs" nothing is left of the shorter, which counts as equal.
  std::size_t i = 0;
  while (i < s.size() && s[i] == l[i]) ++i;
  return std::equal(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(), l.begin() + static_cast<std::ptrdiff_t>(i) + 1);
}

bool context_keeps_word(std::string_view text, std::size_t start, std::size_t end, std::string_view candidate) {
  if (!is_negated_or_spelled(text, start, end)) return false;
  const std::string lower_text = uni::to_lower(text);
  const std::string lower_candidate = uni::to_lower(candidate);
  // In a negated or spelled-out context the dictated word stays if the text already contains the
  // correction, as when someone contrasts the two spellings. A plain substring counts, and so does
  // the correction without its genitive s.
  if (lower_text.find(lower_candidate) != std::string::npos) return true;
  return ends_with_s(lower_candidate) && lower_text.find(without_last_byte(lower_candidate)) != std::string::npos;
}

std::optional<std::string> match_sound_form(std::span<const SoundForm> forms, std::string_view word,
                                            SoundMatchMode mode) {
  const std::vector<char32_t> ck = consonant_key(word);
  const std::string sk = sound_key(word);
  const bool vowel_first = starts_with_vowel(word);
  const std::size_t length = uni::char_count(word);
  std::optional<std::vector<char32_t>> vk;  // only the single mode's foreign test needs it
  // The forms are tried in order and the first that fits wins, even if a later form agrees more
  // closely.
  for (const SoundForm& form : forms) {
    // Equal sound keys are enough only for words of more than five letters. A word with an extra s
    // in its key takes the name with an s added.
    if (length > 5) {
      if (sk == form.sound_key) return form.written;
      if (ends_with_s(sk) && !ends_with_s(form.sound_key) && without_last_byte(sk) == form.sound_key)
        return form.written + "s";
    }
    // From here on only the consonants are compared. That is a loose test, so it is kept to
    // foreign forms with at least four consonants on both sides, starting with the same one.
    if (!form.foreign || form.consonant_key.size() < 4 || ck.size() < 4) continue;
    if (ck.front() != form.consonant_key.front()) continue;
    if (mode == SoundMatchMode::Pair) {
      // Two joined words are not held to the vowel tests below, so the letters must at least look
      // foreign.
      if (!looks_foreign(word)) continue;
    } else {
      if (vowel_first != form.starts_with_vowel) continue;
      if (!vk) vk = vowel_key(word);
      if (vk->size() != form.vowel_key.size()) continue;
      std::size_t differ = 0;
      for (std::size_t i = 0; i < vk->size(); ++i) differ += (*vk)[i] != form.vowel_key[i];
      // With exactly four consonants the vowels must agree completely. With more, one vowel may
      // differ.
      if (differ > (ck.size() == 4 ? 0u : 1u)) continue;
    }
    auto passes = [&](std::span<const char32_t> key) {
      if (std::ranges::equal(key, form.consonant_key)) return true;
      // One edit in the consonants is allowed only for long words: eight letters in the dictated
      // word and seven consonants in the name.
      return length >= 8 && form.consonant_key.size() >= 7 && is_one_edit_away(key, form.consonant_key);
    };
    if (passes(ck)) return form.written;
    if (ck.back() == 's' && form.consonant_key.back() != 's' && passes(std::span(ck).first(ck.size() - 1)))
      return form.written + "s";
  }
  return std::nullopt;
}

namespace {

struct Edit {
  std::size_t start;
  std::size_t end;
  std::string text;
};

// The text with the edits (in order, not overlapping) put in.
std::string apply_edits(std::string_view text, const std::vector<Edit>& edits) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t at = 0;
  for (const Edit& edit : edits) {
    // Edits out of order would make this unsigned length wrap around and copy far too much.
    out.append(text.substr(at, edit.start - at)).append(edit.text);
    at = edit.end;
  }
  return out.append(text.substr(at));
}

std::string lower_span(std::string_view text, const base::Match& m) { return uni::to_lower(text.substr(m.start, m.len())); }

std::string_view gap_between(std::string_view text, const base::Match& a, const base::Match& b) {
  return text.substr(a.end, b.start - a.end);
}

std::string lig_pair_pass(std::string_view text, const NearForms& forms) {
  const std::string lower = uni::to_lower(text);
  // A quick test for the common case, so that a text with none of the words is not split up at
  // all.
  if (std::ranges::none_of(forms.lig_pairs, [&](const LigPair& p) { return lower.find(p.word) != std::string::npos; }))
    return std::string(text);
  const std::vector<base::Match> words = LETTER_RUN.get().find_iter(text);
  std::vector<Edit> edits;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string w = lower_span(text, words[i]);
    const LigPair* pair = nullptr;
    bool s_match = false;
    for (const LigPair& p : forms.lig_pairs) {
      if (p.word == w) {
        pair = &p;
        break;
      }
      // The word with an added s is taken as the genitive of the name.
      if (ends_with_s(w) && p.word == without_last_byte(w)) {
        pair = &p;
        s_match = true;
        break;
      }
    }
    if (pair == nullptr || is_glued_to_token(text, words[i].start, words[i].end)) continue;
    if (i + 1 < words.size()) {
      const std::string_view gap = gap_between(text, words[i], words[i + 1]);
      const std::string next = lower_span(text, words[i + 1]);
      // A word such as "appen" after it shows that a name was meant, so no other context is
      // needed. With the pair "Farli" and "farlig", "farlig appen" becomes "Farli-appen".
      if ((gap == " " && listed(kLigTailAfterSpace, next)) || (gap == "-" && listed(kLigTailAfterHyphen, next))) {
        edits.push_back({words[i].start, words[i + 1].end, pair->name + "-" + std::string(words[i + 1].text)});
        // The next word is already part of this edit. Visiting it again could give an overlapping
        // one.
        ++i;
        continue;
      }
    }
    // The plain word may really be the adjective, so the context has to speak for the name. The
    // form with s skips this test.
    if (!s_match && !homonym_context_allows(HomonymContext{text, words, forms.capital_words, i})) continue;
    edits.push_back({words[i].start, words[i].end, s_match ? pair->name + "s" : pair->name});
  }
  return edits.empty() ? std::string(text) : apply_edits(text, edits);
}

std::string hyphen_compound_pass(std::string_view text, const NearForms& forms) {
  if (forms.word_forms.empty() || text.find('-') == std::string_view::npos) return std::string(text);
  std::vector<Edit> edits;
  for (const base::Match& m : HYPHEN_COMPOUND.get().find_iter(text)) {
    if (is_glued_to_token(text, m.start, m.end)) continue;
    std::string joined = uni::to_lower(m.text);
    std::erase(joined, '-');
    for (const WordForm& form : forms.word_forms) {
      // With the written form "MinApp", "min-appen" is joined to "minappen", the rest is "en" and
      // the result is "MinAppen". "min-apparat" leaves "arat", which is no ending, and stays.
      if (!joined.starts_with(form.lower)) continue;
      const std::string_view rest = std::string_view(joined).substr(form.lower.size());
      if (!listed(kCompoundEndings, rest)) continue;
      edits.push_back({m.start, m.end, form.written + std::string(rest)});
      break;
    }
  }
  return edits.empty() ? std::string(text) : apply_edits(text, edits);
}

// A capital after one of these may be there only because a sentence or quotation begins, so it
// says nothing about a name.
bool is_sentence_boundary_char(char32_t c) { return std::u32string_view(U"\n!\"-.:?«").find(c) != std::u32string_view::npos; }

std::optional<std::string> name_candidate(std::string_view text, const base::Match& word, const NearForms& forms) {
  const std::size_t length = uni::char_count(word.text);
  if (length < 4 || is_glued_to_token(text, word.start, word.end)) return std::nullopt;
  const std::string_view before = uni::trim_end(text.substr(0, word.start));
  const auto p = char_before(before, before.size());
  // At the start of the text there is no character before the word, so a capital there is not
  // taken as the sign of a name.
  const bool capitalised = starts_upper(word.text) && p && !is_sentence_boundary_char(*p);
  const std::string w = lower_case_word(word.text);
  // Without such a capital a word is considered only if it has six letters or more and looks
  // foreign.
  if (!capitalised && !(length >= 6 && looks_foreign(w))) return std::nullopt;
  if (std::ranges::any_of(forms.name_forms, [&](const NameForm& f) { return f.lower == w; })) return std::nullopt;

  const std::string k = name_key(w);
  for (const NameForm& form : forms.name_forms) {
    // A word that begins with the full name already has it spelled right, and whatever follows is
    // left alone.
    if (w.starts_with(form.lower)) continue;
    if (form.name_key == k) return form.written;
    if (ends_with_s(k) && ends_with_s(w) && form.name_key == without_last_byte(k)) return form.written + "s";
  }
  // The comparison by edits below is looser than the name key, so it needs the capital as
  // evidence.
  if (!capitalised) return std::nullopt;
  // Known words and surnames in "sen" or "son" may well be right as they stand, and one letter's
  // difference is no ground for changing them.
  if (is_vocabulary_word(w) || w.ends_with("sen") || w.ends_with("son")) return std::nullopt;
  // A correctly spelled name with an ordinary ending must not be pulled over to another, similar
  // name.
  for (const NameForm& form : forms.name_forms)
    if (w.starts_with(form.lower) && listed(kNameEndings, std::string_view(w).substr(form.lower.size())))
      return std::nullopt;
  const std::vector<char32_t> letters = chars_of(w);
  auto fits = [](const NameForm& form, std::span<const char32_t> tried) {
    // Both sides need five letters and the same first letter. Equality is tested separately
    // because is_one_edit_away rejects identical words, and a stem without its ending can equal
    // the name.
    return tried.size() >= 5 && form.letters.size() >= 5 && tried.front() == form.letters.front() &&
           (std::ranges::equal(tried, form.letters) || is_one_edit_away(tried, form.letters));
  };
  // The corrected name keeps every ending the dictated one had. A final s is a genitive before it
  // is a misheard last letter («Bjørnstas» is «Bjørnstads»), unless the name itself ends in s.
  const bool genitive = letters.size() >= 6 && ends_with_s(w);
  const auto without_s = std::span(letters).first(letters.size() - (genitive ? 1 : 0));
  for (const NameForm& form : forms.name_forms) {
    const bool own_s = !form.letters.empty() && form.letters.back() == U's';
    if (genitive && !own_s && fits(form, without_s)) return form.written + "s";
    if (fits(form, letters)) return form.written;
    if (genitive && fits(form, without_s)) return form.written + "s";
  }
  // A longer ending is read only where the whole word fits no name («Kristoferens»), longest first.
  for (auto ending = std::rbegin(kNameEndings); ending != std::rend(kNameEndings); ++ending) {
    // Endings of one letter are skipped here. With «Kristoffer» as the name, "kristoferens" loses
    // "ens", its stem is one letter short of the name, and the result is «Kristofferens».
    if (ending->size() < 2 || !w.ends_with(*ending)) continue;
    const std::vector<char32_t> stem = chars_of(std::string_view(w).substr(0, w.size() - ending->size()));
    for (const NameForm& form : forms.name_forms)
      if (fits(form, stem)) return form.written + std::string(*ending);
  }
  return std::nullopt;
}

std::string name_form_pass(std::string_view text, const NearForms& forms) {
  if (forms.name_forms.empty()) return std::string(text);
  std::vector<Edit> edits;
  for (const base::Match& word : NAME_FORM_LETTER_RUN.get().find_iter(text)) {
    auto candidate = name_candidate(text, word, forms);
    if (!candidate || context_keeps_word(text, word.start, word.end, *candidate)) continue;
    edits.push_back({word.start, word.end, std::move(*candidate)});
  }
  return edits.empty() ? std::string(text) : apply_edits(text, edits);
}

// The next word after `at`, past spaces and double quotes, lower-cased; "" when none follows.
std::string following_word(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '"')) ++at;
  return uni::to_lower(text.substr(at, run_end(text, at, is_letter) - at));
}

std::string pronunciation_pass(std::string_view text, const NearForms& forms) {
  const PronunciationForms& pron = forms.pronunciation;
  if (pron.spelled_forms.empty() && pron.sound_forms.empty()) return std::string(text);
  const std::vector<base::Match> words = PRONUNCIATION_LETTER_RUN.get().find_iter(text);
  std::vector<std::string> lower;
  std::vector<bool> vocabulary;
  lower.reserve(words.size());
  for (const base::Match& w : words) {
    lower.push_back(lower_case_word(w.text));
    // Runs in step with the words, so the many windows below do not look the same word up again.
    vocabulary.push_back(is_vocabulary_word(lower.back()));
  }
  std::vector<Edit> edits;
  for (std::size_t i = 0; i < words.size(); ++i) {
    bool joined = false;
    // Tries windows of one to four words from this position, shortest first, against the spelled
    // forms. The loop is skipped when there are none.
    for (std::size_t n = 1; n <= 4 && !pron.spelled_forms.empty() && i + n <= words.size(); ++n) {
      bool separated = true;
      std::string j = lower[i];
      bool all_vocabulary = vocabulary[i];
      for (std::size_t k = i + 1; k < i + n; ++k) {
        const std::string_view gap = gap_between(text, words[k - 1], words[k]);
        // The words must be joined by exactly one space or hyphen. A comma or a line break between
        // them ends the chance of one name.
        separated = separated && (gap == " " || gap == "-");
        j += lower[k];
        all_vocabulary = all_vocabulary && vocabulary[k];
      }
      // Words that are all in the vocabulary were probably meant as they stand, so at least one
      // must be unknown. The joined string must be unknown as well and have six letters or more.
      if (!separated || all_vocabulary || uni::char_count(j) < 6 || is_vocabulary_word(j)) continue;
      std::optional<std::string> candidate;
      for (const SpelledForm& form : pron.spelled_forms) {
        // One or two words must contain every spelled letter. With three or four, the first one
        // may have been swallowed.
        const base::Regex& pattern = n <= 2 ? form.full : form.short_form;
        if (pattern.is_match(j)) {
          candidate = form.written;
          break;
        }
        if (ends_with_s(j) && pattern.is_match(without_last_byte(j))) {
          candidate = form.written + "s";
          break;
        }
      }
      if (!candidate) continue;
      const std::size_t start = words[i].start;
      const std::size_t end = words[i + n - 1].end;
      // Tells an added genitive s from one that belongs to a written form. Only the added one is
      // removed, when no word follows or a function word does.
      if (ends_with_s(*candidate) &&
          std::ranges::none_of(pron.spelled_forms, [&](const SpelledForm& f) { return f.written == *candidate; })) {
        const std::string next = following_word(text, end);
        if (next.empty() || listed(kFollowingFunctionWords, next)) candidate->pop_back();
      }
      // Ends the search for longer windows, but the word still goes on to the sound tests below.
      if (base::ascii_equal_ignoring_case(text.substr(start, end - start), *candidate) ||
          is_glued_to_token(text, start, end) || context_keeps_word(text, start, end, *candidate))
        break;
      edits.push_back({start, end, std::move(*candidate)});
      // Skips the other words of the window; the loop itself moves past the last one.
      i += n - 1;
      joined = true;
      break;
    }
    if (joined) continue;

    // Next, two neighbouring words are tried as one name by sound. Both need three letters, and at
    // least one must be outside the vocabulary.
    if (i + 1 < words.size() && gap_between(text, words[i], words[i + 1]) == " " &&
        !(vocabulary[i] && vocabulary[i + 1]) && uni::char_count(lower[i]) >= 3 &&
        uni::char_count(lower[i + 1]) >= 3) {
      const std::string both = lower[i] + lower[i + 1];
      if (!is_vocabulary_word(both)) {
        auto candidate = match_sound_form(pron.sound_forms, both, SoundMatchMode::Pair);
        // A word whose sounds merge wholly into its neighbour's ("ikke" before "chatjipiti") is no
        // part of the name: joining it would only drop it from the text.
        if (candidate) {
          const std::vector<char32_t> joined_key = consonant_key(both);
          if (joined_key == consonant_key(lower[i]) || joined_key == consonant_key(lower[i + 1])) candidate.reset();
        }
        const std::size_t start = words[i].start;
        const std::size_t end = words[i + 1].end;
        if (candidate && !is_glued_to_token(text, start, end) && !context_keeps_word(text, start, end, *candidate)) {
          edits.push_back({start, end, std::move(*candidate)});
          ++i;
          continue;
        }
      }
    }

    // Last, the word is tried alone. A known word is left as it is, and so is one that differs
    // from the name only in ASCII case.
    if (!vocabulary[i] && uni::char_count(lower[i]) >= 5) {
      auto candidate = match_sound_form(pron.sound_forms, lower[i], SoundMatchMode::Single);
      if (candidate && !base::ascii_equal_ignoring_case(words[i].text, *candidate) &&
          !is_glued_to_token(text, words[i].start, words[i].end) &&
          !context_keeps_word(text, words[i].start, words[i].end, *candidate))
        edits.push_back({words[i].start, words[i].end, std::move(*candidate)});
    }
  }
  return edits.empty() ? std::string(text) : apply_edits(text, edits);
}

}  // namespace

std::string near_match_dictionary(std::string_view text, const NearForms& forms) {
  // The order goes from narrow rules to loose ones: known word pairs, listed phrases, hyphenated
  // compounds, names by spelling and finally names by sound. A later pass sees what the earlier
  // ones wrote, so moving one changes what the next can match.
  std::string current = forms.lig_pairs.empty() ? std::string(text) : lig_pair_pass(text, forms);
  if (!forms.phrase_rules.empty()) current = replace_dictionary_phrases(current, forms.phrase_rules);
  current = hyphen_compound_pass(current, forms);
  current = name_form_pass(current, forms);
  return pronunciation_pass(current, forms);
}

}  // namespace kvisl_text
