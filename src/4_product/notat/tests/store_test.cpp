// The notes on disk: owner folders, the id rule, the note file's forms, listing and its order,
// the list card, the tombstone file with its cap, and the damaged tombstone file kept aside.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/crypto.hpp"
#include "base/fs.hpp"
#include "4_product/notat/store.hpp"
#include "base/log.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl::notat {
namespace {

namespace fs = std::filesystem;

using base::testing::slurp;

// Written with its folder, which a test's file is often the first in.
void spit(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  base::testing::spit(path, bytes);
}

// The process id in the folder name keeps test programs running side by side apart. `dir_` is
// built from `root_`, so `root_` has to stay declared first.
class NoteStore : public ::testing::Test {
 protected:
  // Only the owner's folder is made; the "n" folder inside it appears with the first note written.
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_ = fs::path(::testing::TempDir()) / ("notes1-store-" + std::to_string(::getpid()));
  fs::path dir_ = root_ / "notater" / "uten-konto";
};

// A plain id of up to 64 characters is its own folder name, and other ids are replaced by their
// SHA-256 in hex. The underscore, which note ids may contain, is enough to have an owner id
// hashed. No id and an empty id share one folder.
TEST(NotesDir, OwnerKeys) {
  const std::string uuid = "0f8e2a4c-5b6d-4e7f-8a9b-0c1d2e3f4a5b";
  const std::string underscore = "0f8e2a4c_5b6d-4e7f-8a9b-0c1d2e3f4a5b";
  const std::string long64(64, 'a');
  const std::string long65(65, 'a');
  struct Case {
    std::optional<std::string> id;
    std::string key;
  };
  const std::vector<Case> cases = {
      {uuid, uuid},
      {underscore, base::sha256_hex(underscore)},
      {long64, long64},
      {long65, base::sha256_hex(long65)},
      {"Ørjan", base::sha256_hex("Ørjan")},
      {std::nullopt, "uten-konto"},
      {"", "uten-konto"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notes_dir("/data", c.id), fs::path("/data") / "notater" / c.key) << c.id.value_or("<none>");
  }
  // A digest is as long as the longest id kept unhashed, and the length does not grow with the id.
  EXPECT_EQ(base::sha256_hex("Ørjan").size(), 64u);
}

// Path, write, read and delete all have to agree on which ids are valid, so each case goes through
// the four of them.
TEST_F(NoteStore, TheIdRule) {
  struct Case {
    std::string id;
    bool valid;
  };
  const std::vector<Case> cases = {
      {std::string(64, 'x'), true}, {std::string(65, 'x'), false}, {"a_b", true}, {"a-b", true},
      {"A9", true},                 {"a.b", false},                {"a b", false}, {"ø", false},
      {"", false},                  {"../x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(note_file_path(dir_, c.id).has_value(), c.valid);
    const Notat note{c.id, "t", 1, 2};
    const auto written = write_note(dir_, note);
    EXPECT_EQ(written.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(read_note(dir_, c.id), note);
      EXPECT_TRUE(fs::exists(dir_ / "n" / (c.id + ".json")));
    } else {
      // A refused id gives this fixed code instead of a system message. Used as a path, "../x"
      // would lead out of the "n" folder.
      EXPECT_EQ(written.error(), "ugyldig_id");
      EXPECT_EQ(read_note(dir_, c.id), std::nullopt);
      EXPECT_EQ(delete_note_file(dir_, c.id).error(), "ugyldig_id");
    }
  }
}

TEST_F(NoteStore, TheWrittenFormIsCompactInFieldOrder) {
  ASSERT_TRUE(write_note(dir_, Notat{"a", "x\n\"y\"\\\x01 ø", 1, -2}));
  EXPECT_EQ(slurp(dir_ / "n" / "a.json"), R"({"id":"a","tekst":"x\n\"y\"\\\u0001 ø","opprettet":1,"endret":-2})");
  // A second write replaces the whole file, so nothing of the longer first text is left behind the
  // shorter one.
  ASSERT_TRUE(write_note(dir_, Notat{"a", "", 3, 4}));
  EXPECT_EQ(slurp(dir_ / "n" / "a.json"), R"({"id":"a","tekst":"","opprettet":3,"endret":4})");
}

// Reader and listing are checked on the same bytes: what read_note refuses must also be absent
// from list_notes.
TEST_F(NoteStore, WhatTheReaderAccepts) {
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<Notat> note;
  };
  const Notat a{"a", "T", 5, 6};
  // The array form is read by field order. A repeated key refuses the note, unlike the tombstone
  // file, where the last value of a repeated id wins.
  const std::vector<Case> cases = {
      {"written form", R"({"id":"a","tekst":"T","opprettet":5,"endret":6})", a},
      {"spaced, reordered, extra key", " {\n \"endret\" : 6, \"x\": [1], \"tekst\":\"T\",\"id\":\"a\",\"opprettet\":5 } \n", a},
      {"array form", R"(["a","T",5,6])", a},
      {"a key twice", R"({"id":"a","tekst":"T","tekst":"U","opprettet":5,"endret":6})", std::nullopt},
      {"trailing text", R"({"id":"a","tekst":"T","opprettet":5,"endret":6}x)", std::nullopt},
      {"missing field", R"({"id":"a","tekst":"T","opprettet":5})", std::nullopt},
      {"a fractional time", R"({"id":"a","tekst":"T","opprettet":5.5,"endret":6})", std::nullopt},
      {"a stored id that differs", R"({"id":"b","tekst":"T","opprettet":5,"endret":6})", std::nullopt},
      {"not JSON", "\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    spit(dir_ / "n" / "a.json", c.bytes);
    EXPECT_EQ(read_note(dir_, "a"), c.note) << c.name;
    EXPECT_EQ(list_notes(dir_).size(), c.note ? 1u : 0u) << c.name;
  }
}

TEST_F(NoteStore, ListingLeavesOutWhatIsNoNoteAndSortsByCreation) {
  EXPECT_TRUE(list_notes(dir_).empty());  // no "n" yet
  EXPECT_TRUE(list_notes(root_ / "nowhere").empty());
  ASSERT_TRUE(write_note(dir_, Notat{"b", "B", 100, 100}));
  ASSERT_TRUE(write_note(dir_, Notat{"ab", "AB", 100, 100}));
  ASSERT_TRUE(write_note(dir_, Notat{"a", "A", 100, 100}));
  ASSERT_TRUE(write_note(dir_, Notat{"new", "N", 200, 200}));
  ASSERT_TRUE(write_note(dir_, Notat{"old", "O", 50, 50}));
  // The stored id is "c", so "c.JSON" and "c.json.tmp" can only be refused for their endings, and
  // "d.json" only for the id that differs from its name.
  const std::string body = R"({"id":"c","tekst":"","opprettet":1,"endret":1})";
  spit(dir_ / "n" / "c.JSON", body);
  spit(dir_ / "n" / "c.json.tmp", body);
  spit(dir_ / "n" / ".json", body);
  spit(dir_ / "n" / "d.json", body);  // stored id differs
  spit(dir_ / "n" / "c d.json", body);
  // A folder with a note's name must be passed over without ending the listing.
  fs::create_directories(dir_ / "n" / "x.json");

  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& n : list_notes(dir_)) out.push_back(n.id);
    return out;
  };
  // The newest creation comes first. Three notes share the time 100 and were written as b, ab, a,
  // so their order here can only come from the ids.
  const std::vector<std::string> order = {"new", "a", "ab", "b", "old"};
  EXPECT_EQ(ids(), order);
  ASSERT_TRUE(write_note(dir_, Notat{"b", "B edited", 100, 999}));  // an edit moves nothing
  EXPECT_EQ(ids(), order);
}

// The title is the first line with visible text, cut at 120 characters; the excerpt is the later
// lines with each run of white space made one space, cut at 160. What the title loses to its cut
// does not move into the excerpt.
TEST(NoteCard, FirstLineAndExcerpt) {
  struct Case {
    std::string name;
    std::string text;
    std::string tittel;
    std::string utdrag;
  };
  const std::string long_first = std::string(199, 'x') + "ø";
  const std::string excerpt(170, 'y');
  // In the case of 119 x and "øå" the text has 121 characters, and the cut at 120 keeps ø whole.
  // Counted in bytes, the cut would fall in the middle of ø, which takes two.
  const std::vector<Case> cases = {
      {"lines trimmed and joined", "\n\nFirst  \n second\tline\n\nthird", "First", "second line third"},
      {"empty", "", "", ""},
      {"white space only", " \n\t\u00a0\n ", "", ""},
      {"one line", "  Bare en linje ", "Bare en linje", ""},
      {"carriage returns", "Tittel\r\nneste\r\nlinje\r\n", "Tittel", "neste linje"},
      {"a long first line", long_first + "\nrest", std::string(120, 'x'), "rest"},
      {"letters outside ASCII count once", std::string(119, 'x') + "øå", std::string(119, 'x') + "ø", ""},
      {"a long excerpt", "t\n" + excerpt, "t", std::string(160, 'y')},
      {"no-break space splits words", "t\na\u00a0b\u2003c", "t", "a b c"},
  };
  for (const auto& c : cases) {
    const NotatKort card = note_card(Notat{"id", c.text, 1, 2});
    EXPECT_EQ(card, (NotatKort{"id", c.tittel, c.utdrag, 1, 2})) << c.name;
  }
}

// A missing file or folder counts as deleted, so a delete can be repeated without an error.
TEST_F(NoteStore, DeletingAFile) {
  ASSERT_TRUE(write_note(dir_, Notat{"a", "A", 1, 1}));
  EXPECT_TRUE(delete_note_file(dir_, "a"));
  EXPECT_FALSE(fs::exists(dir_ / "n" / "a.json"));
  EXPECT_TRUE(delete_note_file(dir_, "a"));  // already gone
  EXPECT_TRUE(delete_note_file(root_ / "nowhere", "a"));
  // The file inside keeps "full.json" from being an empty folder, which std::filesystem::remove
  // would delete like a file.
  spit(dir_ / "n" / "full.json" / "inside", "x");  // a folder that cannot be removed as a file
  EXPECT_FALSE(delete_note_file(dir_, "full"));
}

TEST_F(NoteStore, WriteFailuresGiveTheSystemsText) {
  // A regular file stands where the owner's folder should be, so the failure does not depend on
  // the rights of the user running the test.
  spit(root_ / "file", "x");
  const auto note = write_note(root_ / "file", Notat{"a", "A", 1, 1});
  ASSERT_FALSE(note);
  EXPECT_FALSE(note.error().empty());
  EXPECT_FALSE(write_tombstones(root_ / "file", {{"a", 1}}));
}

// A damaged file reads as an empty map, the same as a missing one; the two limits show that values
// keep the full range of 64 signed bits.
TEST_F(NoteStore, ReadingTombstones) {
  struct Case {
    std::string name;
    std::optional<std::string> bytes;
    Tombstones map;
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, {}},
      {"written form", R"({"a":1,"b":-2})", {{"a", 1}, {"b", -2}}},
      {"spaced, a repeated id keeps its last value", R"( { "b" : 2 , "a":1, "b":3 } )", {{"a", 1}, {"b", 3}}},
      {"the 64-bit limits", R"({"a":9223372036854775807,"b":-9223372036854775808})",
       {{"a", INT64_MAX}, {"b", INT64_MIN}}},
      {"beyond 64 bits", R"({"a":9223372036854775808})", {}},
      {"an array", R"([["a",1]])", {}},
      {"a fraction", R"({"a":1.5})", {}},
      {"a text value", R"({"a":"1"})", {}},
      {"trailing text", R"({"a":1} x)", {}},
  };
  for (const auto& c : cases) {
    // The cases share one folder, so the file of the case before is removed; on an absent file
    // fs::remove just returns false.
    fs::remove(dir_ / "graver.json");
    if (c.bytes) spit(dir_ / "graver.json", *c.bytes);
    EXPECT_EQ(read_tombstones(dir_), c.map) << c.name;
  }
}

TEST_F(NoteStore, WritingTombstonesInByteOrder) {
  const fs::path fresh = root_ / "notater" / "fresh";
  // In ASCII B is 66, _ is 95 and a is 97, which gives the order expected below.
  ASSERT_TRUE(write_tombstones(fresh, {{"a", 1}, {"_", -5}, {"B", 0}}));
  EXPECT_EQ(slurp(fresh / "graver.json"), R"({"B":0,"_":-5,"a":1})");
  // An empty map is written out as an empty object; the file is not removed.
  ASSERT_TRUE(write_tombstones(fresh, {}));
  EXPECT_EQ(slurp(fresh / "graver.json"), "{}");
  // One entry means that no temporary file is left beside the written one.
  EXPECT_EQ(std::distance(fs::directory_iterator(fresh), fs::directory_iterator()), 1);
}

TEST_F(NoteStore, ADamagedTombstoneFileIsKeptAsideBeforeItIsReplaced) {
  // The fixed clock makes the time in the kept file's name known beforehand.
  base::ManualClock clock(base::WallTime{std::chrono::milliseconds(1'800'000'000'123)});
  base::log::ScopedCapture log;
  const fs::path file = dir_ / "graver.json";
  spit(file, R"({"a":1.5,"b":2})");
  // The name for this millisecond is already taken, so the damaged file must get the suffix -2 and
  // the earlier one must keep its bytes.
  spit(dir_ / "graver.json.skadet-1800000000123", "earlier");
  // One bad value empties the whole map, "b" included. Reading moves nothing; the damaged file is
  // put aside by the write that follows.
  EXPECT_TRUE(read_tombstones(dir_).empty());
  ASSERT_TRUE(write_tombstones(dir_, {{"c", 3}}, clock));
  EXPECT_EQ(slurp(file), R"({"c":3})");
  EXPECT_EQ(slurp(dir_ / "graver.json.skadet-1800000000123"), "earlier");
  EXPECT_EQ(slurp(dir_ / "graver.json.skadet-1800000000123-2"), R"({"a":1.5,"b":2})");
  EXPECT_TRUE(log.sink().contains("graver.json.skadet-1800000000123-2"));

  // A readable file is simply replaced.
  ASSERT_TRUE(write_tombstones(dir_, {{"d", 4}}, clock));
  // The three entries are the tombstone file and the two kept aside: the second write added none.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

TEST(AddTombstone, TheCapDropsTheOldest) {
  Tombstones full;
  // The times run from 1000 for n0000 to 5999 for n4999, so n0000 is the first to go.
  for (int i = 0; i < 5000; ++i) full.emplace(fmt::format("n{:04}", i), 1000 + i);

  // An id already present gets its new time and the map does not grow, so nothing is dropped.
  const Tombstones replaced = add_tombstone(full, "n0000", 9000);
  EXPECT_EQ(replaced.size(), 5000u);
  EXPECT_EQ(replaced.at("n0000"), 9000);

  // This would be entry 5001, and n0000 with the time 1000 makes room for it.
  const Tombstones newest = add_tombstone(full, "x", 10'000);
  EXPECT_EQ(newest.size(), 5000u);
  EXPECT_FALSE(newest.contains("n0000"));
  EXPECT_EQ(newest.at("x"), 10'000);

  // The new entry takes part in the cut as well: 5 is older than 1000, so it is itself dropped and
  // the map comes back unchanged.
  const Tombstones oldest = add_tombstone(full, "x", 5);
  EXPECT_EQ(oldest, full);

  Tombstones equal;
  for (int i = 0; i < 5000; ++i) equal.emplace(fmt::format("n{:04}", i), 7);
  // With all times equal the greatest id goes: "a" sorts before the others and stays, n4999 is
  // last.
  const Tombstones cut = add_tombstone(equal, "a", 7);
  EXPECT_EQ(cut.size(), 5000u);
  EXPECT_TRUE(cut.contains("a"));
  EXPECT_FALSE(cut.contains("n4999"));
}

TEST(NotesLock, AFaultWhileHeldLeavesItUsable) {
  try {
    // The exception destroys `held` on its way out, which frees the lock before the handler is
    // reached.
    auto held = notes_lock().lock();
    throw std::runtime_error("half-way");
  } catch (const std::runtime_error&) {
  }
  auto again = notes_lock().try_lock();
  EXPECT_TRUE(again.has_value());
  // Takes the mark of the fault off the lock, so that later tests in this process do not meet it.
  notes_lock().clear_poison();
}

}  // namespace
}  // namespace kvisl::notat
