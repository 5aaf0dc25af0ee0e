/*
 * Drives the desk's routes and its record of calls through a real application object that serves
 * no pages. Calls made with `call` pass through the invoke handler, which records them in the desk
 * and then asks it for an answer; requests to the test routes go straight to `desk_.route`. Each
 * test gets a new desk and application, so canned answers and recorded calls do not carry over
 * from one test to the next.
 */
#include "8_startup/startup/test_desktop/page_test.hpp"

#include <gtest/gtest.h>

#include "shell/application.hpp"

namespace vimse::test_desktop {
namespace {

shell::TestRouteRequest post(std::string path, std::string body) { return {"POST", std::move(path), {}, std::move(body)}; }

class PageTestDeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The desk counts this one name as registered, though the handler below has no command behind
    // it: a call to it gets "not found" unless a canned answer slipped in.
    desk_.set_registered([](std::string_view name) { return name == "get_app_settings"; });
    shell::AppConfig config;
    config.serve_pages = false;
    shell::AppBuilder builder;
    // As the program's invoke handler: recorded, then a canned answer, else not found.
    builder.invoke_handler([this](shell::App&, shell::InvokeRecord r) {
      // Recording comes before answering, so calls that end in "not found" are listed as well.
      desk_.record(r.message);
      return desk_.answer_canned(r);
    });
    app_ = builder.build(config).value();
    // The window's label is what calls name as their sender and what an emit must match to find
    // its window.
    ASSERT_TRUE(app_->create_window({.label = "main"}));
  }

  // Calls a command from "main" with empty arguments and gives its reply, which must be there at
  // once.
  shell::CommandReply call(std::string command) {
    shell::InvokeOutcome outcome = app_->invoke({std::move(command), {shell::InvokeBody::Kind::Json, "{}"}, "main", {}});
    EXPECT_TRUE(outcome.reply);
    // The expectation above does not stop the test, so a missing reply becomes an empty one here
    // instead of being dereferenced.
    return outcome.reply.value_or(shell::CommandReply{});
  }

  // Declared before the application, so it is destroyed after it: the invoke handler held there
  // uses the desk.
  PageTestDesk desk_;
  std::unique_ptr<shell::App> app_;
};

TEST_F(PageTestDeskTest, CannedAnswersOnlyForUnregisteredNamesAndTheLaterOneWins) {
  struct Case {
    std::string body;
    int status;
  };
  const std::vector<Case> cases = {
      {R"({"command":"get_app_settings","ok":1})", 409},
      {R"({"command":"load_notes","ok":[1]})", 200},
      {R"({"command":"load_notes","err":"nei"})", 200},
      {R"({"command":"load_notes"})", 400},
      {R"({"command":"load_notes","ok":1,"err":2})", 400},
      {R"({"ok":1})", 400},
      {R"([1])", 400},
      {R"(not json)", 400},
  };
  // The order matters: the "nei" error replaces the earlier [1], and the malformed bodies that
  // follow must leave it in place.
  for (const auto& k : cases) EXPECT_EQ(desk_.route(*app_, post("/test/canned", k.body))->status, k.status) << k.body;

  // False marks an error reply, and its text is JSON, hence the inner quotes.
  EXPECT_EQ(call("load_notes"), (shell::CommandReply{false, "\"nei\""}));
  EXPECT_EQ(call("load_other"), (shell::CommandReply{false, "\"Command load_other not found\""}));
  EXPECT_EQ(call("get_app_settings"), (shell::CommandReply{false, "\"Command get_app_settings not found\""}))
      << "the refused canned answer was not kept";
  EXPECT_EQ(desk_.route(*app_, {"GET", "/test/calls", {}, ""})->body,
            R"([{"command":"load_notes","window":"main","args":{}},)"
            R"({"command":"load_other","window":"main","args":{}},)"
            R"({"command":"get_app_settings","window":"main","args":{}}])");
}

TEST_F(PageTestDeskTest, CallsComeBackInOrderWithTheirArguments) {
  desk_.record({"first_command", {shell::InvokeBody::Kind::Json, R"({"id":"a","n":2})"}, "main", {}});
  // The length is given because the bytes begin with a zero, at which a plain C string would end.
  desk_.record({"raw_command", {shell::InvokeBody::Kind::Raw, std::string("\x00\x01", 2)}, "recording_overlay", {}});
  desk_.record({"odd_command", {shell::InvokeBody::Kind::Json, "not json"}, "main", {}});
  const auto answer = desk_.route(*app_, {"GET", "/test/calls", {}, ""});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  // JSON arguments are embedded as they are, raw bytes become null, and text that does not parse
  // comes back as a JSON string.
  EXPECT_EQ(answer->body,
            R"([{"command":"first_command","window":"main","args":{"id":"a","n":2}},)"
            R"({"command":"raw_command","window":"recording_overlay","args":null},)"
            R"({"command":"odd_command","window":"main","args":"not json"}])");
}

TEST_F(PageTestDeskTest, EmitReachesTheListenersOrRefusesAnUnknownWindow) {
  std::vector<std::string> heard;
  app_->listen("kvisla://test", [&heard](std::string_view json) { heard.emplace_back(json); });
  struct Case {
    std::string body;
    int status;
  };
  // All cases share one listener, so their order decides what `heard` holds: the first gives its
  // object, the missing payload gives "null", and the burst of three gives one entry per element.
  // The empty burst succeeds but adds nothing.
  const std::vector<Case> cases = {
      {R"({"window":null,"event":"kvisla://test","payload":{"a":[1,2]}})", 200},
      {R"({"event":"kvisla://test"})", 200},
      {R"({"window":"main","event":"kvisla://test","payload":1})", 200},
      {R"({"window":"elsewhere","event":"kvisla://test","payload":1})", 404},
      {R"({"window":"main","payload":1})", 400},
      {R"({"window":3,"event":"kvisla://test"})", 400},
      // A burst: one event per element, in order.
      {R"({"window":null,"event":"kvisla://test","payloads":[{"n":1},"two",3]})", 200},
      {R"({"window":null,"event":"kvisla://test","payloads":[]})", 200},
      {R"({"window":"main","event":"kvisla://test","payloads":[1,2]})", 200},
      {R"({"window":"elsewhere","event":"kvisla://test","payloads":[1]})", 404},
      {R"({"event":"kvisla://test","payloads":{"n":1}})", 400},
      {R"({"event":"kvisla://test","payload":1,"payloads":[1]})", 400},
  };
  for (const auto& k : cases) EXPECT_EQ(desk_.route(*app_, post("/test/emit", k.body))->status, k.status) << k.body;
  // A window's own event goes to its page only, not to the back end's listeners.
  EXPECT_EQ(heard, (std::vector<std::string>{R"({"a":[1,2]})", "null", R"({"n":1})", R"("two")", "3"}));
  // A known path with the wrong method is answered with 405, while an unknown path gets no answer
  // at all.
  EXPECT_EQ(desk_.route(*app_, {"GET", "/test/emit", {}, ""})->status, 405);
  EXPECT_FALSE(desk_.route(*app_, post("/test/other", "{}")));
}

}  // namespace
}  // namespace vimse::test_desktop
