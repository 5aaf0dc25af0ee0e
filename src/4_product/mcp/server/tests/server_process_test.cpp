// The --mcp mode of the real executable, byte for byte on its standard streams.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/testing/await.hpp"
#include "4_product/mcp/server/catalogue.hpp"
#include "4_product/mcp/server/stdio.hpp"
#include "4_product/mcp/meetings/tools/fixture.hpp"
#include "mcp_process.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl::mcp {
namespace {

namespace fs = std::filesystem;
using testing::McpProcess;

// The guillemets and the å are UTF-8, and the line feed belongs to the text: the comparison with
// standard error is byte for byte.
constexpr std::string_view kOffText = "kvisla: «Claude på denne maskinen» is off in Kvisla\n";

// Gives each test a scratch root with an empty home and a path for the data folder, and runs the
// program against them. Tests that send whole inputs go through exchange(); those that must act
// between two lines, or start the server differently, drive McpProcess themselves.
class ServerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = base::testing::scratch_test_dir("kvisl-mcp");
    fs::create_directories(root_ / "home");
    // Just a path so far: SetUp does not create the folder. A test that wants answers calls
    // write_access on it first; without that the server finds no switch file and counts as off.
    data_ = root_ / "data";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Home and XDG_DATA_HOME both lie under the scratch root, so a server that falls back on the
  // desktop's folders still stays inside the test. The share folder is not created here, which
  // lets a test notice if the server makes it.
  std::vector<std::string> env(std::vector<std::string> extra = {}) const {
    std::vector<std::string> e{"PATH=/usr/bin:/bin", "TZ=Europe/Oslo", "HOME=" + (root_ / "home").string(),
                               "XDG_DATA_HOME=" + (root_ / "home" / "share").string()};
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
  }
  std::vector<std::string> args() const { return {"--mcp", "--mcp-data", data_.string()}; }

  // Everything the server writes for `input` followed by the end of input; the exit code must be 0.
  std::string exchange(std::string_view input) {
    McpProcess server(args(), env());
    EXPECT_TRUE(server.started());
    EXPECT_TRUE(server.send(input));
    // The end of input is what lets the server finish; with the input left open, read_rest would
    // have no end to read up to.
    server.close_input();
    std::string out = server.read_rest();
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.read_stderr(), "");
    return out;
  }

  fs::path root_, data_;
};

// Every case runs twice: on a server of its own, and then in one stream with all the others, which
// shows that a refused line does not disturb the answers to the lines after it.
TEST_F(ServerProcessTest, AnswersMessagesBatchesAndBadLinesExactly) {
  ASSERT_TRUE(fixture::write_access(data_, true));
  const std::string kPing = R"({"id":1,"jsonrpc":"2.0","result":{}})";
  // An empty `out` means nothing is written at all: for a response, a notification, a blank line,
  // an empty batch or a bare scalar. The expected answers have their keys in alphabetical order,
  // even inside an id that is an object, whatever order the request used.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {R"({"id":7,"result":{}})", ""},
      {R"({"id":7})", R"({"error":{"code":-32600,"message":"invalid request"},"id":7,"jsonrpc":"2.0"})"},
      {R"({"id":7,"method":5})", R"({"error":{"code":-32600,"message":"invalid request"},"id":7,"jsonrpc":"2.0"})"},
      {R"({"method":"ping"})", ""},
      {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[]})", kPing},
      {"{\"id\":1,\"method\":\"ping\"}\r", kPing},
      {"\t {\"id\":1,\"method\":\"ping\"}\xC2\xA0", kPing},
      {R"({"id":{"b":[1.5,"ø"],"a":null},"method":"ping"})", R"({"id":{"a":null,"b":[1.5,"ø"]},"jsonrpc":"2.0","result":{}})"},
      {R"({"id":1,"id":2,"method":"ping"})", R"({"id":2,"jsonrpc":"2.0","result":{}})"},
      {"{\"id\":\"\xFF\",\"method\":\"ping\"}", "{\"id\":\"\xEF\xBF\xBD\",\"jsonrpc\":\"2.0\",\"result\":{}}"},
      {"[]", ""},
      {R"([{"method":"a"},{"method":"b"}])", ""},
      {R"([{"id":1,"method":"ping"},{"method":"n"},{"id":2,"method":"nope"},5,[{"id":3,"method":"ping"}]])",
       R"([{"id":1,"jsonrpc":"2.0","result":{}},{"error":{"code":-32601,"message":"method not found"},"id":2,"jsonrpc":"2.0"}])"},
      {"5", ""},
      {"\"x\"", ""},
      {"", ""},
      {"   ", ""},
      {"not json", R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"ping"} x)", R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"},
      {std::string(200'000, '['), R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":3,"method":"tools/call"})", R"({"error":{"code":-32602,"message":"unknown tool: "},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id":3,"method":"tools/call","params":{"name":"slett_alt","arguments":{}}})",
       R"({"error":{"code":-32602,"message":"unknown tool: slett_alt"},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id":4,"method":"prompts/list"})", R"({"id":4,"jsonrpc":"2.0","result":{"prompts":[]}})"},
      {R"({"id":4,"method":"resources/list"})", R"({"id":4,"jsonrpc":"2.0","result":{"resources":[]}})"},
      {R"({"id":4,"method":"resources/templates/list"})",
       R"({"id":4,"jsonrpc":"2.0","result":{"resourceTemplates":[]}})"},
      {R"({"id":5,"method":"tools/call","params":{"name":"list_folders","arguments":"x"}})",
       R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"folders\": []\n}","type":"text"}],"isError":false,"structuredContent":{"folders":[]}}})"},
  };
  std::string input, expected;
  for (const auto& c : cases) {
    // An unanswered line must not even give a line feed, hence the separate empty case. The
    // failure message is cut at 80 bytes because one input is 200,000 brackets long.
    EXPECT_EQ(exchange(c.in + "\n"), c.out.empty() ? "" : c.out + "\n") << c.in.substr(0, 80);
    input += c.in + "\n";
    if (!c.out.empty()) expected += c.out + "\n";
  }
  // All of them on one input, and the last line without its line feed.
  input += R"({"id":9,"method":"ping"})";
  // The end of input ends a line as well as a line feed does, and the answer still gets its own
  // line feed.
  expected += R"({"id":9,"jsonrpc":"2.0","result":{}})" "\n";
  EXPECT_EQ(exchange(input), expected);
}

// A version the server knows is echoed. A missing one, an unknown one and one that is not a string
// are no errors: each gets the newest version in the answer.
TEST_F(ServerProcessTest, InitializeAgreesOnAKnownVersionOrTheNewest) {
  ASSERT_TRUE(fixture::write_access(data_, true));
  // Only the id and the version differ between the answers. The instructions are quoted from the
  // catalogue's constant, so a change of their wording does not break this test, while a change of
  // the name, title or program version does.
  auto answer = [](std::string_view id, std::string_view version) {
    return std::string(R"({"id":)") + std::string(id) +
           R"(,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},"instructions":)" +
           base::json::quote(kServerInstructions) + R"(,"protocolVersion":")" + std::string(version) +
           R"(","serverInfo":{"name":"kvisla","title":"Kvisla","version":"0.3.14"}}})" "\n";
  };
  EXPECT_EQ(exchange(R"({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})" "\n"),
            answer("1", "2024-11-05"));
  // Three handshakes on one input: the server takes a repeated initialize like any other request.
  EXPECT_EQ(exchange(R"({"id":2,"method":"initialize"})" "\n" R"({"id":3,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})" "\n"
                     R"({"id":4,"method":"initialize","params":{"protocolVersion":20250618}})" "\n"),
            answer("2", "2025-11-25") + answer("3", "2025-11-25") + answer("4", "2025-11-25"));
}

TEST_F(ServerProcessTest, AnOverLongLineIsAnsweredOnceAndTheNextLineNormally) {
  ASSERT_TRUE(fixture::write_access(data_, true));
  // The id is null because the line is refused for its length, whatever id it may hold.
  const std::string too_large = R"({"error":{"code":-32600,"message":"request too large"},"id":null,"jsonrpc":"2.0"})" "\n";
  const std::string ping = R"({"id":6,"method":"ping"})" "\n";
  const std::string pong = R"({"id":6,"jsonrpc":"2.0","result":{}})" "\n";
  // 1,048,577 bytes with its line feed, then 1,048,577 without it, then a longer one.
  EXPECT_EQ(exchange(std::string(kMaxLineBytes, ' ') + "\n" + ping), too_large + pong);
  EXPECT_EQ(exchange(std::string(kMaxLineBytes + 1, 'x') + "\n" + ping), too_large + pong);
  // 3,145,745 bytes, several times the limit, still give a single error: the rest of the line is
  // dropped, not read as further lines. The two pings show that reading resumes right after its
  // line feed.
  EXPECT_EQ(exchange(std::string(3 * kMaxLineBytes + 17, '{') + "\n" + ping + ping), too_large + pong + pong);
  // Exactly the limit with the line feed is a normal line; at the limit without one is too large.
  std::string fits = R"({"id":6,"method":"ping","x":")";
  // The opening is 29 bytes and the closing three, so the filling is kMaxLineBytes less 32; the
  // assertion below guards this sum if the opening is changed.
  fits += std::string(kMaxLineBytes - 1 - fits.size() - 2, 'a') + "\"}\n";
  ASSERT_EQ(fits.size(), kMaxLineBytes);
  EXPECT_EQ(exchange(fits + ping), pong + pong);
  // The space takes the place of the line feed, so the line has kMaxLineBytes bytes of valid JSON
  // and is refused for its length alone.
  EXPECT_EQ(exchange(ping + fits.substr(0, kMaxLineBytes - 1) + " "), pong + too_large);
}

TEST_F(ServerProcessTest, SwitchingAccessOffEndsTheServerAtTheNextLineUnanswered) {
  ASSERT_TRUE(fixture::write_access(data_, true));
  // A message, a blank line, and a line over the limit, which is refused unanswered too.
  for (const std::string& next : {std::string(R"({"id":2,"method":"ping"})" "\n"), std::string("\n"),
                                  std::string(kMaxLineBytes + 1, 'x') + "\n"}) {
    // The previous turn left access off, so it must be on again before a new server starts.
    ASSERT_TRUE(fixture::write_access(data_, true));
    McpProcess server(args(), env());
    ASSERT_TRUE(server.send(R"({"id":1,"method":"ping"})" "\n"));
    // Waiting for this answer makes sure that the server has started with access on before the
    // switch is turned; otherwise the test could pass on a server that was off from the start.
    EXPECT_EQ(server.read_line(), R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n");
    // One thread, and nothing written to the data folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path("/proc") / std::to_string(server.pid()) / "task"),
                            fs::directory_iterator{}),
              1);
    ASSERT_TRUE(fixture::write_access(data_, false));
    // The result is left unchecked: a server that is ending need not take in all of a line of over
    // a megabyte.
    server.send(next);
    // The input ends after the line: a server that answered it would say so before it ends.
    server.close_input();
    EXPECT_EQ(server.read_rest(), "");
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.read_stderr(), "");
  }
  // XDG_DATA_HOME points here and SetUp did not create it, so its presence would mean that a
  // server had written outside the folder it was given.
  EXPECT_FALSE(fs::exists(root_ / "home" / "share"));
}

// An assistant that stops its server with SIGTERM sees it end at once, waiting for input or not:
// the server gives the exit signals their default back.
TEST_F(ServerProcessTest, ASigtermEndsTheServerPromptly) {
  ASSERT_TRUE(fixture::write_access(data_, true));
  McpProcess server(args(), env());
  ASSERT_TRUE(server.send(R"({"id":1,"method":"ping"})" "\n"));
  // The answer shows that the server is past its start, so the signal meets it in its normal loop.
  EXPECT_EQ(server.read_line(), R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n");
  ASSERT_EQ(::kill(server.pid(), SIGTERM), 0);
  // A server that kept the signal for itself would never end here (its input stays open).
  const auto code = server.wait_for_exit(base::testing::kEventLimit);
  ASSERT_TRUE(code) << "still running " << base::testing::kEventLimit.count() << " s after SIGTERM";
  // Death by a signal is reported as 128 plus its number, 143 for SIGTERM on Linux. A server that
  // caught the signal and left with 0 would fail here.
  EXPECT_EQ(*code, 128 + SIGTERM);
}

TEST_F(ServerProcessTest, StandardErrorAndExitCodesWithoutAccessOrADataFolder) {
  struct Run {
    std::string out, err;
    int code;
  };
  // Runs one ping to the end and hands back the output, the errors and the exit code unjudged,
  // since the cases below expect different ones.
  auto run = [&](std::vector<std::string> arguments, std::vector<std::string> environment) {
    McpProcess server(std::move(arguments), std::move(environment));
    server.send(R"({"id":1,"method":"ping"})" "\n");
    server.close_input();
    Run r{server.read_rest(), "", 0};
    r.code = server.wait();
    r.err = server.read_stderr();
    return r;
  };
  const std::string pong = R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n";

  Run off = run(args(), env());  // no switch file at all
  EXPECT_EQ(off.out, "");
  // Being switched off is not a failure: the reason goes to standard error, standard output stays
  // empty for the client, and the exit code is 0.
  EXPECT_EQ(off.err, kOffText);
  EXPECT_EQ(off.code, 0);

  // No --mcp-data, APPDATA or HOME here, and XDG_DATA_HOME names a folder that does not exist.
  // Unlike access that is off, this is an error with exit code 1.
  Run none = run({"--mcp"}, {"PATH=/usr/bin:/bin", "XDG_DATA_HOME=" + (root_ / "x").string()});
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "kvisla: no data folder\n");
  EXPECT_EQ(none.code, 1);

  // APPDATA first, else the desktop's own data folder under HOME.
  const fs::path appdata = root_ / "appdata";
  ASSERT_TRUE(fixture::write_access(appdata / "no.brattelidan.dictation", true));
  // The folder under HOME has no switch yet, so an answer can come only from the one APPDATA
  // names.
  Run by_appdata = run({"--mcp"}, env({"APPDATA=" + appdata.string()}));
  EXPECT_EQ(by_appdata.out, pong);
  EXPECT_EQ(by_appdata.err, "");
  ASSERT_TRUE(fixture::write_access(root_ / "home" / "share" / "no.brattelidan.dictation", true));
  Run by_home = run({"--mcp"}, env());
  EXPECT_EQ(by_home.out, pong);
  EXPECT_EQ(by_home.code, 0);
  // The server shares this folder with the desktop program but must leave no logs in it.
  EXPECT_FALSE(fs::exists(root_ / "home" / "share" / "no.brattelidan.dictation" / "logs"));
}

TEST_F(ServerProcessTest, AClosedStandardOutputIsAWriteError) {
  ASSERT_TRUE(fixture::write_access(data_, true));
  McpProcess server(args(), env(), /*closed_stdout=*/true);
  server.send(R"({"id":1,"method":"ping"})" "\n");
  server.close_input();
  // The ping cannot be answered, so the server ends with 1 instead of the 0 of a normal end of
  // input, and without a message.
  EXPECT_EQ(server.wait(), 1);
  EXPECT_EQ(server.read_stderr(), "");
}

}  // namespace
}  // namespace kvisl::mcp
