// What kvisla leaves in its data folder is its user's alone: after a dictation, a sign-in and a
// meeting (walked while it records, with its tracks open, and after its stop), every file the
// built program wrote there is 0600 and every folder 0700.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "fake_backend.hpp"
#include "base/json.hpp"
#include "kvisla_run.hpp"
#include "tools/tone_encoder.hpp"
#include "tools/wav_writer.hpp"

namespace kvisla_e2e {
namespace {

// Every entry beneath `folder` (and the folder) whose mode is not 0700 for a folder and 0600 for a
// file, with its mode; links are not followed.
std::vector<std::string> not_private(const fs::path& folder) {
  std::vector<std::string> found;
  const auto check = [&](const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;  // gone meanwhile (a temporary file)
    const unsigned mode = st.st_mode & 07777;
    const bool folder_entry = S_ISDIR(st.st_mode);
    if (mode != (folder_entry ? 0700u : 0600u))
      found.push_back(fmt::format("{:o} {}", mode, fs::relative(path, folder).string()));
  };
  check(folder);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec))
    check(it->path());
  return found;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(PrivateDataFolder, AfterADictationASignInAndAMeetingEveryFileIsItsUsersAlone) {
  fakes::FakeBackend backend;
  backend.script_token("password", {fakes::BackendReply::json(
                                       200, fakes::token_json({.access_token = "access-e2e",
                                                               .refresh_token = "refresh-e2e",
                                                               .email = "ada@example.no"}))});
  KvislaRun run;
  // What the test seeds is private too, so that whatever the walk finds is the program's.
  fs::permissions(run.data_dir(), fs::perms::owner_all);
  {
    std::ofstream(run.data_dir() / "settings_store.json")
        << R"({"settings":{"selected_model":"kvisl-tone-test","onboarding_completed":true}})";
    fs::permissions(run.data_dir() / "settings_store.json", fs::perms::owner_read | fs::perms::owner_write);
  }
  const fs::path wav = run.root() / "sentence.wav";
  const auto unwritten = write_tone_wav(wav, "Hei, dette er en test av diktering.");
  ASSERT_FALSE(unwritten) << *unwritten;

  const auto failed = run.start_with_notepad_in_front({"KVISL_TEST_BACKEND=" + backend.base_url()});
  ASSERT_FALSE(failed) << *failed;

  // A dictation.
  ASSERT_EQ(run.post("/test/keys", chord_keys(true)).first, 200);
  ASSERT_TRUE(run.event("recording-state-event")) << run.current_log();
  ASSERT_EQ(run.post("/test/microphone?wait=1", slurp(wav), "audio/wav").first, 200) << run.current_log();
  ASSERT_EQ(run.post("/test/keys", chord_keys(false)).first, 200);
  const auto complete = run.event("transcription-complete-event");
  ASSERT_TRUE(complete) << run.current_log();
  EXPECT_EQ(json_string(*complete, "outcome"), "typed") << *complete;

  // A sign-in.
  const std::string signed_in =
      run.call("kvisl_auth_password_sign_in", R"({"email":"ada@example.no","password":"s3cr-passord"})");
  EXPECT_NE(signed_in.find(R"("signed_in":true)"), std::string::npos) << signed_in << "\n" << run.current_log();

  // A meeting, walked while its tracks are open and again once it has stopped.
  const std::string started = run.call("kvisl_mote_start", R"({"tittel":"Planning","deltakere":""})");
  const auto answer = base::json::parse(started);
  const base::json::Value* meta = answer && answer->is_object() ? answer->find("ok") : nullptr;
  const base::json::Value* id_value = meta && meta->is_object() ? meta->find("id") : nullptr;
  ASSERT_TRUE(id_value && id_value->is_string()) << started << "\n" << run.current_log();
  const std::string id = id_value->as_string();
  const fs::path meeting = run.data_dir() / "moter" / id;
  EXPECT_EQ(run.post("/test/microphone?wait=1", slurp(wav), "audio/wav").first, 200) << run.current_log();
  ASSERT_TRUE(eventually([&] { return fs::exists(meeting / "mikrofon.wav"); })) << run.current_log();
  // Its children are given back the umask it was started with.
  const mode_t own = ::umask(022);
  ::umask(own);
  const std::vector<int> workers = run.workers();
  ASSERT_FALSE(workers.empty()) << "no engine worker";
  EXPECT_NE(slurp(fmt::format("/proc/{}/status", workers.front())).find(fmt::format("Umask:\t{:04o}\n", own)),
            std::string::npos);
  EXPECT_NE(slurp(fmt::format("/proc/{}/status", run.pid())).find("Umask:\t0077\n"), std::string::npos);
  std::vector<std::string> loose = not_private(run.data_dir());
  EXPECT_EQ(loose, std::vector<std::string>{}) << "while the meeting records:\n" << joined(loose);
  (void)run.call("kvisl_mote_stop");

  EXPECT_EQ(run.terminate(), 0) << run.log();
  EXPECT_TRUE(fs::exists(run.data_dir() / "history.db"));
  loose = not_private(run.data_dir());
  EXPECT_EQ(loose, std::vector<std::string>{}) << "after the run:\n" << joined(loose);
}

}  // namespace
}  // namespace kvisla_e2e
