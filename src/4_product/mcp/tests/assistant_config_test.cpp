/*
 * Tests the code that puts this program's entry into the JSON files of Claude Desktop and Claude
 * Code, takes it out, and repairs it after a move. A write reads the file, changes the one entry,
 * saves a backup of the text it read, then replaces the file if nobody else changed it meanwhile.
 * The tests compare whole files and folder listings, so stray files and lost text show up. The
 * fixture supplies the places, the program path and two hooks in env_: one that records waits and
 * one, before_replace, that lets a test change the file at the critical moment. Environment
 * variables set here hold for the process, so later steps of a test depend on earlier ones.
 */
#include "4_product/mcp/assistant_config.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include "config_fixture.hpp"
#include "base/log.hpp"
#include "platform/package_identity.hpp"

namespace kvisl::mcp {
namespace {

using namespace kvisl::mcp::test;

// The exact text the writer gives a new entry: no spaces, and args before command. Expected files
// are built from it, so a change in the writer's form must be made here too.
constexpr std::string_view kEntry = R"({"args":["--mcp"],"command":"/opt/Kvisla/kvisla"})";
const std::string kBackup = "claude_desktop_config.json.kvisla.bak";
const std::string kFile = "claude_desktop_config.json";

// Takes effect only while a ScopedPackageIdentity holds it; making one changes nothing.
std::shared_ptr<platform::PackageIdentity> packaged_identity() {
  return std::make_shared<platform::PackagedIdentity>(u"Kvisla_abc", u"Kvisla_1.0.0.0_x64__abc");
}

class AssistantConfig : public WindowsPlaces {};

// Each row gives the file before, the outcome, the file after and the names left in the folder. A
// refused change must leave the text as it was and make no backup; an unchanged file gets no
// backup either.
TEST_F(AssistantConfig, ConnectAndDisconnectChangeOnlyTheEntry) {
  enum class Op { Connect, ConnectPackaged, Disconnect };
  struct Case {
    const char* what;
    Op op;
    std::optional<std::string> before;  // none: no file
    // Written and Unchanged are both successes, so the table needs the empty value to mean
    // failure, with the word in the next member.
    std::optional<EntryWrite> result;   // none: the failure below
    std::string failure_word;
    std::optional<std::string> after;   // none: no file afterwards
    // The full listing, so a temporary file left behind or a backup made without need fails the
    // case.
    std::vector<std::string> folder;
  };
  // Uneven spacing and a value broken over two lines are there on purpose. The expected text shows
  // that the layout between members is rewritten while the text inside each value, line break
  // included, is kept.
  const std::string other_servers = R"({
    "theme": "dark",
    "mcpServers": {"other": {"command": "x", "env": {"KEY": "s3cret"}},   "third":{"command":"y"}},
    "zeta": [1, 2,
      3]
})";
  const std::string only_ours = fmt::format(R"({{"a": 1, "mcpServers": {{"kvisla": {}}}}})", kEntry);
  // Command and arguments are right and env is empty, but the extra member alone makes the entry
  // differ, so it is replaced as a whole.
  const std::string with_env = R"({"mcpServers":{"kvisla":{"command":"/opt/Kvisla/kvisla","args":["--mcp"],"env":{}}}})";
  // Differs from kEntry in spacing and member order only. The comparison goes by value, so no
  // write takes place.
  const std::string same_entry = R"({"mcpServers":{"kvisla":{ "command" : "/opt/Kvisla/kvisla", "args":["--mcp"]}}})";
  const std::string just_ours = fmt::format("{{\n  \"mcpServers\": {{\n  \"kvisla\": {}\n}}\n}}\n", kEntry);
  // A blank file and a missing file give the same result, but just the blank one leaves a backup,
  // since there was a file to save. A key given twice is refused, because a rewrite would have to
  // choose between the two values.
  const std::vector<Case> cases = {
      {"other servers and members keep their text and order, ours comes last", Op::Connect, other_servers,
       EntryWrite::Written, "",
       fmt::format("{{\n  \"theme\": \"dark\",\n  \"mcpServers\": {{\n  \"other\": {{\"command\": \"x\", \"env\": "
                   "{{\"KEY\": \"s3cret\"}}}},\n  \"third\": {{\"command\":\"y\"}},\n  \"kvisla\": {}\n}},\n  "
                   "\"zeta\": [1, 2,\n      3]\n}}\n",
                   kEntry),
       {kFile, kBackup}},
      {"no server table: it is added last", Op::Connect, R"({"theme":"dark"})", EntryWrite::Written, "",
       fmt::format("{{\n  \"theme\": \"dark\",\n  \"mcpServers\": {{\n  \"kvisla\": {}\n}}\n}}\n", kEntry),
       {kFile, kBackup}},
      {"an entry with an extra member is replaced whole", Op::Connect, with_env, EntryWrite::Written, "", just_ours,
       {kFile, kBackup}},
      {"the same entry in another layout is left", Op::Connect, same_entry, EntryWrite::Unchanged, "", same_entry,
       {kFile}},
      {"no file: made with our entry alone, no backup", Op::Connect, std::nullopt, EntryWrite::Written, "", just_ours,
       {kFile}},
      {"a blank file is an empty document", Op::Connect, " \n\t", EntryWrite::Written, "", just_ours, {kFile, kBackup}},
      {"not JSON", Op::Connect, "{\"mcpServers\": ", std::nullopt, "ugyldig_fil", "{\"mcpServers\": ", {kFile}},
      {"a top level that is no object", Op::Connect, "[1]", std::nullopt, "ugyldig_fil", "[1]", {kFile}},
      {"a server table that is no object", Op::Connect, R"({"mcpServers":[]})", std::nullopt, "ugyldig_fil",
       R"({"mcpServers":[]})", {kFile}},
      {"a key given twice", Op::Connect, R"({"a":1,"a":2})", std::nullopt, "ugyldig_fil", R"({"a":1,"a":2})", {kFile}},
      {"packaged, no file: never made", Op::ConnectPackaged, std::nullopt, std::nullopt, "lag_claude_fila",
       std::nullopt, {}},
      {"packaged, a file: written in place", Op::ConnectPackaged, R"({"theme":"dark"})", EntryWrite::Written, "",
       fmt::format("{{\n  \"theme\": \"dark\",\n  \"mcpServers\": {{\n  \"kvisla\": {}\n}}\n}}\n", kEntry),
       {kFile, kBackup}},
      {"removing the only server leaves an empty table", Op::Disconnect, only_ours, EntryWrite::Written, "",
       "{\n  \"a\": 1,\n  \"mcpServers\": {}\n}\n", {kFile, kBackup}},
      {"removing ours keeps the others in order", Op::Disconnect,
       fmt::format(R"({{"mcpServers":{{"b":{{}},"kvisla":{},"a":[]}}}})", kEntry), EntryWrite::Written, "",
       "{\n  \"mcpServers\": {\n  \"b\": {},\n  \"a\": []\n}\n}\n", {kFile, kBackup}},
      {"no entry to remove", Op::Disconnect, other_servers, EntryWrite::Unchanged, "", other_servers, {kFile}},
      {"no file to remove from", Op::Disconnect, std::nullopt, EntryWrite::Unchanged, "", std::nullopt, {}},
      {"removing from a file that is not JSON", Op::Disconnect, "nope", std::nullopt, "ugyldig_fil", "nope", {kFile}},
  };
  for (const Case& c : cases) {
    // Starts each case with an empty folder, so the listing can't contain a backup from the case
    // before.
    fs::remove_all(claude_folder());
    fs::create_directories(claude_folder());
    if (c.before) write_all(config_file(), *c.before);
    // Zeroed first, because stat fails when the case has no file. The inode is used later for the
    // packaged case that had one.
    struct stat st_before{};
    ::stat(config_file().c_str(), &st_before);

    // Held in an optional so that the identity exists for packaged rows alone and ends with the
    // loop pass.
    std::optional<platform::ScopedPackageIdentity> identity;
    if (c.op == Op::ConnectPackaged) identity.emplace(packaged_identity());
    auto result = c.op == Op::Disconnect
                      ? disconnect_claude_desktop(config_file(), kMcpEntryName, env_)
                      : connect_claude_desktop(config_file(), kMcpEntryName, "/opt/Kvisla/kvisla",
                                               c.op == Op::ConnectPackaged, env_);
    if (c.result) {
      ASSERT_TRUE(result) << c.what << ": " << config_failure_word(result.error().kind) << " " << result.error().detail;
      EXPECT_EQ(*result, *c.result) << c.what;
    } else {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(config_failure_word(result.error().kind), c.failure_word) << c.what;
    }
    EXPECT_EQ(listing(claude_folder()), c.folder) << c.what;
    if (c.after) {
      EXPECT_EQ(slurp(config_file()), *c.after) << c.what;
    }
    // A failed case has no expected result, which compares unequal to Written, so these checks are
    // skipped for it.
    if (c.result == EntryWrite::Written) {
      // Reads the result with a second, independent JSON parser, so a fault shared by our own
      // reader and writer would still show.
      EXPECT_TRUE(python_parses(config_file())) << c.what;
      if (c.before) {
        // The backup must hold the former text byte for byte, spacing included.
        EXPECT_EQ(slurp(claude_folder() / kBackup), *c.before) << c.what;
      }
    }
    if (c.op == Op::ConnectPackaged && c.result) {
      struct stat st_after{};
      ::stat(config_file().c_str(), &st_after);
      // The same inode means that the packaged write went into the existing file and didn't put a
      // new one in its place by renaming.
      EXPECT_EQ(st_after.st_ino, st_before.st_ino) << c.what << ": a packaged write stays in the same file";
    }
  }
}

TEST_F(AssistantConfig, ConnectingTwiceWritesOnceAndTheStateFollowsTheFile) {
  // The entry names the right program but has an extra env member, so the state is "not connected"
  // until a connect has written it anew.
  const std::string before = R"({"mcpServers":{"kvisla":{"args":["--mcp"],"command":"/opt/Kvisla/kvisla","env":{}}}})";
  write_all(config_file(), before);
  EXPECT_EQ(claude_desktop_state(env_), "ikke_koblet");
  ASSERT_EQ(connect_claude_desktop(config_file(), kMcpEntryName, "/opt/Kvisla/kvisla", false, env_).value(),
            EntryWrite::Written);
  const std::string first = slurp(config_file());
  EXPECT_EQ(claude_desktop_state(env_), "koblet");
  ASSERT_EQ(connect_claude_desktop(config_file(), kMcpEntryName, "/opt/Kvisla/kvisla", false, env_).value(),
            EntryWrite::Unchanged);
  EXPECT_EQ(slurp(config_file()), first);
  // A second write would have saved the text of the first one here, so finding the old text shows
  // that nothing more was written.
  EXPECT_EQ(slurp(claude_folder() / kBackup), before) << "no second backup";

  // The program moved: the entry no longer names it.
  exe_ = fs::path("/opt/Other/kvisla");
  EXPECT_EQ(claude_desktop_state(env_), "ikke_koblet");
  // An unreadable or oddly shaped file reads as "not connected" and not as an error. The last row
  // shows again that member order doesn't count.
  struct {
    const char* what;
    std::optional<std::string> text;
    std::string state;
  } states[] = {
      {"no file", std::nullopt, "ikke_koblet"},
      {"not JSON", "{", "ikke_koblet"},
      {"servers not an object", R"({"mcpServers":1})", "ikke_koblet"},
      {"another server only", R"({"mcpServers":{"x":{}}})", "ikke_koblet"},
      {"ours, members reordered", R"({"mcpServers":{"kvisla":{"command":"/opt/Other/kvisla","args":["--mcp"]}}})",
       "koblet"},
  };
  for (const auto& s : states) {
    // Removing a file that isn't there is no error, so the pass after "no file" needs no special
    // case.
    fs::remove(config_file());
    if (s.text) write_all(config_file(), *s.text);
    EXPECT_EQ(claude_desktop_state(env_), s.state) << s.what;
  }
  // With the folder there, a missing file means "not connected"; with the folder gone, the
  // assistant itself counts as absent.
  fs::remove_all(claude_folder());
  EXPECT_EQ(claude_desktop_state(env_), "ingen_claude");
  ::unsetenv("APPDATA");
  EXPECT_EQ(claude_desktop_state(env_), "ingen_claude");
}

TEST_F(AssistantConfig, AChangeOnDiskIsRetriedTwiceThenRefused) {
  const std::string before = R"({"theme":"dark"})";
  const std::string theirs = R"({"theme":"light"})";
  // Both ways of writing must notice a foreign change, whether they replace the file or write into
  // it.
  for (bool packaged : {false, true}) {
    SCOPED_TRACE(packaged ? "packaged" : "not packaged");
    write_all(config_file(), before);
    // Clears what the pass before left, so the listing and backup checks below speak for this
    // pass.
    fs::remove(claude_folder() / kBackup);
    sleeps_.clear();
    int calls = 0;
    // The other application writes between our read and our replace, every time.
    env_.before_replace = [&](const fs::path& file) { write_all(file, fmt::format(R"({{"n":{}}})", ++calls)); };
    auto result = connect_claude_desktop(config_file(), kMcpEntryName, "/opt/Kvisla/kvisla", packaged, env_);
    ASSERT_FALSE(result);
    // The kind tells a changed file from other write failures, though both share the word
    // "skrivefeil".
    EXPECT_EQ(result.error().kind, ConfigFailureKind::EndretPaDisk);
    EXPECT_EQ(config_failure_word(result.error().kind), "skrivefeil");
    // One attempt and two retries make three calls of the hook. Waits fall between attempts and
    // not after the last, which gives the two waits of 50 ms.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(sleeps_, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(50), std::chrono::milliseconds(50)}));
    // Their third write is what stays: giving up must not overwrite it.
    EXPECT_EQ(slurp(config_file()), R"({"n":3})");
    // The backup is there although nothing of ours was written, as it is made before the last
    // check of the file.
    EXPECT_EQ(listing(claude_folder()), (std::vector<std::string>{kFile, kBackup})) << "no temporary file left";

    // Once only: the next attempt reads their change and keeps it.
    calls = 0;
    write_all(config_file(), before);
    // Changes the file during the first attempt alone. The second attempt then reads "light", adds
    // our entry to it and goes through.
    env_.before_replace = [&](const fs::path& file) {
      if (++calls == 1) write_all(file, theirs);
    };
    ASSERT_TRUE(connect_claude_desktop(config_file(), kMcpEntryName, "/opt/Kvisla/kvisla", packaged, env_));
    EXPECT_EQ(slurp(config_file()),
              fmt::format("{{\n  \"theme\": \"light\",\n  \"mcpServers\": {{\n  \"kvisla\": {}\n}}\n}}\n", kEntry));
    // The backup belongs to the attempt that succeeded: it holds their text and not the "dark"
    // read by the first attempt.
    EXPECT_EQ(slurp(claude_folder() / kBackup), theirs);
    EXPECT_EQ(listing(claude_folder()), (std::vector<std::string>{kFile, kBackup}));
  }

  // A file that appears while a new one is being made is theirs too: the next attempt keeps it.
  fs::remove_all(claude_folder());
  fs::create_directories(claude_folder());
  sleeps_.clear();
  int calls = 0;
  // There was no file when the first attempt began. Taking that as leave to create one would wipe
  // out the file written here, so its appearance has to count as a change.
  env_.before_replace = [&](const fs::path& file) {
    if (++calls == 1) write_all(file, theirs);
  };
  ASSERT_TRUE(connect_claude_desktop(config_file(), kMcpEntryName, "/opt/Kvisla/kvisla", false, env_));
  EXPECT_EQ(calls, 2);
  // Two attempts, so one wait between them.
  EXPECT_EQ(sleeps_.size(), 1u);
  EXPECT_EQ(slurp(config_file()),
            fmt::format("{{\n  \"theme\": \"light\",\n  \"mcpServers\": {{\n  \"kvisla\": {}\n}}\n}}\n", kEntry));
  EXPECT_EQ(slurp(claude_folder() / kBackup), theirs);
}

TEST_F(AssistantConfig, TheFileAndItsBackupKeepThePrivateMode) {
  write_all(config_file(), R"({"mcpServers":{"other":{"env":{"TOKEN":"s3cret"}}}})");
  // Other servers' entries may hold secrets in env, so neither the new file nor its backup may
  // become readable to more people than the file was.
  fs::permissions(config_file(), fs::perms::owner_read | fs::perms::owner_write);
  // A backup left from before, readable by everyone, is made private too.
  write_all(claude_folder() / kBackup, "old");
  fs::permissions(claude_folder() / kBackup, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                 fs::perms::others_read);
  ASSERT_TRUE(connect_claude_desktop(config_file(), kMcpEntryName, "/opt/Kvisla/kvisla", false, env_));
  EXPECT_EQ(mode_of(config_file()), 0600u);
  // The mode comes from the file being saved, not from the old backup: 0644 before, 0600 now.
  EXPECT_EQ(mode_of(claude_folder() / kBackup), 0600u);
  EXPECT_EQ(slurp(claude_folder() / kBackup), R"({"mcpServers":{"other":{"env":{"TOKEN":"s3cret"}}}})");
  EXPECT_TRUE(python_parses(config_file()));
}

TEST_F(AssistantConfig, AFileThatIsALinkIsWrittenThroughToItsTargetAndStaysALink) {
  // A dotfiles manager keeps the real file elsewhere and links it in.
  const fs::path real = root_ / "dotfiles" / "claude.json";
  const std::string before = R"({"theme":"dark"})";
  write_all(real, before);
  // The link is what connect is given, while the text lives in another folder. Renaming a new file
  // over the link would cut the two apart and leave the real file unchanged.
  fs::create_symlink(real, config_file());
  ASSERT_EQ(connect_claude_desktop(config_file(), kMcpEntryName, "/opt/Kvisla/kvisla", false, env_).value(),
            EntryWrite::Written);
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(config_file())));
  EXPECT_EQ(fs::read_symlink(config_file()), real);
  EXPECT_EQ(slurp(real), fmt::format("{{\n  \"theme\": \"dark\",\n  \"mcpServers\": {{\n  \"kvisla\": {}\n}}\n}}\n", kEntry));
  EXPECT_EQ(claude_desktop_state(env_), "koblet");
  // The backup goes beside the link, in the assistant's folder; the target's folder is left with
  // its one file.
  EXPECT_EQ(slurp(claude_folder() / kBackup), before);
  EXPECT_EQ(listing(real.parent_path()), std::vector<std::string>{"claude.json"}) << "no temporary file left";
  EXPECT_EQ(listing(claude_folder()), (std::vector<std::string>{kFile, kBackup}));

  // A link to nothing is refused: nothing is made where it points.
  fs::remove(config_file());
  // Neither the target nor its folder exists.
  fs::create_symlink(root_ / "gone" / "claude.json", config_file());
  auto dangling = connect_claude_desktop(config_file(), kMcpEntryName, "/opt/Kvisla/kvisla", false, env_);
  ASSERT_FALSE(dangling);
  EXPECT_EQ(config_failure_word(dangling.error().kind), "skrivefeil");
  EXPECT_NE(dangling.error().detail.find("which does not exist"), std::string::npos) << dangling.error().detail;
  // The refusal comes before any folder is made for the target.
  EXPECT_FALSE(fs::exists(root_ / "gone"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(config_file())));
}

TEST_F(AssistantConfig, ALinkPlantedAsTheTemporaryOrTheBackupIsNeverFollowed) {
  const fs::path victim = root_ / "victim.txt";
  write_all(victim, "precious");
  // The temporary file and the backup have names that can be worked out from the config file's
  // own, so something else may already lie there. A link at either name must be replaced or
  // removed; writing through it would destroy the file it points to.
  fs::create_symlink(victim, config_temporary_path(config_file()));
  fs::create_symlink(victim, config_backup_path(config_file()));
  const std::string before = R"({"theme":"dark"})";
  write_all(config_file(), before);
  for (bool packaged : {false, true}) {
    SCOPED_TRACE(packaged ? "packaged" : "not packaged");
    ASSERT_TRUE(connect_claude_desktop(config_file(), kMcpEntryName, "/opt/Kvisla/kvisla", packaged, env_));
    EXPECT_EQ(slurp(victim), "precious");
    // The backup is now a file of its own, no longer the link.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(config_backup_path(config_file()))));
    EXPECT_EQ(slurp(config_backup_path(config_file())), before);
    EXPECT_EQ(claude_desktop_state(env_), "koblet");
    EXPECT_EQ(listing(claude_folder()), (std::vector<std::string>{kFile, kBackup})) << "no temporary file left";
    // The backup planted again; a packaged write makes no temporary file.
    write_all(config_file(), before);
    // Puts the backup link back for the packaged pass. The link at the temporary name isn't
    // renewed, and the listing above shows that the first pass left nothing there.
    fs::remove(config_backup_path(config_file()));
    fs::create_symlink(victim, config_backup_path(config_file()));
  }
}

TEST_F(AssistantConfig, AReadOnlyFileKeepsItsModeAcrossWrites) {
  const std::string before = R"({"theme":"dark"})";
  write_all(config_file(), before);
  // With the mode at 0400, an ordinary user couldn't open the file for writing. The unpackaged
  // write gets round that by putting a new file in its place, and must then give it the old mode.
  fs::permissions(config_file(), fs::perms::owner_read);
  ASSERT_TRUE(connect_claude_desktop(config_file(), kMcpEntryName, "/opt/Kvisla/kvisla", false, env_));
  const std::string connected = slurp(config_file());
  EXPECT_EQ(mode_of(config_file()), 0400u);
  EXPECT_EQ(mode_of(claude_folder() / kBackup), 0400u);
  // The read-only backup of the first write is replaced by the next one's.
  ASSERT_TRUE(disconnect_claude_desktop(config_file(), kMcpEntryName, env_));
  EXPECT_EQ(mode_of(config_file()), 0400u);
  // Holds the connected text, not the first one, so the read-only backup did not block its
  // successor.
  EXPECT_EQ(slurp(claude_folder() / kBackup), connected);
  EXPECT_EQ(claude_desktop_state(env_), "ikke_koblet");
  EXPECT_EQ(listing(claude_folder()), (std::vector<std::string>{kFile, kBackup}));
}

// A path with a folder named WindowsApps is swapped for the alias under LOCALAPPDATA, provided
// that variable holds more than separators. For example, "D:\L" gives
// D:\L\Microsoft\WindowsApps\kvisla.exe. The folder is matched as a whole path part, in any case
// and with either slash.
TEST_F(AssistantConfig, TheProgramPathAndItsCommandLine) {
  struct Case {
    const char* what;
    std::optional<std::string> exe;
    std::optional<std::string> local;  // LOCALAPPDATA
    // Compared with the value or with the error, whichever the call gives; the flag after it says
    // which is meant.
    std::string program;               // or the failure word
    bool fails;
  };
  // The trailing "\/" of the alias row must be trimmed, or the result would have doubled
  // separators. A value of separators alone has nothing left after trimming, so it counts as unset
  // and the path stays as it is.
  const std::vector<Case> cases = {
      {"no executable", std::nullopt, std::nullopt, "ingen_sti", true},
      {"a translocated bundle", "/private/var/folders/AppTranslocation/x/Vimse.app/Contents/MacOS/vimse", std::nullopt,
       "flytt_appen", true},
      {"no LOCALAPPDATA", "C:\\Program Files\\WindowsApps\\Kvisla_1.0_x64\\kvisla.exe", std::nullopt,
       "C:\\Program Files\\WindowsApps\\Kvisla_1.0_x64\\kvisla.exe", false},
      {"packaged: the execution alias", "C:\\Program Files\\WindowsApps\\Kvisla_1.0_x64\\kvisla.exe",
       "C:\\Users\\u\\AppData\\Local\\/", "C:\\Users\\u\\AppData\\Local\\Microsoft\\WindowsApps\\kvisla.exe", false},
      {"any case, forward slashes", "C:/Program Files/windowsAPPS/K/kvisla.exe", "D:\\L",
       "D:\\L\\Microsoft\\WindowsApps\\kvisla.exe", false},
      {"LOCALAPPDATA of separators only", "C:\\WindowsApps\\kvisla.exe", "\\/", "C:\\WindowsApps\\kvisla.exe", false},
      {"a part that only contains the word", "C:\\MyWindowsApps\\kvisla.exe", "D:\\L", "C:\\MyWindowsApps\\kvisla.exe",
       false},
  };
  for (const Case& c : cases) {
    exe_ = c.exe ? std::optional<fs::path>(*c.exe) : std::nullopt;
    // Set or cleared in each pass, since the value of the row before would otherwise still be in
    // force.
    if (c.local) ::setenv("LOCALAPPDATA", c.local->c_str(), 1);
    else ::unsetenv("LOCALAPPDATA");
    auto program = mcp_binary_path(env_);
    EXPECT_EQ(program.has_value(), !c.fails) << c.what;
    EXPECT_EQ(program ? *program : program.error(), c.program) << c.what;
  }
  ::unsetenv("LOCALAPPDATA");

  // Inside single quotes a shell gives backslashes no meaning, but a quote must close the string,
  // be escaped outside it and open it again: O'Brien becomes O'\''Brien.
  exe_ = fs::path("C:\\Users\\O'Brien\\Kvisla\\kvisla.exe");
  EXPECT_EQ(claude_code_command(env_),
            "claude mcp add --scope user kvisla -- 'C:\\Users\\O'\\''Brien\\Kvisla\\kvisla.exe' --mcp");
  // Slash, dash, dot, plus and underscore need no quoting, so a path made of these and of letters
  // and digits stays bare.
  exe_ = fs::path("/opt/kvisla-1.0+b/bin_x/kvisla.v2");
  EXPECT_EQ(claude_code_command(env_), "claude mcp add --scope user kvisla -- /opt/kvisla-1.0+b/bin_x/kvisla.v2 --mcp");
  // Without a program path the command still shows, with '' in the path's place, so the arguments
  // after it keep their positions.
  exe_ = std::nullopt;
  EXPECT_EQ(claude_code_command(env_), "claude mcp add --scope user kvisla -- '' --mcp");
  EXPECT_EQ(shell_quoted("a b"), "'a b'");
}

TEST_F(AssistantConfig, TheDesktopFileOfAPackagedInstallationWins) {
  const fs::path local = root_ / "Local";
  ::setenv("LOCALAPPDATA", local.c_str(), 1);
  // No Packages folder yet: the roaming place.
  EXPECT_EQ(claude_desktop_config_path(), config_file());
  // Sorts before Claude_a but lacks the inner folder, so it must be passed over and not end the
  // search.
  fs::create_directories(local / "Packages" / "Claude_0none");  // no Roaming folder inside
  // Made before Claude_a, so that taking the first one made would give the wrong answer: the
  // choice goes by name.
  fs::create_directories(local / "Packages" / "Claude_b" / "LocalCache" / "Roaming" / "Claude");
  fs::create_directories(local / "Packages" / "Claude_a" / "LocalCache" / "Roaming" / "Claude");
  // Has the right folders inside, but its name lacks the full Claude_ beginning, so it must not
  // match.
  fs::create_directories(local / "Packages" / "Clau" / "LocalCache" / "Roaming" / "Claude");
  EXPECT_EQ(claude_desktop_config_path(),
            local / "Packages" / "Claude_a" / "LocalCache" / "Roaming" / "Claude" / "claude_desktop_config.json");
  ::setenv("LOCALAPPDATA", "", 1);
  ::unsetenv("APPDATA");
  // An empty LOCALAPPDATA counts as unset, and without APPDATA no place is left. The same holds
  // for an empty APPDATA; taking it as it is would give a relative path.
  EXPECT_EQ(claude_desktop_config_path(), std::nullopt);
  ::setenv("APPDATA", "", 1);
  EXPECT_EQ(claude_desktop_config_path(), std::nullopt);
}

TEST_F(AssistantConfig, IsPackagedAsksForThePackageName) {
  EXPECT_FALSE(is_packaged());
  platform::ScopedPackageIdentity identity(packaged_identity());
  EXPECT_TRUE(is_packaged());
}

// The repair changes an entry whose command is a string ending in the parts Contents/MacOS/vimse,
// and nothing else. A program the user chose stays, even if it no longer exists.
TEST_F(AssistantConfig, TheStartUpRepairMovesOnlyTheOldBundleProgram) {
  const std::string program = "C:\\Programs\\Kvisla\\kvisla.exe";
  exe_ = fs::path(program);
  struct Case {
    const char* what;
    std::string entry;
    std::optional<std::string> rewritten;  // the entry's new text; none: file untouched
  };
  // The first row shows the rewritten form: the command is new, args and env keep their values,
  // and the members come out sorted and without spaces.
  const std::vector<Case> cases = {
      {"the old bundle's program", R"({"command": "/Applications/Vimse.app/Contents/MacOS/vimse", "env": {"A": "1"}, "args": ["--mcp"]})",
       R"({"args":["--mcp"],"command":"C:\\Programs\\Kvisla\\kvisla.exe","env":{"A":"1"}})"},
      {"a relative bundle path", R"({"command":"Contents/MacOS/vimse"})",
       R"({"command":"C:\\Programs\\Kvisla\\kvisla.exe"})"},
      {"a program the user chose", R"({"command":"/old/kvisla","args":["--mcp"]})", std::nullopt},
      {"not inside Contents", R"({"command":"/x/MacOS/vimse"})", std::nullopt},
      {"another name", R"({"command":"/A.app/Contents/MacOS/vimse2"})", std::nullopt},
      {"a command that is no string", R"({"command":["/A.app/Contents/MacOS/vimse"]})", std::nullopt},
      {"an entry that is no object", R"("/A.app/Contents/MacOS/vimse")", std::nullopt},
  };
  const fs::path file = root_ / "home" / ".claude.json";
  for (const Case& c : cases) {
    // Puts the entry among other members in an untidy layout, so an unchanged file can be told
    // from one written again with the same meaning.
    const std::string before = "{\n \"numStartups\": 3,\n \"mcpServers\": { \"a\": {\"command\":\"a\"},\n \"kvisla\": " +
                               c.entry + " },\n \"tail\": null }";
    write_all(file, before);
    // Removed for each case, so a backup found afterwards was made by that case.
    fs::remove(file.string() + ".kvisla.bak");
    auto result = write_claude_mcp_entry(file, kMcpEntryName, program, env_);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(*result, c.rewritten ? EntryWrite::Written : EntryWrite::Unchanged) << c.what;
    if (!c.rewritten) {
      EXPECT_EQ(slurp(file), before) << c.what;
      EXPECT_FALSE(fs::exists(file.string() + ".kvisla.bak")) << c.what;
      continue;
    }
    // The neighbours keep their own text and order; just the layout between members changes.
    EXPECT_EQ(slurp(file), "{\n  \"numStartups\": 3,\n  \"mcpServers\": {\n  \"a\": {\"command\":\"a\"},\n  "
                              "\"kvisla\": " + *c.rewritten + "\n},\n  \"tail\": null\n}\n")
        << c.what;
    EXPECT_EQ(slurp(file.string() + ".kvisla.bak"), before) << c.what;
    EXPECT_TRUE(python_parses(file)) << c.what;
  }
  // A file already in the writer's layout: the entry's text is the only change.
  const std::string laid_out =
      "{\n  \"numStartups\": 3,\n  \"mcpServers\": {\n  \"a\": {\"command\":\"a\"},\n  \"kvisla\": "
      "{\"command\":\"/A.app/Contents/MacOS/vimse\"},\n  \"b\": [ 1 ]\n},\n  \"projects\": {\"x\": {}}\n}\n";
  write_all(file, laid_out);
  ASSERT_EQ(write_claude_mcp_entry(file, kMcpEntryName, program, env_).value(), EntryWrite::Written);
  std::string expected = laid_out;
  // 27 is the length of the old path. The new one has its backslashes doubled twice, once for the
  // C++ literal and once because JSON escapes them in the file.
  expected.replace(expected.find("/A.app/Contents/MacOS/vimse"), 27, "C:\\\\Programs\\\\Kvisla\\\\kvisla.exe");
  EXPECT_EQ(slurp(file), expected);

  // Nothing is added where the entry, the table or the file is missing.
  for (std::optional<std::string> text : {std::optional<std::string>(R"({"mcpServers":{}})"),
                                          std::optional<std::string>(R"({"x":1})"), std::optional<std::string>()}) {
    fs::remove(file);
    if (text) write_all(file, *text);
    EXPECT_EQ(write_claude_mcp_entry(file, kMcpEntryName, program, env_).value(), EntryWrite::Unchanged);
    // A missing file must still be missing afterwards: the repair corrects entries but never
    // introduces one.
    EXPECT_EQ(fs::exists(file), text.has_value());
    if (text) {
      EXPECT_EQ(slurp(file), *text);
    }
  }
  // A bundle program is not a new home for the entry.
  write_all(file, R"({"mcpServers":{"kvisla":{"command":"/A.app/Contents/MacOS/vimse"}}})");
  // When the running program is itself inside a bundle, the old entry stays, although it names
  // another one.
  EXPECT_EQ(write_claude_mcp_entry(file, kMcpEntryName, "/B.app/Contents/MacOS/vimse", env_).value(), EntryWrite::Unchanged);
}

TEST_F(AssistantConfig, TheRepairRunsOncePerDataFolderUntilNothingFailed) {
  const std::string program = "C:\\Programs\\Kvisla\\kvisla.exe";
  exe_ = fs::path(program);
  const fs::path data = root_ / "data";
  // Written once a run has ended without a failed write. While it exists the repair does nothing,
  // so a later change by the user isn't overruled at each start.
  const fs::path marker = data / "mcp" / "binaer-kvisla-v1";
  const fs::path home = root_ / "home";
  ::setenv("HOME", home.c_str(), 1);
  const std::string bundle = R"({"mcpServers":{"kvisla":{"command":"/A.app/Contents/MacOS/vimse"}}})";
  const std::string repaired =
      "{\n  \"mcpServers\": {\n  \"kvisla\": {\"command\":\"C:\\\\Programs\\\\Kvisla\\\\kvisla.exe\"}\n}\n}\n";

  // Not a plain installation: nothing is looked at.
  write_all(config_file(), bundle);
  // The marker isn't written in this case, so a later start from a plain installation still gets
  // its repair.
  env_.is_plain_install = [](std::string_view) { return false; };
  refresh_assistant_configs(data, env_);
  EXPECT_EQ(slurp(config_file()), bundle);
  EXPECT_FALSE(fs::exists(marker));
  env_.is_plain_install = [](std::string_view p) { return p.ends_with(".exe"); };

  // The desktop file is repaired, the command-line assistant's invalid file passed over in silence.
  write_all(home / ".claude.json", "{ not json");
  {
    base::log::ScopedCapture logs;
    refresh_assistant_configs(data, env_);
    EXPECT_EQ(slurp(config_file()), repaired);
    EXPECT_EQ(slurp(home / ".claude.json"), "{ not json");
    // The marker is written although one file was invalid: an unreadable file isn't a failed write
    // and brings no retry at the next start.
    EXPECT_EQ(slurp(marker), "1\n");
    EXPECT_TRUE(logs.contains(fmt::format("mcp: {} now runs {}", config_file().string(), program)));
    // Counts the messages, so a line about the invalid file would fail here even though nothing
    // else checks for it.
    EXPECT_EQ(logs.messages("vimse_app_lib::kvisl::mcp").size(), 1u);
  }
  // With the marker in place the repair stops at once.
  write_all(config_file(), bundle);
  // The old entry was put back just before, so finding it unchanged shows that the marker alone
  // stopped the repair.
  refresh_assistant_configs(data, env_);
  EXPECT_EQ(slurp(config_file()), bundle);

  // A write that keeps failing is logged and leaves the marker unwritten; USERPROFILE stands in
  // for an empty HOME.
  fs::remove(marker);
  ::setenv("HOME", "", 1);
  ::setenv("USERPROFILE", home.c_str(), 1);
  write_all(home / ".claude.json", bundle);
  int changes = 0;
  // Disturbs the command-line assistant's file alone, so the desktop file can be repaired in the
  // same run. Each disturbance keeps the old bundle command in the file; without it the next
  // attempt would find nothing to repair and end without failing.
  env_.before_replace = [&](const fs::path& f) {
    if (f.filename() == ".claude.json")
      write_all(f, fmt::format(R"({{"n":{},"mcpServers":{{"kvisla":{{"command":"/A.app/Contents/MacOS/vimse"}}}}}})", ++changes));
  };
  base::log::ScopedCapture logs;
  refresh_assistant_configs(data, env_);
  // The failure of one file does not hold up the other.
  EXPECT_EQ(slurp(config_file()), repaired);
  EXPECT_TRUE(logs.contains(fmt::format("mcp: could not update {}: skrivefeil", (home / ".claude.json").string())));
  // One failed file is enough to leave the marker out, so the next start tries both again.
  EXPECT_FALSE(fs::exists(marker));
  // The usual first attempt and two retries, counted for the disturbed file alone.
  EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace kvisl::mcp
