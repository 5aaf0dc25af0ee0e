// A start that ends without its history tells a user who started the program from a menu: the
// reason goes to the desktop's notification service, seen here on a session bus of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "8_startup/startup/core_init.hpp"
#include "page_server_client.hpp"
#include "platform/testing/find_program.hpp"
#include "platform/testing/run_command.hpp"

namespace {

using namespace vimse::test;
using namespace std::chrono_literals;

// Set in the run inside the test's own session bus.
constexpr const char* kInsideBus = "KVISL_TEST_INSIDE_BUS";

TEST(HistoryNotice, AStartThatEndsWithoutItsHistoryTellsTheDesktop) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  // The test runs again inside a session bus of its own; outside, it only waits for that run.
  if (std::getenv(kInsideBus) == nullptr) {  // test-only code: the run inside is marked so
    for (const char* program : {"dbus-run-session", "dbus-monitor"})
      if (!platform::testing::find_program(program)) GTEST_SKIP() << program << " is missing";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // A bus that starts no services (no keyring daemon in the real home), in a home of the run's own.
    const fs::path outside = make_root();
    const fs::path config = outside / "session.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:tmpdir=" << outside.string()
                          << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    const std::string command = std::string("env -u DBUS_SESSION_BUS_ADDRESS HOME=") +
                                platform::testing::shell_quoted(outside.string()) + " XDG_RUNTIME_DIR=" +
                                platform::testing::shell_quoted((outside / "run").string()) + " " + kInsideBus +
                                "=1 dbus-run-session --config-file=" + platform::testing::shell_quoted(config.string()) +
                                " -- " + platform::testing::shell_quoted(self) +
                                " --gtest_filter=HistoryNotice.AStartThatEndsWithoutItsHistoryTellsTheDesktop";
    EXPECT_EQ(std::system(command.c_str()), 0) << "the run inside the session bus failed";
    // The bus's daemon, told to end as its run ends, removes its socket from the folder as it goes,
    // which may be after the run has returned: the folder goes once the daemon has.
    const auto bus_socket = [&] {
      std::string left;
      for (const auto& entry : fs::directory_iterator(outside))
        if (entry.path().filename().string().starts_with("dbus-")) left += " " + entry.path().filename().string();
      return left;
    };
    EXPECT_TRUE(base::testing::await_state("the session bus's daemon gone, its socket removed",
                                           [&] { return bus_socket().empty(); }, bus_socket));
    fs::remove_all(outside);
    return;
  }
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(bus, nullptr);
  // Every call to the notification service, whether or not a service owns its name.
  Child monitor({"/usr/bin/dbus-monitor", "--session", "--monitor",
                 "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"},
                {"PATH=/usr/bin:/bin", std::string("DBUS_SESSION_BUS_ADDRESS=") + bus});
  ASSERT_TRUE(monitor.wait_for(std::regex("NameAcquired|NameLost|member=Hello"))) << monitor.output();

  const fs::path root = make_root();
  // A history database that is a folder: neither a database nor a damaged one.
  fs::create_directories(root / "data" / "no.brattelidan.dictation" / "history.db" / "x");
  auto env = child_environment(root);
  env.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus);
  Child app({kBinary.string()}, env, ChildOptions{.with_stderr = true});
  EXPECT_EQ(app.wait(), vimse::kHistoryUnavailableExitCode) << app.output();
  EXPECT_NE(app.final_output().find("kvisla: Failed to initialize history manager: "), std::string::npos) << app.output();

  // The notice: the program's name, what happened and why, in Norwegian.
  EXPECT_TRUE(monitor.wait_for(std::regex("string \"Kvisla kunne ikke starte\""))) << monitor.output();
  EXPECT_TRUE(monitor.wait_for(std::regex("string \"Historikken \\(history\\.db\\) kunne ikke åpnes: Failed to initialize "
                                          "history manager: [^\"]+\"")))
      << monitor.output();
  fs::remove_all(root);

  // A history another program holds: the desktop hears of the wait at once, not after it.
  const fs::path held_root = make_root();
  const fs::path data = held_root / "data" / "no.brattelidan.dictation";
  fs::create_directories(data);
  auto held_env = child_environment(held_root);
  held_env.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus);
  Child holder({"/usr/bin/python3", "-c",
                "import sqlite3, sys, time\nc = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                "c.execute('CREATE TABLE IF NOT EXISTS t (x)')\nc.execute('BEGIN EXCLUSIVE')\nprint('held', flush=True)\n"
                "time.sleep(3600)\n",
                (data / "history.db").string()},
               held_env);
  ASSERT_TRUE(holder.wait_for(std::regex("held"))) << holder.output();
  Child waiting({kBinary.string()}, held_env);
  // At once: within the 30 s the start keeps trying, the desktop hears of it.
  EXPECT_TRUE(monitor.wait_for(std::regex("string \"Kvisla venter på historikken\""), 30s)) << monitor.output();
  EXPECT_TRUE(monitor.wait_for(std::regex("string \"Et annet program holder historikken \\(history\\.db\\) – python3 "
                                          "\\(process [0-9]+\\)\\. Kvisla prøver igjen i opptil 30 sekunder\\.\"")))
      << monitor.output();
  EXPECT_EQ(waiting.output().find("main window: "), std::string::npos);
  ::kill(holder.pid(), SIGKILL);
  holder.wait();
  ASSERT_TRUE(waiting.wait_for(std::regex("main window: "))) << waiting.output();
  ASSERT_EQ(::kill(waiting.pid(), SIGTERM), 0);
  EXPECT_EQ(waiting.wait(), 0) << waiting.output();
  ::kill(monitor.pid(), SIGTERM);
  monitor.wait();
  fs::remove_all(held_root);
}

}  // namespace
