// The model server requests against a raw loopback server that writes exactly the scripted bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>

#include "platform/child_process.hpp"
#include "fake_http.hpp"
#include "fake_raw.hpp"
#include "base/json.hpp"
#include "2_tools/polish/sidecar/chat.hpp"
#include "2_tools/polish/sidecar/request.hpp"

namespace kvisl {
namespace {

using namespace std::chrono_literals;
using fakes::FakeRawServer;
using fakes::RawReply;

// The outcome a case expects. Timeout and Message are kept apart because callers can tell them
// apart through is_timeout().
enum class Fails : std::uint8_t { No, Timeout, Message };

struct HttpCase {
  const char* name;
  RawReply reply;
  Fails fails = Fails::No;
  HttpReply reply_expected;    // Fails::No
  std::string error_expected;  // Fails::Message: the text, or empty when any text will do
  // Long enough that a case which should succeed never comes near it; a client that waited for a
  // kept-open connection to close would run into it and fail the case.
  std::chrono::milliseconds timeout = 20s;
};

// Sends `first` at once and `rest` only when the gate opens, so a test decides how long an answer
// stays incomplete.
RawReply held_after(std::string first, std::shared_ptr<fakes::Gate> gate, std::string rest) {
  RawReply r = RawReply::bytes(std::move(first));
  r.then(std::move(rest), std::move(gate));
  return r;
}

// Each case scripts the raw bytes of one answer. The cases with keep_open() prove that the end is
// found from the framing, as the server does not close the connection to mark it.
TEST(SidecarHttp, AnswersAsTheirFramingSays) {
  // 1024 bytes above the 8 MiB cap, so the body is too large by its announced length as well as by
  // its actual size.
  const std::string big(kSidecarReplyCap + 1024, 'x');
  // Never opened in this test, so the answer that waits on it stays incomplete until the deadline.
  auto never = std::make_shared<fakes::Gate>();
  std::vector<HttpCase> cases;
  cases.push_back({"empty body with a length, connection kept open",
                   RawReply::bytes("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n").keep_open(), Fails::No,
                   HttpReply{200, ""}});
  cases.push_back({"length in upper case, kept open",
                   RawReply::bytes("HTTP/1.1 200 OK\r\nCONTENT-LENGTH: 5\r\n\r\nhello").keep_open(), Fails::No,
                   HttpReply{200, "hello"}});
  // Six bytes arrive but the length says 3, so "abc" is the body and the surplus must not reach
  // the caller.
  cases.push_back({"body cut to its length",
                   RawReply::bytes("HTTP/1.1 201 Created\r\nContent-length: 3\r\n\r\nabcdef"), Fails::No,
                   HttpReply{201, "abc"}});
  // Chunks of 4 and 5 bytes give the nine of "wikipedia". The second carries an extension after
  // its size, which must not disturb the reading of that size, and the chunks arrive in separate
  // writes.
  cases.push_back({"chunked in mixed case over several writes, kept open",
                   RawReply::bytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n4\r\nwiki\r\n")
                       .then("5;ext=1\r\npedia\r\n")
                       .then("0\r\n\r\n")
                       .keep_open(),
                   Fails::No, HttpReply{200, "wikipedia"}});
  // With neither header, only the closing of the connection marks the end, so this server does not
  // keep it open.
  cases.push_back({"no length, no chunking: the rest until close",
                   RawReply::bytes("HTTP/1.1 200 OK\r\nX: y\r\n\r\nall of it"), Fails::No, HttpReply{200, "all of it"}});
  // A connection closed before the head is complete is an error, not an empty answer, and not a
  // timeout either.
  cases.push_back({"close before a whole head", RawReply::bytes("HTTP/1.1 200 OK\r\nContent-Len"), Fails::Message});
  cases.push_back({"no bytes at all", RawReply::hang_up(), Fails::Message});
  cases.push_back({"status not a number", RawReply::bytes("HTTP/1.1 abc OK\r\n\r\n"), Fails::Message});
  cases.push_back({"status missing", RawReply::bytes("HTTP/1.1\r\n\r\n"), Fails::Message});
  // Only 4 of the 10 announced bytes arrive. The short timeout keeps the test quick, and the part
  // already received must not be returned as a body.
  cases.push_back({"deadline passes while the server still sends",
                   held_after("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf", never, "-rest"), Fails::Timeout,
                   {}, "", 300ms});
  cases.push_back({"reply above the cap",
                   RawReply::bytes("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big)
                       .keep_open(),
                   Fails::Message, {}, "reply too large"});

  for (const HttpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so a connection held open by one script cannot affect the next.
    FakeRawServer server([reply = c.reply](const fakes::RawRequest&) { return reply; });
    auto got = sidecar_http_request(server.port(), "GET", "/health", std::nullopt, c.timeout);
    switch (c.fails) {
      case Fails::No:
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(*got, c.reply_expected);
        break;
      case Fails::Timeout:
        ASSERT_FALSE(got);
        EXPECT_TRUE(got.error().is_timeout()) << got.error().to_string();
        EXPECT_EQ(got.error().to_string(), "timed out");
        break;
      case Fails::Message:
        ASSERT_FALSE(got);
        EXPECT_FALSE(got.error().is_timeout());
        EXPECT_FALSE(got.error().message.empty());
        // Only the cap has a fixed text here; the other failures may word theirs freely as long as
        // it is not empty.
        if (!c.error_expected.empty()) {
          EXPECT_EQ(got.error().message, c.error_expected);
        }
        break;
    }
    server.stop();
  }
}

// A reader that merely searched the bytes for the final chunk's marker would stop inside the first
// chunk. It has to count the chunk's data by its announced size.
TEST(SidecarHttp, ChunkDataThatHoldsTheEndMarkerDoesNotEndTheAnswer) {
  auto gate = std::make_shared<fakes::Gate>();
  // The first chunk's 12 data bytes hold "0\r\n\r\n"; the answer ends only after the second.
  FakeRawServer server([gate](const fakes::RawRequest&) {
    // The size is hexadecimal: "c" is 12, made up of the 7 bytes "ab0\r\n\r\n" and the 5 bytes
    // "cdefg".
    return held_after("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nc\r\nab0\r\n\r\ncdefg\r\n", gate,
                      "3\r\nxyz\r\n0\r\n\r\n")
        .keep_open();
  });
  // The request runs on another thread because the call blocks until the answer is complete, and
  // this thread has to open the gate meanwhile.
  auto pending = std::async(std::launch::async,
                            [&] { return sidecar_http_request(server.port(), "GET", "/", std::nullopt, 20s); });
  // Waits until the server has come to the gate, so the rest of the answer is sent as a later
  // write and not together with the first chunk.
  gate->wait_reached();
  gate->open();
  auto got = pending.get();
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->body, "ab0\r\n\r\ncdefgxyz");
}

TEST(SidecarHttp, SendsTheMethodPathAndBodyEachOnItsOwnConnection) {
  FakeRawServer server([](const fakes::RawRequest&) {
    return RawReply::bytes("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n").keep_open();
  });
  ASSERT_TRUE(sidecar_http_request(server.port(), "POST", "/v1/chat/completions", std::string_view("{\"å\":1}"), 5s));
  ASSERT_TRUE(sidecar_http_request(server.port(), "GET", "/health", std::nullopt, 5s));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  // Counted in bytes, not characters: the body has 7 characters, but "å" takes two bytes in UTF-8.
  EXPECT_EQ(requests[0].header("content-length"), "8");
  EXPECT_EQ(requests[0].body, "{\"å\":1}");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].target, "/health");
  EXPECT_TRUE(requests[1].body.empty());
  for (const auto& r : requests) EXPECT_EQ(r.header("connection"), "close");
  // The first answer left its connection open, so a client that reused it would show 1 here.
  EXPECT_EQ(requests[1].connection, 2u) << "the server's connection is not kept between requests";
}

TEST(SidecarHttp, NoListenerFailsAtOnceAndNotAsATimeout) {
  // A port that was free a moment ago stands for a server that has not started listening, which is
  // what the health check meets while the child loads.
  auto port = platform::free_loopback_port();
  ASSERT_TRUE(port);
  const auto began = std::chrono::steady_clock::now();
  auto got = sidecar_http_request(*port, "GET", "/health", std::nullopt, 20s);
  ASSERT_FALSE(got);
  EXPECT_FALSE(got.error().is_timeout()) << got.error().to_string();
  // Half the timeout is a wide margin for a slow machine and still tells a refused connection from
  // one that waited for the deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
}

// The model server is this machine: a proxy that the environment names never sees its traffic.
TEST(SidecarHttp, AProxyInTheEnvironmentIsPassedBy) {
  fakes::FakeHttpServer proxy;
  proxy.fallback([](const fakes::RecordedRequest&) { return fakes::Reply::bytes(200, "proxy"); });
  FakeRawServer server([](const fakes::RawRequest&) {
    return RawReply::bytes("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nserver");
  });
  const std::string proxy_url = proxy.url("");
  // Both names are tried, since a client may take its proxy from the one for the scheme or from
  // the general one.
  for (const char* variable : {"http_proxy", "all_proxy"}) {
    SCOPED_TRACE(variable);
    ::setenv(variable, proxy_url.c_str(), 1);
    // The variable is removed again before the result is asserted: ASSERT_TRUE leaves the test on
    // failure, and the setting would otherwise stay for the tests that follow in this process.
    auto got = sidecar_http_request(server.port(), "GET", "/health", std::nullopt, 5s);
    ::unsetenv(variable);
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(got->body, "server");
  }
  // The body shows who answered; this shows that the proxy was not contacted at all.
  EXPECT_TRUE(proxy.requests().empty());
}

TEST(SidecarChat, BodyIsCompactSortedAndTakesExtraMembers) {
  const std::vector<ChatMessage> messages = {{"system", "Vær grei."}, {"user", "<tekst>\nHei\n</tekst>"}};
  // Compared as text, so the order of the members and the absence of spaces are part of what is
  // checked. Letters outside ASCII stay as they are, while the line breaks are escaped.
  EXPECT_EQ(build_chat_body(messages, 64, nullptr),
            R"({"cache_prompt":true,"max_tokens":64,"messages":[{"content":"Vær grei.","role":"system"},)"
            R"({"content":"<tekst>\nHei\n</tekst>","role":"user"}],"seed":0,"stream":false,"temperature":0,"top_p":1})");

  // One member that the body already has and one that it lacks: 0.5 replaces the default
  // temperature of 0, and the new member takes its place in the sorted order.
  auto extra = base::json::parse(R"({"temperature":0.5,"chat_template_kwargs":{"enable_thinking":false}})");
  ASSERT_TRUE(extra);
  EXPECT_EQ(build_chat_body({}, 1, &*extra),
            R"({"cache_prompt":true,"chat_template_kwargs":{"enable_thinking":false},"max_tokens":1,"messages":[],)"
            R"("seed":0,"stream":false,"temperature":0.5,"top_p":1})");
  // Extra members that are not an object are ignored and give the same body as none.
  const base::json::Value not_object("x");
  EXPECT_EQ(build_chat_body({}, 1, &not_object), build_chat_body({}, 1, nullptr));
}

// The length is the size of the body in bytes, so the answer is complete without closing the
// connection.
std::string answer(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Missing or wrongly typed parts of valid JSON give an empty reply, not an error. Only another
// status or a body that does not parse makes the call fail.
TEST(SidecarChat, ReadsTheAnswer) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<ChatReply> reply;
    std::string error;
    std::string timings;  // last_timings afterwards; empty: not looked at
  };
  // The draft figures read accepted/drafted, so 4 drafted and 2 accepted give "2/4", and a figure
  // that is absent shows as "-". The 503 case has a valid JSON body, which proves that the status
  // is looked at first.
  const std::vector<Case> cases = {
      {"full answer", answer(200, R"({"choices":[{"message":{"content":"Hei."},"finish_reason":"stop"}],)"
                                  R"("timings":{"prompt_n":12,"predicted_n":3,"draft_n":4,"draft_n_accepted":2}})"),
       ChatReply{"Hei.", "stop"}, "", "prompt 12 gen 3 draft 2/4"},
      {"timings without draft figures", answer(200, R"({"choices":[],"timings":{"prompt_n":5,"predicted_n":7}})"),
       ChatReply{"", std::nullopt}, "", "prompt 5 gen 7 draft -/-"},
      {"timings not an object", answer(200, R"({"timings":3})"), ChatReply{}, "", "prompt - gen - draft -/-"},
      {"no choices", answer(200, R"({"id":"x"})"), ChatReply{}, "", ""},
      {"content not a string", answer(200, R"({"choices":[{"message":{"content":5},"finish_reason":null}]})"),
       ChatReply{}, "", ""},
      {"status other than 200", answer(503, R"({"choices":[]})"), std::nullopt, "http 503", ""},
      {"empty body", answer(200, ""), std::nullopt, "bad json", ""},
      {"not json", answer(200, "{nope"), std::nullopt, "bad json", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRawServer server([bytes = c.bytes](const fakes::RawRequest&) { return RawReply::bytes(bytes).keep_open(); });
    auto got = sidecar_chat(server.port(), {{"user", "x"}}, 8, 10s);
    if (c.reply) {
      ASSERT_TRUE(got) << got.error().to_string();
      EXPECT_EQ(*got, *c.reply);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().to_string(), c.error);
    }
    if (!c.timings.empty()) {
      EXPECT_EQ(last_timings(), c.timings);
    }
    server.stop();
  }
}

}  // namespace
}  // namespace kvisl
