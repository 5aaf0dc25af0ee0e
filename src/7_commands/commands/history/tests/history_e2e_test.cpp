// The real executable on a scratch data folder whose history sqlite3 seeded: a page's call of
// `get_history_entries` with the run's secret answers the newest entries on the window's stream.
#include <signal.h>

#include "3_managers/history/history_manager.hpp"
#include "3_managers/history/migration.hpp"
#include "3_managers/history/tests/history_fixture.hpp"
#include "8_startup/startup/tests/page_server_client.hpp"

namespace {

using namespace vimse::test;

// The reply to the call carries a number instead of the entries. They come later on the window's
// event stream under that number, so the test opens the stream first and then searches it for the
// matching answer.
TEST(HistoryEndToEnd, APageGetsTheNewestEntriesOfASeededHistory) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  const fs::path data = root / "data" / "no.brattelidan.dictation";
  fs::create_directories(data / "recordings");
  {
    // The schema as this build makes it; the rows as any other writer of the file would.
    vimse::history::HistoryManagerEnv henv;
    henv.db_path = data / "history.db";
    henv.recordings_dir = data / "recordings";
    henv.owner_key = [] { return std::optional<std::string>(); };
    henv.privacy = [] { return ::kvisl::PrivacySettings{}; };
    // Runs the work it is given on the calling thread, so nothing started here is still using the
    // database once this block ends and the program opens the same file.
    henv.start_compaction = [](std::function<void()> body) { body(); };
    vimse::history::HistoryManager manager(std::move(henv));
    ASSERT_TRUE(vimse::history::migrate_history_db(manager));
  }
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The table is new, so the five rows get ids 1 to 5. Row i is stamped now - 100 + i: row 5 at
  // now - 95 is the newest, row 4 at now - 96 the next.
  history_test::sqlite(data / "history.db",
                       fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5)\n"
                                   "INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text,\n"
                                   "post_process_requested) SELECT 'vimse-' || i || '.wav', {} + i, 1, 'title', 'diktat ' || i, 0 "
                                   "FROM n;",
                                   now - 100));

  Child app({kBinary.string()}, child_environment(root));
  const auto session = enter_page_server(app);
  ASSERT_TRUE(session) << app.output();
  const int port = session->port;
  const std::string& host = session->host;
  const std::string& secret = session->secret;

  {
    // The stream has to be connected before the command is sent, because the answer is delivered
    // on it.
    EventStream events(port, host, secret, "main");
    ASSERT_TRUE(events.wait_for(": connected")) << events.received();
    // The same call with an empty secret is refused outright.
    EXPECT_EQ(http(port, invoke_request(host, "", "get_history_entries", R"({"limit":2})")).status, 403);
    auto pending = http(port, invoke_request(host, secret, "get_history_entries", R"({"limit":2})"));
    std::smatch id;
    ASSERT_TRUE(std::regex_match(pending.body, id, std::regex("\\{\"pending\":([0-9]+)\\}"))) << pending.body;
    // Doubled braces are literal ones in fmt. For id 7 the data line begins
    // {"id":7,"ok":{"entries":[ and so belongs to this call's answer.
    const std::string prefix = fmt::format("event: kvisla://answer\ndata: {{\"id\":{},\"ok\":{{\"entries\":[", id[1].str());
    ASSERT_TRUE(events.wait_for(prefix)) << events.received();
    const std::string received = events.received();
    // An event ends at a blank line. Cutting there keeps later events on the stream out of the
    // checks below.
    const std::string answer = received.substr(received.find(prefix), received.find("\n\n", received.find(prefix)) - received.find(prefix));
    EXPECT_NE(answer.find(R"("id":5,"file_name":"vimse-5.wav")"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("id":4,"file_name":"vimse-4.wav")"), std::string::npos) << answer;
    EXPECT_LT(answer.find(R"("id":5,)"), answer.find(R"("id":4,)")) << "newest first";
    // With a limit of 2 the third newest entry must stay out, and has_more tells the page that
    // older ones remain.
    EXPECT_EQ(answer.find(R"("id":3,)"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("transcription_text":"diktat 5")"), std::string::npos) << answer;
    EXPECT_TRUE(answer.ends_with(R"(],"has_more":true}})")) << answer;
  }

  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  // Exit code 0 shows that the program handled SIGTERM and shut down by itself. Waiting for it
  // also means the folder is not removed under a running process.
  EXPECT_EQ(app.wait(), 0) << app.output();
  fs::remove_all(root);
}

}  // namespace
