/*
 * Checks how the program's command is brought up to date in the configuration files of assistants.
 * The first tests run the single-file writer and its last step, the replacement, on real files in
 * the fixture's folder. The repair that goes over several files is then driven through scripted
 * callbacks that record what it tries, and at the end once more with the real writer. The
 * fixture's folder and path names are reused from case to case, so each loop clears what the case
 * before left behind.
 */
#include "kvisl/mcp/assistant_config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>

#include "json.hpp"
#include "kvisl/mcp/command_migration.hpp"
#include "log.hpp"

namespace kvisl::mcp {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are on disk. A missing file reads as an empty string, so
// tests that care about the difference also ask whether the file exists.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AssistantConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name holds only the process id, so tests in one process share the path and rely on
    // running one after another.
    dir_ = fs::temp_directory_path() / ("kv-assistant-" + std::to_string(::getpid()));
    // Clears what a run that broke off under the same process id may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A umask that takes away what the files below keep, so only the explicit mode keeps it.
    old_umask_ = ::umask(027);
  }
  // The umask belongs to the whole process and would otherwise reach the tests that run after this
  // one.
  void TearDown() override {
    ::umask(old_umask_);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  mode_t old_umask_ = 0;
};

// The value has single backslashes, which JSON must escape; reading the written file back shows
// whether that was done.
constexpr std::string_view kCommand = "C:\\Programs\\Kvisla\\kvisla.exe";
// Readable by others: the fixture's umask would take that away from a new file.
constexpr fs::perms kKeptMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read;

TEST_F(AssistantConfig, OneFileIsRewrittenOnlyWhereItNamesTheEntry) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // none: no file
    // False also in the failure cases, which must leave the disk just as untouched as an unchanged
    // file.
    bool written;
    std::optional<ConfigFailureKind> failure;
  };
  // The theme, the second server, the args and the env are there to be lost: a writer that rebuilt
  // the entry instead of changing its command would fail the comparison below.
  const std::string old_entry =
      R"({"theme":"dark","mcpServers":{"other":{"command":"x"},"kvisla":{"command":"/Apps/Vimse.app/Contents/MacOS/vimse","args":["--mcp"],"env":{"A":"1"}}}})";
  const std::vector<Case> cases = {
      {"no file: nothing is created", std::nullopt, false, std::nullopt},
      {"an empty file", "  \n", false, std::nullopt},
      {"no server table", R"({"theme":"dark"})", false, std::nullopt},
      {"other servers only: the entry is not added", R"({"mcpServers":{"other":{"command":"x"}}})", false, std::nullopt},
      {"the entry runs an old program", old_entry, true, std::nullopt},
      {"not JSON", "{mcpServers:", false, ConfigFailureKind::UgyldigFil},
      {"a server table that is no object", R"({"mcpServers":[]})", false, ConfigFailureKind::UgyldigFil},
  };
  for (const auto& c : cases) {
    const fs::path file = dir_ / "claude_desktop_config.json";
    fs::remove(file);
    // A backup from the written case would make the later cases fail their check that there is
    // none.
    fs::remove(config_backup_path(file));
    if (c.before) {
      // The unnamed stream closes at the end of this statement, so the bytes are on disk before
      // the writer reads them.
      std::ofstream(file, std::ios::binary) << *c.before;
      // Set explicitly, because under the umask 027 a file created with 0666 comes out as 0640,
      // not 0644.
      fs::permissions(file, kKeptMode);
    }
    auto result = write_claude_mcp_entry(file, kMcpEntryName, kCommand);
    if (c.failure) {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error().kind, *c.failure) << c.what;
    } else {  // NOLINT
      ASSERT_TRUE(result) << c.what << ": " << result.error().detail;
      EXPECT_EQ(*result == EntryWrite::Written, c.written) << c.what;
    }
    // Holds for each outcome: neither a success nor a failure may leave the temporary file behind.
    EXPECT_FALSE(fs::exists(config_temporary_path(file))) << c.what;
    if (!c.written) {
      EXPECT_EQ(fs::exists(file), c.before.has_value()) << c.what;
      if (c.before) {
        EXPECT_EQ(read_all(file), *c.before) << c.what;
      }
      EXPECT_FALSE(fs::exists(config_backup_path(file))) << c.what;
      continue;
    }
    // The old bytes in the backup; the new file says what the old did, with the new command.
    EXPECT_EQ(read_all(config_backup_path(file)), *c.before) << c.what;
    auto before = base::json::parse(*c.before);
    const std::string text = read_all(file);
    EXPECT_TRUE(text.ends_with("\n")) << c.what;
    auto after = base::json::parse(text);
    ASSERT_TRUE(before && after) << c.what;
    // The old document with just its command changed is the expected result. The lookups are not
    // checked for null, so a new case with `written` set must contain mcpServers and kvisla.
    before->find("mcpServers")->find("kvisla")->set("command", base::json::Value(std::string(kCommand)));
    // Compared as parsed values, so the writer may lay out the text in its own way.
    EXPECT_EQ(*after, *before) << c.what;
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, kKeptMode) << c.what;
  }
}

// The backup has to succeed before the file is replaced; here it cannot, and the old configuration
// must survive byte for byte.
TEST_F(AssistantConfig, ABackupThatCannotBeWrittenLeavesTheFileAlone) {
  const fs::path file = dir_ / ".claude.json";
  const std::string before = R"({"mcpServers":{"kvisla":{"command":"old"}}})";
  std::ofstream(file) << before;
  // The child keeps the folder from being empty, so a plain remove cannot clear it out of the way
  // either.
  fs::create_directories(config_backup_path(file) / "in-the-way");  // no file can replace a folder
  auto result = write_claude_mcp_entry(file, kMcpEntryName, kCommand);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ConfigFailureKind::Skrivefeil);
  EXPECT_FALSE(result.error().detail.empty());
  EXPECT_EQ(read_all(file), before);
  EXPECT_FALSE(fs::exists(config_temporary_path(file)));
}

// Calls the replacement directly and passes `read_before` as the earlier content, which gives the
// state after a race without any timing. The last case is the control, where nothing has changed.
TEST_F(AssistantConfig, AFileChangedSinceItWasReadIsLeftToTheOtherApplication) {
  const fs::path file = dir_ / "claude_desktop_config.json";
  const std::string read_before = R"({"mcpServers":{"kvisla":{"command":"old"}}})";
  const std::string ours = R"({"mcpServers":{"kvisla":{"command":"new"}}})" "\n";
  struct Case {
    const char* what;
    std::optional<std::string> on_disk;  // none: removed meanwhile
  };
  for (const Case& c : {Case{"written by the other application", R"({"mcpServers":{},"theme":"light"})"},
                        Case{"removed", std::nullopt}, Case{"as it was read", read_before}}) {
    fs::remove(file);
    if (c.on_disk) {
      std::ofstream(file, std::ios::binary) << *c.on_disk;
      fs::permissions(file, kKeptMode);
    }
    auto replaced = replace_config_if_unchanged(file, read_before, ours);
    EXPECT_FALSE(fs::exists(config_temporary_path(file))) << c.what;
    // An empty optional equals no string, so the removed file goes on to the failure checks.
    if (c.on_disk == read_before) {
      ASSERT_TRUE(replaced) << c.what << ": " << replaced.error().detail;
      EXPECT_EQ(read_all(file), ours) << c.what;
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, kKeptMode) << c.what;
      continue;
    }
    ASSERT_FALSE(replaced) << c.what;
    EXPECT_EQ(replaced.error().kind, ConfigFailureKind::EndretPaDisk) << c.what;
    // A file removed meanwhile must stay removed; the replacement may not create it again.
    EXPECT_EQ(fs::exists(file), c.on_disk.has_value()) << c.what;
    if (c.on_disk) {
      EXPECT_EQ(read_all(file), *c.on_disk) << c.what;
    }
  }
}

// The repair over fake assistants: which files it tries, how often, and when it marks itself done.
struct FakeAssistants {
  std::map<std::string, std::string> env;
  std::optional<fs::path> desktop = fs::path("/desk/claude_desktop_config.json");
  bool plain = true;
  // A file without a list here answers Unchanged, and the last answer of a list repeats for as
  // long as it is asked.
  std::map<std::string, std::vector<base::Result<EntryWrite, ConfigFailure>>> answers;  // per file, in turn
  std::vector<std::string> calls;
  std::vector<std::chrono::milliseconds> sleeps;

  // The callbacks hold `this`, so the fake must outlive the environment and stay where it is.
  AssistantConfigEnv make() {
    AssistantConfigEnv e;
    e.binary_path = [] { return base::Result<std::string, std::string>(std::string(kCommand)); };
    // Says yes only for the expected command, so a repair that asked about another path would stop
    // as if the installation were not plain.
    e.is_plain_install = [this](std::string_view command) { return plain && command == kCommand; };
    e.desktop_config = [this] { return desktop; };
    e.getenv = [this](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      // Unset and set to empty stay apart here, which the case with an empty HOME depends on.
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    e.write_entry = [this](const fs::path& file, std::string_view name,
                           std::string_view command) -> base::Result<EntryWrite, ConfigFailure> {
      EXPECT_EQ(name, "kvisla");
      EXPECT_EQ(command, kCommand);
      calls.push_back(file.string());
      auto& queue = answers[file.string()];
      if (queue.empty()) return EntryWrite::Unchanged;
      auto next = queue.front();
      // The last answer is kept. With EndretPaDisk then Written, the second try succeeds; with
      // EndretPaDisk alone, all three tries fail.
      if (queue.size() > 1) queue.erase(queue.begin());
      return next;
    };
    // Only noted, never waited for, so the retries take no time.
    e.sleep = [this](std::chrono::milliseconds d) { sleeps.push_back(d); };
    return e;
  }
};

base::Result<EntryWrite, ConfigFailure> failing(ConfigFailureKind kind) { return base::err(ConfigFailure{kind, "io"}); }

// The marker is written when no file ended in a write failure, and an invalid file does not count
// as one. An installation that is not plain gets no marker, so a later run can still do the work.
TEST_F(AssistantConfig, TheRepairRunsOncePerDataFolderUntilNothingFailed) {
  const fs::path marker = dir_ / "mcp" / "binaer-kvisla-v1";
  const std::string desk = "/desk/claude_desktop_config.json";
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    bool plain;
    std::map<std::string, std::vector<base::Result<EntryWrite, ConfigFailure>>> answers;
    // Compared in order: the desktop file comes first, and a retried file appears once per try
    // before the next file is reached.
    std::vector<std::string> calls;
    // One fewer than the tries on a file: three tries on the desktop file give two sleeps.
    std::size_t sleeps;
    bool marker;
    // Parts of messages that must appear. An empty list means more than no check: nothing at all
    // may be logged under the mcp target.
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {"not a plain installation", {{"HOME", "/home/u"}}, false, {}, {}, 0, false, {}},
      {"neither HOME nor USERPROFILE: only the desktop file", {}, true, {}, {desk}, 0, true, {}},
      {"an empty HOME falls back to USERPROFILE", {{"HOME", ""}, {"USERPROFILE", "/users/u"}}, true, {},
       {desk, "/users/u/.claude.json"}, 0, true, {}},
      {"both rewritten", {{"HOME", "/home/u"}}, true,
       {{desk, {EntryWrite::Written}}, {"/home/u/.claude.json", {EntryWrite::Written}}},
       {desk, "/home/u/.claude.json"}, 0, true,
       {"mcp: /desk/claude_desktop_config.json now runs C:\\Programs\\Kvisla\\kvisla.exe",
        "mcp: /home/u/.claude.json now runs C:\\Programs\\Kvisla\\kvisla.exe"}},
      {"an invalid file is passed over in silence", {{"HOME", "/home/u"}}, true,
       {{desk, {failing(ConfigFailureKind::UgyldigFil)}}}, {desk, "/home/u/.claude.json"}, 0, true, {}},
      {"changed on disk once, then written", {}, true,
       {{desk, {failing(ConfigFailureKind::EndretPaDisk), EntryWrite::Written}}}, {desk, desk}, 1, true,
       {"mcp: /desk/claude_desktop_config.json now runs"}},
      {"changed on disk every time: three tries, no marker", {{"HOME", "/home/u"}}, true,
       {{desk, {failing(ConfigFailureKind::EndretPaDisk)}}}, {desk, desk, desk, "/home/u/.claude.json"}, 2, false,
       {"mcp: could not update /desk/claude_desktop_config.json: skrivefeil"}},
      {"a write error is not retried", {{"HOME", "/home/u"}}, true,
       {{"/home/u/.claude.json", {failing(ConfigFailureKind::Skrivefeil)}}}, {desk, "/home/u/.claude.json"}, 0, false,
       {"mcp: could not update /home/u/.claude.json: skrivefeil"}},
  };
  for (const auto& c : cases) {
    // Takes away the marker of the case before, which would stop this run before its first call.
    fs::remove_all(dir_ / "mcp");
    FakeAssistants fake;
    fake.env = c.env;
    fake.plain = c.plain;
    fake.answers = c.answers;
    base::log::ScopedCapture logs;
    refresh_assistant_configs(dir_, fake.make());
    EXPECT_EQ(fake.calls, c.calls) << c.what;
    EXPECT_EQ(fake.sleeps.size(), c.sleeps) << c.what;
    for (auto d : fake.sleeps) EXPECT_EQ(d, std::chrono::milliseconds(50)) << c.what;
    EXPECT_EQ(fs::exists(marker), c.marker) << c.what;
    if (c.marker) {
      EXPECT_EQ(read_all(marker), "1\n") << c.what;
    }
    for (const auto& line : c.logged) EXPECT_TRUE(logs.contains(line)) << c.what << ": " << line;
    if (c.logged.empty()) {
      EXPECT_TRUE(logs.messages("vimse_app_lib::kvisl::mcp").empty()) << c.what;
    }
  }

  // Once the marker is there, nothing is looked at again.
  FakeAssistants fake;
  fake.env = {{"HOME", "/home/u"}};
  refresh_assistant_configs(dir_, fake.make());
  // Without the marker the count below would prove nothing about the second run.
  ASSERT_TRUE(fs::exists(marker));
  refresh_assistant_configs(dir_, fake.make());
  // The first run tries the desktop file and the one in HOME; a second look would make it four.
  EXPECT_EQ(fake.calls.size(), 2u) << "the second run stopped at the marker";
}

TEST_F(AssistantConfig, TheRealRepairMarksAFolderWhereEveryFileIsFine) {
  // Over real files: the command-line assistant's file in HOME gets the new command.
  const fs::path home = dir_ / "home";
  fs::create_directories(home);
  std::ofstream(home / ".claude.json") << R"({"mcpServers":{"kvisla":{"command":"/old/kvisla"}}})";
  // The writer stays the real one. The check for a plain installation always says yes, since the
  // command is no program on the test machine.
  AssistantConfigEnv env = default_assistant_config_env([](std::string_view) { return true; });
  env.binary_path = [] { return base::Result<std::string, std::string>(std::string(kCommand)); };
  // No desktop file, and below no variable but HOME, so the run cannot reach the configuration of
  // whoever runs the tests.
  env.desktop_config = [] { return std::optional<fs::path>(); };
  env.getenv = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "HOME") return home.string();
    return std::nullopt;
  };
  // The data folder does not exist yet, so the repair must create it together with its mcp folder
  // to place the marker.
  refresh_assistant_configs(dir_ / "data", env);
  auto after = base::json::parse(read_all(home / ".claude.json"));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->find("mcpServers")->find("kvisla")->find("command")->as_string(), kCommand);
  EXPECT_EQ(read_all(dir_ / "data" / "mcp" / "binaer-kvisla-v1"), "1\n");
}

}  // namespace
}  // namespace kvisl::mcp
