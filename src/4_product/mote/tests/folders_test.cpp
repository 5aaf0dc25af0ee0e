// The folder file's reading, writing and order, the name rule, new ids, and the speaker names.
#include "4_product/mote/folders.hpp"
#include "meetings_fixture.hpp"

namespace kvisl::mote {
namespace {

using testing::MeetingsApp;
namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;

// One bad element costs the whole list, good elements included. A count of 0 stands both for a
// valid empty list and for a refused file, since the reader returns no error to tell them apart.
TEST_F(MeetingsApp, TheFolderFileReadsWholeOrNotAtAll) {
  const fs::path file = data_ / "moter" / "mapper.json";
  EXPECT_TRUE(read_folders(data_).empty()) << "no file yet";
  struct Case {
    const char* what;
    std::string text;
    std::size_t count;
  };
  // The number out of range is one above the largest signed 64-bit value. A negative time and a
  // short id such as "m_2" are accepted: the reader checks types, not whether the values make
  // sense.
  const std::vector<Case> cases = {
      {"empty list", "[]", 0},
      {"white space around", " \n[]\n ", 0},
      {"keys in any order, an extra key",
       R"([{"opprettet":5,"navn":"Salg","id":"m_00000001","farge":"blå"},{"id":"m_2","navn":"b","opprettet":-1}])", 2},
      {"one element without opprettet", R"([{"id":"m_1","navn":"a","opprettet":1},{"id":"m_2","navn":"b"}])", 0},
      {"a fraction", R"([{"id":"m_1","navn":"a","opprettet":1.5}])", 0},
      {"out of range", R"([{"id":"m_1","navn":"a","opprettet":9223372036854775808}])", 0},
      {"a number for a name", R"([{"id":"m_1","navn":7,"opprettet":1}])", 0},
      {"a key twice", R"([{"id":"m_1","id":"m_2","navn":"a","opprettet":1}])", 0},
      {"an object on top", R"({"id":"m_1","navn":"a","opprettet":1})", 0},
      {"text after", R"([{"id":"m_1","navn":"a","opprettet":1}] x)", 0},
      {"not UTF-8", "[{\"id\":\"m_1\",\"navn\":\"\xff\",\"opprettet\":1}]", 0},
  };
  for (const Case& c : cases) {
    spit(file, c.text);
    EXPECT_EQ(read_folders(data_).size(), c.count) << c.what;
  }
}

TEST_F(MeetingsApp, TheFolderFileIsWrittenPrettyAndListedByName) {
  // SetUp made this folder; it is removed so that the write has to create it.
  fs::remove_all(data_ / "moter");
  ASSERT_TRUE(write_folders(data_, {}));
  EXPECT_EQ(slurp(data_ / "moter" / "mapper.json"), "[]") << "moter made on the way";
  // "alfa" and "Alfa" are equal in lower case and stand here with the later one first, so the
  // listing has to swap them by creation time, 20 before 30.
  const std::vector<Mappe> stored = {{"m_00000003", "beta", 1}, {"m_00000002", "alfa", 30}, {"m_00000001", "Alfa", 20},
                                     {"m_00000004", "Ærlig", 5}, {"m_00000005", "Z", 5}};
  ASSERT_TRUE(write_folders(data_, stored));
  // Compares the text up to the end of the first object, enough to pin the indentation, the key
  // order and that the first folder stored comes first.
  EXPECT_EQ(slurp(data_ / "moter" / "mapper.json").substr(0, 73),
            "[\n  {\n    \"id\": \"m_00000003\",\n    \"navn\": \"beta\",\n    \"opprettet\": 1\n  },");
  EXPECT_EQ(read_folders(data_), stored) << "file order kept";
  std::vector<std::string> names;
  for (const Mappe& f : list_meeting_folders(data_)) names.push_back(f.navn);
  // Lower case compared by bytes: ASCII before «æ»; equal names by creation time.
  EXPECT_EQ(names, (std::vector<std::string>{"Alfa", "alfa", "beta", "Z", "Ærlig"}));
  EXPECT_EQ(folder_by_id(data_, "m_00000002"), "alfa");
  EXPECT_FALSE(folder_by_id(data_, "M_00000002")) << "ids compare exactly";

  emit_folders_changed(*app_, data_);
  const auto heard = events();
  ASSERT_EQ(heard.size(), 2u);
  // The page gets the sorted list in compact form, so it begins with "Alfa" although the file
  // begins with "beta". The tray is told after the page.
  EXPECT_EQ(heard[0].rfind(R"(kvisl-mapper [{"id":"m_00000001","navn":"Alfa","opprettet":20},)", 0), 0u) << heard[0];
  EXPECT_EQ(heard[1], "tray");
}

TEST(MeetingFolders, TheNameRule) {
  const std::string fifty(50, 'x');
  // Shows that the cut counts letters: 40 of them are 80 bytes, whereas a cut at 40 bytes would
  // leave only 20 letters.
  std::string aeoeaa;
  for (int i = 0; i < 14; ++i) aeoeaa += "æøå";  // 42 letters of two bytes each
  struct Case {
    std::string typed;
    std::optional<std::string> name;
  };
  // A run of white space becomes one space, the no-break space and the em space included, and the
  // ends are trimmed before the cut at 40 letters. A name with nothing left is refused with
  // nullopt instead of stored empty.
  const std::vector<Case> cases = {
      {"  Team   møte  ", "Team møte"},
      {"Team\t\n\u00a0møte\u2003", "Team møte"},
      {fifty, std::string(40, 'x')},
      {aeoeaa, aeoeaa.substr(0, 80)},
      {" \t ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_folder_name(c.typed), c.name) << c.typed;
}

TEST(MeetingFolders, ANewIdIsNeverOneTheListHolds) {
  const std::string id = new_folder_id({});
  // Ten characters: "m_" and eight lower-case hex digits.
  ASSERT_EQ(id.size(), 10u);
  EXPECT_EQ(id.substr(0, 2), "m_");
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 2), std::string::npos) << id;
  // Every id but one taken: the draw goes on until it finds that one.
  std::vector<Mappe> taken;
  for (int i = 0; i < 255; ++i) taken.push_back({fmt::format("m_{:02x}", i), "", 0});
  int calls = 0;
  // The draw is passed in to make the search repeatable. Steps of 7 modulo 256 visit all 256
  // values before one repeats, so the free one must turn up: from 200 it takes 81 steps, as 200 +
  // 567 = 767 and 767 % 256 = 255, which is "ff". A draw that never gave a free id would keep the
  // call from returning.
  const std::string free = new_folder_id(taken, [&] { return fmt::format("m_{:02x}", (calls++ * 7 + 200) % 256); });
  EXPECT_EQ(free, "m_ff");
  EXPECT_GT(calls, 1);
}

TEST(MeetingFolders, SpeakerNames) {
  // The process id in the name keeps test processes that run side by side out of each other's
  // folder.
  const fs::path dir = fs::temp_directory_path() / ("kv-talere-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "talernavn.json";
  EXPECT_TRUE(read_speaker_names(dir).empty()) << "no file";
  spit(file, R"({"deg":"Kari","andre-1":"Ola"})");
  EXPECT_EQ(read_speaker_names(dir), (std::map<std::string, std::string>{{"andre-1", "Ola"}, {"deg", "Kari"}}));
  // As with the folder file, one wrong value drops all the names, even the "deg" that reads well.
  for (const char* bad : {R"({"deg":"Kari","andre":7})", R"(["deg"])", R"({"deg":"Kari"} x)", "{\"deg\":"}) {
    spit(file, bad);
    EXPECT_TRUE(read_speaker_names(dir).empty()) << bad;
  }
  const std::map<std::string, std::string> names = {
      {"deg", "e"}, {"andre-2", "d"}, {"andre-10", "c"}, {"andre-1", "b"}, {"andre", "a"}};
  // Keys come out in byte order, not by number: "andre-10" stands before "andre-2" because '1'
  // sorts before '2'.
  EXPECT_EQ(speaker_names_json(names), R"({"andre":"a","andre-1":"b","andre-10":"c","andre-2":"d","deg":"e"})");
  EXPECT_EQ(speaker_names_json({}), "{}");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kvisl::mote
