// The GGUF metadata reader over files made by the engine's GGUF writer, and over hand-made bytes
// for what a well-behaved writer never produces.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "3_managers/model/gguf_metadata.hpp"
#include "tools/gguf_writer.hpp"
#include "base/testing/scratch_dir.hpp"

namespace vimse::model {

// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in ModelMetadata's
// own namespace. Inside the unnamed namespace below, that lookup would not see it and a failed
// comparison would not print these fields.
void PrintTo(const ModelMetadata& m, std::ostream* os) {
  // An unset field prints as "none", which keeps an absent flag apart from one that is present and
  // false.
  auto opt = [](const auto& o) { return o ? fmt::format("{}", *o) : std::string("none"); };
  *os << fmt::format("{{name: {}, architecture: {}, variant: {}, languages: {}, streaming: {}, translate: {}, "
                     "lang_detect: {}, unrecognized: {}}}",
                     opt(m.name), opt(m.architecture), opt(m.variant),
                     m.languages ? fmt::format("[{}]", fmt::join(*m.languages, ",")) : "none", opt(m.streaming),
                     opt(m.translate), opt(m.lang_detect), m.unrecognized_architecture);
}

namespace {

namespace fs = std::filesystem;
using transcribe::tools::GgufWriter;
using Bytes = std::vector<std::uint8_t>;

// A folder of its own per test, removed afterwards.
class GgufReader : public base::testing::ScratchDirTest {
 protected:
  GgufReader() : ScratchDirTest("gguf") {}

  // The stream closes when this returns, so the bytes are on disk before a reader opens the path.
  // Calls that keep the default name overwrite the same file, which lets one test read many byte
  // sequences in turn.
  fs::path write(const Bytes& bytes, std::string_view name = "model.gguf") {
    const fs::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Goes through a real file, so it covers opening and buffer growth as well as parsing. Tests
  // that need the reason for a failure call gguf::parse_metadata on the bytes instead, because
  // this way gives only a record.
  ModelMetadata read(const Bytes& bytes) { return read_gguf_metadata(write(bytes)); }
};

// Returns the writer rather than its bytes so that a test can still change keys. The check is an
// EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
GgufWriter tone_writer() {
  GgufWriter w;
  EXPECT_TRUE(transcribe::tools::apply_preset(w, "tone"));
  return w;
}

// Spells out the record that the "tone" preset must give, language order included. A change to
// that preset's metadata has to be made here too.
ModelMetadata tone_metadata() {
  ModelMetadata m;
  m.name = "Kvisl tone test";
  m.architecture = "whisper";
  m.variant = "tone";
  m.languages = std::vector<std::string>{"nb", "nn", "en"};
  m.streaming = m.translate = m.lang_detect = true;
  m.unrecognized_architecture = false;
  return m;
}

// Hand-made GGUF: a header and raw entries, little-endian.
class Raw {
 public:
  // The entry count is only what the header claims; nothing compares it with the entries added
  // later, so a test can promise more than it supplies. The header is 24 bytes: 4 of magic, 4 of
  // version, 8 for a tensor count of zero and 8 for the entry count.
  explicit Raw(std::uint64_t entries, std::uint32_t version = 3) {
    for (char c : std::string_view("GGUF")) bytes.push_back(static_cast<std::uint8_t>(c));
    u32(version).u64(0).u64(entries);
  }
  Raw& u8(std::uint8_t v) { return put(v); }
  Raw& u16(std::uint16_t v) { return put(v); }
  Raw& u32(std::uint32_t v) { return put(v); }
  Raw& u64(std::uint64_t v) { return put(v); }
  // A string is its length in bytes as a u64, then the bytes with no terminator, so "nb" takes 10
  // bytes.
  Raw& str(std::string_view s) {
    u64(s.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  // Writes only the key and its type code. The caller must append a value of that type next, or
  // the following entry is read from the wrong place.
  Raw& key(std::string_view k, std::uint32_t type) { return str(k).u32(type); }
  Raw& string_entry(std::string_view k, std::string_view v) { return key(k, 8).str(v); }
  Bytes bytes;

 private:
  // The width written is the width of T, which is why the public methods take fixed-width types.
  // The bytes are copied in the machine's own order, so the little-endian result relies on a
  // little-endian machine.
  template <class T>
  Raw& put(T v) {
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    bytes.insert(bytes.end(), b, b + sizeof(T));
    return *this;
  }
};

TEST_F(GgufReader, ReadsTheWritersFilesOfVersionsTwoAndThree) {
  const Bytes v3 = tone_writer().bytes();
  EXPECT_EQ(read(v3), tone_metadata());

  Bytes v2 = v3;
  // The version follows the four magic bytes, low byte first, so changing byte 4 turns 3 into 2
  // and leaves the rest of the file alone.
  v2[4] = 2;
  EXPECT_EQ(read(v2), tone_metadata());

  GgufWriter vad;
  ASSERT_TRUE(transcribe::tools::apply_preset(vad, "vad"));
  const ModelMetadata m = read(vad.bytes());
  EXPECT_EQ(m.architecture, "kvisl-vad");
  // An architecture outside the known ones is still reported by name; the flag alone marks it.
  EXPECT_TRUE(m.unrecognized_architecture);
}

TEST_F(GgufReader, DamagedOrForeignFilesGiveTheEmptyRecord) {
  const Bytes good = tone_writer().bytes();
  Bytes v1 = good;
  v1[4] = 1;
  Bytes v4 = good;
  v4[4] = 4;
  Bytes magic = good;
  magic[0] = 'g';
  // The single entry is well formed, so it is the count in the header, not the data, that must get
  // the file refused.
  Bytes many = Raw(1'000'001).string_entry("general.architecture", "whisper").bytes;
  const struct {
    std::string name;
    Bytes bytes;
  } cases[] = {
      {"version 1", v1},
      {"version 4", v4},
      {"wrong magic", magic},
      {"three bytes", Bytes(good.begin(), good.begin() + 3)},
      {"header cut off", Bytes(good.begin(), good.begin() + 20)},
      {"cut inside the first entry", Bytes(good.begin(), good.begin() + 40)},
      {"1,000,001 entries", many},
      {"empty file", {}},
  };
  // The cuts fall at different stages: 3 bytes end inside the magic, 20 end inside the 24-byte
  // header, and 40 leave 16 bytes of the first entry.
  for (const auto& c : cases) EXPECT_EQ(read(c.bytes), ModelMetadata{}) << c.name;
  EXPECT_EQ(read_gguf_metadata(dir_ / "missing.gguf"), ModelMetadata{});
  EXPECT_EQ(read_gguf_metadata(dir_), ModelMetadata{});  // a folder cannot be read as a file
}

TEST_F(GgufReader, MetadataBeyondTheFirstBufferIsReadAgainLarger) {
  // A vocabulary before the wanted keys, as model files have it: about 600 KB of strings.
  GgufWriter w;
  // Each string takes 8 bytes of length and 10 of text, so 40,000 of them put 720,000 bytes ahead
  // of the wanted keys.
  std::vector<std::string> vocab(40'000, std::string(10, 'x'));
  w.set_strings("tokenizer.ggml.tokens", vocab);
  w.set_string("general.architecture", "whisper");
  w.set_string("general.name", "After the vocabulary");
  const Bytes bytes = w.bytes();
  // Guards the test itself: with a much larger first buffer the wanted keys could fit in it, and
  // the second read would go untested.
  ASSERT_GT(bytes.size(), 4 * gguf::kFirstBuffer);
  const ModelMetadata m = read(bytes);
  EXPECT_EQ(m.name, "After the vocabulary");
  EXPECT_FALSE(m.unrecognized_architecture);

  // The parser says how much it needs, which sets the next buffer's size.
  auto cut = gguf::parse_metadata(std::span(bytes.data(), gguf::kFirstBuffer));
  ASSERT_FALSE(cut);
  ASSERT_TRUE(cut.error().needed.has_value());
  // The size asked for must exceed the buffer just tried, or reading again would make no progress.
  // It must also stay within the file, which is complete.
  EXPECT_GT(*cut.error().needed, gguf::kFirstBuffer);
  EXPECT_LE(*cut.error().needed, bytes.size());
}

TEST_F(GgufReader, MetadataLargerThanSixteenMebibytesIsRefused) {
  GgufWriter w;
  // Twenty strings of 1 MiB pass the 16 MiB buffer limit together, while each stays far below the
  // 64 MiB limit on one string. The refusal therefore comes from the total size.
  w.set_strings("tokenizer.ggml.tokens", std::vector<std::string>(20, std::string(1 << 20, 't')));
  w.set_string("general.architecture", "whisper");
  const Bytes bytes = w.bytes();
  ASSERT_GT(bytes.size(), gguf::kMaxBuffer);
  EXPECT_EQ(read(bytes), ModelMetadata{});
}

TEST_F(GgufReader, ValuesOfTheWrongShapeLeaveTheirFieldEmpty) {
  struct Case {
    std::string name;
    std::function<void(GgufWriter&)> change;
    std::function<void(const ModelMetadata&)> check;
  };
  // Architectures match by exact case. A flag may be stored as u8, i8 or i32, where nonzero means
  // true, but u16, u64 and strings leave it unset. An empty language list stays a list, distinct
  // from none. Each invalid UTF-8 byte here becomes U+FFFD, the bytes EF BF BD; the literals are
  // split before "c" because it would otherwise be read as another hex digit.
  const Case cases[] = {
      {"Parakeet is not parakeet", [](GgufWriter& w) { w.set_string("general.architecture", "Parakeet"); },
       [](const ModelMetadata& m) { EXPECT_TRUE(m.unrecognized_architecture); }},
      {"llama", [](GgufWriter& w) { w.set_string("general.architecture", "llama"); },
       [](const ModelMetadata& m) { EXPECT_TRUE(m.unrecognized_architecture); }},
      {"parakeet", [](GgufWriter& w) { w.set_string("general.architecture", "parakeet"); },
       [](const ModelMetadata& m) { EXPECT_FALSE(m.unrecognized_architecture); }},
      {"architecture not a string", [](GgufWriter& w) { w.set_u32("general.architecture", 7); },
       [](const ModelMetadata& m) {
         // Without a usable architecture the model counts as unrecognized, the same as with an
         // unknown name.
         EXPECT_EQ(m.architecture, std::nullopt);
         EXPECT_TRUE(m.unrecognized_architecture);
       }},
      {"no languages", [](GgufWriter& w) { w.set_strings("general.languages", {}); },
       [](const ModelMetadata& m) { EXPECT_EQ(m.languages, std::vector<std::string>{}); }},
      {"4,096 languages", [](GgufWriter& w) { w.set_strings("general.languages", std::vector<std::string>(4096, "nb")); },
       [](const ModelMetadata& m) { EXPECT_EQ(m.languages->size(), 4096u); }},
      {"u8 2 is true", [](GgufWriter& w) { w.set_u8("stt.capability.streaming", 2); },
       [](const ModelMetadata& m) { EXPECT_EQ(m.streaming, true); }},
      {"i32 0 is false", [](GgufWriter& w) { w.set_i32("stt.capability.streaming", 0); },
       [](const ModelMetadata& m) { EXPECT_EQ(m.streaming, false); }},
      {"i8 -1 is true", [](GgufWriter& w) { w.set_i8("stt.capability.translate", -1); },
       [](const ModelMetadata& m) { EXPECT_EQ(m.translate, true); }},
      {"u16 is no flag", [](GgufWriter& w) { w.set_u16("stt.capability.streaming", 1); },
       [](const ModelMetadata& m) { EXPECT_EQ(m.streaming, std::nullopt); }},
      {"u64 is no flag", [](GgufWriter& w) { w.set_u64("stt.capability.lang_detect", 1); },
       [](const ModelMetadata& m) { EXPECT_EQ(m.lang_detect, std::nullopt); }},
      {"a string is no flag", [](GgufWriter& w) { w.set_string("stt.capability.streaming", "true"); },
       [](const ModelMetadata& m) { EXPECT_EQ(m.streaming, std::nullopt); }},
      {"invalid UTF-8 in a name", [](GgufWriter& w) { w.set_string("general.name", "ab\xff" "c\xc3"); },
       [](const ModelMetadata& m) { EXPECT_EQ(m.name, "ab\xEF\xBF\xBD" "c\xEF\xBF\xBD"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh writer for each case keeps one change from reaching the next.
    GgufWriter w = tone_writer();
    c.change(w);
    c.check(read(w.bytes()));
  }
}

TEST_F(GgufReader, HandMadeEntries) {
  // These are GGUF's value type codes. The format's codes end at 12, so 13 stands for a type the
  // parser cannot know.
  constexpr std::uint32_t kU8 = 0, kU32 = 4, kString = 8, kArray = 9, kUnknown = 13;
  // Writes each key the reader wants once, with type 7 being bool. It returns the same Raw so that
  // a test can go on appending after the seventh.
  auto all_seven = [](Raw& r) -> Raw& {
    r.string_entry("general.architecture", "whisper").string_entry("general.name", "N").string_entry("stt.variant", "v");
    r.key("general.languages", kArray).u32(kString).u64(1).str("nb");
    r.key("stt.capability.streaming", 7).u8(1).key("stt.capability.translate", 7).u8(0);
    r.key("stt.capability.lang_detect", 7).u8(1);
    return r;
  };
  {
    // An array has one element type: strings with an integer among them is an array of another type.
    SCOPED_TRACE("an array that is not all strings gives no list");
    Raw r(2);
    r.string_entry("general.architecture", "whisper");
    // An array value is its element type, a u64 count and then the elements. The wrong element
    // type costs only this field, so the architecture is still recognized.
    r.key("general.languages", kArray).u32(kU32).u64(2).u32(1).u32(2);
    const ModelMetadata m = read(r.bytes);
    EXPECT_EQ(m.languages, std::nullopt);
    EXPECT_FALSE(m.unrecognized_architecture);
  }
  {
    SCOPED_TRACE("4,097 stored strings");
    Raw r(1);
    // One more than the 4,096 strings that a wanted list may hold. This refuses the whole file,
    // not just the field.
    r.key("general.languages", kArray).u32(kString).u64(4097);
    for (int i = 0; i < 4097; ++i) r.str("nb");
    EXPECT_EQ(read(r.bytes), ModelMetadata{});
    EXPECT_EQ(gguf::parse_metadata(r.bytes).error().reason, "stored array length too large");
  }
  {
    SCOPED_TRACE("a skipped array may be long");
    Raw r(2);
    // The limit of 4,096 applies to arrays that are kept, not to those passed over. Finding the
    // architecture afterwards shows that the skip moved on by exactly 5,000 one-byte elements.
    r.key("tokenizer.scores", kArray).u32(kU8).u64(5000);
    r.bytes.resize(r.bytes.size() + 5000, 0);
    r.string_entry("general.architecture", "moonshine");
    EXPECT_EQ(read(r.bytes).architecture, "moonshine");
  }
  {
    SCOPED_TRACE("a key with invalid UTF-8 never matches");
    Raw r(1);
    // The bad byte costs only this entry: parsing succeeds and the name stays unset.
    r.string_entry("general.name\xff", "N");
    auto m = gguf::parse_metadata(r.bytes);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, std::nullopt);
  }
  {
    SCOPED_TRACE("a later entry replaces an earlier one");
    Raw r(2);
    r.string_entry("general.name", "first").string_entry("general.name", "second");
    EXPECT_EQ(gguf::parse_metadata(r.bytes)->name, "second");
  }
  {
    SCOPED_TRACE("an unknown type before the seventh wanted key");
    // A value of unknown type has no known length, so it cannot be skipped and parsing must stop.
    // The header promises eight entries but only two follow; the expected reason shows that the
    // type is what ends it, not the lack of data.
    Raw r(8);
    r.string_entry("general.architecture", "whisper").key("odd", kUnknown).u32(0);
    auto m = gguf::parse_metadata(r.bytes);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().reason, "unknown value type");
  }
  {
    SCOPED_TRACE("after the seventh wanted key nothing is read");
    Raw r(9);
    // Reading on would meet the unknown type and lose the whole record, so the filled fields prove
    // that parsing stopped at the seventh key.
    all_seven(r).key("odd", kUnknown).u32(0).u32(0xdeadbeef);
    const ModelMetadata m = read(r.bytes);
    EXPECT_EQ(m.name, "N");
    EXPECT_EQ(m.lang_detect, true);
    EXPECT_FALSE(m.unrecognized_architecture);
  }
  // The lengths are one past their limits, 64 MiB for a string and 16 Mi elements for an array,
  // and no data follows them. The reasons thus show that a declared size is checked before its
  // bytes are looked for. In the first row the length is that of the entry's key.
  const struct {
    std::string name;
    Raw raw;
    std::string reason;
  } limits[] = {
      {"string too long", std::move(Raw(1).u64((64ull << 20) + 1)), "string length too large"},
      {"nested arrays", std::move(Raw(1).key("x", kArray).u32(kArray).u64(0)), "nested arrays are not allowed"},
      {"array too long", std::move(Raw(1).key("x", kArray).u32(kU8).u64((16ull << 20) + 1)), "array length too large"},
      {"unknown element type", std::move(Raw(1).key("x", kArray).u32(kUnknown).u64(1)), "unknown array element type"},
  };
  for (const auto& c : limits) {
    SCOPED_TRACE(c.name);
    auto m = gguf::parse_metadata(c.raw.bytes);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().reason, c.reason);
    // The file reader drops the reason and gives the empty record.
    EXPECT_EQ(read(c.raw.bytes), ModelMetadata{});
  }
}

}  // namespace
}  // namespace vimse::model
