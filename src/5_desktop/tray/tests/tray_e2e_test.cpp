// The tray of the real executable, read through the test build's command: in Norwegian, with a
// dictation in the history, the copy item is enabled and the quit item reads "Avslutt".
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "3_managers/history/tests/history_fixture.hpp"
#include "8_startup/startup/tests/page_server_client.hpp"

namespace {

using namespace vimse::test;

TEST(TrayEndToEnd, TheMenuInNorwegianWithASeededHistory) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  const fs::path data = root / "data" / "no.brattelidan.dictation";
  fs::create_directories(data);  // the stored app_language is the default, "nb"

  Child app({kBinary.string()}, child_environment(root));
  auto session = enter_page_server(app);
  ASSERT_TRUE(session) << app.output();
  const auto menu = [&] {
    const std::string body =
        http(session->port, invoke_request(session->host, session->secret, "__test_tray_menu", "{}")).body;
    auto parsed = base::json::parse(body);
    const base::json::Value* ok = parsed ? parsed->find("ok") : nullptr;
    return ok != nullptr && ok->is_string() ? ok->as_string() : "<" + body + ">";
  };

  EXPECT_NE(menu().find(R"([copy_last_transcript] "Kopier siste tekst" (disabled))"), std::string::npos) << menu();
  // The history is migrated once the page server answers. The row is a dictation of just now: the
  // start's retention pass runs on its own thread and may come after this insert, and with the
  // default seven days of text it would remove an older unsaved row.
  EXPECT_EQ(history_test::sqlite(data / "history.db",
                                 "INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text,"
                                 " post_process_requested) VALUES ('f.wav', CAST(strftime('%s', 'now') AS INTEGER), 0,"
                                 " 't', 'Hei på deg', 0);"),
            "");
  const std::string shown = menu();
  EXPECT_NE(shown.find("[copy_last_transcript] \"Kopier siste tekst\"\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[quit] \"Avslutt\"\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[open_app] \"Åpne Kvisla\"\n"), std::string::npos) << shown;

  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.wait(), 0);
  fs::remove_all(root);
}

}  // namespace
