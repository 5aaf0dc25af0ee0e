// Soundex codes and the sounds-alike comparison of the transcript cleanup.
#include <gtest/gtest.h>

#include <string>

#include "sounds_alike.hpp"

namespace kvisl_text {
namespace {

TEST(Soundex, CodesFollowAmericanSoundex) {
  // Letters of one code next to each other count once, also across an "h": in "ashcraft", s and c
  // are both 2, giving A261. The f of "Pfister" merges into its P.
  const std::pair<std::string, std::string> cases[] = {
      {"robert", "R163"},   {"Rupert", "R163"}, {"rubin", "R150"},  {"tymczak", "T522"}, {"tymczack", "T522"},
      {"ashcraft", "A261"}, {"Pfister", "P236"}, {"lee", "L000"}, {"Honeyman", "H555"}, {"", ""},
  };
  for (const auto& [word, code] : cases) EXPECT_EQ(soundex_code(word), code) << word;
}

TEST(Soundex, SoundsAlikeComparesWholeCodes) {
  EXPECT_TRUE(sounds_alike("robert", "rupert"));
  EXPECT_TRUE(sounds_alike("tymczak", "tymczack"));
  EXPECT_TRUE(sounds_alike("ashcraft", "ashcroft"));
  EXPECT_FALSE(sounds_alike("robert", "rubin"));
  // C321 against C300: a shared beginning is not enough.
  EXPECT_FALSE(sounds_alike("chatgpt", "chat"));
}

}  // namespace
}  // namespace kvisl_text
