/*
 * Checks the log from its filters to its targets. Pure cases cover parsing the console filter,
 * choosing the file level and formatting a record; others write records straight to the page and
 * file targets. The last cases run the whole sequence: hold early records, set up, log, shut down,
 * then read what came out. The file level, the page switch and the page emitter are shared by the
 * whole process, so tests that change them hold a guard that puts them back.
 */
#include "1_ground/logging/logging.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "file_text.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vimse::logging;
using base::log::Record;

// Restores the process-wide switches after a test.
struct LevelsGuard {
  // The file filter's test expects to start at Warn, so a level left behind by an earlier test
  // would fail it. The emitter must go as well, because a test's emitter refers to that test's
  // local variables.
  ~LevelsGuard() {
    set_file_log_level(LevelFilter::Warn);
    set_page_log_enabled(false);
    set_page_emitter(nullptr);
  }
};

// Gives a test a new folder of its own and removes it, with its contents, at the end of the scope.
// Declare it before a target that writes into it, so that the target is destroyed first.
class TempDir {
 public:
  TempDir() {
    std::string tmpl_text = (std::filesystem::temp_directory_path() / "kvisla-log-XXXXXX").string();  // the run's temporary folder
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's writable
    // buffer, and the string must live until the path has been copied.
    char* tmpl = tmpl_text.data();
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    // With an error code, a failed removal is ignored instead of thrown out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

using vimse::test::slurp;

// The record keeps views of the target and message, so the caller's text must outlive it.
Record record(Level level, std::string_view target, std::string_view message) {
  using namespace std::chrono;
  // The 999 milliseconds show that the time is cut, not rounded: the formatted second stays 02.
  const auto t = sys_days(year(2025) / March / 4) + hours(9) + minutes(15) + seconds(2) + milliseconds(999);
  return Record{level, target, message, time_point_cast<system_clock::duration>(t), "main"};
}

TEST(ConsoleFilter, ParsesDirectivesSortedByModuleLength) {
  struct Case {
    const char* text;
    std::vector<Directive> directives;
  };
  // A lone word is a level for every target if it names one, in either letter case; otherwise it
  // is a module let through down to Trace. A module with nothing after its '=' also gets Trace,
  // and empty parts between commas are skipped. Text after a '/' is a pattern for messages and
  // adds no directive.
  const Case cases[] = {
      {"info", {{std::nullopt, LevelFilter::Info}}},
      {"OFF", {{std::nullopt, LevelFilter::Off}}},
      {"vimse_app_lib::overlay=debug, warn", {{std::nullopt, LevelFilter::Warn}, {"vimse_app_lib::overlay", LevelFilter::Debug}}},
      {"vimse_app_lib::overlay=trace,vimse_app_lib=Error,debug",
       {{std::nullopt, LevelFilter::Debug}, {"vimse_app_lib", LevelFilter::Error}, {"vimse_app_lib::overlay", LevelFilter::Trace}}},
      {"kvisl_oppsett", {{"kvisl_oppsett", LevelFilter::Trace}}},
      {"a=,,", {{"a", LevelFilter::Trace}}},
      {"info/dictation \\d+", {{std::nullopt, LevelFilter::Info}}},
  };
  for (const auto& c : cases) {
    auto f = ConsoleFilter::parse(c.text);
    ASSERT_TRUE(f.has_value()) << c.text << ": " << f.error();
    EXPECT_EQ(f->directives(), c.directives) << c.text;
  }
  // In turn: a second '/', a second '=', an unknown level and a pattern that does not compile. One
  // bad part rejects the whole text.
  for (const char* bad : {"info/a/b", "a=b=c", "a=loud", "info/(unclosed"})
    EXPECT_FALSE(ConsoleFilter::parse(bad).has_value()) << bad;
}

// The longest module that is a prefix of the target decides alone, and shorter ones are not asked.
// A Debug record from the overlay passes through its own trace directive, although the info
// directive for "vimse_app_lib" would drop it.
TEST(ConsoleFilter, TheLongestCoveringDirectiveDecides) {
  const auto f = ConsoleFilter::parse("warn,vimse_app_lib=info,vimse_app_lib::overlay=trace").value();
  struct Case {
    Level level;
    const char* target;
    bool passes;
  };
  const Case cases[] = {
      {Level::Trace, "vimse_app_lib::overlay", true},
      {Level::Debug, "vimse_app_lib::overlayx", true},  // a plain text prefix
      {Level::Debug, "vimse_app_lib::paste_tx", false},
      {Level::Info, "vimse_app_lib::paste_tx", true},
      {Level::Info, "vimse_app_libx", true},
      {Level::Info, "kvisl_oppsett", false},
      {Level::Warn, "kvisl_oppsett", true},
  };
  for (const auto& c : cases) EXPECT_EQ(f.allows(c.level, c.target), c.passes) << c.target;

  // No directive covers the target: dropped.
  const auto only_module = ConsoleFilter::parse("vimse_app_lib=debug").value();
  // Even an error is dropped when no directive matches, since there is no built-in default level.
  EXPECT_FALSE(only_module.allows(Level::Error, "tao"));
  EXPECT_TRUE(only_module.allows(Level::Debug, "vimse_app_lib::x"));
}

TEST(ConsoleFilter, UnsetBlankOrBadValuesGiveInfo) {
  const auto is_info = [](const ConsoleFilter& f) {
    return f.directives() == std::vector<Directive>{{std::nullopt, LevelFilter::Info}};
  };
  // Unset, empty, blank and not valid UTF-8: these fall back to info without a warning. The cast
  // gives the list one element type, as nullptr has a type of its own.
  for (const char* raw : {static_cast<const char*>(nullptr), "", "  \t", "\xff"}) {
    base::log::ScopedCapture capture;
    EXPECT_TRUE(is_info(console_filter_from_value(raw)));
    EXPECT_TRUE(capture.messages().empty());
  }
  base::log::ScopedCapture capture;
  EXPECT_TRUE(is_info(console_filter_from_value("info/a/b")));
  // Text that is readable but cannot be parsed does warn, and the warning quotes the value, the
  // reason and the fallback.
  auto warnings = capture.messages("vimse_app_lib");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("\"info/a/b\""), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("too many '/'s"), std::string::npos);
  EXPECT_NE(warnings[0].find("falls back to the info level"), std::string::npos);

  // Blanks around a valid level do not make it fall back to info.
  EXPECT_FALSE(is_info(console_filter_from_value(" debug ")));
}

// Without save_latency the file takes nothing more detailed than warnings, so "info", "debug" and
// "trace" all become Warn. "error" is stricter than that and stays as it is.
TEST(FileLevel, FollowsTheSettingsRule) {
  struct Case {
    const char* log_level;
    bool save_latency;
    LevelFilter level;
  };
  const Case cases[] = {
      {"error", false, LevelFilter::Error}, {"error", true, LevelFilter::Error}, {"warn", false, LevelFilter::Warn},
      {"warn", true, LevelFilter::Warn},    {"info", false, LevelFilter::Warn},  {"info", true, LevelFilter::Info},
      {"debug", false, LevelFilter::Warn},  {"debug", true, LevelFilter::Debug}, {"trace", false, LevelFilter::Warn},
      {"trace", true, LevelFilter::Trace},
  };
  for (const auto& c : cases) EXPECT_EQ(file_level_for(c.log_level, c.save_latency), c.level) << c.log_level;
}

TEST(FileFilter, AlwaysOnModulesKeepTheirInfoRecords) {
  LevelsGuard guard;
  // The starting level matters: the table below holds only at Warn.
  EXPECT_EQ(file_log_level(), LevelFilter::Warn);
  struct Case {
    Level level;
    const char* target;
    bool passes;
  };
  const Case at_warn[] = {
      {Level::Info, "vimse_app_lib::paste_tx", true},
      {Level::Info, "vimse_app_lib::paste_tx::clipboard", true},
      {Level::Debug, "vimse_app_lib::paste_tx", false},
      {Level::Info, "vimse_app_lib::shortcutx", false},
      {Level::Info, "vimse_app_lib::shortcut_keys", false},
      {Level::Info, "kvisl_oppsett", true},
      {Level::Info, "kvisl_oppsett::x", false},  // the two targets match only exactly
      {Level::Info, "kvisl_finpuss", true},
      {Level::Info, "vimse_app_lib::kvisl::mote::opptak", true},
      {Level::Info, "vimse_app_lib::managers::audio::vad", true},
      {Level::Info, "vimse_app_lib::managers::history", false},
      {Level::Warn, "vimse_app_lib::managers::history", true},
      {Level::Error, "anything", true},
  };
  for (const auto& c : at_warn) EXPECT_EQ(file_log_filter(c.level, c.target), c.passes) << c.target;

  // The always-on modules do not depend on the file level: at Error a warning from the tray is
  // dropped, while an info record from the overlay still passes.
  apply_log_levels("error", false);
  EXPECT_FALSE(file_log_filter(Level::Warn, "vimse_app_lib::tray"));
  EXPECT_TRUE(file_log_filter(Level::Info, "vimse_app_lib::overlay"));
  EXPECT_TRUE(file_log_filter(Level::Error, "vimse_app_lib::tray"));

  apply_log_levels("trace", true);
  EXPECT_TRUE(file_log_filter(Level::Trace, "anything"));

  apply_log_levels("debug", true);
  EXPECT_TRUE(file_log_filter(Level::Debug, "anything"));
  // The exception reaches down to Info only. Below that, an always-on module follows the file
  // level like the others.
  EXPECT_FALSE(file_log_filter(Level::Trace, "vimse_app_lib::overlay"));
}

TEST(PageFilter, OnlyInDebugModeAndAtTheFileLevelWithoutExceptions) {
  LevelsGuard guard;
  // While the page log is off, even errors are refused.
  EXPECT_FALSE(webview_log_filter(Level::Error, "x"));
  set_page_log_enabled(true);
  EXPECT_TRUE(webview_log_filter(Level::Error, "x"));
  EXPECT_TRUE(webview_log_filter(Level::Warn, "x"));
  // The file filter would take this always-on record at Warn; the page filter has no such
  // exception.
  EXPECT_FALSE(webview_log_filter(Level::Info, "vimse_app_lib::overlay"));
  // The page filter reads the file level, so changing that level opens the page log to Trace as
  // well.
  apply_log_levels("trace", true);
  EXPECT_TRUE(webview_log_filter(Level::Trace, "x"));
}

TEST(RecordFormat, DateTimeTargetLevelMessageInUtc) {
  EXPECT_EQ(format_record(record(Level::Info, "vimse_app_lib::overlay", "shown")),
            "[2025-03-04][09:15:02][vimse_app_lib::overlay][INFO] shown");
  // An empty message still leaves the space after the level.
  EXPECT_EQ(format_record(record(Level::Warn, "kvisl_oppsett", "")), "[2025-03-04][09:15:02][kvisl_oppsett][WARN] ");
}

TEST(PageTarget, EmitsTheLineAndTheLevelNumber) {
  LevelsGuard guard;
  // The numbers rise with severity, from 1 for Trace to 5 for Error, so Warn is 4.
  EXPECT_EQ(page_log_payload(record(Level::Warn, "t", "say \"hi\"")),
            "{\"message\":\"[2025-03-04][09:15:02][t][WARN] say \\\"hi\\\"\",\"level\":4}");
  EXPECT_NE(page_log_payload(record(Level::Trace, "t", "m")).find("\"level\":1"), std::string::npos);
  EXPECT_NE(page_log_payload(record(Level::Error, "t", "m")).find("\"level\":5"), std::string::npos);
  // The invalid byte 0xff becomes the replacement character, the bytes ef bf bd, and the line
  // break is escaped, so the payload remains valid JSON.
  EXPECT_EQ(page_log_payload(record(Level::Info, "t", "bad \xff\n")),
            "{\"message\":\"[2025-03-04][09:15:02][t][INFO] bad \xef\xbf\xbd\\n\",\"level\":3}");

  PageTarget target;
  target.write(record(Level::Error, "t", "before any emitter"));  // nothing to emit to, no failure
  std::vector<std::string> events;
  set_page_emitter([&](std::string_view event, std::string_view payload) {
    events.push_back(std::string(event) + " " + std::string(payload));
    // An emitter that logs must not loop back into the page target.
    target.write(record(Level::Error, "t", "emit failed"));
  });
  target.write(record(Level::Error, "t", "m"));
  // One write gives one event: the record written from inside the emitter was dropped. Without
  // that, each emit would start another without end.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].starts_with("log://log {\"message\":")) << events[0];
}

TEST(FileTarget, AFullFileIsBegunAnewAtOpen) {
  TempDir dir;
  const fs::path file = dir.path() / "vimse.log";
  {
    std::ofstream(file) << "";
    // Growing the file by resizing reaches the limit without writing that much text. A file
    // exactly at the limit counts as full when opened; one byte less is kept.
    fs::resize_file(file, kMaxLogFileBytes);
    auto target = FileTarget::open(dir.path()).value();
    EXPECT_EQ(fs::file_size(file), 0u);
  }
  {
    fs::resize_file(file, kMaxLogFileBytes - 1);
    auto target = FileTarget::open(dir.path()).value();
    EXPECT_EQ(fs::file_size(file), kMaxLogFileBytes - 1);  // kept, appended to
  }
}

TEST(FileTarget, ARecordThatWouldPassTheLimitRestartsTheFile) {
  TempDir dir;
  const fs::path file = dir.path() / "vimse.log";
  const auto rec = record(Level::Warn, "t", "a record");
  // The added one is the line break written after each record.
  const std::uint64_t len = format_record(rec).size() + 1;

  std::ofstream(file) << "";
  // Room for one record and one byte more. The first write ends at the limit less one; the second
  // would end at the limit less one plus len, so it restarts the file.
  fs::resize_file(file, kMaxLogFileBytes - len - 1);
  auto target = FileTarget::open(dir.path()).value();
  target->write(rec);
  EXPECT_EQ(fs::file_size(file), kMaxLogFileBytes - 1);
  target->write(rec);  // one byte short: the file restarts with this record
  EXPECT_EQ(slurp(file), format_record(rec) + "\n");

  // Exactly at the limit is not beyond it.
  fs::resize_file(file, kMaxLogFileBytes - len);
  // The file was resized while the target had it open. The old target is let go and a new one
  // opened, so that writing goes on from the new size.
  target = nullptr;
  target = FileTarget::open(dir.path()).value();
  target->write(rec);
  EXPECT_EQ(fs::file_size(file), kMaxLogFileBytes);
  target->write(rec);
  EXPECT_EQ(fs::file_size(file), len);
}

TEST(FileTarget, ARecordLargerThanTheLimitStillGoesIntoAnEmptyFile) {
  TempDir dir;
  // With a limit of 40 bytes, the 100-character message can never fit. It is written whole all the
  // same, and the second write restarts the file, so one copy is left.
  auto target = FileTarget::open(dir.path() / "logs" / "deeper", 40).value();  // the folder is created
  const std::string message(100, 'x');  // a record holds views: the text outlives it
  const auto big = record(Level::Error, "t", message);
  target->write(big);
  target->write(big);
  EXPECT_EQ(slurp(target->path()), format_record(big) + "\n");
}

TEST(LoggingSetup, EarlyRecordsAreHeldAndReplayedThroughTheFilters) {
  LevelsGuard guard;
  TempDir dir;
  // Holding must start before the first record; these three are logged before there is a file to
  // take them.
  hold_early_records();
  base::log::warn("vimse_app_lib::kvisl::oppdatering", "oppdatering: early warning");
  base::log::info("vimse_app_lib::tray", "an info record the file does not take");
  base::log::info("kvisl_oppsett", "an always-on info record");

  LoggingOptions options;
  options.console = ConsoleFilter::parse("off").value();
  options.log_dir = dir.path();
  ASSERT_TRUE(init_logging(options).has_value());
  // Refused while logging is running. After shutdown_logging a new set-up is accepted, as the next
  // test relies on.
  EXPECT_FALSE(init_logging(options).has_value());  // once per process
  base::log::error("vimse_app_lib", "after set-up");
  shutdown_logging();
  base::log::error("vimse_app_lib", "after shutdown");

  const std::string text = slurp(dir.path() / "vimse.log");
  const auto a = text.find("[vimse_app_lib::kvisl::oppdatering][WARN] oppdatering: early warning\n");
  const auto b = text.find("[kvisl_oppsett][INFO] an always-on info record\n");
  const auto c = text.find("[vimse_app_lib][ERROR] after set-up\n");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(b, std::string::npos) << text;
  ASSERT_NE(c, std::string::npos) << text;
  // Held records keep their order and come before those logged after set-up.
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // Being held does not exempt a record from the file filter: the tray's info record is still
  // dropped at Warn.
  EXPECT_EQ(text.find("does not take"), std::string::npos);
  EXPECT_EQ(text.find("after shutdown"), std::string::npos);
}

}  // namespace

namespace {

TEST(LoggingSetup, WithoutItsFileTheConsoleStillGetsTheHeldRecords) {
  LevelsGuard guard;
  TempDir dir;
  // A plain file where the log folder should be makes creating the folder fail.
  std::ofstream(dir.path() / "logs") << "not a folder";
  hold_early_records();
  base::log::warn("vimse_app_lib::kvisl::oppdatering", "oppdatering: held before set-up");

  LoggingOptions options;
  options.console_to_stderr = true;
  options.log_dir = dir.path() / "logs";
  ::testing::internal::CaptureStderr();
  // The capture must already be running here, because set-up itself writes the held records to the
  // console.
  auto started = init_logging(options);
  base::log::warn("vimse_app_lib", "after set-up");
  const std::string console = ::testing::internal::GetCapturedStderr();
  shutdown_logging();

  // A missing log file does not fail the set-up: the call succeeds and file_off holds the reason.
  ASSERT_TRUE(started.has_value()) << started.error();
  ASSERT_TRUE(started->file_off);
  EXPECT_NE(started->file_off->find("failed to create the log folder"), std::string::npos) << *started->file_off;
  EXPECT_NE(console.find("[WARN] oppdatering: held before set-up\n"), std::string::npos) << console;
  EXPECT_NE(console.find("[vimse_app_lib][WARN] after set-up\n"), std::string::npos) << console;

  // No folder known at all is the same: no file, the reason kept.
  options.log_dir = base::err(std::string("no home folder is known (HOME is not set)"));
  // The earlier shutdown is what lets this second set-up in the same test succeed.
  started = init_logging(options);
  shutdown_logging();
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(started->file_off, "no home folder is known (HOME is not set)");
}

}  // namespace
