/*
 * Checks which plugin commands the application's windows may call and with what scopes. The
 * permission catalogs and page capabilities are resolved into one access list, which the tests
 * inspect directly, question through the runtime authority, compare with the generated application
 * context and finally hold against a golden file. The list and the authority are built once on
 * first use and shared read-only, so the tests may run in any order. A change to a capability
 * usually shows up in several of them at once: in the counts, in the judged calls and in the
 * golden text.
 */
#include "context/permissions/access_list.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "context/app_context.hpp"

namespace vimse::context {
namespace {

namespace fs = std::filesystem;

// Resolved on the first call and kept for the whole run; the references handed out stay valid
// between tests.
const shell::AccessList& access() {
  static const shell::AccessList list = resolve_access_list(permission_catalogs(), page_capabilities());
  return list;
}

// Calls access() while it is being built, so the list is there first whichever test runs first.
const shell::RuntimeAuthority& authority() {
  static const shell::RuntimeAuthority a(access());
  return a;
}

// A caller on the program's own page: window and webview share one label, the flag marks it as
// local, and there is no outside address.
shell::Caller own(std::string_view window) { return {std::string(window), std::string(window), true, ""}; }

std::vector<std::string> windows_of(const shell::AccessEntry& e) { return e.windows; }

TEST(AccessList, KeysEntriesAndGrants) {
  const auto& list = access();
  // 136 keys hold 152 entries, and the 16 extra ones are all accounted for below: one more for
  // each of the 4 updater commands, two more for `plugin:fs|open` and one more for each of the 10
  // reading commands. The remaining keys have exactly one entry.
  EXPECT_EQ(list.allowed.size(), 136u);
  std::size_t entries = 0;
  for (const auto& [key, es] : list.allowed) {
    entries += es.size();
    for (const auto& e : es) {
      EXPECT_EQ(e.context.kind, shell::ExecutionContext::Kind::Local) << key;
      EXPECT_TRUE(e.webviews.empty()) << key;
      EXPECT_TRUE(e.windows == std::vector<std::string>({"main", "recording_overlay"}) ||
                  e.windows == std::vector<std::string>({"main"}))
          << key;
      // Only open_path has a scope of its own; the id leads to the single record in
      // `command_scopes` checked further down.
      EXPECT_EQ(e.scope_id.has_value(), key == "plugin:opener|open_path") << key;
    }
    // True when some entry covers both windows. Dragging is the one command that the recording
    // overlay is not granted.
    const bool both = std::any_of(es.begin(), es.end(), [](const auto& e) { return e.windows.size() == 2; });
    EXPECT_EQ(both, key != "plugin:window|start_dragging") << key;
  }
  EXPECT_EQ(entries, 152u);
  EXPECT_TRUE(list.denied.empty());

  const std::vector<std::string> both = {"main", "recording_overlay"}, main = {"main"};
  // Two grants overlap here, one for both windows and one for main alone, in that order. This is
  // why JudgingCalls expects 2 admitting entries for main and 1 for the overlay.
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

  ASSERT_EQ(list.command_scopes.size(), 1u);
  const shell::ScopeValues& notices = list.command_scopes.at(1);
  ASSERT_EQ(notices.allow.size(), 1u);
  EXPECT_EQ(notices.allow[0].find("path")->as_string(), "$RESOURCE/resources/THIRD-PARTY-NOTICES.txt");
  EXPECT_TRUE(notices.deny.empty());

  // Collects one member of a plugin's allowed scopes in list order, and checks on the way that
  // nothing is denied.
  auto patterns = [&](std::string_view plugin, std::string_view member) {
    std::vector<std::string> out;
    for (const auto& v : list.global_scopes.at(std::string(plugin)).allow) out.push_back(v.find(member)->as_string());
    EXPECT_TRUE(list.global_scopes.at(std::string(plugin)).deny.empty());
    return out;
  };
  EXPECT_EQ(list.global_scopes.size(), 2u);
  EXPECT_EQ(patterns("fs", "path"), (std::vector<std::string>{"$RESOURCE", "$RESOURCE/**"}));
  EXPECT_EQ(patterns("opener", "url"), (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

// Each case gives the number of entries that admit the call, not just yes or no. Labels such as
// `main2` and `recording_overlay_x` show that a window must match by its whole name and not by a
// prefix.
TEST(AccessList, JudgingCalls) {
  struct Case {
    std::string_view key;
    shell::Caller caller;
    std::size_t admitting;  // 0: refused
  };
  // Has the label of the main window but comes from an outside address, so the entries, all of the
  // local kind, must not admit it.
  const shell::Caller foreign{"main", "main", false, "https://elsewhere.example"};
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
  // The count and the verdict must agree: judge() succeeds exactly when at least one entry admits
  // the call. A refusal has to name the command and, in quotes, the window.
  for (const Case& c : cases) {
    auto judged = authority().judge(c.key, c.caller);
    EXPECT_EQ(authority().admitting(c.key, c.caller).size(), c.admitting) << c.key << " from " << c.caller.window;
    EXPECT_EQ(judged.has_value(), c.admitting > 0) << c.key << " from " << c.caller.window;
    if (!judged) {
      EXPECT_NE(judged.error().find(c.key), std::string::npos) << judged.error();
      if (!c.caller.window.empty()) EXPECT_NE(judged.error().find('"' + c.caller.window + '"'), std::string::npos) << judged.error();
    }
  }
  // The program's own commands are not judged.
  EXPECT_TRUE(authority().judge("get_app_settings", own("")));
}

// An admitted call gets two sets of scopes: those of its own entries and the global one of its
// plugin.
TEST(AccessList, ScopesOfAdmittedCalls) {
  auto read = authority().judge("plugin:fs|read_file", own("main"));
  ASSERT_TRUE(read);
  // Main is admitted to read_file by two entries, but neither has a scope id, so nothing is
  // collected for the command itself.
  EXPECT_TRUE(read->command.empty());
  EXPECT_EQ(read->global, access().global_scopes.at("fs"));

  auto path = authority().judge("plugin:opener|open_path", own("recording_overlay"));
  ASSERT_TRUE(path);
  ASSERT_EQ(path->command.size(), 1u);
  EXPECT_EQ(path->command[0], access().command_scopes.at(1));
  EXPECT_EQ(path->global, access().global_scopes.at("opener"));

  auto url = authority().judge("plugin:opener|open_url", own("main"));
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->command.empty());
  auto title = authority().judge("plugin:window|title", own("main"));
  ASSERT_TRUE(title);
  EXPECT_TRUE(title->command.empty() && title->global.allow.empty());

  // The upper-case address shows that the scheme is compared without regard to case.
  for (std::string_view address : {"https://kvisla.no/hjelp", "http://example.com", "mailto:hjelp@kvisla.no", "tel:+4712345678", "HTTPS://kvisla.no"})
    EXPECT_TRUE(shell::url_in_scope(address, shell::scopes_of(*url))) << address;
  for (std::string_view address : {"file:///etc/passwd", "ftp://example.com", "javascript:alert(1)", "https:"})
    EXPECT_FALSE(shell::url_in_scope(address, shell::scopes_of(*url))) << address;
}

// The caches have their places from the start, one for scope id 1 and one for the global scopes,
// but hold no values yet.
TEST(AccessList, TheContextCarriesTheListAndItsCaches) {
  const AppContext c = generated_context({}, {});
  EXPECT_EQ(c.authority.catalogs.size(), 22u);
  // Compared as JSON text, the same form that the golden file uses.
  EXPECT_EQ(access_list_json(c.authority.access), access_list_json(access()));
  ASSERT_EQ(c.authority.command_scope_cache.size(), 1u);
  EXPECT_TRUE(c.authority.command_scope_cache.contains(1));
  EXPECT_TRUE(c.authority.command_scope_cache.at(1)->values.empty());
  ASSERT_TRUE(c.authority.global_scope_cache);
  EXPECT_TRUE(c.authority.global_scope_cache->values.empty());
}

// The whole list, key by key, against the committed copy. KV_WRITE_GOLDEN=1 rewrites it (to be
// read through before it is committed).
TEST(AccessList, MatchesTheGoldenFile) {
  const fs::path golden = fs::path(KV_SOURCE_DIR) / "src" / "context" / "permissions" / "tests" / "golden" / "access_list.json";
  // The added newline is part of the golden file. Both streams are binary, so the comparison is
  // byte for byte.
  const std::string now = access_list_json(access()) + "\n";
  // Only the variable's presence counts, so even the value 0 rewrites the file. The temporary
  // stream is closed at the end of this statement, before the file is read back, so a rewriting
  // run compares the text with itself.
  if (std::getenv("KV_WRITE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << now;
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(now, text.str());
}

}  // namespace
}  // namespace vimse::context
