// The notes commands against the real executable from an empty data folder, signed out, called
// with curl as the notes page calls them: a note made, saved, listed, deleted and brought back,
// its file and tombstone read back from disk, and the sync commands' answers without an account.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <fmt/core.h>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "page_server_client.hpp"

namespace {

using namespace vimse::test;

class NotesEndToEnd : public CurlEndToEnd {
 protected:
  // Lies under root_/data because child_environment sets XDG_DATA_HOME there. The last part is the
  // folder used without an account, so these paths hold just as long as the test stays signed out.
  fs::path notes() const { return root_ / "data" / "no.brattelidan.dictation" / "notater" / "uten-konto"; }
};

TEST_F(NotesEndToEnd, ANoteMadeSavedDeletedAndBroughtBackSignedOut) {
  Child app({kBinary.string()}, child_environment(root_));
  auto session = enter_page_server(app);
  ASSERT_TRUE(session) << app.output();
  EventStream events(session->port, session->host, session->secret, "main");
  // The stream has to be open before the first command: a reply of {"pending":N} carries no
  // result, and curl_invoke_answered then looks for it in what this stream has received.
  ASSERT_TRUE(events.wait_for(": connected")) << events.received();
  auto call = [&](const std::string& command, const std::string& body) {
    return curl_invoke_answered(*session, events, command, body);
  };

  EXPECT_EQ(call("kvisl_notat_liste", "{}").body, R"({"ok":[]})");
  const base::json::Value made = ok_of(call("kvisl_notat_ny", "{}"));
  ASSERT_TRUE(made.is_object()) << app.output();
  const std::string id = made.find("id")->as_string();
  EXPECT_EQ(id.size(), 18u);

  // The \n inside the raw string is a JSON escape, so the command receives a real line break, as
  // the check of tekst below shows.
  const auto saved = ok_of(call("kvisl_notat_lagre",
                                       fmt::format(R"({{"id":"{}","tekst":"Møte kl. 10\nTa med «rapporten»"}})", id)));
  ASSERT_TRUE(saved.is_object());
  // A missing file reads as an empty text and fails the comparison. The file must hold the very
  // bytes of the answer's JSON.
  const std::string file = base::read_file(notes() / "n" / (id + ".json")).value_or("");
  EXPECT_EQ(file, base::json::to_string(saved));
  EXPECT_EQ(saved.find("tekst")->as_string(), "Møte kl. 10\nTa med «rapporten»");

  const auto list = ok_of(call("kvisl_notat_liste", "{}"));
  ASSERT_EQ(list.size(), 1u);
  // The first line of the text becomes the title and the next one the excerpt.
  EXPECT_EQ(list.as_array()[0].find("tittel")->as_string(), "Møte kl. 10");
  EXPECT_EQ(list.as_array()[0].find("utdrag")->as_string(), "Ta med «rapporten»");

  const auto deleted = ok_of(call("kvisl_notat_slett", fmt::format(R"({{"id":"{}"}})", id)));
  // Deleting answers with the whole note, which is what kvisl_notat_angre needs to bring it back
  // once the file is gone.
  EXPECT_EQ(deleted, saved);
  EXPECT_FALSE(fs::exists(notes() / "n" / (id + ".json")));
  auto graver = base::json::parse(base::read_file(notes() / "graver.json").value_or(""));
  ASSERT_TRUE(graver && graver->find(id)) << base::read_file(notes() / "graver.json").value_or("<none>");
  EXPECT_EQ(call("kvisl_notat_liste", "{}").body, R"({"ok":[]})");

  const auto back = ok_of(call("kvisl_notat_angre",
                                      fmt::format(R"({{"notat":{}}})", base::json::to_string(deleted))));
  ASSERT_TRUE(back.is_object());
  // Compared with the tombstone read before the undo, since the undo empties graver.json. The
  // restored note must be strictly newer than its deletion; an equal time fails.
  EXPECT_GT(back.find("endret")->as_i64(), graver->find(id)->as_i64());
  EXPECT_EQ(base::read_file(notes() / "n" / (id + ".json")).value_or(""), base::json::to_string(back));
  EXPECT_EQ(base::read_file(notes() / "graver.json").value_or(""), "{}");

  EXPECT_EQ(call("kvisl_notat_synk", "{}").body, R"({"ok":false})");
  EXPECT_EQ(call("kvisl_notat_synk_status", "{}").body,
            R"({"ok":{"innlogget":false,"pa":false,"sist":null,"feil":null}})");

  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  // Child::wait gives 128 + 15 = 143 for a process that SIGTERM itself ended, so 0 means the
  // program caught the signal and shut down in order.
  EXPECT_EQ(app.wait(), 0);
}

}  // namespace
