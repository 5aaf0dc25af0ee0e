// The built kvisla's history: one it cannot open ends the start with the history's own exit
// code and its message on standard error and in the log, never with an abort; a huge file
// imported holds neither the page nor the program's end.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <fstream>
#include <iostream>

#include "kvisla_run.hpp"
#include "base/json.hpp"
#include "base/pcm_wav.hpp"
#include "8_startup/startup/core_init.hpp"

namespace kvisla_e2e {
namespace {

TEST(HistoryStart, AHistoryThatCannotBeOpenedEndsTheStartWithItsCode) {
  KvislaRun run;
  // Neither a database nor a damaged one: nothing may be set aside.
  fs::create_directories(run.data_dir() / "history.db");
  (void)run.start({});
  EXPECT_EQ(run.wait_exit(), vimse::kHistoryUnavailableExitCode) << run.log();
  const std::string out = run.log();
  EXPECT_NE(out.find("kvisla: Failed to initialize history manager: "), std::string::npos) << out;
  EXPECT_EQ(out.find("panicked"), std::string::npos) << out;
  EXPECT_TRUE(fs::is_directory(run.data_dir() / "history.db"));
  // The log file holds errors whatever the level.
  const std::string logged = slurp(run.data_dir() / "logs" / "vimse.log");
  EXPECT_NE(logged.find("Failed to initialize history manager: "), std::string::npos) << logged;
}

// A WAV file whose header states `seconds` of 16-bit mono at `rate`, the data sparse zeros on the
// disk, and the file padded to `size` bytes in all.
void sparse_wav(const fs::path& file, std::uint32_t rate, std::uint32_t seconds, std::uintmax_t size) {
  const std::uint32_t data = rate * 2 * seconds;
  const auto head = base::pcm16_wav_header(data, rate, 1);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(head.data()), head.size());
  fs::resize_file(file, std::max<std::uintmax_t>(size, head.size() + data));
}

// A huge file holds neither the page nor the program: a GiB behind a one-second header is read as
// far as the header says; a long import tells its progress, stops when the page asks, and the
// program's end does not wait for one. The times measured are printed.
TEST(HistoryImport, AHugeFileHoldsNeitherThePageNorTheProgramsEnd) {
  KvislaRun run;
  std::ofstream(run.data_dir() / "settings_store.json") << R"({"settings":{"onboarding_completed":true}})";
  const fs::path padded = run.root() / "en-sekund.wav";
  sparse_wav(padded, 16000, 1, std::uintmax_t{1} << 30);
  const fs::path long_file = run.root() / "lang.wav";
  sparse_wav(long_file, 8000, 20 * 60, 0);
  ASSERT_FALSE(run.start({}));
  ASSERT_TRUE(run.listen_events());
  const auto ms_since = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
  };

  auto started = std::chrono::steady_clock::now();
  const std::string answer = run.call("transcribe_file", fmt::format(R"({{"path":{}}})", base::json::quote(padded.string())));
  std::cout << "[ figures  ] a GiB behind a one-second header: answered in " << ms_since(started) << " ms\n";
  ASSERT_TRUE(answer.starts_with(R"({"ok":)")) << answer;
  EXPECT_EQ(fs::file_size(run.data_dir() / "recordings" / json_string(answer.substr(6, answer.size() - 7), "file_name")),
            44u + 32000u);

  // The page stops a long import once it has heard of it.
  const auto import_long = [&](std::string_view id) {
    return run.invoke("transcribe_file", fmt::format(R"({{"path":{},"importId":"{}"}})", base::json::quote(long_file.string()), id));
  };
  std::string pending = import_long("lang-1");
  ASSERT_TRUE(pending.starts_with(R"({"pending":)")) << pending;
  ASSERT_TRUE(run.stream_holds(R"({"import_id":"lang-1","read":)")) << run.current_log();
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(run.invoke("cancel_transcribe_file", R"({"importId":"lang-1"})"), R"({"ok":null})");
  const std::string id = pending.substr(11, pending.size() - 12);
  ASSERT_TRUE(run.stream_holds("data: {\"id\":" + id + ",\"err\":\"Importen ble avbrutt.\"")) << run.current_log();
  std::cout << "[ figures  ] a stop asked for by the page: answered in " << ms_since(started) << " ms\n";

  // The program ends while another long import is under way, and does not wait for it.
  pending = import_long("lang-2");
  ASSERT_TRUE(pending.starts_with(R"({"pending":)")) << pending;
  ASSERT_TRUE(run.stream_holds(R"({"import_id":"lang-2","read":)")) << run.current_log();
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(run.terminate(), 0) << run.log();
  std::cout << "[ figures  ] the program's end during an import: " << ms_since(started) << " ms\n";
  SQLite::Database db = run.history_db();
  SQLite::Statement rows(db, "SELECT COUNT(*) FROM transcription_history WHERE source_name = 'lang.wav'");
  ASSERT_TRUE(rows.executeStep());
  EXPECT_EQ(rows.getColumn(0).getInt(), 0) << "a stopped import added its row";
}

}  // namespace
}  // namespace kvisla_e2e
