// The word-list screen against the real executable: a word added over the page server is shown
// and stored in the data folder's list file, and a damaged list file is kept beside itself by the next add.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <fmt/core.h>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "2_tools/dict_store/entries.hpp"
#include "page_server_client.hpp"

namespace {

using namespace vimse::test;

TEST(WordListEndToEnd, AnAddedWordIsShownAndStoredAndADamagedListIsKeptAside) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  const fs::path list_file = root / "data" / "no.brattelidan.dictation" / "dictionary.json";

  Child app({kBinary.string()}, child_environment(root));
  auto session = enter_page_server(app);
  ASSERT_TRUE(session) << app.output();
  const auto invoke = [&](const std::string& command, const std::string& body) {
    return http(session->port, invoke_request(session->host, session->secret, command, body)).body;
  };

  EXPECT_EQ(invoke("get_kvisl_dictionary", "{}"), R"({"ok":[]})");
  EXPECT_EQ(invoke("kvisl_dict_add", R"({"entry":{"kind":"ord","written":"  Lofoten ","spoken":[" lofoten ",""]}})"),
            R"({"ok":null})");
  const std::string shown = invoke("get_kvisl_dictionary", "{}");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(shown, m,
                               std::regex(R"re(\{"ok":\[\{"id":"manuell-([0-9]+)","kind":"ord","spoken":\["lofoten"\],)re"
                                          R"re("written":"Lofoten","enabled":true,"source":"manuell","added":([0-9]+)\}\]\})re")))
      << shown;
  EXPECT_EQ(m[1], m[2]) << "the id carries the second it was added";
  auto stored = kvisl::parse_dict_entries(list_file);
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].written, "Lofoten");
  EXPECT_EQ((*stored)[0].spoken, std::vector<std::string>{"lofoten"});
  EXPECT_EQ((*stored)[0].id, "manuell-" + m[1].str());

  // A damaged file shows as the empty list; the next add keeps it beside itself and goes in.
  const std::string damaged = R"({"entries": [{"written": "Lofoten", "kind": "ord", "added": "i går"}], "version": 1})";
  { std::ofstream(list_file, std::ios::binary) << damaged; }
  EXPECT_EQ(invoke("get_kvisl_dictionary", "{}"), R"({"ok":[]})");
  EXPECT_EQ(invoke("kvisl_dict_add", R"({"entry":{"kind":"ord","written":"Senja"}})"), R"({"ok":null})");
  EXPECT_NE(invoke("get_kvisl_dictionary", "{}").find(R"("written":"Senja")"), std::string::npos);
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(list_file.parent_path()))
    if (e.path().filename().string().starts_with("dictionary.json.skadet-")) kept.push_back(MUST(base::read_file(e.path())));
  EXPECT_EQ(kept, std::vector<std::string>{damaged});

  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.wait(), 0);
  fs::remove_all(root);
}

}  // namespace
