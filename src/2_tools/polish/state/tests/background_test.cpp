// The background download after start: its wait on the runtime's clock, the reason table with the
// disk figures, and the run it starts, against the loopback hub.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/free_disk.hpp"
#include "4_product/polish_model/background.hpp"
#include "4_product/polish_model/tests/finpuss_hub_world.hpp"
#include "base/log.hpp"

namespace kvisl {
namespace {

using testing::FinpussHubWorld;
using testing::write_file;
using namespace std::chrono_literals;

// The colon in the prefix matters: state lines such as "finpuss on: ..." share this log target and
// are left out here.
std::vector<std::string> finpuss_lines(const base::log::ScopedCapture& log) {
  std::vector<std::string> out;
  for (auto& m : log.messages(kFinpussTarget))
    if (m.starts_with("finpuss: ")) out.push_back(m);
  return out;
}

// The server program found, and the disk's answer fixed, for one scope.
struct Machine {
  // Overriding the facts is not enough for a found program, since polish_state also looks it up
  // afresh; the variable serves that lookup.
  explicit Machine(std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_disk) {
    ::setenv("KVISL_FINPUSS_SERVER", "/bin/sh", 1);
    platform::set_free_disk_source_for_tests(std::move(free_disk));
  }
  // Both settings are process-wide, so they are undone before the next case or test.
  ~Machine() {
    platform::set_free_disk_source_for_tests(nullptr);
    ::unsetenv("KVISL_FINPUSS_SERVER");
  }
};

// An empty `enabled` is an unset switch, an empty `memory_gib` unknown memory and an empty
// `free_bytes` an unknown disk figure.
struct BackgroundCase {
  const char* name;
  std::optional<bool> enabled;
  std::optional<std::uint32_t> memory_gib;
  bool server = true;
  bool helhet = false;
  std::optional<std::uint64_t> free_bytes = 50'000'000'000;
  std::function<void(FinpussHubWorld&)> setup;
  std::string line;  // the decision's log line
};

TEST(BackgroundDownload, DecidesAfter45SecondsByTheReasonTable) {
  // The whole-text set needs 5,075,824,832 bytes plus a reserve of 4,294,967,296, that is
  // 9,370,792,128, so 9.2 GB free is refused and 9.4 GB is enough. The empty main file counts as
  // on disk because its size is not looked at.
  const BackgroundCase cases[] = {
      {"switch unset, memory unknown: the machine does not stop it", std::nullopt, std::nullopt, true, false,
       50'000'000'000, nullptr, "finpuss: background download of the 1280 MB model starts"},
      {"switch on below 12 GiB", true, 8, true, false, 50'000'000'000, nullptr,
       "finpuss: background download of the 1280 MB model starts"},
      {"switch unset below 12 GiB", std::nullopt, 8, true, false, 50'000'000'000, nullptr,
       "finpuss: no background download (the finpuss is off for this machine)"},
      {"switch off", false, 64, true, false, 50'000'000'000, nullptr,
       "finpuss: no background download (the finpuss is off for this machine)"},
      {"no server program", std::nullopt, 16, false, false, 50'000'000'000, nullptr,
       "finpuss: no background download (no llama-server next to the app)"},
      {"the main file without its draft head", std::nullopt, 16, true, true, 50'000'000'000,
       [](FinpussHubWorld& w) { write_file(w.final_path(kHelhetModel), ""); },
       "finpuss: no background download (the model is on disk)"},
      {"a run under way", std::nullopt, 16, true, false, 50'000'000'000,
       [](FinpussHubWorld&) { polish_download_state().downloading = true; },
       "finpuss: no background download (a download is running)"},
      {"9.2 GB free for the whole-text set", std::nullopt, 16, true, true, 9'200'000'000, nullptr,
       "finpuss: no background download (9 GB free, needs 10 GB)"},
      {"9.4 GB free for the whole-text set", std::nullopt, 16, true, true, 9'400'000'000, nullptr,
       "finpuss: background download of the 5075 MB model starts"},
      {"free space unknown", std::nullopt, 16, true, false, std::nullopt, nullptr,
       "finpuss: no background download (free disk space unknown)"},
  };
  for (const BackgroundCase& c : cases) {
    SCOPED_TRACE(c.name);
    FinpussHubWorld w;
    // The real rows, with nothing on the hub: a run that starts ends with "http 404".
    w.config().stykkevis = kStykkevisModel;
    w.config().helhet = kHelhetModel;
    w.config().draft = kHelhetDraftModel;
    w.apply_config();
    override_polish_facts_for_tests(PolishFacts{c.memory_gib, c.server});
    w.change([&](PolishSettings& s) {
      s.enabled = c.enabled;
      if (c.helhet) s.chain = Chain::Helhet;
    });
    // Declared after the world, so the disk source that refers to it is removed before the world
    // goes away.
    Machine machine([&](const std::filesystem::path& path) -> std::optional<std::uint64_t> {
      EXPECT_EQ(path, w.data());
      return c.free_bytes;
    });
    if (c.setup) c.setup(w);

    base::log::ScopedCapture log;
    // The runtime sleeps on the world's clock, so the 45 seconds pass through advance() and not in
    // real time.
    base::Runtime runtime(base::RuntimeOptions{.clock = &w.clock()});
    FinpussApp app = w.app();
    app.runtime = &runtime;
    auto task = runtime.spawn(background_finpuss_download(app));
    // The task must be asleep before the clock moves. A sleep begun after the 44 second step would
    // end at 89 seconds, and the wait below would hang.
    runtime.wait_for_sleeps(1);
    w.clock().advance(44s);
    // At 44 seconds the sleep is still pending and nothing is decided; the next second reaches 45.
    EXPECT_EQ(runtime.pending_sleeps(), 1u);
    EXPECT_TRUE(finpuss_lines(log).empty());
    w.clock().advance(1s);
    // Waiting for the task's end makes the log and the hub's request list complete before they are
    // checked.
    ASSERT_TRUE(std::move(task).wait().has_value());

    const auto lines = finpuss_lines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.line);
    const bool started = c.line.ends_with("model starts");
    if (started) {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[1], "finpuss: background download stopped (http 404)");
      // One request even for the two-file whole-text set: the first 404 ends the run.
      EXPECT_EQ(w.hub().requests().size(), 1u);
    } else {
      EXPECT_EQ(lines.size(), 1u);
      EXPECT_TRUE(w.hub().requests().empty());
    }
    runtime.shutdown();
  }
}

TEST(BackgroundDownload, AFinishedRunIsLoggedAsDone) {
  FinpussHubWorld w;
  w.serve_good(w.config().stykkevis);
  Machine machine([](const std::filesystem::path&) { return std::optional<std::uint64_t>(50'000'000'000); });
  base::log::ScopedCapture log;
  base::Runtime runtime(base::RuntimeOptions{.clock = &w.clock()});
  FinpussApp app = w.app();
  app.runtime = &runtime;
  auto task = runtime.spawn(background_finpuss_download(app));
  runtime.wait_for_sleeps(1);
  w.clock().advance(45s);
  ASSERT_TRUE(std::move(task).wait().has_value());
  const auto lines = finpuss_lines(log);
  // Start and done. The state line logged as well lacks the colon prefix, so it is looked for in
  // the full capture further down.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "finpuss: background download done");
  EXPECT_TRUE(std::filesystem::exists(w.final_path(w.config().stykkevis)));
  // The state line is logged again for the settings: now with the model on disk.
  EXPECT_TRUE(log.contains("finpuss on: stykkevis")) << ::testing::PrintToString(log.messages(kFinpussTarget));
  runtime.shutdown();
}

TEST(BackgroundDownload, TheDiskFiguresRoundOutwardAndTheSumSaturates) {
  // The defaults leave the switch unset, the memory unknown and no model or download present, so
  // with the program found only the disk figures can refuse.
  PolishState s;
  s.server_program = true;
  // 5,075,824,832 + 4,294,967,296 = 9,370,792,128 needed.
  EXPECT_EQ(background_download_refusal(s, 5'075'824'832, 9'370'792'127), "9 GB free, needs 10 GB");
  // Free space equal to the need is enough; one byte less, as above, is refused with 9.37 shown as
  // 9 free and 10 needed.
  EXPECT_EQ(background_download_refusal(s, 5'075'824'832, 9'370'792'128), std::nullopt);
  // The need is exactly 10,000,000,000 here, so rounding up must leave it at 10 and not reach 11.
  EXPECT_EQ(background_download_refusal(s, 5'705'032'704, 9'999'999'999), "9 GB free, needs 10 GB");
  // A wrapping sum would need a mere 4,294,967,290 bytes and let the download start. It stops at
  // UINT64_MAX instead, shown rounded up.
  EXPECT_EQ(background_download_refusal(s, UINT64_MAX - 5, 1'000'000'000'000),
            "1000 GB free, needs 18446744074 GB");
  // The saturated need equals the free space, so this counts as enough.
  EXPECT_EQ(background_download_refusal(s, UINT64_MAX - 5, UINT64_MAX), std::nullopt);
}

}  // namespace
}  // namespace kvisl
