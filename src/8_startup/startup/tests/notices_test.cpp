// The licence notices that the settings page opens lie in the resource folder beside the built
// executable, as the source holds them, and name the word data the executable embeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "file_text.hpp"

namespace {

using vimse::test::slurp;

TEST(ThirdPartyNotices, LieBesideTheExecutableAndNameTheEmbeddedWordData) {
  const std::filesystem::path bin = std::filesystem::path(KV_BINARY_DIR) / "bin";
  const std::filesystem::path shipped = bin / "resources" / "THIRD-PARTY-NOTICES.txt";
  ASSERT_TRUE(std::filesystem::is_regular_file(shipped)) << shipped;
  ASSERT_TRUE(std::filesystem::is_regular_file(bin / "kvisla"));
  const std::string text = slurp(shipped);
  EXPECT_EQ(text, slurp(std::filesystem::path(KV_SOURCE_DIR) / "resources" / "THIRD-PARTY-NOTICES.txt"));
  for (const char* package : {"hunspell-no", "wnorwegian", "apertium-nno-nob", "wamerican"})
    EXPECT_NE(text.find(std::string("Debian package: ") + package), std::string::npos) << package;
}

}  // namespace
