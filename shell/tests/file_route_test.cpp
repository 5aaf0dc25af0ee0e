// The pages read the recordings through the page server's asset route: a file inside an allowed
// folder is served whole or by one byte range; anything that resolves outside (a link, "..", a
// relative path) is refused, and pages or scripts among the recordings are never served as such.
#include <gtest/gtest.h>

#include <unistd.h>

#include <httplib.h>

#include <filesystem>
#include <fstream>

#include "shell/application.hpp"
#include "shell/file_route.hpp"
#include "base/json.hpp"
#include "shell/page_commands.hpp"
#include "shell/page_server.hpp"
#include "shell/services.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

// Builds a throwaway tree in which data/recordings is the one allowed folder. Around it lie the
// things that must stay out of reach: a database one level up, a sibling folder whose name begins
// the same way, and links crossing the border in both directions.
class ScopedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kv-asset-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = fs::path(tmpl);
    recordings = root / "data" / "recordings";
    fs::create_directories(recordings / "sub");
    fs::create_directories(root / "data" / "recordings-old");
    // Ten bytes, each the digit of its own offset, so an expected range can be read straight off:
    // bytes 2-5 are "2345".
    std::ofstream(recordings / "a.wav", std::ios::binary) << "0123456789";
    std::ofstream(recordings / ".hidden.wav", std::ios::binary) << "dot";
    std::ofstream(recordings / "sub" / "b.wav", std::ios::binary) << "bb";
    std::ofstream(recordings / "page.html") << "<script>alert(1)</script>";
    std::ofstream(root / "data" / "history.db") << "secret";
    std::ofstream(root / "data" / "recordings-old" / "c.wav") << "old";
    // The first link lies inside and points out, the second lies outside and points in. Together
    // they show that the resolved target decides, not the place where the link is found.
    fs::create_symlink(root / "data" / "history.db", recordings / "link-out.wav");
    fs::create_symlink(recordings / "a.wav", root / "data" / "link-in.wav");
  }
  // remove_all deletes the links themselves and does not follow them.
  void TearDown() override { fs::remove_all(root); }

  ScopedFileAnswer get(const fs::path& path, std::optional<std::string_view> range = std::nullopt) {
    return serve_scoped_file({recordings}, path.string(), range);
  }

  fs::path root, recordings;
};

// Two kinds of refusal are told apart: 403 for a path that is outside or cannot be resolved, 404
// for one that resolves inside but is no regular file, such as the "sub" folder.
TEST_F(ScopedFileTest, ServesFilesInsideTheFolderAndRefusesEverythingThatResolvesOutside) {
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {(recordings / "a.wav").string(), 200, "0123456789"},
      {(recordings / ".hidden.wav").string(), 200, "dot"},
      {(recordings / "sub" / "b.wav").string(), 200, "bb"},
      {(recordings / "sub" / ".." / "a.wav").string(), 200, "0123456789"},
      {(recordings / "missing.wav").string(), 403, ""},
      {(recordings / "sub").string(), 404, ""},
      {(recordings / ".." / "history.db").string(), 403, ""},
      {(recordings / "sub" / ".." / ".." / "history.db").string(), 403, ""},
      {(recordings / "link-out.wav").string(), 403, ""},
      {(root / "data" / "link-in.wav").string(), 200, "0123456789"},  // resolves inside
      {(root / "data" / "recordings-old" / "c.wav").string(), 403, ""},  // a sibling sharing the prefix
      {recordings.string(), 403, ""},  // the folder itself is no file inside it
      {"recordings/a.wav", 403, ""},
      {"", 403, ""},
  };
  for (const Case& c : cases) {
    const ScopedFileAnswer answer = serve_scoped_file({recordings}, c.path, std::nullopt);
    EXPECT_EQ(answer.status, c.status) << c.path;
    if (c.status == 200) EXPECT_EQ(answer.body, c.body) << c.path;
  }
  // An empty list of folders allows nothing, even for a file that was served a moment ago.
  EXPECT_EQ(serve_scoped_file({}, (recordings / "a.wav").string(), std::nullopt).status, 403);
}

TEST_F(ScopedFileTest, MissingFilesInsideAnswerNotFoundWithoutRevealingOutside) {
  // A missing file cannot be resolved, so it is refused like one outside.
  EXPECT_EQ(get(recordings / "gone.wav").status, 403);
  // Here the parent folder does not exist either, and the status is the same as for a missing file
  // inside, so the answer does not tell the two apart.
  EXPECT_EQ(get(root / "nowhere" / "x.wav").status, 403);
}

// A page among the recordings goes out as plain bytes, so a browser does not run its script under
// the page server's own address.
TEST_F(ScopedFileTest, TypesOnlyMediaAsItself) {
  EXPECT_EQ(get(recordings / "a.wav").content_type, "audio/wav");
  EXPECT_EQ(get(recordings / "page.html").content_type, "application/octet-stream");
}

TEST_F(ScopedFileTest, HonoursOneByteRange) {
  struct Case {
    std::string range;
    int status;
    std::string body;
    std::string content_range;
  };
  // The file has 10 bytes, so the last offset is 9. "-3" starts at 10 - 3 = 7, "-30" is longer
  // than the file and starts at 0, and "8-100" is cut to end at 9. "10-" starts past the end and
  // "-0" asks for no bytes, so both get 416. A header that is malformed, backwards or in another
  // unit is ignored and the whole file is sent with 200.
  const Case cases[] = {
      {"bytes=2-5", 206, "2345", "bytes 2-5/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=-30", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=8-100", 206, "89", "bytes 8-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=-0", 416, "", "bytes */10"},
      {"bytes=0-1,4-5", 200, "0123456789", ""},  // several ranges: the whole file
      {"items=0-1", 200, "0123456789", ""},
      {"bytes=5-2", 200, "0123456789", ""},
      {"bytes=x-", 200, "0123456789", ""},
  };
  for (const Case& c : cases) {
    const ScopedFileAnswer answer = get(recordings / "a.wav", c.range);
    EXPECT_EQ(answer.status, c.status) << c.range;
    EXPECT_EQ(answer.content_range, c.content_range) << c.range;
    if (c.status != 416) EXPECT_EQ(answer.body, c.body) << c.range;
    // The total is the size of the file, not of the part sent, and is filled in for 416 as well.
    EXPECT_EQ(answer.total, 10u) << c.range;
  }
}

// Goes both into the server's configuration and into the client's request header; the two have to
// match.
constexpr std::string_view kAssetSecret = "fedcba9876543210fedcba9876543210";

// Runs the same rules through real HTTP requests. serve_pages keeps its default here, because the
// test needs the server and its port. The steps build on each other: the folder is allowed halfway
// through, and the owner rule is installed last because it hides the file that the earlier steps
// read.
TEST_F(ScopedFileTest, ThePageServerServesTheAllowedFolderWithRangesAndTheSecret) {
  AppBuilder builder;
  builder.invoke_handler([](App&, InvokeRecord) { return false; });
  AppConfig config;
  config.page_secret = std::string(kAssetSecret);
  auto built = builder.build(std::move(config));
  ASSERT_TRUE(built) << built.error();
  std::unique_ptr<App> app = std::move(*built);
  httplib::Client client("127.0.0.1", app->page_server()->port());
  const httplib::Headers secret{{std::string(kSecretHeader), std::string(kAssetSecret)}};
  // The path is encoded because it travels as a query value, where its slashes and other special
  // characters could be misread.
  const std::string address = "/__kvisla/asset?path=" + encode_query_component((recordings / "a.wav").string());

  // Nothing is allowed until the program names the folder.
  auto before = client.Get(address, secret);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->status, 403);

  // The server is already running; the folder counts from the next request on.
  app->allow_file_folder(recordings);
  auto whole = client.Get(address, secret);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, "0123456789");
  EXPECT_EQ(whole->get_header_value("Content-Type"), "audio/wav");
  EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");

  // A copy, so the Range header does not slip into the later requests that reuse `secret`.
  httplib::Headers ranged = secret;
  ranged.emplace("Range", "bytes=3-4");
  auto part = client.Get(address, ranged);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "34");
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 3-4/10");

  auto climbing = client.Get(
      "/__kvisla/asset?path=" + encode_query_component((recordings / ".." / "history.db").string()), secret);
  ASSERT_TRUE(climbing);
  EXPECT_EQ(climbing->status, 403);
  // The database file contains the word "secret", so finding it in the body would mean that its
  // contents had leaked into the refusal.
  EXPECT_EQ(climbing->body.find("secret"), std::string::npos);

  // Same address as the successful request, but without the header: an allowed folder is not
  // enough by itself.
  auto without_secret = client.Get(address);
  ASSERT_TRUE(without_secret);
  EXPECT_EQ(without_secret->status, 403);

  // A recording the owner rule hides answers as a missing one, and nothing of it is served.
  app->set_path_owner_rule([&](const fs::path& p) { return p.filename() == "a.wav"; });
  // The rule returns true for a.wav, which hides it. Its answer is compared with that of a file
  // that does not exist: equal status and body mean a page cannot learn that the recording is
  // there.
  auto hidden = client.Get(address, secret);
  auto missing = client.Get("/__kvisla/asset?path=" + encode_query_component((recordings / "gone.wav").string()), secret);
  ASSERT_TRUE(hidden && missing);
  EXPECT_EQ(hidden->status, 403);
  EXPECT_EQ(hidden->body, missing->body);
  EXPECT_EQ(hidden->body.find("0123"), std::string::npos);
  // The rule is asked per path: b.wav gives false and is still served.
  auto other = client.Get("/__kvisla/asset?path=" + encode_query_component((recordings / "sub" / "b.wav").string()), secret);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->body, "bb");
}

// Sends page commands to an App whose dialog plugin uses the `dialogs` recorder, so a test can set
// the answer beforehand and read the request afterwards.
class PageCommandsTest : public ::testing::Test {
 protected:
  std::unique_ptr<App> build(std::string version) {
    AppBuilder builder;
    builder.plugin(plugins::dialog(dialogs));
    builder.invoke_handler([](App&, InvokeRecord) { return false; });
    AccessList list;
    // Both commands are allowed for the window "main", which call() names as the sender.
    const AccessEntry plain{{}, {"main"}, {}, std::nullopt};
    list.allowed[std::string(kAppVersionCommand)] = {plain};
    list.allowed[std::string(kDialogOpenCommand)] = {plain};
    AppConfig config;
    config.serve_pages = false;
    config.version = std::move(version);
    config.authority = std::make_shared<RuntimeAuthority>(list);
    auto built = builder.build(std::move(config));
    EXPECT_TRUE(built) << built.error();
    return built ? std::move(*built) : nullptr;
  }
  // Takes the App as an argument because one test builds two of them. A missing reply turns into a
  // failed one, so a comparison fails instead of reading an empty optional.
  static CommandReply call(App& app, std::string_view command, std::string body) {
    InvokeMessage m;
    m.command = std::string(command);
    m.payload.bytes = std::move(body);
    m.window = "main";
    m.own_page = true;
    auto outcome = app.invoke(std::move(m));
    return outcome.reply.value_or(CommandReply{false, "null"});
  }
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
};

TEST_F(PageCommandsTest, TheVersionIsTheApplicationsOwn) {
  auto app = build("0.3.14");
  EXPECT_EQ(call(*app, kAppVersionCommand, "{}"), (CommandReply{true, "\"0.3.14\""}));
  // An empty version makes the command fail; it does not answer with an empty string.
  auto unknown = build("");
  EXPECT_FALSE(call(*unknown, kAppVersionCommand, "{}").ok);
}

TEST_F(PageCommandsTest, TheOpenDialogAnswersNoneOneOrEveryPath) {
  auto app = build("1.0.0");
  const std::string several =
      R"({"options":{"multiple":true,"directory":false,"filters":[{"name":"Lyd","extensions":["wav","mp3"]}]}})";
  // No answer has been set yet, which stands for a cancelled dialog: the command succeeds with
  // null.
  EXPECT_EQ(call(*app, kDialogOpenCommand, several), (CommandReply{true, "null"}));
  ASSERT_EQ(dialogs->open_dialogs().size(), 1u);
  const OpenDialog seen = dialogs->open_dialogs().front();
  EXPECT_TRUE(seen.multiple);
  ASSERT_EQ(seen.filters.size(), 1u);
  EXPECT_EQ(seen.filters[0], (SaveDialogFilter{"Lyd", {"wav", "mp3"}}));

  dialogs->set_open_answer({"/tmp/a.wav", "/tmp/b c.txt"});
  EXPECT_EQ(call(*app, kDialogOpenCommand, several), (CommandReply{true, R"(["/tmp/a.wav","/tmp/b c.txt"])"}));
  // The recorder still holds two paths, but without "multiple" the page gets the first one as a
  // bare string, not as an array.
  EXPECT_EQ(call(*app, kDialogOpenCommand, R"({"options":{}})"), (CommandReply{true, "\"/tmp/a.wav\""}));
  // "filters" has to be a list; a string in its place fails the command.
  EXPECT_FALSE(call(*app, kDialogOpenCommand, R"({"options":{"filters":"wav"}})").ok);
}

// The plugin is given no dialog service here, so its own default answers. The error text reaches
// the page as a JSON string, hence the quotes inside the expected value.
TEST_F(PageCommandsTest, WithoutANativeDialogTheOpenDialogFailsWithItsText) {
  AppBuilder builder;
  builder.plugin(plugins::dialog());
  builder.invoke_handler([](App&, InvokeRecord) { return false; });
  AccessList list;
  list.allowed[std::string(kDialogOpenCommand)] = {AccessEntry{{}, {"main"}, {}, std::nullopt}};
  AppConfig config;
  config.serve_pages = false;
  config.authority = std::make_shared<RuntimeAuthority>(list);
  auto built = builder.build(std::move(config));
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(call(**built, kDialogOpenCommand, "{}"),
            (CommandReply{false, "\"no native dialog can be shown on this system\""}));
}

}  // namespace
}  // namespace shell

#ifdef KVISLA_TEST_DESKTOP
#include "shell/testing/test_routes.hpp"

namespace shell {
namespace {

// The number 3 among the paths is dropped and the two strings keep their order. The unknown type
// "fling" is answered with 400 before anything is emitted, so the listener has seen one event
// after both requests.
TEST(DragDropTestRoute, EmitsTheWebViewsDragEventWithItsPaths) {
  AppBuilder builder;
  AppConfig config;
  config.serve_pages = false;
  auto built = builder.build(std::move(config));
  ASSERT_TRUE(built) << built.error();
  std::unique_ptr<App> app = std::move(*built);
  std::vector<std::string> seen;
  app->listen(std::string(kDragDropEvent), [&](std::string_view json) { seen.emplace_back(json); });
  TestRouteRequest request;
  request.method = "POST";
  request.path = "/test/drag-drop";
  request.body = R"({"type":"drop","paths":["/tmp/a.wav",3,"/tmp/b.txt"]})";
  auto answer = test_support::answer_shell_test_route(*app, request);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  request.body = R"({"type":"fling"})";
  EXPECT_EQ(test_support::answer_shell_test_route(*app, request)->status, 400);
  ASSERT_EQ(seen.size(), 1u);
  auto payload = base::json::parse(seen[0]);
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->find("type")->as_string(), "drop");
  EXPECT_EQ(base::json::to_string(*payload->find("paths")), R"(["/tmp/a.wav","/tmp/b.txt"])");
}

}  // namespace
}  // namespace shell
#endif
