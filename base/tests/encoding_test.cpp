/*
 * Holds the encoders, hashes and random source to known answers: Base64 in two alphabets, hex,
 * FNV-1a, SHA-256 and random bytes. Decoders are tested in both directions, with lists of texts
 * they must refuse instead of reading leniently. The SHA-256 tests then show that the way bytes
 * arrive, whole, in pieces, from a file or through a moved hash, makes no difference to the
 * digest. One hash object is used again after finishing, which relies on finish starting it over.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/crypto.hpp"
#include "base/encoding.hpp"

TEST(Base64, EncodesAndDecodesBothAlphabets) {
  struct Case {
    std::string bytes, standard, url;
  };
  // The last three rows reach what plain letters do not. FB FF splits into the six-bit values 62,
  // 63 and 60, and 62 and 63 are where the alphabets differ: "+/8=" against "-_8". The row with a
  // zero byte needs an explicit length, or the string would end before it.
  const std::vector<Case> cases = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xFB\xFF", "+/8=", "-_8"},
      {"\xFB\xEF\xBE", "++++", "----"},
      {std::string("\0\xFF", 2), "AP8=", "AP8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::base64_encode(c.bytes), c.standard);
    EXPECT_EQ(base::base64url_encode(c.bytes), c.url);
    EXPECT_EQ(base::base64_decode(c.standard), c.bytes) << c.standard;
    EXPECT_EQ(base::base64url_decode(c.url), c.bytes) << c.url;
  }
  const std::vector<std::uint8_t> raw = {0xFB, 0xFF};
  EXPECT_EQ(base::base64_encode(raw), "+/8=");
}

TEST(Base64, DecodeRefusesBadInput) {
  // "Zh==" and "Zm9=" have the right length and padding but leave bits over that are not zero: h
  // is 33, binary 100001, and the byte takes its first two bits, so the other four must be 0000 as
  // in "Zg==". Accepting them would give one value several spellings.
  for (std::string_view bad : {"Zg", "Zg=", "Z===", "====", "Zm9v\n", " Zm9v", "Zh==", "Zm9=", "Zg=a", "-_8=", "Zm9v===="})
    EXPECT_FALSE(base::base64_decode(bad).has_value()) << bad;
  // The URL form refuses padding and the other alphabet's signs. A lone last character, as in
  // "Zm9vY", carries six bits, too few for a byte.
  for (std::string_view bad : {"Zg==", "Zm8=", "+/8", "Z", "Zm9vY", "Zh", "Zm9", "Zm 9"})
    EXPECT_FALSE(base::base64url_decode(bad).has_value()) << bad;
}

TEST(Hex, LowerCaseOutAnyCaseIn) {
  EXPECT_EQ(base::hex_encode(std::string("\x00\xFF\x10\xab", 4)), "00ff10ab");
  EXPECT_EQ(base::hex_decode("00FF10ab"), std::string("\x00\xFF\x10\xab", 4));
  EXPECT_EQ(base::hex_decode(""), "");
  for (std::string_view bad : {"0", "zz", "0g", "0x00", "ab "}) EXPECT_FALSE(base::hex_decode(bad).has_value()) << bad;
}

TEST(Fnv1a64, KnownValues) {
  // Empty input gives the starting value, and the static_assert also keeps the function usable at
  // compile time.
  static_assert(base::fnv1a_64("") == 0xcbf29ce484222325ULL);
  EXPECT_EQ(base::fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(base::fnv1a_64("foobar"), 0x85944171f73967e8ULL);
  // One round by hand: xor the byte in, then multiply, modulo 2^64. A byte read as a signed char
  // would become -1 and flip all 64 bits instead of the low eight.
  EXPECT_EQ(base::fnv1a_64(std::string_view("\xFF", 1)), (0xcbf29ce484222325ULL ^ 0xFF) * 0x100000001b3ULL);
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(base::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(base::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // These 56 bytes leave no room in a 64-byte block for the end mark and the eight-byte length, so
  // the padding takes a second block.
  EXPECT_EQ(base::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, PiecesGiveTheSameDigestAndFinishStartsOver) {
  std::string big(1 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + 7);
  base::Sha256 h;
  size_t pos = 0;
  // Pieces of 1, 4, 13, 40, 121 and so on bytes end at uneven places inside the 64-byte blocks,
  // which exercises the buffering between updates; the last piece is cut to what is left.
  for (size_t step = 1; pos < big.size(); step = step * 3 + 1) {
    const size_t n = std::min(step, big.size() - pos);
    h.update(std::string_view(big).substr(pos, n));
    pos += n;
  }
  EXPECT_EQ(h.finish(), base::sha256(big));
  h.update("ab");
  h.update(std::vector<std::uint8_t>{'c'});
  EXPECT_EQ(h.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, FilesWholeOrTheirFirstBytes) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / ("sha256_file_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  // A million bytes: many reads, the last one short.
  const fs::path million = write("million", std::string(1'000'000, 'a'));
  EXPECT_EQ(base::sha256_file_hex(million).value(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(base::sha256_file_hex(write("empty", "")).value(), base::sha256_hex(""));

  const fs::path abcdef = write("abcdef", "abcdef");
  base::Sha256 h;
  // Three bytes go in and the hash stays open, so the "d" after it completes "abcd".
  EXPECT_EQ(base::hash_file(h, abcdef, 3).value(), 3u);
  h.update("d");
  EXPECT_EQ(h.finish_hex(), base::sha256_hex("abcd"));
  // Asking for seven bytes of a six-byte file is an error, not a digest of what there was.
  EXPECT_EQ(base::hash_file(h, abcdef, 7).error(), std::make_error_code(std::errc::io_error));
  EXPECT_EQ(base::sha256_file_hex(dir / "missing").error(), std::make_error_code(std::errc::no_such_file_or_directory));

  // A moved-from hash gives its state to the new one.
  base::Sha256 moved;
  moved.update("ab");
  base::Sha256 taken = std::move(moved);
  taken.update("c");
  EXPECT_EQ(taken.finish_hex(), base::sha256_hex("abc"));
  fs::remove_all(dir);
}

TEST(RandomBytes, GivesTheLengthAskedForAndDiffers) {
  EXPECT_TRUE(base::random_bytes(0).empty());
  // The set merges equal draws, so eight entries mean that no two were alike; by chance, 32 random
  // bytes do not repeat in practice.
  std::set<std::vector<std::uint8_t>> seen;
  for (int i = 0; i < 8; ++i) {
    auto b = base::random_bytes(32);
    ASSERT_EQ(b.size(), 32u);
    seen.insert(std::move(b));
  }
  EXPECT_EQ(seen.size(), 8u);
}
