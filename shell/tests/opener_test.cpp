// A page asks the opener for an address or a file: addresses that match the opener's scope and
// files that, made canonical, match the command's scope reach the system's handler; anything else
// is refused and opens nothing, and the program's own invoke handler never sees these calls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <fstream>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "base/json.hpp"
#include "shell/services.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

// The plugin gets a recorder in place of the system's handler, so a test can see exactly what
// would have been opened while nothing opens. The folders and links are real, as the scope is
// judged on canonical paths.
class OpenerCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp changes the characters in place, so the string has to live as long as the pointer
    // taken from it on the next line.
    std::string tmpl_text = (std::filesystem::temp_directory_path() / "kv-open-XXXXXX").string();  // the run's temporary folder
    char* tmpl = tmpl_text.data();
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = fs::path(tmpl);
    data = root / "data";
    logs = root / "logs";
    outside = root / "elsewhere";
    for (const auto& d : {data / "sub", logs, outside}) fs::create_directories(d);
    for (const auto& f : {data / "sub" / "notes.txt", logs / "kvisla.log", outside / "secret.txt"}) std::ofstream(f) << "x";
    fs::create_symlink(outside / "secret.txt", data / "link-out.txt");
    fs::create_symlink(outside, data / "dir-out");
    // This link crosses from the log folder into the data folder. Both are granted, so it counts
    // as staying inside even though it leaves the folder it lies in.
    fs::create_symlink(data / "sub" / "notes.txt", logs / "link-in.txt");

    AppBuilder builder;
    // The fixture keeps its own pointer to the recorder, through which the tests read what was
    // opened and make the opener fail.
    builder.plugin(plugins::opener(recorder));
    // Notes every command that gets as far as the program's handler and handles none of them. An
    // empty handler_saw therefore shows that the opener or the authority answered the call.
    builder.invoke_handler([this](App&, InvokeRecord r) {
      handler_saw.push_back(r.message.command);
      return false;
    });
    AppConfig config;
    config.serve_pages = false;
    config.authority = std::make_shared<RuntimeAuthority>(access());
    config.base_folders = [this](std::string_view variable) -> std::optional<fs::path> {
      if (variable == "$APPDATA") return data;
      if (variable == "$APPLOG") return logs;
      // This variable has a value, but the folder is never created. One scope entry that cannot
      // match anything on disk must not spoil the entries beside it.
      if (variable == "$GONE") return root / "missing";
      return std::nullopt;
    };
    auto built = builder.build(std::move(config));
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
  }
  void TearDown() override {
    app.reset();
    fs::remove_all(root);
  }

  // The opener's grant: addresses by the plugin's scope, files by the command's own (the program's
  // folders with all beneath, and a folder that is not there).
  static AccessList access() {
    auto path = [](std::string_view p) {
      base::json::Value v = base::json::Value::object();
      v.set("path", base::json::Value(p));
      return v;
    };
    auto url = [](std::string_view p) {
      base::json::Value v = base::json::Value::object();
      v.set("url", base::json::Value(p));
      return v;
    };
    AccessList list;
    const AccessEntry plain{{}, {"main"}, {}, std::nullopt};
    AccessEntry scoped = plain;
    // The id ties this grant to command_scopes[1] below. open_path is thus judged by its own list
    // of folders, while open_url has no id and relies on the plugin's global scope.
    scoped.scope_id = 1;
    list.allowed["plugin:opener|open_url"] = {plain};
    list.allowed["plugin:opener|open_path"] = {scoped};
    list.command_scopes[1].allow = {path("$APPDATA"), path("$APPDATA/**"), path("$APPLOG"), path("$APPLOG/**"),
                                    path("$GONE/**")};
    list.global_scopes["opener"].allow = {url("mailto:*"), url("tel:*"), url("http://*"), url("https://*")};
    return list;
  }

  // The defaults are the window and page the grant permits, so a test names them only when it
  // wants a refusal. The body is passed on as it is, which lets a test send broken JSON. A call
  // that gets no immediate reply fails the test and is returned as a refusal.
  CommandReply call(std::string command, std::string body, std::string window = "main", bool own_page = true) {
    InvokeMessage m;
    m.command = std::move(command);
    m.payload.bytes = std::move(body);
    m.window = std::move(window);
    m.own_page = own_page;
    auto outcome = app->invoke(std::move(m));
    EXPECT_TRUE(outcome.reply.has_value());
    return outcome.reply.value_or(CommandReply{false, "null"});
  }
  CommandReply open_url(std::string_view url) {
    return call(std::string(kOpenUrlCommand), "{\"url\":" + base::json::quote(url) + "}");
  }
  CommandReply open_path(const std::string& path) {
    return call(std::string(kOpenPathCommand), "{\"path\":" + base::json::quote(path) + "}");
  }

  fs::path root, data, logs, outside;
  std::shared_ptr<RecordingOpener> recorder = std::make_shared<RecordingOpener>();
  std::vector<std::string> handler_saw;  // only touched on the page-requests thread, read after
  // Declared last, so it is destroyed first: the handler and the folder lookup it holds both reach
  // back into this fixture.
  std::unique_ptr<App> app;
};

TEST_F(OpenerCommandsTest, OnlyAbsoluteWebMailAndTelephoneAddressesAreOpened) {
  struct Case {
    std::string url;
    bool opens;
  };
  const Case cases[] = {
      {"https://kvisla.no/hjelp#feil", true},
      {"HTTP://example.org", true},
      {"https://user@example.org:8443/a?b=c", true},
      {"mailto:support@kvisla.no?subject=Logg%20fra%20Kvisla&body=Hei", true},
      {"tel:+4712345678", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<script>x</script>", false},
      {"smb://server/share", false},
      {"kvisla.no/hjelp", false},         // relative: no scheme
      {"/usr/bin/xterm", false},
      {"https:example.org", false},       // not absolute
      {"https://", false},
      {"https://:80/", false},
      {" https://example.org", false},    // a blank before the scheme
      {"https://example.org/\nx", false},
      {"https://exa\tmple.org", false},
      {"mailto:", false},
      {"-x:--help", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // The recorder collects across the whole table, so each case is measured from the count before
    // it: one more when it opens, the same when it is refused.
    const auto before = recorder->opened().size();
    const CommandReply reply = open_url(c.url);
    EXPECT_EQ(reply.ok, c.opens) << c.url << " -> " << reply.json;
    const auto opened = recorder->opened();
    if (c.opens) {
      ASSERT_EQ(opened.size(), before + 1) << c.url;
      EXPECT_EQ(opened.back(), (RecordingOpener::Opened{true, c.url}));
    } else {
      EXPECT_EQ(opened.size(), before) << c.url << " was opened";
      auto text = base::json::parse(reply.json);
      // A refusal still has to say something: the answer is a JSON string and not an empty one.
      EXPECT_TRUE(text && text->is_string() && !text->as_string().empty()) << reply.json;
    }
  }
  EXPECT_TRUE(handler_saw.empty());
}

TEST_F(OpenerCommandsTest, OnlyExistingPathsInsideTheProgramsFoldersAreOpened) {
  struct Case {
    std::string path;
    std::optional<fs::path> opens;  // the real path handed to the system
  };
  const Case cases[] = {
      {(data / "sub" / "notes.txt").string(), data / "sub" / "notes.txt"},
      {(logs / "kvisla.log").string(), logs / "kvisla.log"},
      {logs.string(), logs},
      {(data / "sub" / ".." / "sub" / "notes.txt").string(), data / "sub" / "notes.txt"},
      {(logs / "link-in.txt").string(), data / "sub" / "notes.txt"},  // a link that stays inside
      {(outside / "secret.txt").string(), std::nullopt},
      {(data / ".." / "elsewhere" / "secret.txt").string(), std::nullopt},
      {(data / "link-out.txt").string(), std::nullopt},
      {(data / "dir-out" / "secret.txt").string(), std::nullopt},
      {(data / "missing.txt").string(), std::nullopt},
      {root.string() + "/data2", std::nullopt},  // a sibling whose name starts like the folder
      {root.string(), std::nullopt},
      {"/usr/bin/env", std::nullopt},
      {"data/sub/notes.txt", std::nullopt},  // relative
      {"", std::nullopt},
  };
  // The sibling folder is made so that its refusal comes from the scope. Were it absent, the case
  // would pass merely because the path does not exist.
  fs::create_directories(root / "data2");
  for (const auto& c : cases) {
    const auto before = recorder->opened().size();
    const CommandReply reply = open_path(c.path);
    EXPECT_EQ(reply.ok, c.opens.has_value()) << c.path << " -> " << reply.json;
    const auto opened = recorder->opened();
    if (c.opens) {
      ASSERT_EQ(opened.size(), before + 1) << c.path;
      // What reaches the system is the canonical path: the link in the log folder arrives as
      // data/sub/notes.txt. The expected path is made canonical too, since the temporary folder
      // may itself lie behind a link.
      EXPECT_EQ(opened.back(), (RecordingOpener::Opened{false, fs::canonical(*c.opens).string()}));
    } else {
      EXPECT_EQ(opened.size(), before) << c.path << " was opened";
    }
  }
  EXPECT_TRUE(handler_saw.empty());
}

TEST_F(OpenerCommandsTest, BadArgumentsAndAFailingHandlerAnswerAnErrorText) {
  struct Case {
    std::string command;
    std::string body;
  };
  // The argument is absent, of the wrong type, not JSON at all, or named for the other command.
  // Each must come back as an error text and not end the call without an answer.
  const Case cases[] = {
      {std::string(kOpenUrlCommand), "{}"},
      {std::string(kOpenUrlCommand), "{\"url\":42}"},
      {std::string(kOpenUrlCommand), "not json"},
      {std::string(kOpenPathCommand), "{\"url\":\"https://example.org\"}"},
  };
  for (const auto& c : cases) {
    const CommandReply reply = call(c.command, c.body);
    EXPECT_FALSE(reply.ok) << c.body;
    auto text = base::json::parse(reply.json);
    EXPECT_TRUE(text && text->is_string()) << reply.json;
  }

  // From here the recorder refuses to open. The address itself is allowed, so the error comes from
  // the opener, and the page must get its text unchanged.
  recorder->fail_with("no handler for the address");
  EXPECT_EQ(open_url("https://example.org"), (CommandReply{false, base::json::quote("no handler for the address")}));
  EXPECT_TRUE(recorder->opened().empty());
  EXPECT_TRUE(handler_saw.empty());
}

TEST_F(OpenerCommandsTest, TheAuthorityDecidesBeforeTheOpenerRuns) {
  // Another window, and a page the server did not open, are refused with one text naming the
  // command and the window; nothing opens.
  for (const auto& [window, own] : {std::pair{"recording_overlay", true}, std::pair{"main", false}}) {
    // The address would be opened for the permitted window and page, so only the window or the
    // origin of the page can be the cause of the refusal.
    const CommandReply reply = call(std::string(kOpenUrlCommand), "{\"url\":\"https://example.org\"}", window, own);
    EXPECT_FALSE(reply.ok);
    const std::string text = base::json::parse(reply.json)->as_string();
    EXPECT_NE(text.find(kOpenUrlCommand), std::string::npos) << text;
    EXPECT_NE(text.find(fmt::format("\"{}\"", window)), std::string::npos) << text;
  }
  // A framework command no grant names is refused though nobody registered it, and never reaches
  // the program's handler; the program's own names do.
  EXPECT_FALSE(call("plugin:opener|open_app", "{}").ok);
  // Without the plugin prefix this is a name of the program's own and goes to its handler. That
  // handler returns false, so both calls fail alike, and only handler_saw tells them apart: it
  // holds this one name and not the framework command before it.
  EXPECT_FALSE(call("open_url", "{\"url\":\"https://example.org\"}").ok);
  EXPECT_EQ(handler_saw, (std::vector<std::string>{"open_url"}));
  EXPECT_TRUE(recorder->opened().empty());
}

}  // namespace
}  // namespace shell
