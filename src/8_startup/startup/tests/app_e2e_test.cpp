// The real executable: it starts headless, prints its page address, serves only requests that
// carry the run's secret, takes a second start's remote command and ends on SIGTERM.
#include <link.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include <fmt/core.h>

#include "page_server_client.hpp"
#include "base/testing/unix_socket.hpp"
#include "base/testing/await.hpp"
#include "base/thread.hpp"

namespace {

using namespace vimse::test;

// A connection to the running instance's socket that sends nothing.
int idle_instance_connection(const fs::path& socket_path) {
  const int fd = base::testing::connect_unix_socket(socket_path);
  EXPECT_GE(fd, 0) << socket_path << ": " << std::strerror(errno);
  return fd;
}

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(AppEndToEnd, ServesItsPageTakesARemoteCommandAndEndsOnSigterm) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  const auto env = child_environment(root);

  Child app({kBinary.string()}, env);
  auto address = app.wait_for(std::regex("main window: (http://127\\.0\\.0\\.1:[0-9]+/\\S+)"));
  ASSERT_TRUE(address) << app.output();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*address, m, std::regex(":([0-9]+)(/.*kvisla-entry=[0-9a-f]+)")));
  const int port = std::stoi(m[1]);
  const std::string entry = m[2];
  const std::string host = fmt::format("127.0.0.1:{}", port);

  // The printed address holds a one-time code; the secret comes only in the cookie it buys.
  const Answer entered = http(port, fmt::format("GET {} HTTP/1.0\r\nHost: {}\r\n\r\n", entry, host));
  EXPECT_EQ(entered.status, 303);
  std::smatch c;
  ASSERT_TRUE(std::regex_search(entered.head, c, std::regex("Set-Cookie: kvisla-secret-[0-9]+=([0-9a-f]+);")))
      << entered.head;
  const std::string secret = c[1];
  EXPECT_EQ(address->find(secret), std::string::npos);
  EXPECT_EQ(http(port, fmt::format("GET {} HTTP/1.0\r\nHost: {}\r\n\r\n", entry, host)).status, 403)
      << "a used entry code";

  EXPECT_EQ(http(port, fmt::format("GET / HTTP/1.0\r\nHost: {}\r\n\r\n", host)).status, 403) << "no secret";
  EXPECT_EQ(http(port, fmt::format("GET / HTTP/1.0\r\nHost: attacker.example\r\nX-Kvisla-Secret: {}\r\n\r\n", secret)).status,
            403)
      << "another Host";
  auto page = http(port, fmt::format("GET / HTTP/1.0\r\nHost: {}\r\nX-Kvisla-Secret: {}\r\n\r\n", host, secret));
  EXPECT_EQ(page.status, 200);
  // The main document from the embedded table, under the pages' policy; the pill's document too;
  // anything else is 404, since the pages route by hash.
  EXPECT_NE(page.body.find("<script type=\"module\" crossorigin src=\"/assets/main-"), std::string::npos) << page.body;
  EXPECT_NE(page.head.find("Content-Security-Policy: default-src 'self'; img-src 'self' asset: "), std::string::npos)
      << page.head;
  auto pill = http(port, fmt::format("GET /src/overlay/index.html HTTP/1.0\r\nHost: {}\r\nX-Kvisla-Secret: {}\r\n\r\n",
                                     host, secret));
  EXPECT_EQ(pill.status, 200);
  EXPECT_NE(pill.body.find("src=\"/assets/overlay-"), std::string::npos) << pill.body;
  for (const char* path : {"/main.js", "/hjem", "/assets/nothing-00000000.js"})
    EXPECT_EQ(http(port, fmt::format("GET {} HTTP/1.0\r\nHost: {}\r\nX-Kvisla-Secret: {}\r\n\r\n", path, host, secret)).status,
              404)
        << path;
  auto call = http(port, fmt::format("POST /__kvisla/invoke/get_windows_microphone_permission_status HTTP/1.0\r\n"
                                     "Host: {}\r\nX-Kvisla-Secret: {}\r\nX-Kvisla-Window: main\r\n"
                                     "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{{}}",
                                     host, secret));
  EXPECT_EQ(call.status, 200);
  EXPECT_TRUE(call.body.starts_with("{\"ok\":{\"supported\":true,")) << call.body;

  // The command bridge: a synchronous command answers in its reply; an asynchronous one replies
  // pending and answers on the window's stream; an unknown name and a call without the secret
  // are refused.
  {
    EventStream events(port, host, secret, "main");
    ASSERT_TRUE(events.wait_for(": connected")) << events.received();
    EXPECT_EQ(http(port, invoke_request(host, secret, "is_laptop", "{}")).body, "{\"ok\":false}");
    EXPECT_EQ(http(port, invoke_request(host, secret, "x", "{}")).body, "{\"err\":\"Command x not found\"}");
    auto pending = http(port, invoke_request(host, secret, "cancel_download", "{\"modelId\":\"nothing-running\"}"));
    std::smatch id;
    ASSERT_TRUE(std::regex_match(pending.body, id, std::regex("\\{\"pending\":([0-9]+)\\}"))) << pending.body;
    EXPECT_TRUE(events.wait_for(fmt::format("event: kvisla://answer\ndata: {{\"id\":{},\"ok\":null}}\n\n", id[1].str())))
        << events.received();
    EXPECT_EQ(http(port, invoke_request(host, "", "is_laptop", "{}")).status, 403);
  }

  // Two connections that never hand anything over delay no second start.
  const fs::path socket_path = root / "run" / "no.brattelidan.dictation" / "instance.sock";
  const int idle1 = idle_instance_connection(socket_path);
  const int idle2 = idle_instance_connection(socket_path);
  Child second({kBinary.string(), "--toggle-transcription"}, env);
  EXPECT_EQ(second.wait(), 0) << second.output();
  const std::regex toggled("dictation: start \\(not started\\)");
  EXPECT_TRUE(app.wait_for(toggled)) << app.output();
  ::close(idle1);
  ::close(idle2);
  EXPECT_EQ(app.output().find("main window:", app.output().find("main window:") + 1), std::string::npos)
      << "the second start opened no window of its own";

  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.wait(), 0);
  EXPECT_EQ(count_of(app.output(), "dictation: start (not started)"), 1u) << "the instance acted once";
  EXPECT_FALSE(fs::exists(socket_path));
  fs::remove_all(root);
}

// Without a session's runtime folder the socket lives in the user's data; a home deep enough that
// the socket's path does not fit a socket address still gives one instance that takes commands.
TEST(AppEndToEnd, ALongHomeWithoutARuntimeFolderStillGivesOneInstance) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  const fs::path home = root / "a-home-folder-whose-name-alone-is-longer-than-47-bytes";
  fs::create_directories(home);
  std::vector<std::string> env;
  for (const auto& v : child_environment(root)) {
    if (v.starts_with("XDG_RUNTIME_DIR=") || v.starts_with("XDG_DATA_HOME=") || v.starts_with("HOME=") ||
        v.starts_with("TMPDIR="))
      continue;
    env.push_back(v);
  }
  env.push_back("HOME=" + home.string());
  // Without a runtime folder the sound server's client makes one in the temporary folder: the
  // run's own, which goes with it.
  fs::create_directory(root / "tmp");
  env.push_back("TMPDIR=" + (root / "tmp").string());
  const fs::path socket_path = home / ".local/share/no.brattelidan.dictation/instance/instance.sock";
  ASSERT_GE(socket_path.native().size(), sizeof(sockaddr_un::sun_path));

  Child app({kBinary.string()}, env);
  ASSERT_TRUE(app.wait_for(std::regex("main window: "))) << app.output();
  EXPECT_TRUE(fs::exists(socket_path));
  Child second({kBinary.string(), "--toggle-transcription"}, env);
  EXPECT_EQ(second.wait(), 0) << second.output();
  EXPECT_TRUE(app.wait_for(std::regex("dictation: start \\(not started\\)"))) << app.output();
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.wait(), 0) << app.output();
  EXPECT_FALSE(fs::exists(socket_path));
  fs::remove_all(root);
}

// A run told to end by a signal ends within a minute with 0, through its shutdown.
void expect_clean_signal_exit(Child& app) {
  const auto code = app.wait_for_exit(60s);
  if (!code) ::kill(app.pid(), SIGKILL);
  ASSERT_TRUE(code) << "still running a minute after SIGTERM\n" << app.output();
  EXPECT_EQ(*code, 0) << app.output();
  EXPECT_NE(app.final_output().find("Exit requested by a signal"), std::string::npos) << app.output();
}

// A SIGTERM that is already there when the run begins (held back by the signal mask the program
// inherits) ends the run through its shutdown, before the application is even built.
TEST(AppEndToEnd, ASigtermAtTheVeryStartEndsTheRunCleanly) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  Child app({kBinary.string()}, child_environment(root), ChildOptions{.blocked_signals = {SIGTERM}});
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  expect_clean_signal_exit(app);
  fs::remove_all(root);
}

// A SIGTERM at the first moment of main, long before the handler is there, waits for it and ends
// the run through its shutdown.
// The preload list for a library: a sanitized build's shared runtime (this process has it when
// kvisla does) must come first among a program's libraries, so it goes before the library.
std::string sanitizer_runtime_first(const std::string& library) {
  std::string runtime;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        const std::string_view name = info->dlpi_name;
        if (name.find("/libclang_rt.") == std::string_view::npos) return 0;
        *static_cast<std::string*>(out) = name;
        return 1;
      },
      &runtime);
  return runtime.empty() ? library : runtime + ":" + library;
}

TEST(AppEndToEnd, ASigtermAsMainBeginsEndsTheRunCleanly) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  ASSERT_TRUE(fs::exists(KV_SIGTERM_AT_MAIN)) << KV_SIGTERM_AT_MAIN;
  const fs::path root = make_root();
  auto env = child_environment(root);
  env.push_back("LD_PRELOAD=" + sanitizer_runtime_first(KV_SIGTERM_AT_MAIN));
  Child app({kBinary.string()}, env);
  expect_clean_signal_exit(app);
  fs::remove_all(root);
}

// A python3 process that holds history.db in the data folder by `hold` (statements on its
// connection `c`) until it is killed.
std::unique_ptr<Child> hold_history(const fs::path& data, const std::vector<std::string>& env, std::string_view hold) {
  const std::string script = "import sqlite3, sys, time\n"
                             "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                             "c.execute('CREATE TABLE IF NOT EXISTS t (x)')\n" +
                             std::string(hold) + "print('held', flush=True)\ntime.sleep(3600)\n";
  auto holder = std::make_unique<Child>(
      std::vector<std::string>{"/usr/bin/python3", "-c", script, (data / "history.db").string()}, env);
  EXPECT_TRUE(holder->wait_for(std::regex("held"))) << holder->output();
  return holder;
}

// The start says the file is locked and names the holder, before any window.
void expect_named_wait(Child& app, const Child& holder) {
  ASSERT_TRUE(app.wait_for(std::regex("; trying again"), std::chrono::seconds(30))) << app.output();
  const std::string before = app.output();
  EXPECT_NE(before.find(fmt::format("history.db is locked by another program: python3 (process {}); trying again",
                                    holder.pid())),
            std::string::npos)
      << before;
  EXPECT_EQ(before.find("main window: "), std::string::npos) << before;
  EXPECT_EQ(before.find("integrity check"), std::string::npos) << before;
}

// Another program holds history.db: the start says so and names it, tries again, and announces
// its window only once the history is open.
TEST(AppEndToEnd, AHistoryLockedByAnotherProgramIsNamedAndWaitedOutBeforeTheWindow) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  const auto env = child_environment(root);
  const fs::path data = root / "data" / "no.brattelidan.dictation";
  fs::create_directories(data);
  auto holder = hold_history(data, env, "c.execute('BEGIN EXCLUSIVE')\n");

  Child app({kBinary.string()}, env);
  expect_named_wait(app, *holder);
  ::kill(holder->pid(), SIGKILL);
  holder->wait();
  holder.reset();
  ASSERT_TRUE(app.wait_for(std::regex("main window: "))) << app.output();
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.wait(), 0) << app.output();
  fs::remove_all(root);
}

// An uncommitted write of another program holds the start as the exclusive lock does, named; a
// SIGTERM while the start waits ends the run within a second, as a signal ends it.
TEST(AppEndToEnd, ASigtermWhileAnUncommittedWriteHoldsTheHistoryEndsTheWait) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  const auto env = child_environment(root);
  const fs::path data = root / "data" / "no.brattelidan.dictation";
  fs::create_directories(data);
  auto holder = hold_history(data, env, "c.execute('BEGIN IMMEDIATE')\nc.execute('INSERT INTO t VALUES (1)')\n");

  Child app({kBinary.string()}, env);
  expect_named_wait(app, *holder);
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  const auto code = app.wait_for_exit(std::chrono::seconds(10));
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(code) << "still waiting 10 s after SIGTERM\n" << app.output();
  EXPECT_EQ(*code, 0) << app.output();
  EXPECT_LT(took, std::chrono::seconds(2)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  ::kill(holder->pid(), SIGKILL);
  holder->wait();
  fs::remove_all(root);
}

// The operating-system names of the process's threads.
std::set<std::string> thread_names(pid_t pid) {
  std::set<std::string> names;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task")) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    if (std::getline(in, name)) names.insert(name);
  }
  return names;
}

// A history.db that is no database is moved aside with its companions under one stamp; the start
// goes on with an empty history and its long-lived threads.
TEST(AppEndToEnd, StartsOverADamagedHistoryAndRunsItsThreads) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  const auto env = child_environment(root);
  const fs::path data = root / "data" / "no.brattelidan.dictation";
  fs::create_directories(data);
  std::ofstream(data / "history.db") << std::string(200, 'x');
  // SQLite drops a journal or log it cannot use when it opens the file; the shared-memory file stays.
  std::ofstream(data / "history.db-shm") << "shm";

  Child app({kBinary.string()}, env);
  ASSERT_TRUE(app.wait_for(std::regex("history\\.db cannot be read \\("))) << app.output();
  // The threads that live for the whole run; the guard, the product layer's last step, starts
  // after the history is recovered.
  // A thread's start announces itself to no one outside the process: its name is looked for.
  for (const char* name : {"history-retention", "transcription-jobs", "kvisl-snarvei-vakt"}) {
    EXPECT_TRUE(base::testing::await_state(
        std::string("the thread ") + name,
        [&] { return thread_names(app.pid()).count(base::os_thread_name(name)) == 1; },
        [&] { return std::to_string(thread_names(app.pid()).count(base::os_thread_name(name))) + " of that name"; }));
  }
  std::vector<std::string> aside;
  for (const auto& entry : fs::directory_iterator(data)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".korrupt-") != std::string::npos) aside.push_back(name);
  }
  std::sort(aside.begin(), aside.end());
  ASSERT_EQ(aside.size(), 2u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(aside[0], m, std::regex("history\\.db\\.korrupt-([0-9]+)"))) << aside[0];
  EXPECT_EQ(aside[1], aside[0] + "-shm");
  EXPECT_TRUE(fs::is_directory(data / "recordings"));
  // The pages are told once where the damaged file went.
  auto page = enter_page_server(app);
  ASSERT_TRUE(page) << app.output();
  EXPECT_EQ(http(page->port, invoke_request(page->host, page->secret, "take_history_set_aside", "{}")).body,
            "{\"ok\":" + base::json::quote((data / aside[0]).string()) + "}");
  EXPECT_EQ(http(page->port, invoke_request(page->host, page->secret, "take_history_set_aside", "{}")).body,
            "{\"ok\":null}");

  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.wait(), 0) << app.output();
  fs::remove_all(root);
}

// The pill window exists from the start; its page hears a dictation's state and the hide at the
// session's end.
TEST(AppEndToEnd, ThePillWindowHearsItsShowAndHide) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  auto env = child_environment(root);
  env.push_back("VIMSE_LOG=vimse_app_lib::overlay=debug");
  Child app({kBinary.string()}, env);
  const auto session = enter_page_server(app);
  ASSERT_TRUE(session) << app.output();
  // The pill window comes with the core start-up, after the main window.
  ASSERT_TRUE(app.wait_for(std::regex("(Recording overlay window created successfully \\(hidden\\))"))) << app.output();
  const int port = session->port;
  const std::string& host = session->host;
  const std::string& secret = session->secret;
  {
    EventStream pill(port, host, secret, "recording_overlay");
    ASSERT_TRUE(pill.wait_for(": connected")) << pill.received();
    EXPECT_EQ(http(port, invoke_request(host, secret, "__test_pill", "{\"state\":\"recording\"}")).body, "{\"ok\":null}");
    EXPECT_TRUE(pill.wait_for("event: show-overlay\ndata: \"recording\"\n\n")) << pill.received();
    EXPECT_EQ(http(port, invoke_request(host, secret, "__test_pill", "{\"end\":true}")).body, "{\"ok\":null}");
    EXPECT_TRUE(pill.wait_for("event: hide-overlay\n")) << pill.received();
    const std::string got = pill.received();
    EXPECT_LT(got.find("event: show-overlay"), got.find("event: hide-overlay"));
  }
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.wait(), 0);
  fs::remove_all(root);
}

// SIGTERM at the moments when detached threads are busy: the engine start waiting for its
// worker, and the supervisor relaying what the worker writes to standard error. Each run ends
// with exit code 0.
TEST(AppEndToEnd, EndsCleanlyOnSigtermWhileTheEngineStartsAndTheWorkerWrites) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  auto env = child_environment(root);
  // The worker chatters on standard error at its start, and the supervisor's lines are shown.
  env.push_back("KVISL_TRANSCRIBE_SIM=print=stderr");
  env.push_back("VIMSE_TRANSCRIBE_WORKER_LOG=trace");
  env.push_back("VIMSE_LOG=info,vimse_app_lib::engine_supervisor=trace");
  const std::vector<std::regex> moments = {
      std::regex("main window: "),                         // the engine start has just been spawned
      std::regex("Started transcription worker"),         // waiting for the worker's greeting
      std::regex("transcribe native: "),                   // the worker's standard error is being read
      std::regex("initialized with 1 compute device"),     // the start is over, the worker lingers
  };
  for (int round = 0; round < 6; ++round) {
    for (const auto& moment : moments) {
      Child app({kBinary.string()}, env);
      ASSERT_TRUE(app.wait_for(moment)) << app.output();
      ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
      EXPECT_EQ(app.wait(), 0) << app.output();
    }
  }
  fs::remove_all(root);
}

}  // namespace
