// The word-list screen's commands through the bridge: the page form of the list, the decoding of
// a new entry, and the texts a refused change rejects with.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/clock.hpp"
#include "data_home_fixture.hpp"
#include "2_tools/dict_store/active.hpp"
#include "2_tools/dict_store/store.hpp"

namespace vimse::commands {
namespace {

namespace fs = std::filesystem;

// Each test sends page payloads through `call` on a data folder of its own, then reads the result
// back through the list command, the active entries or the files on disk. The clock stands still,
// so generated ids and times can be written out as literals.
class WordListCommands : public testing::DataHomeFixture {
 protected:
  // This second shows up in the answers twice: as `added` and inside the id, `manuell-1800000000`.
  WordListCommands() : DataHomeFixture("kv-wordlist", base::WallTime{std::chrono::seconds(1'800'000'000)}) {}
  fs::path list_file() const { return data() / "dictionary.json"; }
};

TEST_F(WordListCommands, AnAddedWordIsShownInPageForm) {
  EXPECT_EQ(call("get_kvisl_dictionary"), resolved("[]"));
  // The spaces around both texts are trimmed and the empty spoken form is dropped, so `["  lofoten
  // ",""]` style input is listed as one form, `lofoten`.
  EXPECT_EQ(call("kvisl_dict_add", R"({"entry":{"kind":"ord","written":"  Lofoten ","spoken":[" lofoten ",""]}})"),
            resolved("null"));
  // The kind is accepted with a capital and listed in lower case, and a null source is listed as
  // `manuell`.
  EXPECT_EQ(call("kvisl_dict_add", R"({"entry":{"kind":"Erstatt","written":"OpenAI","spoken":["open ai"],"source":null}})"),
            resolved("null"));
  // Both words were added in the same second, so the second id gets the suffix `-2` to stay
  // distinct.
  EXPECT_EQ(call("get_kvisl_dictionary"),
            resolved(R"([{"id":"manuell-1800000000","kind":"ord","spoken":["lofoten"],"written":"Lofoten",)"
                     R"("enabled":true,"source":"manuell","added":1800000000},)"
                     R"({"id":"manuell-1800000000-2","kind":"erstatt","spoken":["open ai"],"written":"OpenAI",)"
                     R"("enabled":true,"source":"manuell","added":1800000000}])"));
  // The id is matched whole: the other entry's id begins with the same text and must survive, as
  // the count of 1 below confirms.
  EXPECT_EQ(call("kvisl_dict_remove", R"({"id":"manuell-1800000000"})"), resolved("null"));
  EXPECT_EQ(call("kvisl_dict_remove", R"({"id":"manuell-1800000000"})"), rejected("no such entry"));
  EXPECT_EQ(kvisl::active_dictionary_entries().size(), 1u);
}

TEST_F(WordListCommands, AnEntryWithoutSpokenFormsOrSourceIsAccepted) {
  // Left-out fields get the same defaults as empty ones: no spoken forms become `[]` and no source
  // becomes `manuell`.
  EXPECT_EQ(call("kvisl_dict_add", R"({"entry":{"kind":"ord","written":"Senja"}})"), resolved("null"));
  EXPECT_EQ(call("get_kvisl_dictionary"),
            resolved(R"([{"id":"manuell-1800000000","kind":"ord","spoken":[],"written":"Senja",)"
                     R"("enabled":true,"source":"manuell","added":1800000000}])"));
}

// Column 29 in the repeated key's refusal is counted from the start of the whole payload, not of
// the entry: it is the closing quote of the second `kind`.
TEST_F(WordListCommands, AnEntryThatDoesNotDecodeIsRefusedBeforeAnythingIsStored) {
  using kvisl::NewDictEntry;
  // The cases are a missing kind, a missing text, an unknown kind, an unknown source, and arrays
  // of one and of five elements.
  for (std::string_view entry : {R"({"written":"Lofoten"})", R"({"kind":"ord"})", R"({"kind":"word","written":"a"})",
                                 R"({"kind":"ord","written":"a","source":"bruker"})",
                                 R"(["ord"])",
                                 R"(["ord","a",[],null,"x"])"}) {
    EXPECT_EQ(call("kvisl_dict_add", fmt::format(R"({{"entry":{}}})", entry)),
              rejected(refused<NewDictEntry>("entry", "kvisl_dict_add", entry)))
        << entry;
  }
  // A repeated key is the reader's refusal too, placed in the page's record.
  EXPECT_EQ(call("kvisl_dict_add", R"({"entry":{"kind":"ord","kind":"ord","written":"a"}})"),
            rejected("invalid args `entry` for command `kvisl_dict_add`: duplicate field `kind` at line 1 column 29"));
  EXPECT_EQ(call("kvisl_dict_add", "{}"), rejected(missing("entry", "kvisl_dict_add")));
  EXPECT_EQ(call("kvisl_dict_remove", "{}"), rejected(missing("id", "kvisl_dict_remove")));
  // No refused call may leave a list file behind, not even an empty one.
  EXPECT_FALSE(fs::exists(list_file()));
}

// The fixture signs nobody in. Being signed out is an ordinary answer here, `false` or `null`, and
// not a rejection.
TEST_F(WordListCommands, ASyncSignedOutAnswersFalseAndTouchesNothing) {
  EXPECT_EQ(call("kvisl_ordliste_synk"), resolved("false"));
  EXPECT_EQ(call("kvisl_bedrift_ordliste_oppdater"), resolved("false"));
  EXPECT_EQ(call("get_kvisl_company_dictionary"), resolved("null"));
  EXPECT_FALSE(fs::exists(list_file().parent_path() / "ordlister"));
}

// A damaged list shows empty; a change keeps it beside itself and starts from the empty list.
TEST_F(WordListCommands, ADamagedListIsShownEmptyAndKeptAsideByTheNextChange) {
  fs::create_directories(list_file().parent_path());
  // This is well-formed JSON whose entry does not fit the list's form, so damage covers more than
  // broken syntax.
  const std::string damaged = R"({"entries": [{"kind": "ord", "added": 1.5}]})";
  { std::ofstream(list_file(), std::ios::binary) << damaged; }
  EXPECT_EQ(call("get_kvisl_dictionary"), resolved("[]"));
  // The removal is refused because the damaged list counts as empty, yet the attempt is enough to
  // have the old file kept aside.
  EXPECT_EQ(call("kvisl_dict_remove", R"({"id":"x"})"), rejected("no such entry"));
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(list_file().parent_path())) {
    // Only the start of the name is fixed, so the test does not depend on what follows `skadet-`.
    if (!e.path().filename().string().starts_with("dictionary.json.skadet-")) continue;
    std::ifstream in(e.path(), std::ios::binary);
    kept.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Exactly one copy with the original bytes: showing the list and then trying a change must not
  // leave two.
  EXPECT_EQ(kept, std::vector<std::string>{damaged});
}

}  // namespace
}  // namespace vimse::commands
