// The built-in vocabulary: its lists, loading, look-ups and the stages that use it.
#include "innebygd.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "embedded.hpp"
#include "base/unicode.hpp"

namespace kvisl_text {
namespace {

// One data line split at its tabs. Text after the second tab stays whole in `forms`, further tabs
// included; `forms` is empty both when the column is missing and when it holds nothing.
struct Row {
  std::string word, flag, forms;
};

// The data lines of a list exactly as the loader reads them; `malformed` counts the data lines it
// would skip.
std::vector<Row> data_rows(std::string_view list, int& malformed) {
  std::vector<Row> rows;
  // Reset on entry, so one counter can serve several calls. It must be checked before the next
  // call wipes it.
  malformed = 0;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find('\n', at);
    // A last line without a newline still counts. `at` then moves past the end of the list, which
    // stops the loop.
    if (end == std::string_view::npos) end = list.size();
    const std::string_view line = list.substr(at, end - at);
    at = end + 1;
    // The trimmed copy decides just whether the line is blank or a comment. The columns are cut
    // from the raw line, so a leading tab shows up as an empty word and "a\r" is not taken for the
    // flag "a".
    const std::string_view trimmed = base::unicode::trim(line);
    if (trimmed.empty() || trimmed.starts_with('#')) continue;
    const std::size_t tab = line.find('\t');
    // Without a tab there is no flag to read, so the line is counted but gives no row.
    if (tab == std::string_view::npos) {
      ++malformed;
      continue;
    }
    Row row{std::string(line.substr(0, tab)), {}, {}};
    const std::string_view rest = line.substr(tab + 1);
    const std::size_t tab2 = rest.find('\t');
    // With no second tab `tab2` is npos, and substr(0, npos) takes all that is left as the flag.
    row.flag = std::string(rest.substr(0, tab2));
    if (tab2 != std::string_view::npos) row.forms = std::string(rest.substr(tab2 + 1));
    // A row with an empty word or an unknown flag is counted and still returned. The row totals
    // below therefore mean something only together with the check that `malformed` is 0.
    if (row.word.empty() || !(row.flag == "a" || row.flag == "k" || row.flag == "v" || row.flag.starts_with("k:")))
      ++malformed;
    rows.push_back(row);
  }
  return rows;
}

// Keys keep their case, and emplace leaves an existing key alone, so the first of two rows with
// the same word gives the flag.
std::map<std::string, std::string> flags_of(const std::vector<Row>& rows) {
  std::map<std::string, std::string> flags;
  for (const Row& row : rows) flags.emplace(row.word, row.flag);
  return flags;
}

// Pins the shipped lists by their totals. Adding, removing or re-flagging a row means updating
// these numbers with it.
TEST(BuiltinLists, ProductAndRegionRowsHaveTheirCountsFlagsAndForms) {
  int malformed = 0;
  const auto products = data_rows(embedded::product_list_txt(), malformed);
  EXPECT_EQ(malformed, 0);
  ASSERT_EQ(products.size(), 384u);
  std::map<std::string, int> by_flag;
  int with_forms = 0;
  for (const Row& row : products) {
    // Flags with their own context words all differ, so they are tallied under the one key "k:".
    // The four tallies add up to the row total: 333 + 23 + 26 + 2 = 384.
    ++by_flag[row.flag.starts_with("k:") ? "k:" : row.flag];
    // The comparison adds 1 for a row with other forms and 0 for one without.
    with_forms += !row.forms.empty();
  }
  EXPECT_EQ(by_flag, (std::map<std::string, int>{{"a", 333}, {"k", 23}, {"k:", 26}, {"v", 2}}));
  EXPECT_EQ(with_forms, 66);
  const auto product_flags = flags_of(products);
  EXPECT_EQ(product_flags.at("Teams"), "k:på,over,via,gjennom");
  EXPECT_EQ(product_flags.at("Fiken"), "k:i,på,via,fra,til,gjennom,bruker,bruke,brukte,brukt");
  EXPECT_EQ(product_flags.at("Google"), "v");
  EXPECT_EQ(product_flags.at("Kvisla"), "a");
  EXPECT_EQ(product_flags.at("Dagens Næringsliv"), "k:i,fra");
  int sections = 0;
  // A section is a comment line straight after an empty line, so a comment at the very top of the
  // list is not counted. The ++at steps off the match just found; without it the search would find
  // the same place for ever.
  for (std::size_t at = 0; (at = embedded::product_list_txt().find("\n\n# ", at)) != std::string_view::npos; ++at)
    ++sections;
  EXPECT_EQ(sections, 11);

  const auto regions = data_rows(embedded::region_list_txt(), malformed);
  EXPECT_EQ(malformed, 0);
  ASSERT_EQ(regions.size(), 181u);
  // The first and last rows show that the list was read from end to end and in its order.
  EXPECT_EQ(regions.front().word, "Østlandet");
  EXPECT_EQ(regions.back().word, "Sydney");
  // The || binds tighter than the ?:, so the two named regions expect "k" and all the others "a".
  for (const Row& row : regions)
    EXPECT_EQ(row.flag, row.word == "Polen" || row.word == "Norden" ? "k" : "a") << row.word;
}

// A sample of place names that need context ("k") and of names that are always written as names
// ("a"), then the two lists of first names.
TEST(BuiltinLists, PlacesAndFirstNamesParseAndHoldTheNamedRows) {
  int malformed = 0;
  const auto places = flags_of(data_rows(embedded::place_list_txt(), malformed));
  EXPECT_EQ(malformed, 0);
  for (const char* name : {"Bryne", "Bø", "Eide", "Fauske", "Flora", "Flå", "Grue", "Hamar", "Hol", "Hole", "Hov",
                           "Hå", "Klepp", "Kløfta", "Kvam", "Lakselv", "Lier", "Lom", "Lunde", "Moss", "Nes", "Os",
                           "Osen", "Rosse", "Råde", "Sande", "Selje", "Stange", "Stokke", "Valen", "Valle", "Vang",
                           "Vik", "Ål", "Åmot", "Ås"})
    EXPECT_EQ(places.contains(name) ? places.at(name) : "missing", "k") << name;
  for (const char* name : {"Aarborte", "Agdenes", "Agder", "Akershus", "Alta", "Arendal", "Asker", "Askøy",
                           "Aurskog-Høland", "Mo i Rana", "Møre og Romsdal", "Nordre Follo", "Tana bru"})
    EXPECT_EQ(places.contains(name) ? places.at(name) : "missing", "a") << name;

  const auto names = data_rows(embedded::first_name_list_txt(), malformed);
  EXPECT_EQ(malformed, 0);
  const auto name_flags = flags_of(names);
  for (const Row& row : names) EXPECT_EQ(row.flag, "a") << row.word;
  for (const char* name : {"Aage", "Aaron", "Aase", "Abdi", "Ada", "Adam", "Ann-Helen", "Ann-Kristin"})
    EXPECT_TRUE(name_flags.contains(name)) << name;

  // The first names left out for being words as well stand in a list of their own.
  const auto word_names = data_rows(embedded::first_name_word_list_txt(), malformed);
  EXPECT_EQ(malformed, 0);
  // A lower bound rather than an exact count, so the list may grow without touching the test. It
  // also keeps the loop below from passing on an empty list.
  EXPECT_GT(word_names.size(), 50u);
  for (const Row& row : word_names) {
    EXPECT_EQ(row.flag, "a") << row.word;
    // The two lists must share no row: a name moved to the word list has to leave the plain one.
    EXPECT_FALSE(name_flags.contains(row.word)) << row.word;
  }
}

const BuiltinVocabulary& vocabulary() { return load_builtin_vocabulary(); }

// Keys are in lower case. A missing key makes at() throw, which fails the calling test. The
// reference points into the shared vocabulary, not at the temporary string.
const BuiltinEntry& single(std::string_view key) { return vocabulary().single_words.at(std::string(key)); }

// Phrases are filed under their first word, and `words` repeats that word at its head. Null means
// either that no phrase starts with `first` or that none has exactly these words.
const PhraseEntry* phrase(std::string_view first, const std::vector<std::string>& words) {
  const auto list = vocabulary().phrases.find(std::string(first));
  if (list == vocabulary().phrases.end()) return nullptr;
  for (const PhraseEntry& p : list->second)
    if (p.words == words) return &p;
  return nullptr;
}

// Checks what the loaded vocabulary holds when several sources name the same word, and that a
// spoken form leads to the same written name as the main one.
TEST(BuiltinVocabularyLoad, ListRowsBeatTheDefaultDictionaryAndOtherFormsShareTheEntry) {
  // Vipps is both a "v" list row and a default-dictionary entry: the list comes first.
  EXPECT_EQ(single("vipps").rule.kind, BuiltinRule::Kind::NotAsVerb);
  EXPECT_EQ(single("vipps").kind, BuiltinKind::Product);
  EXPECT_EQ(single("clickup").written, "ClickUp");
  const PhraseEntry* click_up = phrase("click", {"click", "up"});
  // ASSERT rather than EXPECT, since the next line dereferences the pointer.
  ASSERT_NE(click_up, nullptr);
  EXPECT_EQ(click_up->entry.written, "ClickUp");
  // Microsoft Teams is a phrase under "microsoft"; Teams alone a single word with its context.
  const PhraseEntry* teams = phrase("microsoft", {"microsoft", "teams"});
  ASSERT_NE(teams, nullptr);
  EXPECT_EQ(teams->entry.rule.kind, BuiltinRule::Kind::Always);
  EXPECT_EQ(single("teams").rule, (BuiltinRule{BuiltinRule::Kind::Context, {"på", "over", "via", "gjennom"}}));
  // The default dictionary's written forms, with spoken forms cut at inner capitals.
  EXPECT_EQ(single("chatgpt").written, "ChatGPT");
  // "ChatGPT" is cut before its inner G into "chat gpt", and "LinkedIn" likewise into "linked in".
  ASSERT_NE(phrase("chat", {"chat", "gpt"}), nullptr);
  ASSERT_NE(phrase("linked", {"linked", "in"}), nullptr);
  // The same cut would turn "iPhone" into "i phone", filed under the everyday word "i". No such
  // phrase may exist.
  EXPECT_EQ(phrase("i", {"i", "phone"}), nullptr);
  // A "k" row takes its list's default context words.
  EXPECT_EQ(single("asana").rule.context.size(), 12u);
  EXPECT_EQ(single("moss").rule.context.size(), 13u);
  EXPECT_EQ(single("moss").kind, BuiltinKind::Place);
  EXPECT_EQ(single("aage").kind, BuiltinKind::FirstName);
  // Proper names not in any list come in capitalised, as places.
  EXPECT_EQ(single("skien").written, "Skien");
  EXPECT_EQ(single("espen").written, "Espen");
  // A second call gives the very same object. The references and pointers that `single` and
  // `phrase` hand out rest on this.
  EXPECT_EQ(&load_builtin_vocabulary(), &vocabulary());
}

// Feeds the parser a small list with one line for each outcome, then tests the order of phrases on
// a second, empty vocabulary.
TEST(BuiltinVocabularyLoad, FlagsAreParsedAndMalformedLinesSkipped) {
  BuiltinVocabulary v;
  // Three lines must vanish: "Bad" has an unknown flag, "NoTab a" has no tab, and "\ta" has an
  // empty word. The last line repeats "fiken" in another case with another flag, to see which row
  // wins.
  parse_builtin_list(v,
                     "# comment\n\n"
                     "Fiken\tk:i, på ,via\r\n"
                     "Empty\tk:\n"
                     "Bad\tx\n"
                     "NoTab a\n"
                     "\ta\n"
                     "Verbish\tv\n"
                     "Plain\ta\tplain one, ,plain two\n"
                     "fiken\ta\n",
                     BuiltinKind::Product);
  // The blanks around "på" and the \r after "via" are gone, and the later "fiken" row with flag
  // "a" has not replaced this one.
  EXPECT_EQ(v.single_words.at("fiken"), (BuiltinEntry{"Fiken", {BuiltinRule::Kind::Context, {"i", "på", "via"}},
                                                      BuiltinKind::Product}));
  // "k:" with nothing after it is a rule with an empty context, unlike a bare "k", which takes the
  // default words of its list.
  EXPECT_EQ(v.single_words.at("empty").rule, (BuiltinRule{BuiltinRule::Kind::Context, {}}));
  EXPECT_EQ(v.single_words.at("verbish").rule.kind, BuiltinRule::Kind::NotAsVerb);
  EXPECT_FALSE(v.single_words.contains("bad"));
  EXPECT_FALSE(v.single_words.contains("notab"));
  // The four are fiken, empty, verbish and plain. The count also shows that the line with the
  // empty word left no entry.
  EXPECT_EQ(v.single_words.size(), 4u);
  // "plain one, ,plain two" gives two phrases; the blank piece between the commas gives none.
  EXPECT_EQ(v.phrases.at("plain").size(), 2u);
  EXPECT_EQ(v.phrases.at("plain")[0].entry.written, "Plain");

  // Phrases: longest first, same length in insertion order, no repeats; a word with trailing
  // symbols is a one-word phrase.
  BuiltinVocabulary p;
  // The written forms X, Y and Z tell the entries apart, so the checks below can see which
  // insertion survived.
  const BuiltinEntry e{"X", {}, BuiltinKind::Place};
  add_builtin_key(p, "a b", e);
  add_builtin_key(p, "a c", BuiltinEntry{"Y", {}, BuiltinKind::Place});
  add_builtin_key(p, "a b c", e);
  add_builtin_key(p, "A B", BuiltinEntry{"Z", {}, BuiltinKind::Place});
  add_builtin_key(p, "C++", e);
  const auto& list = p.phrases.at("a");
  // Four keys start with "a", but "A B" equals "a b" in lower case and is dropped, which leaves
  // three.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].words.size(), 3u);
  // X and not Z: on a repeated key the first entry stays.
  EXPECT_EQ(list[1].entry.written, "X");
  EXPECT_EQ(list[2].entry.written, "Y");
  EXPECT_EQ(p.phrases.at("c").at(0).words, std::vector<std::string>{"c"});
}

// The `index` arguments below count these matches from 0, so the tests must cut words with the
// same pattern as the look-ups.
std::vector<base::Match> words_of(std::string_view text) { return BUILTIN_WORD.get().find_iter(text); }

// Covers the look-ups on their own, before the tests further down use them through whole texts.
TEST(BuiltinVocabularyLookups, PreviousWordTechnicalContextAndRules) {
  // Exactly one space may stand between the two words. Two spaces, a comma or a line break cut the
  // link, and the word counts as having none before it.
  for (const auto& [text, expected] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"På teams", "på"}, {"på  teams", std::nullopt}, {"på, teams", std::nullopt}, {"på\nteams", std::nullopt}}) {
    const auto words = words_of(text);
    EXPECT_EQ(previous_word_lower(text, words, 1), expected) << text;
  }
  // The first word has nothing before it, so index 0 must give an empty result instead of reading
  // in front of the list.
  EXPECT_FALSE(previous_word_lower("teams", words_of("teams"), 0));

  // The numbers are byte offsets of the word's start and end. A full stop with a letter after it
  // makes a domain-like text, while the one that closes a sentence does not.
  EXPECT_TRUE(touches_technical_context("zoom.us", 0, 4));
  // The word starts at 4 because "på " is four bytes long: å takes two.
  EXPECT_FALSE(touches_technical_context("på Zoom.", 4, 8));
  for (const char* before : {"@", "#", "$", ".", "/", "_", "\\", "x", "2", "é"}) {
    const std::string text = std::string(before) + "zoom";
    // The start is counted back from the end, so it is right for the two-byte "é" as well as for
    // the one-byte signs.
    EXPECT_TRUE(touches_technical_context(text, text.size() - 4, text.size())) << text;
  }
  for (const char* after : {"/", "@", "_", "\\", "x", "ø", ".2"})
    EXPECT_TRUE(touches_technical_context(std::string("zoom") + after, 0, 4)) << after;
  // A hyphen after the word is no technical sign; compounds such as "teams-møtet" depend on that.
  for (const char* after : {"", ".", ",", "-", ". Ny"})
    EXPECT_FALSE(touches_technical_context(std::string("zoom") + after, 0, 4)) << after;

  const BuiltinRule verb{BuiltinRule::Kind::NotAsVerb, {}};
  const BuiltinRule context{BuiltinRule::Kind::Context, {"i"}};
  // `compound` stands for a word that is the first part of a compound. Passing it lets a name
  // through that its rule would refuse alone, as the pairs below show.
  const auto allows = [](std::string_view text, std::size_t index, const BuiltinRule& rule, bool compound = false) {
    const auto words = words_of(text);
    return builtin_rule_allows(text, words, index, rule, BuiltinKind::Place, compound);
  };
  // After the infinitive marker "å" the word is a verb. In "søk på google", or with nothing before
  // it, it is the name.
  EXPECT_FALSE(allows("å google", 1, verb));
  EXPECT_TRUE(allows("søk på google", 2, verb));
  EXPECT_TRUE(allows("google", 0, verb));
  EXPECT_TRUE(allows("å google", 1, verb, true));
  EXPECT_TRUE(allows("møte i moss", 2, context));
  EXPECT_FALSE(allows("moss", 0, context));
  // An empty context can match no word before the name, so it is the compound argument alone that
  // admits this one.
  EXPECT_TRUE(allows("moss", 0, BuiltinRule{BuiltinRule::Kind::Context, {}}, true));
  // Coordination with a listed name of the same kind.
  EXPECT_TRUE(allows("i Skien og Bø", 3, context));
  EXPECT_TRUE(allows("Bø og Skien", 0, context));
  // The two spaces break the coordination, just as they hide a previous word.
  EXPECT_FALSE(allows("Bø  og Skien", 0, context));
  EXPECT_FALSE(allows("Bø og bord", 0, context));
  EXPECT_FALSE(allows("hamar og bø", 0, context));  // hamar is "k" and written in lower case
  // A route from one place to another names both.
  const BuiltinRule beside{BuiltinRule::Kind::Context, {}};
  EXPECT_TRUE(allows("fra sola til stavanger", 1, beside));
  EXPECT_TRUE(allows("fra Stavanger til sola", 3, beside));
  // The other end must be a place itself, and "jobben" is none.
  EXPECT_FALSE(allows("fra sola til jobben", 1, beside));
  EXPECT_FALSE(allows("fra skyggen til sola", 3, beside));
  // The pattern is strict: the extra "og" breaks it, and so does the turned order "til … fra" on
  // the next line.
  EXPECT_FALSE(allows("fra sola og til stavanger", 1, beside));
  EXPECT_FALSE(allows("til sola fra stavanger", 1, beside));
  // A route needs its «til»: «fra sola i Stavanger» is light from the sun.
  EXPECT_FALSE(allows("fra sola i stavanger", 1, beside));
  EXPECT_FALSE(allows("fra stavanger i sola", 3, beside));

  // True for a lower-case word that is written as a name without any condition. "teams" fails for
  // its context rule, "GitHub" for its capitals.
  EXPECT_TRUE(is_plain_builtin_word("github"));
  EXPECT_FALSE(is_plain_builtin_word("teams"));
  EXPECT_FALSE(is_plain_builtin_word("GitHub"));
  // Any listed word is a name, whatever its rule: a place that is also a common word too.
  EXPECT_TRUE(is_builtin_name("hamar"));
  EXPECT_TRUE(is_builtin_name("sola"));
  EXPECT_TRUE(is_builtin_name("teams"));
  EXPECT_FALSE(is_builtin_name("bord"));
  // So is a first name that is also a word, which the normaliser does not write as a name.
  EXPECT_TRUE(is_builtin_name("liv"));
  EXPECT_TRUE(is_builtin_name("siv"));
  EXPECT_FALSE(is_builtin_first_name("liv"));
  // Not a word that is a feminine noun's a-form, whole or at its end, nor an adjective or
  // pronoun: at a sentence's start that is the word.
  for (const char* word : {"jomfrua", "julekveldsvisa", "helga", "vekta", "andre"})
    EXPECT_FALSE(is_builtin_name(word)) << word;
  // A name that is a common word as well: a place that asks for a second sign, a first name of
  // the words' own list; a common first name or a place always written as a name is not.
  for (const char* word : {"sola", "stranda", "signe", "hilda"}) EXPECT_TRUE(is_builtin_name_and_word(word)) << word;
  for (const char* word : {"maria", "liv", "oslo", "bord"}) EXPECT_FALSE(is_builtin_name_and_word(word)) << word;
  // The look-up does not fold case, so a caller has to pass the word in lower case.
  EXPECT_TRUE(is_function_word("og"));
  EXPECT_FALSE(is_function_word("Og"));
  EXPECT_TRUE(in_vocabulary_set("bord"));
}

TEST(ApplyBuiltinVocabulary, WritesNamesWhereTheirRulesAdmitThem) {
  const WordSet none;
  // "teams" alone has no context and stays, but "teams-møtet" is admitted as a compound;
  // "teams-greiene" is not and needs "på" before it. In "microsoft  teams" the double space breaks
  // the phrase, so Microsoft is written on its own and "teams" is left. A word in all capitals is
  // kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"jeg la det på github", "jeg la det på GitHub"},
      {"git hub", "GitHub"},
      {"GITHUB", "GITHUB"},
      {"vi snakkes på teams", "vi snakkes på Teams"},
      {"teams", "teams"},
      {"teams-møtet i dag", "Teams-møtet i dag"},
      {"teams-greiene", "teams-greiene"},
      {"på teams-greiene", "på Teams-greiene"},
      {"møte i moss", "møte i Moss"},
      {"moss", "moss"},
      {"hun bor i nord-norge", "hun bor i Nord-Norge"},
      {"microsoft teams", "Microsoft Teams"},
      {"microsoft  teams", "Microsoft  teams"},
      {"oslos", "Oslos"},
      {"gols", "gols"},
      {"i ås", "i Ås"},
      {"vi kjørte fra sola til stavanger", "vi kjørte fra Sola til Stavanger"},
      {"vi gikk fra skyggen til sola", "vi gikk fra skyggen til sola"},
      {"ås", "ås"},
      {"min.tripletex.no", "min.tripletex.no"},
      {"user_github", "user_github"},
      {"jeg skal google det", "jeg skal google det"},
      {"søk på google", "søk på Google"},
      {"Iphone", "iPhone"},
      {"", ""},
      {"!!", "!!"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(apply_builtin_vocabulary(in, none, false), out) << in;

  // The user's own words win over the vocabulary. A phrase is still written when just one of its
  // words is known, and left alone when both are.
  const WordSet known = {"github", "microsoft"};
  EXPECT_EQ(apply_builtin_vocabulary("på github", known, false), "på github");
  EXPECT_EQ(apply_builtin_vocabulary("microsoft teams", known, false), "Microsoft Teams");
  EXPECT_EQ(apply_builtin_vocabulary("microsoft teams", WordSet{"microsoft", "teams"}, false), "microsoft teams");

  // With the last argument true a brand typed in lower case stays so, while "Github" is still
  // corrected. Places are not affected, as "i Oslo" shows.
  EXPECT_EQ(apply_builtin_vocabulary("github", none, true), "github");
  EXPECT_EQ(apply_builtin_vocabulary("Github", none, true), "GitHub");
  EXPECT_EQ(apply_builtin_vocabulary("i oslo", none, true), "i Oslo");
  EXPECT_EQ(keep_lowercase_brands(PipelineOptions{}), true);
}

// The result either borrows the caller's own set or holds an enlarged copy of it; the checks
// follow when each happens.
TEST(BuiltinVocabularyWords, ProtectsCapitalisedNamesAndExactPhrases) {
  const WordSet own = {"egen"};
  const auto found = [&](bool on, std::string_view text) {
    return apply_builtin_vocabulary_words(NormaliserState{on, &own, nullptr}, text);
  };
  const ProtectedWords off = found(false, "Oslo");
  EXPECT_TRUE(off.is_borrowed());
  // The same address, so nothing was copied. `own` has to outlive a borrowed result.
  EXPECT_EQ(&off.get(), &own);
  EXPECT_TRUE(found(true, "hedda kom").is_borrowed());
  // The capitalised name is added in lower case beside the caller's words. In lower case, as in
  // the line above, it adds nothing and the set stays borrowed.
  EXPECT_EQ(found(true, "Hedda kom").get(), (WordSet{"egen", "hedda"}));
  EXPECT_TRUE(found(true, "Dagens Næringsliv").get().contains("næringsliv"));
  // Kept in a variable because the reference from get() is used on the next line, after a
  // temporary would be gone.
  const ProtectedWords lower = found(true, "Dagens næringsliv");
  EXPECT_FALSE(lower.get().contains("næringsliv"));
  // The comma breaks the phrase, but Teams has a capital and is protected as a word of its own.
  EXPECT_TRUE(found(true, "Microsoft, Teams").get().contains("teams"));
  // A missing set of own words counts as an empty one.
  EXPECT_TRUE(apply_builtin_vocabulary_words(NormaliserState{true, nullptr, nullptr}, "tekst").get().empty());
}

// Repairs just words that begin with a capital: "Iphone" forms are fixed, "iphone" is left as
// typed. "Iphone.com" is technical text and stays.
TEST(CapitalizeBuiltinNames, RepairsLowerCaseInitialNames) {
  const WordSet none;
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"IPhone", "iPhone"}, {"iPhone", "iPhone"}, {"Iphone.com", "Iphone.com"}, {"ICLOUD", "iCloud"},
           {"Oslo", "Oslo"}, {"Min IPhone og Mac", "Min iPhone og Mac"}, {"iphone", "iphone"}})
    EXPECT_EQ(capitalize_builtin_names(in, none), out) << in;
  // The user's own words are matched in lower case, so "iphone" also shields "Iphone".
  EXPECT_EQ(capitalize_builtin_names("Iphone", WordSet{"iphone"}), "Iphone");
}

}  // namespace
}  // namespace kvisl_text
