/*
 * Tests the simulated desktop's routes by calling desktop_route directly, with no server in
 * between. The simulated desktop is installed once for the suite, so the tests share its keys,
 * foreground and clipboard.
 */
#include "startup/test_desktop/desktop.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "clipboard.hpp"
#include "keyboard_hook.hpp"

namespace vimse::test_desktop {
namespace {

shell::TestRouteAnswer route(std::string method, std::string path, std::string body = {}) {
  auto answer = desktop_route({std::move(method), std::move(path), {}, std::move(body)});
  // Status 0 is no HTTP status, so a missing route shows up as a failed comparison.
  return answer.value_or(shell::TestRouteAnswer{0, "", "<no route>"});
}

// The whole process runs on the test desktop from the first test on, as kvisla does.
class DesktopRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("KVISL_TEST_DESKTOP", "1", 1);
    install_simulated_desktop();
  }
};

TEST_F(DesktopRoutes, BadRequestsAreRefusedBeforeAnythingHappens) {
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    int status;
  };
  // The first body puts a known key before an unknown one, so the list must be refused as a whole.
  // The last two cases use a method that the path does not take and expect 405 instead of 400.
  const std::vector<Case> cases = {
      {"POST", "/test/keys", R"({"keys":[{"key":"ctrl_left","down":true},{"key":"hyper","down":true}]})", 400},
      {"POST", "/test/keys", R"({"keys":[{"key":"a"}]})", 400},
      {"POST", "/test/keys", R"({"keys":[{"key":"f25","down":true}]})", 400},
      {"POST", "/test/keys", R"({"key":"a","down":true})", 400},
      {"POST", "/test/foreground", R"({"class":"Notepad"})", 400},
      {"POST", "/test/clipboard", R"({"text":3})", 400},
      {"POST", "/test/microphone", "RIFF but not really", 400},
      {"GET", "/test/keys", "", 405},
      {"PUT", "/test/clipboard", "", 405},
  };
  for (const auto& k : cases) EXPECT_EQ(route(k.method, k.path, k.body).status, k.status) << k.path << " " << k.body;
  EXPECT_FALSE(desktop_route({"GET", "/test/elsewhere", {}, ""}));
}

TEST_F(DesktopRoutes, TypedKeysReachTheApplicationInFrontAndTheClipboardReadsBack) {
  // Holds only while nothing has put text on the clipboard, so the refused clipboard requests of
  // the test above must have left it alone.
  EXPECT_EQ(route("GET", "/test/clipboard").body, R"({"text":null})");
  EXPECT_EQ(route("POST", "/test/clipboard", R"({"text":"før"})").status, 200);
  EXPECT_EQ(route("GET", "/test/clipboard").body, R"({"text":"før"})");

  ASSERT_EQ(route("POST", "/test/foreground", R"({"exe":"notepad.exe"})").status, 200);
  // Ctrl goes down first and up last, so v is struck while it is held and counts as a paste into
  // the foreground set just before.
  EXPECT_EQ(route("POST", "/test/keys",
                  R"({"keys":[{"key":"ctrl_left","down":true},{"key":"v","down":true},{"key":"v","down":false},)"
                  R"({"key":"ctrl_left","down":false}]})")
                .status,
            200);
  const std::string front = route("GET", "/test/foreground").body;
  EXPECT_NE(front.find(R"("exe":"notepad.exe")"), std::string::npos) << front;
  EXPECT_NE(front.find(R"("text":"før")"), std::string::npos) << "Ctrl+V pasted the clipboard: " << front;
}

}  // namespace
}  // namespace vimse::test_desktop
