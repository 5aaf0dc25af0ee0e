// The manifest reader, the version order, the notes' summary line and the signature check
// against files the minisign tool wrote.
#include "5_desktop/oppdatering/manifest.hpp"
#include "5_desktop/oppdatering/signature.hpp"
#include "5_desktop/oppdatering/status.hpp"
#include "updater_fixture.hpp"

namespace kvisl::oppdatering {
namespace {

// Null notes count as absent and an unknown top-level key such as "extra" is passed over, while a
// repeated key or text after the closing brace spoils the whole manifest.
TEST(Manifest, ReadsTheEntryAndRefusesWhatIsNotAManifest) {
  auto good = parse_manifest(
      R"({"version":"0.3.15","notes":null,"platforms":{"windows-x86_64":{"url":"https://h/x.exe","signature":"c2ln"}},"extra":1})");
  // Ends the test on a refusal, because the lines below dereference the result.
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->version, "0.3.15");
  EXPECT_FALSE(good->notes);
  EXPECT_EQ(good->platforms.at("windows-x86_64").url, "https://h/x.exe");

  struct Row {
    const char* what;
    const char* text;
  } rows[] = {
      {"no version", R"({"platforms":{}})"},
      {"no platforms", R"({"version":"0.3.15"})"},
      {"a version that is not semantic", R"({"version":"0.3","platforms":{}})"},
      {"a number for the version", R"({"version":0.3,"platforms":{}})"},
      {"an entry without a signature", R"({"version":"0.3.15","platforms":{"windows-x86_64":{"url":"https://h/x"}}})"},
      {"a key twice", R"({"version":"0.3.15","version":"9.9.9","platforms":{}})"},
      {"trailing text", R"({"version":"0.3.15","platforms":{}} x)"},
      {"not JSON", "<html>"},
  };
  for (const Row& row : rows) EXPECT_FALSE(parse_manifest(row.text)) << row.what;
}

// Number parts compare as numbers, so 0.10.0 is above 0.9.9 and alpha.2 below alpha.10. A numeric
// identifier ranks below a word, and build metadata leaves two versions equal.
TEST(Manifest, VersionsFollowSemanticPrecedence) {
  struct Row {
    const char* a;
    const char* b;
    int order;
  } rows[] = {
      {"0.3.15", "0.3.14", 1},        {"0.3.14", "0.3.14", 0},       {"0.10.0", "0.9.9", 1},
      {"1.0.0-beta", "1.0.0", -1},    {"1.0.0-alpha.2", "1.0.0-alpha.10", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1}, {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0+build.7", "1.0.0", 0},
  };
  for (const Row& row : rows) EXPECT_EQ(compare_versions(row.a, row.b), row.order) << row.a << " vs " << row.b;
  // A two-part version gives no order at all; Updater::build depends on that when it compares the
  // running version with itself.
  EXPECT_FALSE(compare_versions("1.0", "1.0.0"));
}

// The limit is 160 characters before the ellipsis. In the colon row the last space within the
// limit is at 100; the cut there leaves the colon from position 99 at the end, which goes too, so
// 99 letters remain. The row with æ holds 201 bytes but 200 characters, and keeps 160 characters
// in 161 bytes.
TEST(NotatLinje, TakesTheFirstLineWithTextAndCutsLongOnes) {
  std::string at160(160, 'x');
  std::string at161(161, 'x');
  // Spaces at bytes 80 and 90: the cut goes before the last one, at 90.
  std::string spaced = std::string(80, 'a') + " " + std::string(9, 'b') + " " + std::string(80, 'c');
  // The only space at byte 80 lies before byte 81: all 160 characters stay.
  std::string early = std::string(80, 'a') + " " + std::string(90, 'c');
  // A cut that leaves a trailing colon drops it.
  std::string colon = std::string(99, 'a') + ": " + std::string(80, 'b');
  struct Row {
    const char* what;
    std::optional<std::string> notes;
    std::optional<std::string> line;
  } rows[] = {
      {"none", std::nullopt, std::nullopt},
      {"a heading, then an item", "## Nytt i 0.3.15\n- Raskere oppstart", "Nytt i 0.3.15"},
      {"empty lines, then an item", "\n  \n* Raskere oppstart\n- mer", "Raskere oppstart"},
      {"a bullet", "\u2022 Ny meny", "Ny meny"},
      {"only number signs and spaces", "###\n #  \n\t", std::nullopt},
      {"160 characters", at160, at160},
      {"161 characters", at161, std::string(160, 'x') + "\u2026"},
      {"a space at byte 81 or later", spaced, std::string(80, 'a') + " " + std::string(9, 'b') + "\u2026"},
      {"spaces only before byte 81", early, std::string(80, 'a') + " " + std::string(79, 'c') + "\u2026"},
      {"a trailing colon", colon, std::string(99, 'a') + "\u2026"},
      {"characters, not bytes", std::string(200, 'x').replace(0, 1, "\u00e6"),
       "\u00e6" + std::string(159, 'x') + "\u2026"},
  };
  for (const Row& row : rows) EXPECT_EQ(notat_linje(row.notes), row.line) << row.what;
}

// Two unrelated key pairs: signatures are verified against the public key of own_, and other_
// signs the same bytes as a stranger.
class SignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = testing::fs::temp_directory_path() / fmt::format("kv-signatur-{}", ::getpid());
    testing::fs::create_directories(dir_);
    own_ = testing::make_key(dir_, "own");
    other_ = testing::make_key(dir_, "other");
  }
  void TearDown() override { testing::fs::remove_all(dir_); }
  testing::fs::path dir_;
  testing::KeyPair own_, other_;
};

TEST_F(SignatureTest, AcceptsBothAlgorithmsAndRefusesEveryChange) {
  auto key = parse_public_key(own_.pubkey_base64());
  ASSERT_TRUE(key) << key.error();
  // The key line of the tool's file: the algorithm, the key id and the key, 42 bytes in Base64. The
  // file's length varies: its comment gives the key id in hexadecimal without leading zeros.
  const std::string pub = testing::slurp(own_.pub);
  // 42 bytes make 14 groups of three, so 56 Base64 characters, and the newline makes 57.
  EXPECT_EQ(pub.substr(pub.find('\n') + 1).size(), 57u) << pub;
  const std::string file = "installer bytes\n";
  const std::string hashed = testing::sign(own_, dir_, file);
  const std::string legacy = testing::sign(own_, dir_, file, true);
  // Success yields the signed comment itself, whose tab-separated fields are what signed_version
  // reads below.
  EXPECT_EQ(verify_signature(*key, hashed, file), "timestamp:1700000000\tfile:kvisla-setup.exe\tversion:0.3.15");
  EXPECT_TRUE(verify_signature(*key, legacy, file));
  EXPECT_EQ(signed_version("timestamp:1700000000\tfile:kvisla-setup.exe\tversion:0.3.15"), "0.3.15");
  EXPECT_EQ(signed_version("version:1.0.0\tfile:x"), "1.0.0");
  // A version counts only as a field of its own: one inside the file name, or behind a prefix such
  // as file:, is not taken.
  EXPECT_EQ(signed_version("timestamp:1700000000\tfile:kvisla-0.3.15-setup.exe"), std::nullopt);
  EXPECT_EQ(signed_version("timestamp:1\tfile:version:0.3.15"), std::nullopt);

  std::string flipped_file = file;
  // Turns the fourth byte from 't' (0x74) into 'u' (0x75), so the length stays the same and only
  // the content differs.
  flipped_file[3] ^= 0x01;
  EXPECT_FALSE(verify_signature(*key, hashed, flipped_file));
  EXPECT_FALSE(verify_signature(*key, legacy, flipped_file));
  EXPECT_FALSE(verify_signature(*key, testing::sign(other_, dir_, file), file));
  EXPECT_FALSE(verify_signature(*key, "not base64!", file));
  // Valid Base64 with the two lines of a key file, but AAAA decodes to 3 bytes where a key line
  // has 42.
  EXPECT_FALSE(parse_public_key(base::base64_encode("untrusted comment: x\nAAAA\n")));
}

}  // namespace
}  // namespace kvisl::oppdatering
