/*
 * Resolves the catalogs and the page capabilities into one access list and pins down what each
 * page may call, and on which files and addresses. The list and the authority that judges calls
 * are each built once and shared by the tests, which only read them. The checks go from the list's
 * raw contents, through admitting or refusing single calls, to the scopes an admitted call
 * carries, and then to real folder layouts. The last tests compare the list with the one in the
 * application context and with a committed copy, so any change in a catalog or capability that
 * alters the list shows up here.
 */
#include "1_ground/context/permissions/access_list.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/testing/scratch_dir.hpp"
#include "1_ground/context/app_context.hpp"

namespace vimse::context {
namespace {

namespace fs = std::filesystem;

// Resolved on first use and kept for the whole run. The catalogs are passed as a temporary, so the
// list has to own what it holds and not point into them.
const shell::AccessList& access() {
  static const shell::AccessList list = resolve_access_list(permission_catalogs(), page_capabilities());
  return list;
}

// Calling access() inside the initializer ensures that the list exists before the authority is
// built on it.
const shell::RuntimeAuthority& authority() {
  static const shell::RuntimeAuthority a(access());
  return a;
}

// A call from the program's own page: the same label fills the first two fields, the flag is true
// and the address is empty. The outside caller in JudgingCalls differs in the last two.
shell::Caller own(std::string_view window) { return {std::string(window), std::string(window), true, ""}; }

std::vector<std::string> windows_of(const shell::AccessEntry& e) { return e.windows; }

TEST(AccessList, KeysEntriesAndGrants) {
  const auto& list = access();
  // Counts distinct command keys, while the total checked after the loop counts entries. A key
  // gets more than one entry when several grants allow it.
  EXPECT_EQ(list.allowed.size(), 136u);
  std::size_t entries = 0;
  for (const auto& [key, es] : list.allowed) {
    entries += es.size();
    for (const auto& e : es) {
      EXPECT_EQ(e.context.kind, shell::ExecutionContext::Kind::Local) << key;
      EXPECT_TRUE(e.webviews.empty()) << key;
      // Only these two window lists may occur; no entry is for the overlay alone.
      EXPECT_TRUE(e.windows == std::vector<std::string>({"main", "recording_overlay"}) ||
                  e.windows == std::vector<std::string>({"main"}))
          << key;
      // The opener's notices file, and the write grant's read-only program folder.
      const bool writes = key == "plugin:fs|write_file" || key == "plugin:fs|write" || key == "plugin:fs|open";
      if (key == "plugin:opener|open_path") EXPECT_EQ(e.scope_id, std::optional<std::uint64_t>(1)) << key;
      else if (!writes) EXPECT_FALSE(e.scope_id.has_value()) << key;
    }
    // Every key but one has at least one entry covering both windows. Dragging the window is for
    // the main window alone.
    const bool both = std::any_of(es.begin(), es.end(), [](const auto& e) { return e.windows.size() == 2; });
    EXPECT_EQ(both, key != "plugin:window|start_dragging") << key;
  }
  // The 16 entries beyond the 136 keys are accounted for below: 4 from the updater commands with
  // two entries each, 2 from "open" with three, and 10 from the file reading commands with two.
  EXPECT_EQ(entries, 152u);
  EXPECT_TRUE(list.denied.empty());

  const std::vector<std::string> both = {"main", "recording_overlay"}, main = {"main"};
  // The order of the two entries is fixed as well: first the grant for both windows, then the one
  // for the main window. This is why JudgingCalls expects 2 admitting entries for "main" and 1 for
  // the overlay.
  for (std::string_view cmd : {"check", "download", "download_and_install", "install"}) {
    const auto& es = list.allowed.at("plugin:updater|" + std::string(cmd));
    ASSERT_EQ(es.size(), 2u) << cmd;
    EXPECT_EQ(windows_of(es[0]), both);
    EXPECT_EQ(windows_of(es[1]), main);
  }
  EXPECT_EQ(list.allowed.at("plugin:fs|open").size(), 3u);
  for (std::string_view cmd : {"exists", "fstat", "lstat", "read", "read_file", "read_text_file", "read_text_file_lines",
                               "read_text_file_lines_next", "seek", "stat"})
    EXPECT_EQ(list.allowed.at("plugin:fs|" + std::string(cmd)).size(), 2u) << cmd;
  for (std::string_view cmd : {"read_dir", "watch", "unwatch", "write", "write_file"})
    EXPECT_EQ(list.allowed.at("plugin:fs|" + std::string(cmd)).size(), 1u) << cmd;
  EXPECT_EQ(windows_of(list.allowed.at("plugin:window|start_dragging").at(0)), main);
  EXPECT_TRUE(list.allowed.contains(command_key("core:app", kFrameworkVersionCommand)));

  // Pulls the pattern text out of each scope value, keeping the order, so the comparisons below
  // also pin the order. Each value must have the given member.
  const auto texts = [](const std::vector<ScopeValue>& values, std::string_view member) {
    std::vector<std::string> out;
    for (const auto& v : values) out.push_back(v.find(member)->as_string());
    return out;
  };
  ASSERT_EQ(list.command_scopes.size(), 2u);
  // The write grant's scope, on the one entry of each of its commands: nothing of the program
  // folder is the pages' to write.
  const std::uint64_t writes = list.allowed.at("plugin:fs|write_file").at(0).scope_id.value();
  for (std::string_view cmd : {"write", "write_file"})
    EXPECT_EQ(list.allowed.at("plugin:fs|" + std::string(cmd)).at(0).scope_id, writes) << cmd;
  // Exactly one of the three "open" entries has the write scope; the others come from read grants
  // and must stay free of it, or reading would be bound by the write grant's denials.
  EXPECT_EQ(std::count_if(list.allowed.at("plugin:fs|open").begin(), list.allowed.at("plugin:fs|open").end(),
                          [&](const auto& e) { return e.scope_id == writes; }),
            1);
  // The grant allows the commands but contributes only denials, so a write call is admitted and
  // then fails on any path in the program folder.
  EXPECT_TRUE(list.command_scopes.at(writes).allow.empty());
  EXPECT_EQ(texts(list.command_scopes.at(writes).deny, "path"), (std::vector<std::string>{"$RESOURCE", "$RESOURCE/**"}));
  const shell::ScopeValues& notices = list.command_scopes.at(1);
  EXPECT_EQ(texts(notices.allow, "path"), std::vector<std::string>{"$RESOURCE/resources/THIRD-PARTY-NOTICES.txt"});
  EXPECT_TRUE(notices.deny.empty());

  EXPECT_EQ(list.global_scopes.size(), 2u);
  // The resource folder, and nothing of the data folder, even where it lies inside it.
  EXPECT_EQ(texts(list.global_scopes.at("fs").allow, "path"), (std::vector<std::string>{"$RESOURCE", "$RESOURCE/**"}));
  EXPECT_EQ(texts(list.global_scopes.at("fs").deny, "path"), (std::vector<std::string>{"$APPDATA", "$APPDATA/**"}));
  EXPECT_EQ(texts(list.global_scopes.at("opener").allow, "url"),
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(list.global_scopes.at("opener").deny.empty());
}

// Each row gives the number of entries that must admit the call, and judge() has to succeed
// exactly when that number is above zero.
TEST(AccessList, JudgingCalls) {
  struct Case {
    std::string_view key;
    shell::Caller caller;
    std::size_t admitting;  // 0: refused
  };
  // Shares its label with the main window, so a refusal can only come from its being an outside
  // page.
  const shell::Caller foreign{"main", "main", false, "https://elsewhere.example"};
  // The labels "main2", "recording_overlay_x" and the empty one check that labels are matched
  // whole and not by prefix. The rows expecting 0 for "mkdir", "remove" or "set_size" name
  // commands that exist in a catalog but are not granted.
  const std::vector<Case> cases = {
      {"plugin:window|start_dragging", own("main"), 1},
      {"plugin:window|start_dragging", own("recording_overlay"), 0},
      {"plugin:window|title", own("main"), 1},
      {"plugin:window|title", own("recording_overlay"), 1},
      {"plugin:window|title", own("main2"), 0},
      {"plugin:window|title", own("recording_overlay_x"), 0},
      {"plugin:window|title", own(""), 0},
      {"plugin:window|title", foreign, 0},
      {"plugin:opener|open_url", foreign, 0},
      {"plugin:updater|check", own("main"), 2},
      {"plugin:updater|check", own("recording_overlay"), 1},
      {"plugin:fs|write_file", own("recording_overlay"), 1},
      {"plugin:fs|write", own("main"), 1},
      {"plugin:fs|remove", own("main"), 0},
      {"plugin:fs|mkdir", own("main"), 0},
      {"plugin:fs|rename", own("recording_overlay"), 0},
      {"plugin:fs|write_text_file", own("main"), 0},
      {"plugin:window|set_size", own("main"), 0},
      {"plugin:window|show", own("main"), 0},
      {"plugin:window|close", own("recording_overlay"), 0},
      {"plugin:store|get", own("main"), 0},
      {"plugin:log|log", own("main"), 0},
      {"plugin:os|platform", own("main"), 0},
      {"plugin:autostart|enable", own("main"), 0},
      {"plugin:global-shortcut|register", own("main"), 0},
      {"plugin:clipboard-manager|read_text", own("main"), 0},
      {"plugin:clipboard-manager|write_image", own("recording_overlay"), 1},
  };
  for (const Case& c : cases) {
    auto judged = authority().judge(c.key, c.caller);
    EXPECT_EQ(authority().admitting(c.key, c.caller).size(), c.admitting) << c.key << " from " << c.caller.window;
    EXPECT_EQ(judged.has_value(), c.admitting > 0) << c.key << " from " << c.caller.window;
    if (!judged) {
      // A refusal has to name the command and the calling window in quotes, so that the message
      // alone shows what was missing.
      EXPECT_NE(judged.error().find(c.key), std::string::npos) << judged.error();
      if (!c.caller.window.empty()) EXPECT_NE(judged.error().find('"' + c.caller.window + '"'), std::string::npos) << judged.error();
    }
  }
  // The program's own commands are not judged.
  EXPECT_TRUE(authority().judge("get_app_settings", own("")));
}

TEST(AccessList, ScopesOfAdmittedCalls) {
  // The reading entries have no scope id, so the command part is empty and only the plugin-wide
  // scope limits the call.
  auto read = authority().judge("plugin:fs|read_file", own("main"));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->command.empty());
  EXPECT_EQ(read->global, access().global_scopes.at("fs"));

  // This command has both parts: its own scope with the notices file, and the opener's addresses.
  auto path = authority().judge("plugin:opener|open_path", own("recording_overlay"));
  ASSERT_TRUE(path);
  ASSERT_EQ(path->command.size(), 1u);
  EXPECT_EQ(path->command[0], access().command_scopes.at(1));
  EXPECT_EQ(path->global, access().global_scopes.at("opener"));

  auto url = authority().judge("plugin:opener|open_url", own("main"));
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->command.empty());
  // A plugin without any scope is still admitted, with both parts empty.
  auto title = authority().judge("plugin:window|title", own("main"));
  ASSERT_TRUE(title);
  EXPECT_TRUE(title->command.empty() && title->global.allow.empty());

  for (std::string_view address : {"https://kvisla.no/hjelp", "http://example.com", "mailto:hjelp@kvisla.no", "tel:+4712345678", "HTTPS://kvisla.no"})
    EXPECT_TRUE(shell::url_in_scope(address, shell::scopes_of(*url))) << address;
  // "https:" fails because the pattern also needs the two slashes; the other schemes match none of
  // the four patterns.
  for (std::string_view address : {"file:///etc/passwd", "ftp://example.com", "javascript:alert(1)", "https:"})
    EXPECT_FALSE(shell::url_in_scope(address, shell::scopes_of(*url))) << address;
}

// The file commands' scope on the folders of a portable install, whose data folder "Data" lies in
// the program folder, and of an ordinary one: the program folder is read, never written, and
// nothing of the data folder is reached by either.
TEST(AccessList, TheFileScopeReadsTheProgramFolderAndNothingOfTheDataFolder) {
  const base::testing::ScratchDir scratch("kv-access");
  const fs::path& root = scratch.path();
  struct Install {
    std::string_view what;
    fs::path program, data;
  };
  const Install installs[] = {{"portable", root / "kvisla", root / "kvisla" / "Data"},
                              {"ordinary", root / "kvisla", root / "home" / "no.brattelidan.dictation"}};
  auto read = authority().judge("plugin:fs|read_text_file", own("main"));
  auto write = authority().judge("plugin:fs|write_file", own("main"));
  ASSERT_TRUE(read && write);
  for (const Install& install : installs) {
    // Only folders are created. The files named below do not exist on disk, so the verdicts rest
    // on their paths.
    fs::create_directories(install.program / "resources");
    fs::create_directories(install.data / "ordlister");
    // Resolves just the two variables that the scopes under test use; any other yields nothing.
    const shell::BaseFolders folders = [&](std::string_view variable) -> std::optional<fs::path> {
      if (variable == "$APPDATA") return install.data;
      if (variable == "$RESOURCE") return install.program;
      return std::nullopt;
    };
    const fs::path notices = install.program / "resources" / "THIRD-PARTY-NOTICES.txt";
    EXPECT_TRUE(shell::path_in_scope(notices, shell::scopes_of(*read), folders)) << install.what;
    EXPECT_TRUE(shell::path_in_scope(install.program, shell::scopes_of(*read), folders)) << install.what;
    // Includes the notices file that was just readable: the denial tied to the write commands
    // outweighs the plugin-wide permission for the same folder.
    for (const fs::path& p : {install.program / "kvisla", install.program / "libtranscribe.so", notices, install.program})
      EXPECT_FALSE(shell::path_in_scope(p, shell::scopes_of(*write), folders)) << install.what << " writes " << p;
    for (const fs::path& p : {install.data, install.data / "history.db", install.data / "ordlister" / "user-a.json",
                              install.data / "settings_store.json"}) {
      EXPECT_FALSE(shell::path_in_scope(p, shell::scopes_of(*read), folders)) << install.what << " reads " << p;
      EXPECT_FALSE(shell::path_in_scope(p, shell::scopes_of(*write), folders)) << install.what << " writes " << p;
    }
  }
}

// The lists are compared through their JSON text. Each command scope id must have its own cache,
// present but still empty, and so must the plugin-wide scopes.
TEST(AccessList, TheContextCarriesTheListAndItsCaches) {
  const AppContext c = generated_context({}, {});
  EXPECT_EQ(c.authority.catalogs.size(), 22u);
  EXPECT_EQ(access_list_json(c.authority.access), access_list_json(access()));
  ASSERT_EQ(c.authority.command_scope_cache.size(), 2u);
  for (std::uint64_t id : {1u, 2u}) {
    ASSERT_TRUE(c.authority.command_scope_cache.contains(id)) << id;
    EXPECT_TRUE(c.authority.command_scope_cache.at(id)->values.empty()) << id;
  }
  ASSERT_TRUE(c.authority.global_scope_cache);
  EXPECT_TRUE(c.authority.global_scope_cache->values.empty());
}

// The whole list, key by key, against the committed copy. KV_WRITE_GOLDEN=1 rewrites it (to be
// read through before it is committed).
TEST(AccessList, MatchesTheGoldenFile) {
  const fs::path golden = fs::path(KV_SOURCE_DIR) / "src" / "1_ground" / "context" / "permissions" / "tests" / "golden" / "access_list.json";
  const std::string now = access_list_json(access()) + "\n";
  // Any value of the variable triggers the rewrite, even an empty one. The temporary stream is
  // closed at the end of this statement, so the read below sees the complete new file and the
  // comparison then passes by construction. Binary mode on both sides keeps line endings the same
  // on every platform.
  if (std::getenv("KV_WRITE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << now;
  std::ifstream in(golden, std::ios::binary);
  // Stops here when the file is missing, before its absence could look like a difference in
  // content.
  ASSERT_TRUE(in) << golden;
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(now, text.str());
}

}  // namespace
}  // namespace vimse::context
