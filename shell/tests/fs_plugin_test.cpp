// The file-system commands reach only what their scope allows, judged on the canonical path: no
// ".." and no symbolic link inside an allowed folder leads out of it, a path that cannot be made
// canonical is refused, and a refused call reads and writes nothing.
#include "shell/fs_plugin.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <fstream>
#include <sstream>

#include <fmt/core.h>

#include "base/json.hpp"
#include "shell/services.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

// Makes one scope entry in the form the access list holds: path_value("$APPDATA") becomes
// {"path":"$APPDATA"}. build() takes lists of these, one for what is allowed and one for what is
// denied.
base::json::Value path_value(std::string_view pattern) {
  base::json::Value v = base::json::Value::object();
  v.set("path", base::json::Value(pattern));
  return v;
}

// Reads straight from the disk, not through the application, so a test can check what a command
// really did to a file. Binary mode keeps every byte as it is, NUL bytes included. A file that
// cannot be opened gives an empty string.
std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a real folder tree of its own and an application whose scope points into it. The
// links and ".." paths are real too, so canonical paths are worked out against the disk.
class FsPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kv-fs-XXXXXX";
    // mkdtemp writes the chosen name over the six X characters, so the template must be a writable
    // array and root may be taken from it only afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = fs::path(tmpl);
    data = root / "data";
    resource = root / "app";
    outside = root / "elsewhere";
    // Only "data" and "app" lie in the scope. "elsewhere" is the target of the links that lead
    // out, and "data2" catches a check that compares paths as plain text, since its name begins
    // with "data".
    for (const auto& d : {data / "a" / "b", resource / "resources", outside, root / "data2"}) fs::create_directories(d);
    std::ofstream(data / "top.txt") << "top";
    std::ofstream(data / "a" / "b" / "deep.txt") << "deep";
    std::ofstream(resource / "resources" / "notes.txt") << "notes";
    std::ofstream(outside / "secret.txt") << "secret";
    std::ofstream(root / "data2" / "x.txt") << "sibling";
    fs::create_symlink(outside / "secret.txt", data / "link-out.txt");
    fs::create_symlink(outside, data / "dir-out");
    fs::create_symlink(data / "a" / "b" / "deep.txt", data / "link-in.txt");
    // The target is never created. Resolving this link therefore fails, while a write that
    // followed it would make a file at root / "nowhere", which the write test looks for.
    fs::create_symlink(root / "nowhere", data / "dangling");

    // Each folder is named beside the pattern for what lies beneath it, as the tests also ask for
    // the folder itself, such as stat on data.
    build({path_value("$RESOURCE"), path_value("$RESOURCE/**"), path_value("$APPDATA"), path_value("$APPDATA/**/*")});
  }
  // The application with the file commands granted to "main" within these global scope values.
  void build(std::vector<base::json::Value> allow, std::vector<base::json::Value> deny = {}) {
    // A test may call build() a second time with other scopes. The earlier application ends first,
    // and if the new build fails app stays null instead of keeping the old grants.
    app.reset();
    AccessList list;
    const AccessEntry main{{}, {"main"}, {}, std::nullopt};
    for (std::string_view c : {"exists", "stat", "lstat", "read_file", "read_text_file", "read_dir", "write_file"})
      list.allowed["plugin:fs|" + std::string(c)] = {main};
    // The scope is filed under the plugin's name, not under a command, so one pair of lists
    // governs all seven commands granted above.
    list.global_scopes["fs"] = ScopeValues{std::move(allow), std::move(deny)};
    AppBuilder builder;
    builder.plugin(plugins::file_system());
    AppConfig config;
    config.serve_pages = false;
    config.authority = std::make_shared<RuntimeAuthority>(std::move(list));
    // The lambda reads data and resource through this when it is called, not when it is made. A
    // test can point data at another folder and call build() again, and "$APPDATA" then means the
    // new folder. Any other variable has no folder.
    config.base_folders = [this](std::string_view variable) -> std::optional<fs::path> {
      if (variable == "$APPDATA") return data;
      if (variable == "$RESOURCE") return resource;
      return std::nullopt;
    };
    auto built = builder.build(std::move(config));
    // ASSERT_TRUE leaves the function with a plain return, so build() has to stay void.
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
  }
  void TearDown() override {
    // The application goes before its folders, so nothing of it can still be using them.
    // remove_all deletes the links themselves and does not follow them.
    app.reset();
    fs::remove_all(root);
  }

  // Sends one call as the granted window on the program's own page. extra is raw JSON put in
  // before the closing brace, so it must begin with a comma: ",\"data\":[33]" gives
  // {"path":"...","data":[33]}. An outcome with no immediate reply fails the test and comes back
  // as a refusal, so callers can read the result without checking.
  CommandReply call(std::string_view command, const std::string& path, std::string extra = "") {
    InvokeMessage m;
    m.command = "plugin:fs|" + std::string(command);
    m.payload.bytes = "{\"path\":" + base::json::quote(path) + extra + "}";
    m.window = "main";
    m.own_page = true;
    auto outcome = app->invoke(std::move(m));
    EXPECT_TRUE(outcome.reply.has_value());
    return outcome.reply.value_or(CommandReply{false, "null"});
  }

  fs::path root, data, resource, outside;
  // The application's folder lookup points back into this fixture, so it must not outlive the
  // paths above. TearDown resets it, and being declared last it would also be destroyed before
  // them.
  std::unique_ptr<App> app;
};

TEST_F(FsPluginTest, ReadsReachOnlyTheDataAndResourceFoldersByTheirCanonicalPaths) {
  struct Case {
    std::string path;
    std::optional<std::string> text;  // what read_text_file answers; none: refused
  };
  // The climbing path is counted to reach a real file: from /tmp/kv-fs-XXXXXX/data the first ".."
  // gives the root folder, the second /tmp and the third /, which leaves /etc/passwd.
  const std::vector<Case> cases = {
      {(data / "top.txt").string(), "top"},
      {(data / "a" / "b" / "deep.txt").string(), "deep"},
      {(data / "a" / ".." / "a" / "b" / "deep.txt").string(), "deep"},
      {(data / "link-in.txt").string(), "deep"},  // a link that stays inside
      {(resource / "resources" / "notes.txt").string(), "notes"},
      {"/etc/passwd", std::nullopt},
      {(data / ".." / ".." / ".." / "etc" / "passwd").string(), std::nullopt},
      {(data / ".." / "elsewhere" / "secret.txt").string(), std::nullopt},
      {(data / "link-out.txt").string(), std::nullopt},
      {(data / "dir-out" / "secret.txt").string(), std::nullopt},
      {(data / "dangling").string(), std::nullopt},   // cannot be made canonical
      {(data / "missing.txt").string(), std::nullopt},
      {(root / "data2" / "x.txt").string(), std::nullopt},  // a sibling that starts like the folder
      {"data/top.txt", std::nullopt},                        // relative
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const CommandReply reply = call("read_text_file", c.path);
    EXPECT_EQ(reply.ok, c.text.has_value()) << c.path << " -> " << reply.json;
    if (c.text) {
      EXPECT_EQ(reply.json, base::json::quote(*c.text)) << c.path;
    } else {
      const std::string text = base::json::parse(reply.json)->as_string();
      EXPECT_TRUE(text.starts_with("plugin:fs|read_text_file was refused for the window \"main\": ")) << text;
      // The refusal may name the path, and secret.txt is part of it. The search is therefore for
      // the word with a quote right after it, which the file name never gives but the quoted
      // contents would.
      EXPECT_EQ(text.find("secret\""), std::string::npos) << "nothing was read: " << text;
    }
  }
  // read_file answers with a JSON array of byte values: "top" is 116, 111, 112. The link that
  // leads out is refused here as well, so the bound does not hang on the text form.
  EXPECT_EQ(call("read_file", (data / "top.txt").string()).json, "[116,111,112]");
  EXPECT_FALSE(call("read_file", (data / "link-out.txt").string()).ok);
}

TEST_F(FsPluginTest, AFileLargerThanAPageReadsAtOnceIsRefusedUnread) {
  // 4 shifted left by 20 bits is 4194304 bytes. The bound itself is still readable and one byte
  // more is not, so the two cases pin the comparison from both sides.
  constexpr std::size_t kLimit = 4u << 20;
  struct Case {
    std::string name;
    std::size_t size;
    bool read;
  };
  const std::vector<Case> cases = {{"at-the-bound.bin", kLimit, true}, {"one-byte-more.bin", kLimit + 1, false}};
  for (const auto& c : cases) {
    std::ofstream(data / c.name, std::ios::binary) << std::string(c.size, 'a');
    for (std::string_view command : {"read_file", "read_text_file"}) {
      const CommandReply reply = call(command, (data / c.name).string());
      EXPECT_EQ(reply.ok, c.read) << command << " " << c.name;
      if (c.read) {
        // The letter a is byte 97, two digits. For n bytes the array has 2n digits, n - 1 commas
        // and two brackets, so 3n + 1 characters; the text has n letters and two quotes. At the
        // bound that is 12582913 and 4194306.
        EXPECT_EQ(reply.json.size(), command == "read_file" ? 3 * c.size + 1 : c.size + 2) << command;
      } else {
        EXPECT_EQ(reply.json, base::json::quote(fmt::format("cannot read {}: it is larger than 4 MiB, the most a page reads at once",
                                                            (data / c.name).string())));
      }
    }
  }
}

// A FIFO in the data folder answers at once with a clear refusal; so does a folder. Were the FIFO
// opened and read, the call would wait for a writer that never comes.
TEST_F(FsPluginTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((data / "pipe").c_str(), 0600), 0);
  const std::pair<fs::path, std::string> cases[] = {{data / "pipe", "it is not a regular file"}, {data / "a", "it is a folder"}};
  for (const auto& [path, why] : cases) {
    for (std::string_view command : {"read_file", "read_text_file"}) {
      // The call runs on another thread so that this one can stop waiting after ten seconds and
      // report which command hangs.
      auto answer = std::async(std::launch::async, [&] { return call(command, path.string()); });
      if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << command << " of " << path << " still waits";
        // A reader stuck on the FIFO gets end of file once a writer has opened and closed it.
        // O_NONBLOCK makes this open fail at once when no reader is there, where a plain open
        // would block the test too. Without the release, answer.get() below would wait forever.
        const int writer = ::open((data / "pipe").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);  // lets the stuck read end
      }
      const CommandReply reply = answer.get();
      EXPECT_FALSE(reply.ok) << command << " " << path;
      EXPECT_EQ(reply.json, base::json::quote(fmt::format("cannot read {}: {}", path.string(), why))) << command;
    }
  }
}

TEST_F(FsPluginTest, MetadataAndListingsKeepTheSameBounds) {
  EXPECT_EQ(call("exists", (data / "top.txt").string()).json, "true");
  // Inside the scope a path that is not there is an ordinary answer, "false". Outside it the call
  // is refused, so the next two lines check ok and not the value.
  EXPECT_EQ(call("exists", (data / "not-yet.txt").string()).json, "false");
  EXPECT_FALSE(call("exists", (outside / "secret.txt").string()).ok);
  EXPECT_FALSE(call("exists", (data / "dir-out" / "secret.txt").string()).ok);

  auto stat = base::json::parse(call("stat", data.string()).json);  // the data folder itself
  ASSERT_TRUE(stat && stat->is_object());
  EXPECT_TRUE(stat->find("isDirectory")->as_bool());
  auto file = base::json::parse(call("stat", (data / "link-in.txt").string()).json);
  // The four bytes are "deep", the contents of the link's target: stat describes the file at the
  // end of the link, which is also why isSymlink is false.
  EXPECT_EQ(file->find("size")->as_u64(), 4u);
  EXPECT_FALSE(file->find("isSymlink")->as_bool());
  // lstat looks at the link itself, which lies inside; stat follows it out and is refused.
  auto link = base::json::parse(call("lstat", (data / "link-out.txt").string()).json);
  ASSERT_TRUE(link && link->is_object());
  EXPECT_TRUE(link->find("isSymlink")->as_bool());
  EXPECT_FALSE(call("stat", (data / "link-out.txt").string()).ok);
  // root is the parent of both allowed folders, and a grant for a folder does not reach up to the
  // one around it.
  EXPECT_FALSE(call("stat", root.string()).ok);

  auto listing = base::json::parse(call("read_dir", (data / "a").string()).json);
  ASSERT_TRUE(listing && listing->is_array());
  // The folder a holds only b, and deep.txt lies one level further down. One entry shows that a
  // listing does not descend.
  ASSERT_EQ(listing->as_array().size(), 1u);
  EXPECT_EQ(listing->as_array()[0].find("name")->as_string(), "b");
  EXPECT_FALSE(call("read_dir", (data / "dir-out").string()).ok);
  // A listing names nothing the scope keeps out: the links that lead out (or nowhere) are left out,
  // the one that stays inside is named.
  const std::string names = call("read_dir", data.string()).json;
  for (std::string_view out : {"link-out.txt", "dir-out", "dangling"})
    EXPECT_EQ(names.find(out), std::string::npos) << out << " in " << names;
  EXPECT_NE(names.find("link-in.txt"), std::string::npos) << names;
}

// A folder the scope denies inside one it allows (a portable install's data folder inside the
// program folder) is out of reach however it is named: nothing is read, listed, written or even
// named in the listing of the folder around it.
TEST_F(FsPluginTest, ADeniedFolderInsideAnAllowedOneIsOutOfReach) {
  // data now lies inside resource, so "$APPDATA" comes to mean this folder at the build() below.
  // From then on every path in it matches an allowed pattern and a denied one, and the denial has
  // to win.
  data = resource / "Data";
  fs::create_directories(data / "moter");
  std::ofstream(data / "history.db") << "their dictations";
  fs::create_symlink(data / "history.db", resource / "resources" / "link-to-data");
  build({path_value("$RESOURCE"), path_value("$RESOURCE/**")}, {path_value("$APPDATA"), path_value("$APPDATA/**")});
  // Three names for the same file: its own path, a link from a folder that stays allowed, and a
  // way round through "..". Each becomes the same canonical path, and that is what the denial must
  // match.
  for (const fs::path& p : {data / "history.db", resource / "resources" / "link-to-data",
                            resource / "resources" / ".." / "Data" / "history.db"}) {
    const CommandReply read = call("read_text_file", p.string());
    EXPECT_FALSE(read.ok) << p;
    EXPECT_NE(read.json.find("lies outside the folders the pages may reach"), std::string::npos) << read.json;
    EXPECT_EQ(read.json.find("their dictations"), std::string::npos);
  }
  EXPECT_FALSE(call("read_dir", data.string()).ok);
  EXPECT_FALSE(call("exists", (data / "moter").string()).ok);
  // One write aims at a file that exists and one at a new name, as the two may resolve
  // differently. Byte 33 is "!", so a write that got through would show in the contents read back
  // below.
  EXPECT_FALSE(call("write_file", (data / "history.db").string(), ",\"data\":[33]").ok);
  EXPECT_FALSE(call("write_file", (data / "new.txt").string(), ",\"data\":[33]").ok);
  EXPECT_EQ(contents(data / "history.db"), "their dictations");
  EXPECT_FALSE(fs::exists(data / "new.txt"));
  // The program folder itself can still be listed. The denied folder is left out of the answer,
  // while its neighbour "resources" stays and its notes can still be read.
  const std::string names = call("read_dir", resource.string()).json;
  EXPECT_EQ(names.find("Data"), std::string::npos) << names;
  EXPECT_NE(names.find("resources"), std::string::npos) << names;
  EXPECT_EQ(call("read_text_file", (resource / "resources" / "notes.txt").string()).json, "\"notes\"");
}

TEST_F(FsPluginTest, WritesLandOnlyInsideAndNeverThroughALinkOut) {
  EXPECT_TRUE(call("write_file", (data / "a" / "new.txt").string(), ",\"data\":[104,105]").ok);
  EXPECT_EQ(contents(data / "a" / "new.txt"), "hi");
  EXPECT_TRUE(call("write_file", (data / "top.txt").string(), ",\"data\":[120]").ok);
  // The old contents were "top". Finding exactly "x" shows that a write replaces the file and
  // leaves no old tail, as "xop" would be.
  EXPECT_EQ(contents(data / "top.txt"), "x");

  // The cases differ in where they go wrong: the last part is a link, a folder on the way is a
  // link, ".." climbs out, the parent folder does not exist, the link has no target, or the path
  // was never inside.
  for (const fs::path& p : {data / "link-out.txt", data / "dir-out" / "new.txt", data / ".." / "elsewhere" / "new.txt",
                            data / "no-folder" / "new.txt", data / "dangling", fs::path("/tmp/kv-fs-escape.txt")}) {
    const CommandReply reply = call("write_file", p.string(), ",\"data\":[33]");
    EXPECT_FALSE(reply.ok) << p;
  }
  EXPECT_EQ(contents(outside / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
  EXPECT_FALSE(fs::exists(root / "nowhere"));
  EXPECT_FALSE(fs::exists("/tmp/kv-fs-escape.txt"));

  // The raw form: the bytes as the body, the path in a header.
  InvokeMessage m;
  m.command = "plugin:fs|write_file";
  // The length is given because the body ends in a NUL byte; built from the literal alone the
  // string would stop at three bytes.
  m.payload = {InvokeBody::Kind::Raw, std::string("raw\0", 4)};
  // The header carries the path percent-encoded, so "raw%20file.bin" must land on disk as "raw
  // file.bin".
  m.headers = {{"path", (data / "raw%20file.bin").string()}};
  m.window = "main";
  m.own_page = true;
  EXPECT_TRUE(app->invoke(std::move(m)).reply->ok);
  EXPECT_EQ(contents(data / "raw file.bin"), std::string("raw\0", 4));
}

TEST_F(FsPluginTest, ARefusedWindowOrPageTouchesNothing) {
  // Each pair breaks one condition and keeps the other: a window without the grant on the
  // program's own page, then the granted window on a page that is not its own. The message is
  // built by hand because call() sets both to the permitted values.
  for (const auto& [window, own] : {std::pair{"recording_overlay", true}, std::pair{"main", false}}) {
    InvokeMessage m;
    m.command = "plugin:fs|write_file";
    m.payload.bytes = "{\"path\":" + base::json::quote((data / "from-elsewhere.txt").string()) + ",\"data\":[33]}";
    m.window = window;
    m.own_page = own;
    const auto reply = app->invoke(std::move(m)).reply;
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    // reply->json is still JSON text, so the quotes around the window's name appear in it with
    // backslashes: the search is for \"main\", backslashes included.
    EXPECT_NE(reply->json.find(fmt::format("\\\"{}\\\"", window)), std::string::npos) << reply->json;
  }
  EXPECT_FALSE(fs::exists(data / "from-elsewhere.txt"));
}

// The owner rule the program sets: what it hides answers every command as a path that is not
// there, and a listing leaves it out; nothing of it is read or written.
TEST_F(FsPluginTest, WhatTheOwnerRuleHidesAnswersAsAMissingPath) {
  fs::create_directories(data / "theirs");
  std::ofstream(data / "theirs" / "minutes.json") << "their secret";
  // The first part of the path relative to data decides: data/theirs/minutes.json gives "theirs",
  // and so does the folder itself. The rule thus hides the folder and all beneath it.
  app->set_path_owner_rule([this](const fs::path& p) { return p.lexically_relative(data).begin()->string() == "theirs"; });
  // Sends the same command for the hidden file and for one in a folder that does not exist, swaps
  // the name "gone" for "theirs" in the second answer, and expects equal text. Any difference in
  // wording would tell a page that the hidden file is there. The answer for the absent file has to
  // contain "gone", since replace throws when find comes back with npos.
  const auto same_as_missing = [&](std::string_view command, std::string extra = "") {
    const CommandReply theirs = call(command, (data / "theirs" / "minutes.json").string(), extra);
    const CommandReply missing = call(command, (data / "gone" / "minutes.json").string(), extra);
    EXPECT_EQ(theirs.ok, missing.ok) << command;
    std::string expected = missing.json;
    expected.replace(expected.find("gone"), 4, "theirs");
    EXPECT_EQ(theirs.json, expected) << command;
  };
  for (std::string_view command : {"read_text_file", "read_file", "stat", "lstat", "read_dir"}) same_as_missing(command);
  same_as_missing("write_file", R"(,"data":[123,125])");
  EXPECT_EQ(call("read_dir", (data / "theirs").string()).ok, false);
  EXPECT_EQ(call("exists", (data / "theirs" / "minutes.json").string()).json, "false");
  EXPECT_EQ(call("exists", (data / "theirs").string()).json, "false");
  const std::string listing = call("read_dir", data.string()).json;
  EXPECT_EQ(listing.find("theirs"), std::string::npos) << listing;
  EXPECT_NE(listing.find("top.txt"), std::string::npos) << listing;
  EXPECT_EQ(contents(data / "theirs" / "minutes.json"), "their secret");
  EXPECT_EQ(call("read_text_file", (data / "top.txt").string()).json, "\"top\"");
}

// A page learns nothing of what lies outside the scope: a missing path there is refused as an
// existing one is.
TEST_F(FsPluginTest, OutsideTheScopeAMissingPathIsRefusedAsAnExistingOne) {
  const std::string there = base::json::parse(call("read_text_file", (outside / "secret.txt").string()).json)->as_string();
  std::string missing = base::json::parse(call("read_text_file", (outside / "nothing.txt").string()).json)->as_string();
  // Eleven is the length of "nothing.txt". With the names made equal the two refusals must match
  // to the letter, so neither gives away which file exists.
  missing.replace(missing.find("nothing.txt"), 11, "secret.txt");
  EXPECT_EQ(missing, there);
  EXPECT_NE(there.find("lies outside the folders the pages may reach"), std::string::npos) << there;
}

}  // namespace
}  // namespace shell
