// The support package: the log filter, the choice of folder, and the ZIP as zipinfo and unzip
// read it.
#include "4_product/support/support.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "1_ground/env/portable.hpp"
#include "base/log.hpp"
#include "base/runtime.hpp"
#include "shell/services.hpp"
#include "1_ground/settings/tests/scratch_data.hpp"
#include "base/testing/test_files.hpp"
#include "platform/testing/run_command.hpp"

namespace kvisl {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, so a test can place a file in a folder that does not exist yet.
void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  base::testing::spit(p, text);
}

// Standard output of a command line of the test's own (fixed words and scratch paths).
std::string output_of(const std::string& command) { return platform::testing::run_command(command).out; }

// Runs filter_log_text over a table in which each row isolates one rule; `what` names the row when
// it fails. In the bracket row, "[d][t][a]b][WARN]" gives the target "a" and then meets "b"
// instead of a level, so the line is no header. With no header before it, it is dropped.
TEST(SupportFilter, KeepsTheApplicationsRecordsAndOthersWarnings) {
  struct Row {
    const char* what;
    std::string in;
    std::string out;
  } rows[] = {
      {"a library's INFO goes, its WARN and ERROR stay with their continuations",
       "[2025-03-04][09:15:00][hyper::client][INFO] connected\n"
       "[2025-03-04][09:15:01][hyper::client][WARN] slow\n  more of it\n"
       "[2025-03-04][09:15:02][hyper::client][DEBUG] detail\n  detail's tail\n"
       "[2025-03-04][09:15:03][hyper::client][ERROR] broken\r\n",
       "[2025-03-04][09:15:01][hyper::client][WARN] slow\n  more of it\n"
       "[2025-03-04][09:15:03][hyper::client][ERROR] broken\r\n"},
      {"kvisl_oppsett from INFO",
       "[d][t][kvisl_oppsett][DEBUG] a\n[d][t][kvisl_oppsett][INFO] b\n",
       "[d][t][kvisl_oppsett][INFO] b\n"},
      {"the application's own at TRACE",
       "[d][t][vimse_app_lib::kvisl::support][TRACE] x\n[d][t][vimse_app_lib][DEBUG] y\n[d][t][vimse_app_libx][DEBUG] z\n",
       "[d][t][vimse_app_lib::kvisl::support][TRACE] x\n[d][t][vimse_app_lib][DEBUG] y\n"},
      {"NOTICE is no header and follows the line before",
       "[d][t][lib][WARN] w\n[d][t][lib][NOTICE] n\n[d][t][lib][INFO] i\n[d][t][lib][NOTICE] m\n",
       "[d][t][lib][WARN] w\n[d][t][lib][NOTICE] n\n"},
      {"lines before the first header go", "loose\n[d][t][vimse_app_lib][INFO] a\n", "[d][t][vimse_app_lib][INFO] a\n"},
      {"a last line without a line feed", "[d][t][lib][ERROR] end", "[d][t][lib][ERROR] end"},
      {"a group runs to its first bracket", "[d][t][a]b][WARN] x\n[d][t][lib][WARN] y\n", "[d][t][lib][WARN] y\n"},
      {"invalid UTF-8 as U+FFFD", "[d][t][lib][WARN] \xff!\n", "[d][t][lib][WARN] \xef\xbf\xbd!\n"},
      {"nothing", "", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(filter_log_text(row.in), row.out) << row.what;
}

// Runs the real command on real files in a scratch folder. The diagnostics and the opener are
// replaced, so the text is fixed and no file manager starts.
class SupportPackage : public ::testing::Test {
 protected:
  // The environment is set before the log folder is asked for and before the application is built.
  // With XDG_CONFIG_HOME unset, user_folder reads `.config/user-dirs.dirs` under the scratch home,
  // not the settings of whoever runs the tests.
  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("kv-support");
    home_ = dir_ / "home";
    fs::create_directories(home_);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    logs_ = *vimse::log_dir();
    runtime_ = std::make_unique<base::Runtime>(base::RuntimeOptions{.workers = 2});
    shell::AppBuilder builder;
    // Six fixed lines. After the three lines of om_txt_head they bring `om.txt` to nine, the
    // number checked below.
    builder.manage(SupportDiagnostics{[](shell::App&) {
      return std::string("Windows 6.1.0\nwork area unknown\nwindow unknown\n"
                         "microphone Allowed (PC Allowed, apps Allowed, desktop apps Allowed)\n"
                         "setup done true\nkey set up false\n");
    }});
    // The test keeps the concrete type so that it can ask what was opened, while the application
    // is given the same object as a plain Opener.
    opener_ = std::make_shared<shell::RecordingOpener>();
    builder.manage(std::shared_ptr<shell::Opener>(opener_));
    shell::AppConfig config;
    config.serve_pages = false;
    app_ = std::move(*builder.build(std::move(config)));
  }
  // The runtime stops before the application goes, because the command's coroutine holds a
  // reference to the application.
  void TearDown() override {
    runtime_->shutdown();
    app_.reset();
    (void)vimse::testing::remove_scratch_data(dir_);
  }
  base::Result<LoggPakke, std::string> send() {
    auto done = runtime_->spawn(kvisl_send_logg(*app_)).wait();
    EXPECT_TRUE(done);
    return done ? *done : base::Result<LoggPakke, std::string>(base::err(std::string("<task>")));
  }

  fs::path dir_, home_, logs_;
  std::unique_ptr<base::Runtime> runtime_;
  std::unique_ptr<shell::App> app_;
  std::shared_ptr<shell::RecordingOpener> opener_;
};

// Asks first with no log written, then with three near misses: a wrong beginning, a wrong ending,
// and a folder whose name fits. None may count as a log.
TEST_F(SupportPackage, NoMatchingLogIsIngenLogg) {
  EXPECT_EQ(send(), base::err(std::string("ingen_logg")));
  write_file(logs_ / "other.log", "[d][t][lib][ERROR] x\n");
  write_file(logs_ / "vimse.txt", "[d][t][lib][ERROR] x\n");
  fs::create_directories(logs_ / "vimse-folder.log");
  EXPECT_EQ(send(), base::err(std::string("ingen_logg")));
}

TEST_F(SupportPackage, TheZipAsZipinfoAndUnzipReadIt) {
  // The INFO line of a foreign target is here to be filtered out; the last check of this test
  // shows that just the application's own record is left.
  write_file(logs_ / "vimse.log", "[d][t][vimse_app_lib::x][DEBUG] own\n[d][t][lib][INFO] dropped\n");
  write_file(logs_ / "vimse.2025-03-03.log", "[d][t][lib][WARN] old\n");
  write_file(logs_ / "vimse.1.log", "[d][t][lib][ERROR] older\n");
  // Both folders exist and no user-dirs.dirs does, so the default names apply and Downloads must
  // win by its place in the order.
  fs::create_directories(home_ / "Downloads");
  fs::create_directories(home_ / "Desktop");

  auto pakke = send();
  ASSERT_TRUE(pakke) << pakke.error();
  EXPECT_EQ(pakke->mappe, (home_ / "Downloads").string());
  // The version is written out, here and in the check of the first line of `om.txt`, so both must
  // change along with kVersion.
  EXPECT_EQ(pakke->versjon, "0.3.14");
  EXPECT_TRUE(pakke->fil.starts_with("kvisla-logg-") && pakke->fil.ends_with(".zip")) << pakke->fil;
  const fs::path zip = home_ / "Downloads" / pakke->fil;
  ASSERT_TRUE(fs::exists(zip));
  // Only the package is there: no temporary file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "Downloads"), fs::directory_iterator()), 1);
  // The opener is given the folder that holds the ZIP, not the ZIP itself.
  ASSERT_EQ(opener_->opened().size(), 1u);
  EXPECT_EQ(opener_->opened()[0].target, (home_ / "Downloads").string());

  const std::string info = output_of(fmt::format("zipinfo -v '{}'", zip.string()));
  std::vector<std::string> names;
  for (std::size_t at = info.find("Central directory entry #"); at != std::string::npos;
       at = info.find("Central directory entry #", at + 1)) {
    const std::size_t line = info.find('\n', at);
    // Below each entry's heading come a rule of dashes, blank space and then the indented name.
    // Skipping spaces, line feeds and dashes lands on the name's first character.
    const std::size_t name_start = info.find_first_not_of(" \n-", line);
    names.push_back(info.substr(name_start, info.find('\n', name_start) - name_start));
  }
  // `om.txt` is added first, then the logs in byte order: after the shared "vimse." the deciding
  // characters are "1", "2" and "l".
  EXPECT_EQ(names, (std::vector<std::string>{"om.txt", "vimse.1.log", "vimse.2025-03-03.log", "vimse.log"})) << info;
  auto count = [&](std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = info.find(needle); at != std::string::npos; at = info.find(needle, at + 1)) ++n;
    return n;
  };
  // Four is `om.txt` and the three logs, so a property counted four times holds for every entry.
  EXPECT_EQ(count("compression method:                             none (stored)"), 4u) << info;
  EXPECT_EQ(count("file last modified on (DOS date/time):          1980 Jan 1 00:00:00"), 4u) << info;
  // No extra field at all, so no extended time field either.
  EXPECT_EQ(count("length of extra field:                          0 bytes"), 4u) << info;
  EXPECT_EQ(count("Zip64"), 0u) << info;

  const std::string om = output_of(fmt::format("unzip -p '{}' om.txt", zip.string()));
  std::vector<std::string> lines;
  std::stringstream in(om);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Stops the test here if lines are missing, since the checks below index into the list.
  ASSERT_EQ(lines.size(), 9u) << om;
  EXPECT_TRUE(om.ends_with("key set up false\n"));
  EXPECT_EQ(lines[0], "Kvisla 0.3.14");
  EXPECT_EQ(lines[1], "windows x86_64");
  // The third line's minute is the file name's stamp.
  const std::string stamp = pakke->fil.substr(12, 15);  // YYYY-MM-DD-HHMM
  // In "2025-03-04 09:15 +0100" the date is characters 0 to 9, the hour starts at 11 and the
  // minute at 14. Leaving out the colon gives "2025-03-04-0915". The file name has its stamp after
  // the 12 characters of "kvisla-logg-".
  EXPECT_EQ(lines[2].substr(0, 10) + "-" + lines[2].substr(11, 2) + lines[2].substr(14, 2), stamp) << lines[2];
  EXPECT_EQ(lines[3], "Windows 6.1.0");
  EXPECT_EQ(output_of(fmt::format("unzip -p '{}' vimse.log", zip.string())), "[d][t][vimse_app_lib::x][DEBUG] own\n");
}

// The settings file names both folders, but Nedlastinger is never made, so the choice passes on to
// Skrivebord. The file also begins with a comment line, which the reader must pass over.
TEST_F(SupportPackage, TheDesktopWithoutDownloadsAndTheLogFolderLast) {
  write_file(logs_ / "vimse.log", "[d][t][lib][ERROR] x\n");
  fs::create_directories(home_ / "Skrivebord");
  write_file(home_ / ".config" / "user-dirs.dirs",
             "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Skrivebord\"\nXDG_DOWNLOAD_DIR=\"$HOME/Nedlastinger\"\n");
  auto pakke = send();
  ASSERT_TRUE(pakke) << pakke.error();
  EXPECT_EQ(pakke->mappe, (home_ / "Skrivebord").string());

  // With neither named folder present the log folder is left. The default ~/Desktop is not tried,
  // because the settings file has an entry for that key.
  fs::remove_all(home_ / "Skrivebord");
  pakke = send();
  ASSERT_TRUE(pakke) << pakke.error();
  EXPECT_EQ(pakke->mappe, logs_.string());
  // A package in the log folder is never taken for a log.
  EXPECT_EQ(list_log_files(logs_), std::vector<fs::path>{logs_ / "vimse.log"});
}

// A log file that is a link is no log: one to a key in the home never goes into the package.
TEST_F(SupportPackage, ALogFileThatIsALinkIsLeftOut) {
  write_file(logs_ / "vimse.log", "[d][t][lib][ERROR] x\n");
  // The line is an ERROR record, which the filter would let through. Its absence from the ZIP
  // therefore rests on list_log_files refusing the link, not on the filter.
  write_file(home_ / ".ssh" / "id_ed25519", "[d][t][lib][ERROR] HEMMELIG NØKKEL\n");
  // The link's own name fits the pattern for logs, so the name test alone would accept it.
  fs::create_symlink(home_ / ".ssh" / "id_ed25519", logs_ / "vimse.2025-03-03.log");
  EXPECT_EQ(list_log_files(logs_), std::vector<fs::path>{logs_ / "vimse.log"});
  fs::create_directories(home_ / "Downloads");
  auto pakke = send();
  ASSERT_TRUE(pakke) << pakke.error();
  const fs::path zip = home_ / "Downloads" / pakke->fil;
  const std::string listing = output_of(fmt::format("unzip -Z1 '{}'", zip.string()));
  EXPECT_EQ(listing, "om.txt\nvimse.log\n");
  // Without an entry name, unzip -p prints the contents of all entries, so the search covers the
  // whole package.
  EXPECT_EQ(output_of(fmt::format("unzip -p '{}'", zip.string())).find("HEMMELIG"), std::string::npos);
}

// Folders stand where the ZIP should go. The archive is written in full under its temporary name
// and the final rename then fails, which tests the cleanup at its latest point.
TEST_F(SupportPackage, ANameTakenByAFolderIsSkrivefeilAndLeavesNothing) {
  write_file(logs_ / "vimse.log", "[d][t][lib][ERROR] x\n");
  fs::create_directories(home_ / "Downloads");
  // This minute's name and the next one's, in case the minute turns meanwhile.
  const std::time_t now = std::time(nullptr);
  for (std::time_t t : {now, now + 60}) fs::create_directories(home_ / "Downloads" / package_file_name(t));
  // Must be in place before the command runs, or the warning would not be captured.
  base::log::ScopedCapture log;
  EXPECT_EQ(send(), base::err(std::string("skrivefeil")));
  // The error's kind only, never a path.
  EXPECT_EQ(log.messages(kSupportTarget), std::vector<std::string>{"support: log zip not written (is a directory)"});
  // Directory iteration lists dot files too, so a leftover temporary file would show up as a third
  // entry and as one that is no folder.
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(home_ / "Downloads")) {
    ++entries;
    EXPECT_TRUE(e.is_directory()) << e.path();
  }
  EXPECT_EQ(entries, 2u);
  // A failed write returns before the opener is reached.
  EXPECT_TRUE(opener_->opened().empty());
}

}  // namespace
}  // namespace kvisl
