// A dictation belongs to whoever was signed in when it started, through the built kvisla: A
// dictates into notepad, the cloud holds its answer, A signs out and B signs in meanwhile; then
// the cloud answers. The history row is A's, B's page neither lists it nor hears of it, and A finds
// it again after signing back in.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "fake_backend.hpp"
#include "fake_cloud.hpp"
#include "gate.hpp"
#include "7_commands/commands/invoke.hpp"
#include "base/json.hpp"
#include "kvisla_run.hpp"

namespace kvisla_e2e {
namespace {

constexpr std::string_view kSpoken = "Hemmelig diktat fra A om budsjettet";

std::string signed_in_reply(std::string_view user_id, std::string_view email) {
  return fakes::token_json({.access_token = "access-" + std::string(user_id), .refresh_token = "refresh-" + std::string(user_id),
                            .user_id = std::string(user_id), .email = std::string(email)});
}

// Signs in with the password form: empty when it went through, else the answer and the log.
std::string signed_in(KvislaRun& run, std::string_view email) {
  const std::string answer =
      run.call("kvisl_auth_password_sign_in", fmt::format(R"({{"email":"{}","password":"s3cr-passord"}})", email));
  return answer.find(R"("signed_in":true)") != std::string::npos ? std::string() : answer + "\n" + run.current_log();
}

// The gate is opened before the cloud fake goes, whatever ends the test: its answer may be waiting
// at it.
struct OpenAtEnd {
  fakes::Gate& gate;
  ~OpenAtEnd() { gate.open(); }
};

TEST(DictationOwner, ADictationIsTheOwnersWhoStartedItWhoeverSignsInWhileItIsProcessed) {
  fakes::Gate held;
  fakes::FakeCloud cloud;
  fakes::FakeBackend backend;
  KvislaRun run;
  OpenAtEnd opener{held};
  // A, then B, then A again.
  backend.script_token("password", {fakes::BackendReply::json(200, signed_in_reply("user-a", "a@example.no")),
                                    fakes::BackendReply::json(200, signed_in_reply("user-b", "b@example.no")),
                                    fakes::BackendReply::json(200, signed_in_reply("user-a", "a@example.no"))});
  // The whole take waits at the gate; the stream's start is refused, so the take goes whole.
  cloud.answer_with("/v1/diktat", [&held](const fakes::CloudRequest&) {
    held.pass();
    return fakes::CloudReply::text(kSpoken);
  });
  std::ofstream(run.data_dir() / "settings_store.json") << fmt::format(
      R"({{"settings":{{"onboarding_completed":true,"kvisl":{{"sky":{{"paa":true,"adresse":{}}}}}}}}})",
      base::json::quote(cloud.base_url()));
  const fs::path wav = run.root() / "take.wav";
  const auto unwritten = write_tone_wav(wav, "Hei, dette er en test.");
  ASSERT_FALSE(unwritten) << *unwritten;

  const auto failed = run.start_with_notepad_in_front({"KVISL_TEST_BACKEND=" + backend.base_url()});
  ASSERT_FALSE(failed) << *failed;
  const auto sign_in = [&](std::string_view email) { return signed_in(run, email); };
  const auto listed = [&] { return run.call("get_history_entries", R"({"cursor":null,"limit":50})"); };
  ASSERT_EQ(sign_in("a@example.no"), "");

  // A's dictation, its answer held by the cloud.
  ASSERT_EQ(run.post("/test/keys", chord_keys(true)).first, 200);
  ASSERT_TRUE(run.event("recording-state-event")) << run.current_log();
  ASSERT_EQ(run.post("/test/microphone?wait=1", slurp(wav), "audio/wav").first, 200) << run.current_log();
  ASSERT_EQ(run.post("/test/keys", chord_keys(false)).first, 200);
  ASSERT_TRUE(held.wait_reached_for(1, 120s)) << run.current_log();

  // A leaves and B comes while the cloud works; then the cloud answers.
  ASSERT_NE(run.call("kvisl_auth_sign_out").find(R"("signed_in":false)"), std::string::npos) << run.current_log();
  ASSERT_EQ(sign_in("b@example.no"), "");
  held.open();
  const auto complete = run.event("transcription-complete-event");
  ASSERT_TRUE(complete) << run.current_log();
  // A pasted text closes only once its row is stored and announced.
  ASSERT_EQ(json_string(*complete, "outcome"), "typed") << *complete;

  {
    SQLite::Database db = run.history_db();
    db.setBusyTimeout(5000);
    SQLite::Statement row(db, "SELECT transcription_text, eier FROM transcription_history");
    ASSERT_TRUE(row.executeStep()) << "no history row\n" << run.current_log();
    EXPECT_NE(row.getColumn(0).getString().find("budsjettet"), std::string::npos) << row.getColumn(0).getString();
    EXPECT_EQ(row.getColumn(1).isNull() ? std::string("NULL") : row.getColumn(1).getString(), "user-a");
    EXPECT_FALSE(row.executeStep()) << "one dictation, one row";
    SQLite::Statement counted(db, "SELECT group_concat(eier) FROM kvisl_stats_day");
    ASSERT_TRUE(counted.executeStep());
    EXPECT_EQ(counted.getColumn(0).getString(), "user-a");
  }
  // B's page: the list holds nothing of it, and no history event reached it.
  const std::string as_b = listed();
  EXPECT_NE(as_b.find(R"("ok")"), std::string::npos) << as_b;
  EXPECT_EQ(as_b.find("budsjettet"), std::string::npos) << as_b;
  EXPECT_FALSE(run.event("history-update-payload", 1s)) << "B's page heard of A's dictation";

  // A again: the dictation is there.
  ASSERT_NE(run.call("kvisl_auth_sign_out").find(R"("signed_in":false)"), std::string::npos);
  ASSERT_EQ(sign_in("a@example.no"), "");
  EXPECT_NE(listed().find("budsjettet"), std::string::npos);

  EXPECT_EQ(run.terminate(), 0) << run.log();
}

// A's dictation audio lies in the data folder. B, signed in on the same program, has the page ask
// the import for it, by its path and through a link beside the file B picks: the page gets the
// refusal in the user's words and B's history stays empty. The file B picks is B's entry.
TEST(DictationOwner, AnotherAccountsPageCannotImportTheAudioOfTheDataFolder) {
  fakes::FakeBackend backend;
  backend.script_token("password", {fakes::BackendReply::json(200, signed_in_reply("user-a", "a@example.no")),
                                    fakes::BackendReply::json(200, signed_in_reply("user-b", "b@example.no"))});
  KvislaRun run;
  std::ofstream(run.data_dir() / "settings_store.json")
      << R"({"settings":{"selected_model":"kvisl-tone-test","onboarding_completed":true,)"
         R"("kvisl":{"privacy":{"audio_retention":"days3"}}}})";
  const fs::path wav = run.root() / "sentence.wav";
  const auto unwritten = write_tone_wav(wav, "Hei, dette er en test av diktering.");
  ASSERT_FALSE(unwritten) << *unwritten;
  const auto failed = run.start_with_notepad_in_front({"KVISL_TEST_BACKEND=" + backend.base_url()});
  ASSERT_FALSE(failed) << *failed;
  const auto sign_in = [&](std::string_view email) { return signed_in(run, email); };
  ASSERT_EQ(sign_in("a@example.no"), "");

  // A's dictation, its audio kept in the recordings folder.
  ASSERT_EQ(run.post("/test/keys", chord_keys(true)).first, 200);
  ASSERT_TRUE(run.event("recording-state-event")) << run.current_log();
  ASSERT_EQ(run.post("/test/microphone?wait=1", slurp(wav), "audio/wav").first, 200) << run.current_log();
  ASSERT_EQ(run.post("/test/keys", chord_keys(false)).first, 200);
  ASSERT_TRUE(run.event("transcription-complete-event")) << run.current_log();
  fs::path theirs;
  ASSERT_TRUE(eventually([&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(run.data_dir() / "recordings", ec))
      if (e.path().extension() == ".wav") theirs = e.path();
    return !theirs.empty();
  })) << run.current_log();

  ASSERT_NE(run.call("kvisl_auth_sign_out").find(R"("signed_in":false)"), std::string::npos) << run.current_log();
  ASSERT_EQ(sign_in("b@example.no"), "");
  const auto import = [&](const fs::path& path) {
    return run.call("transcribe_file", fmt::format(R"({{"path":{}}})", base::json::quote(path.string())));
  };
  const std::string refused = R"({"err":)" + base::json::quote(vimse::commands::kPickedInDataFolder) + "}";
  fs::create_symlink(theirs, run.root() / "opptak.wav");
  EXPECT_EQ(import(theirs), refused);
  EXPECT_EQ(import(run.root() / "opptak.wav"), refused);
  const std::string listed = run.call("get_history_entries", R"({"cursor":null,"limit":50})");
  EXPECT_NE(listed.find(R"("ok")"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("vimse-file-"), std::string::npos) << listed;

  // What B picks elsewhere is imported, as B's.
  const std::string picked = import(wav);
  EXPECT_NE(picked.find(R"("source_name":"sentence.wav")"), std::string::npos) << picked << "\n" << run.current_log();
  EXPECT_EQ(run.terminate(), 0) << run.log();
  SQLite::Database db = run.history_db();
  SQLite::Statement rows(db, "SELECT group_concat(eier || ':' || COALESCE(source_name, 'diktat'), ',') FROM "
                             "(SELECT eier, source_name FROM transcription_history ORDER BY id)");
  ASSERT_TRUE(rows.executeStep());
  EXPECT_EQ(rows.getColumn(0).getString(), "user-a:diktat,user-b:sentence.wav");
}

// B picks a file in a folder of B's own while, beside the import, that folder is swapped again and
// again for a link to the data folder's recordings, where A's recording lies under the same name.
// Each import reads the file it judged: B's audio, or the refusal, never A's audio.
TEST(DictationOwner, AFolderSwappedForALinkWhileTheImportRunsNeverGivesTheDataFoldersAudio) {
  KvislaRun run;
  std::ofstream(run.data_dir() / "settings_store.json") << R"({"settings":{"onboarding_completed":true}})";
  const fs::path recordings = run.data_dir() / "recordings";
  fs::create_directories(recordings);
  const fs::path mine = run.root() / "mine";
  const fs::path away = run.root() / "away";
  fs::create_directories(mine);
  // A's recording lasts two seconds, B's file one: the copy's length tells whose audio it holds.
  const auto write = [](const fs::path& file, std::size_t samples) {
    std::string error;
    return transcribe::tools::write_wav(file.string(), std::vector<float>(samples, 0.25f), 16000,
                                        transcribe::tools::WavFormat::Pcm16, &error);
  };
  ASSERT_TRUE(write(recordings / "opptak.wav", 32000));
  ASSERT_TRUE(write(mine / "opptak.wav", 16000));
  fs::create_directory_symlink(recordings, away);
  const auto failed = run.start({});
  ASSERT_FALSE(failed) << *failed;
  ASSERT_TRUE(run.listen_events());

  std::atomic<bool> done{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    while (!done) {
      // One atomic step each way: B's folder and the link trade names.
      if (::renameat2(AT_FDCWD, mine.c_str(), AT_FDCWD, away.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  constexpr int kImports = 240;
  int taken = 0, refused = 0;
  const std::string refusal = R"({"err":)" + base::json::quote(vimse::commands::kPickedInDataFolder) + "}";
  for (int i = 0; i < kImports; ++i) {
    const std::string answer = run.call("transcribe_file", fmt::format(R"({{"path":{}}})", base::json::quote((mine / "opptak.wav").string())));
    if (answer.starts_with(R"({"ok":)")) ++taken;
    else if (answer == refusal) ++refused;
    else ADD_FAILURE() << answer;
  }
  done = true;
  swapper.join();
  EXPECT_GT(swaps.load(), kImports);
  EXPECT_EQ(taken + refused, kImports);
  EXPECT_GT(taken, 0);
  EXPECT_EQ(run.terminate(), 0) << run.log();

  SQLite::Database db = run.history_db();
  SQLite::Statement rows(db, "SELECT file_name FROM transcription_history WHERE source_name IS NOT NULL");
  int theirs = 0, ours = 0;
  while (rows.executeStep()) {
    const auto size = fs::file_size(recordings / rows.getColumn(0).getString());
    if (size == 44 + 2 * 32000) ++theirs;
    else if (size == 44 + 2 * 16000) ++ours;
  }
  EXPECT_EQ(theirs, 0) << "imports that put A's audio in B's history";
  EXPECT_EQ(ours, taken) << taken << " taken, " << refused << " refused";
}

}  // namespace
}  // namespace kvisla_e2e
