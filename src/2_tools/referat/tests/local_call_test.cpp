/*
 * Checks one exchange with the local model: the bytes that sidecar_chat_raw_json sends and the
 * value or error that comes back. A LocalServer plays the model, and ask puts a key into the user
 * text by which the server picks its scripted reply. Time limits run on the server's own clock,
 * which the tests move by hand, so a wait of 900 s takes moments. The request lock is held by the
 * tests themselves to stand for another call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "base/json.hpp"
#include "2_tools/referat/local_call.hpp"
#include "2_tools/referat/tests/local_server.hpp"

namespace {

using namespace kvisl;
using namespace kvisl::referat;
using kvisl::referat::testing::LocalServer;
using nlohmann::json;
using namespace std::chrono_literals;

// The schema goes into the request as it is written here, spacing included.
constexpr std::string_view kSchema = R"({"type": "object"})";

base::Result<base::json::Value, std::string> ask(const LocalModelContext& c, std::string_view key) {
  return sidecar_chat_raw_json(c, "system", "<tekst>" + std::string(key) + "</tekst>", kSchema, 100);
}

// A success gets the prefix «value », so an answer can't be mistaken for an error text.
std::string text_of(const base::Result<base::json::Value, std::string>& r) {
  return r ? "value " + base::json::to_string(*r) : r.error();
}

TEST(LocalModelCall, StopsNotReadyAndLockTimeoutsSendNothing) {
  // No server at all: a stop comes first, then "not ready", even with the request lock held.
  auto idle = new_sidecar();
  // The function says whether to go on, so false means stop.
  EXPECT_EQ(text_of(sidecar_chat_raw_json({idle, [] { return false; }}, "s", "u", kSchema, 1)), "stopped");
  {
    // If the lock were taken before readiness is looked at, this call would wait for a lock its
    // own thread holds.
    auto held = idle->request_lock.lock();
    EXPECT_EQ(text_of(sidecar_chat_raw_json({idle, {}}, "s", "u", kSchema, 1)), "Request(\"not ready\")");
  }

  LocalServer server(json{{"replies", {{"ok", {{"content", "{}"}}}}}});
  ASSERT_TRUE(server.ready());
  EXPECT_EQ(text_of(ask(server.context([] { return false; }), "ok")), "stopped");

  // Another call holds the lock past the 900 s: a timeout, and nothing reaches the server.
  auto held = server.sidecar->request_lock.lock();
  // The call needs a thread of its own, since it waits for the lock held here. The clock is moved
  // until the call gives up, so it does not matter when the thread gets going.
  auto call = std::async(std::launch::async, [&] { return ask(server.context(), "ok"); });
  while (call.wait_for(1ms) != std::future_status::ready) server.clock.advance(300s);
  EXPECT_EQ(text_of(call.get()), "Timeout");
  EXPECT_TRUE(server.chat_bodies().empty());
}

TEST(LocalModelCall, TheWaitForTheLockShortensTheExchange) {
  LocalServer server(json{{"replies", {{"slow", {{"content", "{}"}, {"delay_ms", 3000}}}}}});
  ASSERT_TRUE(server.ready());
  std::future<base::Result<base::json::Value, std::string>> call;
  {
    auto held = server.sidecar->request_lock.lock();
    call = std::async(std::launch::async, [&] { return ask(server.context(), "slow"); });
    // The clock may not move before the call is waiting. Otherwise the call could start its 900 s
    // after the jump and have them in full.
    server.clock.wait_for_waiters(2);  // the supervisor's watch and the call's poll
    // This uses 899.5 of the 900 s and leaves half a second for the exchange. The lock is released
    // at the end of the block.
    server.clock.advance(899500ms);
  }
  // A small step wakes the call's poll, so that it finds the lock free.
  server.clock.advance(20ms);
  const auto released = std::chrono::steady_clock::now();
  EXPECT_EQ(text_of(call.get()), "Timeout");
  // The reply takes 3 s of real time, so a call with its full limit would have returned a value.
  EXPECT_LT(std::chrono::steady_clock::now() - released, 1500ms) << "the exchange had about half a second";
}

TEST(LocalModelCall, WritesTheBodyByteForByteAndReadsEveryKindOfAnswer) {
  // «notjson» spoils the body of the reply, while «fenced» is a sound body whose content is not
  // JSON. The two end in different errors.
  const json replies = {
      {"echo", {{"content", "{}"}}},
      {"500", {{"status", 500}}},
      {"notjson", {{"body", "not json"}}},
      {"empty", {{"body", R"({"choices":[]})"}}},
      {"null", {{"body", R"({"choices":[{"message":{"content":null}}]})"}}},
      {"fenced", {{"content", "```json\n{}\n```"}}},
      {"array", {{"content", "[1,2]"}}},
      {"number", {{"content", " 42\n"}}},
      {"chunked", {{"content", R"({"a":"æ"})"}, {"framing", "chunked"}}},
      {"exit", {{"action", "exit"}}},
  };
  LocalServer server(json{{"replies", replies}});
  ASSERT_TRUE(server.ready());
  const LocalModelContext c = server.context();

  // Holds one of each kind the writer must treat: quotes, a backslash, letters beyond ASCII, a
  // newline, a tab and a bare control character.
  const std::string system = "Si \"hei\"\\ nå\n\tslutt\x01";
  ASSERT_TRUE(sidecar_chat_raw_json(c, system, "<tekst>echo</tekst> æøå", kSchema, 77));
  const std::string expected =
      R"({"messages": [{"role": "system", "content": "Si \"hei\"\\ nå\n\tslutt\u0001"}, )"
      R"({"role": "user", "content": "<tekst>echo</tekst> æøå"}], "temperature": 0, "max_tokens": 77, )"
      R"("stream": false, "chat_template_kwargs": {"enable_thinking": false}, "response_format": )"
      R"({"type": "json_schema", "json_schema": {"name": "referat", "schema": {"type": "object"}}}})";
  // The expected text is held against the builder and then against what the server received.
  EXPECT_EQ(chat_request_body(system, "<tekst>echo</tekst> æøå", kSchema, 77), expected);
  ASSERT_EQ(server.chat_bodies().size(), 1u);
  EXPECT_EQ(server.chat_bodies().front(), expected);

  // «exit» has to be last, as the server is gone after it. A list or a bare number passes as a
  // value, so callers must check the shape themselves.
  const std::pair<const char*, const char*> cases[] = {
      {"500", "Request(\"http 500\")"},
      {"notjson", "Request(\"bad json\")"},
      {"empty", "no content"},
      {"null", "no content"},
      {"fenced", "parse_error"},
      {"array", "value [1,2]"},
      {"number", "value 42"},
      {"chunked", "value {\"a\":\"æ\"}"},
      {"exit", "Request(\"closed\")"},  // the server ends without a word
  };
  for (const auto& [key, outcome] : cases) EXPECT_EQ(text_of(ask(c, key)), outcome) << key;
}

}  // namespace
