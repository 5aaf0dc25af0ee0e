// The install and the restart: «Start på nytt» with and without a ready version, the question
// while a meeting records, and an installer that cannot start.
#include <sys/wait.h>

#include <cerrno>

#include "base/testing/await.hpp"
#include "shell/services.hpp"
#include "5_desktop/tray/menu_actions.hpp"
#include "updater_fixture.hpp"

namespace kvisl::oppdatering {
namespace {

using namespace std::chrono_literals;
using testing::UpdaterTest;

// Adds to the shared fixture a way to call commands by name, and an installer that leaves a file
// behind when it runs. The tests read the outcome from three places: the notes of what was
// stopped, the restart request of the application, and that file.
class Install : public UpdaterTest {
 protected:
  // The command table over the application, as the pages reach it.
  void start_with_commands() {
    // The table comes first: start_app installs the invoke handler only when table_ is already
    // set.
    table_ = vimse::commands::build_command_table(*runtime_);
    start_app();
  }
  shell::CommandReply call(std::string name) {
    shell::InvokeOutcome out = app_->invoke(shell::InvokeMessage{name, {shell::InvokeBody::Kind::Json, "{}"}, "main", {}});
    // A command that has not answered by the time invoke returns is turned into a failed reply, so
    // a comparison fails with a readable text instead of reading an empty optional.
    return out.reply ? *out.reply : shell::CommandReply{false, "\"pending\""};
  }
  // A ready version whose installer writes its path to the marker.
  void make_ready() {
    const std::string script = installer_script(marker_);
    serve(script, testing::sign(key_, dir_, script));
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(check(), CheckOutcome::Ready);
  }
  // The installer is a process of its own, whose file is its only sign of having run.
  ::testing::AssertionResult wait_for_marker() {
    return base::testing::await_state("the installer's marker file", [&] { return testing::fs::exists(marker_); },
                                      [&] { return "no " + marker_.string(); });
  }

  // The process id keeps test processes that run side by side from seeing each other's file. The
  // tests remove it themselves.
  testing::fs::path marker_ = testing::fs::temp_directory_path() / fmt::format("kv-installer-ran-{}", ::getpid());
};

// Sets the two ways to restart apart: the tray's and the updater's command act only on a ready
// version, while kvisl_start_pa_nytt restarts in any case.
TEST_F(Install, NothingHappensBeforeAVersionIsReady) {
  start_app();
  (void)updates(*app_);
  vimse::tray::restart_after_confirm(*app_);
  kvisl_oppdatering_start_pa_nytt(*app_);
  EXPECT_FALSE(app_->restart_requested());
  // Nothing was stopped either, so a call that comes too early costs the user neither the meeting
  // nor the model server.
  EXPECT_TRUE(notes().empty());
  // «Start på nytt» on the replaced-program notice restarts into what is on disk.
  kvisl_start_pa_nytt(*app_);
  EXPECT_TRUE(app_->restart_requested());
  // No "exit" here: this restart goes through the application's own request and not through
  // UpdaterEnv::exit.
  EXPECT_EQ(notes(), (std::vector<std::string>{"meeting stopped", "model server stopped"}));
  EXPECT_EQ(log_->take(), std::vector<std::string>{"INFO oppdatering: restarting into the new version"});
}

TEST_F(Install, AReadyVersionRunsItsInstallerInAPrivateFolder) {
  // A file left by an earlier process with the same id would end the wait before the installer has
  // run.
  testing::fs::remove(marker_);
  start_app();
  // The installer tells, as it runs, its path, its file's and folder's modes and its own bytes.
  const std::string script = fmt::format(
      "#!/bin/sh\n{{ printf '%s\\n' \"$0\"; stat -c %a \"$0\" \"${{0%/*}}\"; }} > '{0}.part' && cp \"$0\" '{0}.copy' && "
      "mv '{0}.part' '{0}'\n",
      marker_.string());
  serve(script, testing::sign(key_, dir_, script));
  ASSERT_EQ(check(), CheckOutcome::Ready);
  (void)log_->take();
  // The fixture's exit only writes a note, so this process lives on and can look at what the
  // installer did.
  kvisl_oppdatering_start_pa_nytt(*app_);
  // The order matters: what is running is stopped before the program leaves.
  EXPECT_EQ(notes(), (std::vector<std::string>{"meeting stopped", "model server stopped", "exit"}));
  // The script moves the marker into place last, after its copy, so once the marker is there the
  // copy read further down is complete.
  ASSERT_TRUE(wait_for_marker());
  const std::string told = testing::slurp(marker_);
  testing::fs::remove(marker_);
  // The first line is the script's $0, the path it was started by; the two modes follow on lines
  // of their own.
  const testing::fs::path installer = told.substr(0, told.find('\n'));
  EXPECT_EQ(installer.filename(), "kvisla-0.3.15-setup.exe");
  // Two levels up is installer_root, so the installer lay in a folder made for it directly below
  // that root.
  EXPECT_EQ(installer.parent_path().parent_path(), dir_ / "tmp");
  // 700 for the file and for its folder: only the owner may read, change or run them.
  EXPECT_EQ(told.substr(told.find('\n') + 1), "700\n700\n");
  // The bytes that ran are the bytes that were served and signed.
  EXPECT_EQ(testing::slurp(marker_.string() + ".copy"), script);
  testing::fs::remove(marker_.string() + ".copy");
  EXPECT_FALSE(updates(*app_)->installer_pending());
  // Once the installer has ended, its folder goes.
  EXPECT_TRUE(base::testing::await_state(
      "the installer's folder gone", [&] { return !testing::fs::exists(installer.parent_path()); },
      [&] { return installer.parent_path().string() + " is there"; }));
  // And it is reaped, should this process outlive it: no child is left, not even an ended one
  // (looked for without reaping it).
  EXPECT_TRUE(base::testing::await_state(
      "the installer's shell reaped",
      [] {
        siginfo_t info{};
        // With WNOHANG the call returns 0 while a child still runs, so the wait goes on; only -1
        // with ECHILD means that no child is left, running or ended.
        return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
      },
      [] { return std::string("a child of this process unreaped"); }));
  EXPECT_EQ(log_->take(), std::vector<std::string>{"INFO oppdatering: running the installer for 0.3.15"});
}

TEST_F(Install, AMeetingThatRecordsIsAskedAboutFirstInTheUsersLanguage) {
  struct Row {
    const char* language;
    const char* question;
    const char* confirm;
    const char* cancel;
  } rows[] = {
      {"nb", "Et møte blir tatt opp. Vil du stoppe det og starte på nytt?", "Stopp og start på nytt", "Avbryt"},
      {"en", "A meeting is recording. Stop it and restart?", "Stop and Restart", "Cancel"},
  };
  // Each language gets an application and a runtime of its own, while the manual clock and the
  // server are shared by both rounds.
  for (const Row& row : rows) {
    testing::fs::remove(marker_);
    set_language(row.language);
    start_app();
    make_ready();
    meetings_->recording = true;
    (void)log_->take();

    // Second is the cancel button: the meeting goes on, and the ready version is kept for a later
    // try.
    dialogs_->set_answer(shell::DialogAnswer::Second);
    kvisl_oppdatering_start_pa_nytt(*app_);
    dialogs_->wait_settled(1);
    ASSERT_EQ(dialogs_->shown().size(), 1u);
    EXPECT_EQ(dialogs_->shown()[0], (shell::ButtonDialog{"Kvisla", row.question, row.confirm, row.cancel}));
    EXPECT_TRUE(meetings_->recording) << row.language;
    EXPECT_TRUE(updates(*app_)->installer_pending());
    EXPECT_EQ(status().tilstand, Tilstand::Klar);
    EXPECT_TRUE(notes().empty());

    // The same question again, now confirmed, and through the other command: with a version ready,
    // kvisl_start_pa_nytt runs the installer too, as the "exit" below shows.
    dialogs_->set_answer(shell::DialogAnswer::First);
    kvisl_start_pa_nytt(*app_);
    // The count runs over both questions of this round. start_app makes a new dialog service, so
    // the next language begins at 1 again.
    dialogs_->wait_settled(2);
    EXPECT_EQ(notes(), (std::vector<std::string>{"meeting stopped", "model server stopped", "exit"})) << row.language;
    EXPECT_TRUE(wait_for_marker());
    testing::fs::remove(marker_);
    // The runtime stops before the application goes, as in TearDown, because the tasks spawned on
    // it take the application by reference.
    runtime_->shutdown();
    app_.reset();
    runtime_ = std::make_unique<base::Runtime>(base::RuntimeOptions{.workers = 2, .clock = &clock_});
    // note() may be called from other threads, so the list is cleared under its lock. Without
    // clearing, the next round would compare against the notes of both.
    std::lock_guard lock(mutex_);
    notes_.clear();
  }
}

TEST_F(Install, TheRestartIntoWhatIsOnDiskAsksWhileAMeetingRecords) {
  set_language("en");
  start_app();
  meetings_->recording = true;
  // Closing the question without choosing counts as a no.
  dialogs_->set_answer(shell::DialogAnswer::Closed);
  kvisl_start_pa_nytt(*app_);
  dialogs_->wait_settled(1);
  EXPECT_EQ(dialogs_->shown().at(0).message, "A meeting is recording. Stop it and restart?");
  EXPECT_FALSE(app_->restart_requested());
  EXPECT_TRUE(meetings_->recording);

  dialogs_->set_answer(shell::DialogAnswer::First);
  kvisl_start_pa_nytt(*app_);
  dialogs_->wait_settled(2);
  EXPECT_TRUE(app_->restart_requested());
  // The meeting's stop is noted once, although the command was called twice.
  EXPECT_EQ(notes(), (std::vector<std::string>{"meeting stopped", "model server stopped"}));
}

TEST_F(Install, NothingRestartsWhileACheckOrADownloadRuns) {
  start_with_commands();
  // The gate holds back the installer's reply and not the manifest's, so the check stands still in
  // the middle of the download.
  auto hold = std::make_shared<fakes::Gate>();
  const std::string installer = installer_script(marker_);
  server_.route("GET", "/latest.json", fakes::Reply::bytes(200, manifest(kNewVersion, testing::sign(key_, dir_, installer))));
  server_.route("GET", "/kvisla-setup.exe", fakes::Reply::bytes(200, installer).with_head_held(hold));
  auto checking = runtime_->spawn(run_update_check(*app_, true));
  // Waits until the server has reached the held reply; before that the state could still be
  // Sjekker.
  hold->wait_reached();
  EXPECT_EQ(status().tilstand, Tilstand::Laster);
  // The command answers with success although it does nothing, so the reply alone does not tell
  // that a restart is coming.
  EXPECT_EQ(call("kvisl_oppdatering_start_pa_nytt"), (shell::CommandReply{true, "null"}));
  EXPECT_FALSE(app_->restart_requested());
  EXPECT_TRUE(notes().empty());
  // Without this the download never ends and the wait below hangs.
  hold->open();
  EXPECT_EQ(std::move(checking).wait(), CheckOutcome::Ready);
}

TEST_F(Install, AnInstallerOverTheLimitIsAFailedDownload) {
  server_.route("GET", "/latest.json", fakes::Reply::bytes(200, manifest(kNewVersion, std::string("unused"))));
  // One byte over the limit. The signature in the manifest is no real one, but the logged reason
  // is the size, so the limit acts before the signature is looked at.
  server_.route("GET", "/kvisla-setup.exe", fakes::Reply::generated(kMaxInstallerBytes + 1));
  start_app();
  EXPECT_EQ(check(), CheckOutcome::Failed);
  EXPECT_EQ(status().tilstand, Tilstand::Ingen);
  EXPECT_TRUE(status().siste_feil);
  EXPECT_FALSE(updates(*app_)->installer_pending());
  const auto lines = log_->take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], fmt::format("WARN oppdatering: 0.3.15 not installed (the installer is larger than {} bytes)",
                                  kMaxInstallerBytes));
}

TEST_F(Install, AnInstallerThatCannotStartLeavesTheProgramRunning) {
  start_with_commands();
  // Signed correctly, so the check accepts it; the failure comes only when the system is asked to
  // run it.
  const std::string not_a_program = "these bytes are no program";
  serve(not_a_program, testing::sign(key_, dir_, not_a_program));
  ASSERT_EQ(check(), CheckOutcome::Ready);
  (void)log_->take();
  EXPECT_EQ(call("kvisl_oppdatering_start_pa_nytt"), (shell::CommandReply{true, "null"}));
  // Both were stopped before the start was tried, and they stay stopped. "exit" is missing because
  // the program keeps running.
  EXPECT_EQ(notes(), (std::vector<std::string>{"meeting stopped", "model server stopped"}));
  const auto lines = log_->take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "INFO oppdatering: running the installer for 0.3.15");
  EXPECT_TRUE(lines[1].starts_with("WARN oppdatering: installer did not start (")) << lines[1];
  const OppdateringStatus s = status();
  EXPECT_EQ(s.tilstand, Tilstand::Ingen);
  EXPECT_FALSE(s.ny_versjon);
  // An installer that does not start is not a failed check: the version is dropped, but the error
  // flag stays off.
  EXPECT_FALSE(s.siste_feil);
  EXPECT_FALSE(updates(*app_)->installer_pending());
  // Its folder is gone with it.
  EXPECT_TRUE(testing::fs::is_empty(dir_ / "tmp"));

  // Now the ready-only command does nothing, and the other restarts into what is on disk.
  EXPECT_EQ(call("kvisl_oppdatering_start_pa_nytt"), (shell::CommandReply{true, "null"}));
  EXPECT_FALSE(app_->restart_requested());
  EXPECT_EQ(call("kvisl_start_pa_nytt"), (shell::CommandReply{true, "null"}));
  EXPECT_TRUE(app_->restart_requested());
}

TEST_F(Install, TheCommandRows) {
  start_with_commands();
  EXPECT_EQ(call("kvisl_flytt_til_programmer"), (shell::CommandReply{false, "\"ikke_nodvendig\""}));
  // Asked twice to show that the first refusal changes nothing for the next call.
  EXPECT_EQ(call("kvisl_flytt_til_programmer"), (shell::CommandReply{false, "\"ikke_nodvendig\""}));
  const shell::CommandReply s = call("kvisl_oppdatering_status");
  EXPECT_TRUE(s.ok);
  // The command passes on the same status that the C++ side reads, through the same description.
  EXPECT_EQ(s.json, base::json::to_string(status()));

  // «Kontakt»: a new mail to the support address, or the opener's refusal as the rejection.
  auto opener = std::make_shared<shell::RecordingOpener>();
  // Replaces the opener with one that only records, so that no mail program starts during the
  // test.
  app_->manage(std::shared_ptr<shell::Opener>(opener));
  EXPECT_EQ(call("kvisl_kontakt"), (shell::CommandReply{true, "null"}));
  ASSERT_EQ(opener->opened().size(), 1u);
  EXPECT_TRUE(opener->opened()[0].target.starts_with("mailto:")) << opener->opened()[0].target;
  // The opener's text comes back as a JSON string, hence the inner quotes in the expected reply.
  opener->fail_with("no program takes mailto");
  EXPECT_EQ(call("kvisl_kontakt"), (shell::CommandReply{false, "\"no program takes mailto\""}));
}

}  // namespace
}  // namespace kvisl::oppdatering
