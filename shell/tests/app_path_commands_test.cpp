// The path module's folder resolution, as a page calls it: a relative path inside the resource or
// data folder, and refusals for paths that are absolute or climb out, and for folders this shell
// does not know.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/app_path_commands.hpp"
#include "shell/application.hpp"
#include "base/json.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

class AppPathCommandsTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE in SetUp makes gtest skip the test body when the build fails, so tests can use
  // `app` unchecked. Authority and folders are set in the config because the build takes it over.
  void SetUp() override {
    AppBuilder builder;
    builder.invoke_handler([](App&, InvokeRecord) { return false; });
    AppConfig config;
    config.serve_pages = false;
    AccessList list;
    // Names the window "main", the same label call() puts in its message. Change one without the
    // other and the command is no longer allowed for the caller.
    const AccessEntry plain{{}, {"main"}, {}, std::nullopt};
    list.allowed["plugin:path|resolve_directory"] = {plain};
    config.authority = std::make_shared<RuntimeAuthority>(list);
    // Knows a single folder variable. Directory 11 resolves below /opt/kvisla through it; a number
    // whose variable gets nullopt here has to be refused.
    config.base_folders = [](std::string_view variable) -> std::optional<fs::path> {
      if (variable == "$RESOURCE") return fs::path("/opt/kvisla");
      return std::nullopt;
    };
    auto built = builder.build(std::move(config));
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
  }

  CommandReply call(std::string command, std::string body) {
    InvokeMessage m;
    m.command = std::move(command);
    m.payload.bytes = std::move(body);
    m.window = "main";
    m.own_page = true;
    auto outcome = app->invoke(std::move(m));
    EXPECT_TRUE(outcome.reply.has_value());
    // An invocation without a reply is recorded as a failure above, and the test goes on with a
    // failed reply instead of reading an empty optional.
    return outcome.reply.value_or(CommandReply{false, "null"});
  }

  std::unique_ptr<App> app;
};

TEST_F(AppPathCommandsTest, ResolvesRelativePathsInsideKnownFoldersOnly) {
  EXPECT_EQ(call("plugin:path|resolve_directory", R"({"directory":11,"path":"resources/THIRD-PARTY-NOTICES.txt"})"),
            (CommandReply{true, "\"/opt/kvisla/resources/THIRD-PARTY-NOTICES.txt\""}));
  EXPECT_EQ(call("plugin:path|resolve_directory", R"({"directory":11,"path":"./resources/./a.txt"})"),
            (CommandReply{true, "\"/opt/kvisla/resources/a.txt\""}));
  // "resources/../../x" goes down one level and up two, so it ends beside the folder although it
  // starts inside. The last body leaves out the directory altogether.
  for (const char* body : {R"({"directory":11,"path":"../etc/passwd"})", R"({"directory":11,"path":"resources/../../x"})",
                           R"({"directory":11,"path":"/etc/passwd"})", R"({"directory":14,"path":"a.txt"})",
                           R"({"directory":3,"path":"a.txt"})", R"({"path":"a.txt"})"}) {
    EXPECT_FALSE(call("plugin:path|resolve_directory", body).ok) << body;
  }
}

}  // namespace
}  // namespace shell
