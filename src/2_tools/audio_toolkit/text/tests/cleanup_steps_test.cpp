// The single steps of the transcript cleanup: keys, custom words, fillers, stutters, white space.
#include <gtest/gtest.h>

#include "2_tools/audio_toolkit/text/cleanup.hpp"

namespace vimse::audio_toolkit {
namespace {

TEST(WordKeys, MatchKeyAndPunctuation) {
  const std::pair<std::string, std::string> keys[] = {
      {"Chat,", "chat"}, {"AT&T", "att"}, {"«Tromsø!»", "tromsø"}, {"3.", "3"}, {"—", ""}, {"snake_case", "snakecase"},
  };
  for (const auto& [word, key] : keys) EXPECT_EQ(match_key(word), key) << word;

  struct Split {
    std::string word, prefix, suffix;
  };
  const Split splits[] = {{"«Hei!»", "«", "!»"}, {"gpt,", "", ","}, {"(a.b)", "(", ")"}, {"...", "...", "..."}, {"ord", "", ""}};
  for (const Split& s : splits) {
    const WordPunctuation p = split_word_punctuation(s.word);
    EXPECT_EQ(p.prefix, s.prefix) << s.word;
    EXPECT_EQ(p.suffix, s.suffix) << s.word;
  }
}

TEST(CustomWords, CloseKeysAreReplacedWithTheHeardCapitals) {
  struct Case {
    std::vector<std::string> custom;
    std::string text;
    std::string replaced;
  };
  const Case cases[] = {
      {{"ChatGPT"}, "chat gpt", "ChatGPT"},
      {{"ChatGPT"}, "(Chat GPT),", "(ChatGPT),"},      // first word's prefix, last word's suffix
      {{"ChatGPT"}, "CHAT GPT now", "CHATGPT now"},    // every character of the first word a capital
      {{"ChatGPT"}, "chat, gpt", "chat, gpt"},         // punctuation may close only the last word
      {{"ChatGPT"}, "chat gbt", "ChatGPT"},            // misheard: distance 1 of 7, sounds alike
      {{"ChatGPT"}, "chatgtp", "chatgtp"},             // distance 2 of 7, sounds different
      {{"kvisla"}, "Kvisla", "Kvisla"},                // first letter upper-cased
      {{"#kvisla"}, "Kvisla", "#kvisla"},              // only the first character is upper-cased
      {{"AT&T"}, "at and t", "AT&T"},                  // the spelled-out key
      {{"Tromsø"}, "tromsø", "tromsø"},                // a key outside ASCII is never matched
      {{"Kvisla", "Kvisle"}, "kvisli", "Kvisla"},      // a tie keeps the earlier custom word
      {{"ChatGPT"}, "charter", "charter"},
      {{"Nordkapp"}, "nord   kapp\tkommer", "Nordkapp kommer"},
  };
  for (const Case& c : cases) EXPECT_EQ(replace_custom_words(c.text, c.custom, 0.18), c.replaced) << c.text;
  const std::vector<std::string> custom = {"ChatGPT"};
  // "chatgbt" scores 1/7 × 0.3; a threshold equal to the score is not passed.
  EXPECT_EQ(replace_custom_words("chatgbt", custom, 1.0 / 7.0 * 0.3), "chatgbt") << "the threshold is a strict bound";
  EXPECT_EQ(replace_custom_words("chatgbt", custom, 1.0 / 7.0 * 0.3 + 1e-9), "ChatGPT");
  const std::string long_word(51, 'a');
  const std::vector<std::string> long_custom = {long_word};
  EXPECT_EQ(replace_custom_words(long_word, long_custom, 0.18), long_word) << "keys over 50 characters are ruled out";
}

TEST(Fillers, ListsByLanguage) {
  const auto with = [](std::optional<std::string_view> language) { return filler_words(std::nullopt, language); };
  EXPECT_EQ(with(std::nullopt).size(), 13u);
  EXPECT_EQ(with("en").back(), "eh");
  EXPECT_EQ(with("en-GB").size(), 16u);
  EXPECT_EQ(with("de_AT").back(), "ähm");
  EXPECT_EQ(with("fr").back(), "euh");
  EXPECT_EQ(with("EN").size(), 13u);
  EXPECT_EQ(with("nb").size(), 13u);
  EXPECT_EQ(filler_words(std::vector<std::string>{"so"}, "en"), (std::vector<std::string>{"so"}));
}

TEST(Fillers, RemovalKeepsSentencesCapitalised) {
  struct Case {
    std::vector<std::string> fillers;
    std::string text;
    std::string removed;
  };
  const Case cases[] = {
      {{"um"}, "Um, we start now.", " We start now."},
      {{"um"}, "Nice… Um, okay", "Nice…  Okay"},
      {{"um"}, "Fine. Um. ... ok", "Fine.  ... Ok"},  // the capital waits for a letter or digit
      {{"um"}, "Fine, Um, ok", "Fine,  ok"},          // not after a sentence end
      {{"uh", "um"}, "Uh, um, hello", "  Hello"},     // each pattern sees the text the one before left
      {{"h.m"}, "h.m hxm", " hxm"},                    // metacharacters are literal
      {{""}, "Hello, world.", "Hello, world."},       // an empty filler is passed over
      {{"хм"}, "Хм, да", " Да"},
  };
  for (const Case& c : cases) EXPECT_EQ(remove_filler_words(c.text, c.fillers), c.removed) << c.text;
}

TEST(Stutters, RunsOfThreeOrMoreLettersOnlyWords) {
  const std::pair<std::string, std::string> cases[] = {
      {"the the the cat", "the cat"},   {"The the THE cat", "The cat"}, {"the the cat", "the the cat"},
      {"go go go!", "go go go!"},       {"1 1 1", "1 1 1"},             {"a a a a b", "a b"},
      {"  \t ", "  \t "},               {"x\ny", "x y"},
  };
  for (const auto& [text, collapsed] : cases) EXPECT_EQ(collapse_stutters(text), collapsed) << text;
}

TEST(WhiteSpace, RunsBecomeOneSpaceAndEndsAreTrimmed) {
  EXPECT_EQ(collapse_whitespace("  a \t\n b  c "), "a b c");
  EXPECT_EQ(collapse_whitespace("a\u00a0\u00a0b"), "a b");
  EXPECT_EQ(collapse_whitespace(" \n "), "");
}

}  // namespace
}  // namespace vimse::audio_toolkit
