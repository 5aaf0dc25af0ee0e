// The direct provider request against the loopback provider: nothing without a key, the body and
// headers, the reply's stop reasons, blocks and counts, the failures of the exchange, and the key
// kept to its header and the credential store.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/credentials.hpp"
#include "gate.hpp"
#include "base/json.hpp"
#include "4_product/referat_sky/provider.hpp"
#include "fake_raw.hpp"
#include "llm_provider.hpp"
#include "base/log.hpp"
#include "base/runtime.hpp"

namespace kvisl::referat::sky {
namespace {

using namespace std::chrono_literals;
using Code = RemoteMinutesError::Code;

// One fixed, distinctive text, so that besides checking the header the tests can search the log
// capture, the error reason and the debug text for it.
constexpr std::string_view kKey = "sk-test-hemmelig-0123456789";
// Holds just two of the record's keys and is still returned as an answer in ReadsTheReply: this
// layer hands on JSON without testing it against the minutes schema.
constexpr std::string_view kAnswerText = R"({"sammendrag": "Kort.", "tldr": "Kort."})";

// A Messages reply with the given stop reason, content blocks (JSON array text) and usage.
std::string reply(std::string_view stop, std::string_view content, std::string_view usage = "") {
  // The stop reason and content go in as raw JSON, so callers write the quotes themselves; that is
  // what lets a row pass the bare number 7. An empty usage leaves the key out altogether.
  return fmt::format(R"({{"id": "msg_1", "stop_reason": {}, "content": {}{}}})", stop, content,
                     usage.empty() ? "" : fmt::format(R"(, "usage": {})", usage));
}
std::string text_block(std::string_view text) {
  // Quoting turns the answer into a JSON string inside the reply's JSON, so a reader has to parse
  // twice: first the reply, then the text of its block.
  return fmt::format(R"({{"type": "text", "text": {}}})", base::json::quote(text));
}

// GoogleTest builds a new fixture for each test, so the list of received requests starts out empty
// every time.
class DirectRequest : public ::testing::Test {
 protected:
  DirectProviderConfig config(base::Nanos limit = 30s) const {
    return DirectProviderConfig{std::string(kKey), provider_.base_url() + "/messages", limit};
  }
  // request() has to be static, since a default argument cannot use this.
  RemoteMinutesResult send(const DirectProviderConfig& c, const RemoteMinutesRequest& r = request()) {
    return direct_minutes_request(c, r, base::shared_runtime());
  }
  static RemoteMinutesRequest request() { return {"Du skriver referat.", "Møte: Styremøte", R"({"type": "object"})", 9100}; }
  // Scripts one reply for the path; a test that sends several times calls this again before each
  // send.
  void answer_with(std::string body, int status = 200) {
    provider_.script("/messages", {fakes::ProviderReply::json(status, std::move(body))});
  }

  fakes::FakeLlmProvider provider_;
};

TEST_F(DirectRequest, WithoutAKeyNothingIsSent) {
  DirectProviderConfig c = config();
  // The endpoint stays valid, so the empty list of received requests shows that the missing key
  // alone stops the call before anything goes out.
  c.api_key.clear();
  EXPECT_EQ(send(c).error(), RemoteMinutesError::of(Code::ingen_nokkel));
  EXPECT_TRUE(provider_.received().empty());
}

TEST_F(DirectRequest, SendsTheBodyAndHeadersByteForByte) {
  answer_with(reply(R"("end_turn")", fmt::format("[{}]", text_block(kAnswerText))));
  // The texts hold a quote, a backslash, line feeds and letters outside ASCII. The expected body
  // has the first three escaped, « and » as plain UTF-8, and the schema inserted as JSON with its
  // own spacing, not as a quoted string. The budget differs from the one in request(), so a fixed
  // number would show.
  const RemoteMinutesRequest r{"Si \"hei\"\\\n", "Linje 1\nLinje «2»", R"({"type": "object", "x": [1, 2]})", 12000};
  ASSERT_TRUE(send(config(), r));
  const auto got = provider_.received("/messages");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  // Compared as text, so the key order and the spaces after colons and commas count too; a body
  // that is equal as JSON but written differently fails here.
  EXPECT_EQ(got[0].body,
            R"({"model": "claude-sonnet-5-5", "max_tokens": 12000, "system": "Si \"hei\"\\\n", "messages": [{"role": "user", "content": "Linje 1\nLinje «2»"}], "thinking": {"type": "between_tools"}, "output_config": {"effort": "low", "format": {"type": "json_schema", "schema": {"type": "object", "x": [1, 2]}}}})");
  EXPECT_EQ(got[0].header("x-api-key"), std::string(kKey));
  EXPECT_EQ(got[0].header("anthropic-version"), "2026-10-21");
  EXPECT_EQ(got[0].header("referer"), std::nullopt);  // no identifying extras
}

TEST_F(DirectRequest, SendsTheHeadersInTheirOrder) {
  // The raw server keeps the head as it came, so the order of the lines can be read.
  const std::string body = reply(R"("end_turn")", fmt::format("[{}]", text_block(kAnswerText)));
  // The handler captures body by reference, so body must be declared before the server and outlive
  // it.
  fakes::FakeRawServer raw([&](const fakes::RawRequest&) {
    return fakes::RawReply::bytes(fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n{}", body.size(), body));
  });
  DirectProviderConfig c = config();
  c.endpoint = raw.url("/v1/messages");
  ASSERT_TRUE(send(c));
  const auto got = raw.requests();
  ASSERT_EQ(got.size(), 1u);
  std::vector<std::string> ours;
  // Headers the HTTP client adds by itself, such as Host, are skipped; only the order of these
  // three among themselves is fixed.
  for (const auto& [name, value] : got[0].headers)
    if (name == "content-type" || name == "x-api-key" || name == "anthropic-version")
      ours.push_back(fmt::format("{}: {}", name, value));
  EXPECT_EQ(ours, (std::vector<std::string>{"content-type: application/json", fmt::format("x-api-key: {}", kKey),
                                            "anthropic-version: 2026-10-21"}));
}

TEST_F(DirectRequest, ReadsTheReply) {
  struct Row {
    std::string body;
    int status = 200;
    std::optional<RemoteMinutesError> error;  // none: an answer
    std::uint64_t in = 0, out = 0;
  };
  const std::string text = text_block(kAnswerText);
  // The first rows are answers: the second passes over the thinking block and the block whose text
  // is a number, and counts 1000 + 200 + 30 = 1230 tokens in. In the third, -4 and 1.5 count as 0,
  // which leaves 9 and 0. The stop reason is judged before the content: a missing or non-text one
  // gives avkuttet even when the content is empty. Text that is not JSON gives format. The status
  // comes before both, as {} with 201 gives the status error, not avkuttet.
  const Row rows[] = {
      {reply(R"("end_turn")", fmt::format("[{}]", text))},
      {reply(R"("stop_sequence")", fmt::format(R"([{{"type": "thinking", "thinking": "…"}}, {{"type": "text", "text": 3}}, {}])", text),
             R"({"input_tokens": 1000, "cache_read_input_tokens": 200, "cache_creation_input_tokens": 30, "output_tokens": 77})"),
       200, std::nullopt, 1230, 77},
      {reply(R"("end_turn")", fmt::format("[{}]", text), R"({"input_tokens": -4, "output_tokens": 1.5, "cache_read_input_tokens": 9})"),
       200, std::nullopt, 9, 0},
      {reply(R"("max_tokens")", fmt::format("[{}]", text)), 200, RemoteMinutesError::of(Code::avkuttet)},
      {reply(R"("refusal")", fmt::format("[{}]", text)), 200, RemoteMinutesError::of(Code::avslag)},
      {reply("7", fmt::format("[{}]", text)), 200, RemoteMinutesError::of(Code::avkuttet)},
      {R"({"content": []})", 200, RemoteMinutesError::of(Code::avkuttet)},
      {R"([{"stop_reason": "end_turn"}])", 200, RemoteMinutesError::of(Code::avkuttet)},
      {reply(R"("end_turn")", "{}"), 200, RemoteMinutesError::of(Code::format)},
      {R"({"stop_reason": "end_turn"})", 200, RemoteMinutesError::of(Code::format)},
      {reply(R"("end_turn")", R"([{"type": "image"}])"), 200, RemoteMinutesError::of(Code::format)},
      {reply(R"("end_turn")", fmt::format("[{}]", text_block(std::string("Her er referatet: ") + std::string(kAnswerText)))),
       200, RemoteMinutesError::of(Code::format)},
      {"<html>", 200, RemoteMinutesError::of(Code::format)},
      {"{}", 529, RemoteMinutesError::http_status(529)},
      {"{}", 201, RemoteMinutesError::http_status(201)},
  };
  for (const Row& row : rows) {
    answer_with(row.body, row.status);
    auto got = send(config());
    if (row.error) {
      // An unexpected answer appears as the word answer, so error() is not read from a result that
      // holds none.
      EXPECT_EQ(got ? "answer" : remote_minutes_reason(got.error()), remote_minutes_reason(*row.error)) << row.body;
      continue;
    }
    ASSERT_TRUE(got) << remote_minutes_reason(got.error()) << " " << row.body;
    EXPECT_EQ(got->answer, *base::json::parse(kAnswerText));
    EXPECT_EQ(got->input_tokens, row.in) << row.body;
    EXPECT_EQ(got->output_tokens, row.out) << row.body;
  }
}

TEST_F(DirectRequest, FailuresOfTheExchange) {
  // A reply slower than the configured limit.
  auto gate = std::make_shared<fakes::Gate>();
  provider_.script("/messages", {fakes::ProviderReply::held(gate)});
  EXPECT_EQ(send(config(300ms)).error(), RemoteMinutesError::of(Code::tidsavbrudd));
  // Opened only after the check; opened earlier, the reply could arrive within the 300 ms.
  gate->open();

  // A reply over 8 MiB is not read on.
  answer_with(reply(R"("end_turn")", fmt::format("[{}]", text_block(std::string(kMaxProviderReplyBytes, 'a')))));
  EXPECT_EQ(send(config()).error(), RemoteMinutesError::of(Code::format));

  // Addresses the provider rules refuse: nothing goes out.
  const std::size_t before = provider_.received().size();
  for (std::string endpoint : {std::string("http://example.com/v1/messages"), std::string("ftp://127.0.0.1/x"),
                               "http://user:pw@" + provider_.base_url().substr(7) + "/messages", std::string("not a url")}) {
    DirectProviderConfig c = config();
    c.endpoint = endpoint;
    EXPECT_EQ(send(c).error(), RemoteMinutesError::of(Code::nett)) << endpoint;
  }
  // The address with user and password leads to provider_ itself, so a request sent in spite of
  // the rules would raise this count.
  EXPECT_EQ(provider_.received().size(), before);

  // A closed port.
  fakes::FakeLlmProvider gone;
  DirectProviderConfig c = config();
  c.endpoint = gone.base_url() + "/messages";
  // Stopped only after its address was read, so the port is a real one where nothing listens any
  // more.
  gone.stop();
  EXPECT_EQ(send(c).error(), RemoteMinutesError::of(Code::nett));
}

TEST_F(DirectRequest, TheKeyStaysWithItsOrigin) {
  fakes::FakeLlmProvider elsewhere;
  // The other server has a valid answer ready, so following the redirect would make the call
  // succeed and fail the test. It differs from provider_ in its port, which is enough to make
  // another origin.
  elsewhere.script("/messages", {fakes::ProviderReply::json(200, reply(R"("end_turn")", fmt::format("[{}]", text_block(kAnswerText))))});
  provider_.script("/messages", {fakes::ProviderReply::redirect(elsewhere.base_url() + "/messages")});
  base::log::ScopedCapture capture;
  auto got = send(config());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), RemoteMinutesError::of(Code::nett));
  EXPECT_TRUE(elsewhere.received().empty());
  EXPECT_FALSE(capture.contains(kKey));
  EXPECT_EQ(remote_minutes_reason(got.error()).find(kKey), std::string::npos);

  // A redirect within the origin is followed, with the key.
  provider_.script("/messages", {fakes::ProviderReply::redirect(provider_.base_url() + "/models")});
  provider_.script("/models", {fakes::ProviderReply::json(200, reply(R"("end_turn")", fmt::format("[{}]", text_block(kAnswerText))))});
  EXPECT_TRUE(send(config()));

  const std::string debug = debug_text(config());
  EXPECT_EQ(debug.find(kKey), std::string::npos);
  EXPECT_NE(debug.find("api_key: set"), std::string::npos);
  DirectProviderConfig none = config();
  none.api_key.clear();
  EXPECT_NE(debug_text(none).find("api_key: none"), std::string::npos);
}

TEST(MinutesProviderKey, LivesInTheCredentialStore) {
  platform::SimulatedCredentialStore store;
  EXPECT_EQ(read_minutes_provider_key(store), std::nullopt);
  ASSERT_TRUE(store_minutes_provider_key(store, kKey));
  EXPECT_EQ(read_minutes_provider_key(store), std::string(kKey));
  const auto stored = store.peek(minutes_provider_key_target());
  ASSERT_TRUE(stored);
  // The stored bytes are the key itself, with no terminator or wrapping.
  EXPECT_EQ(stored->blob, kKey);
  EXPECT_NE(minutes_provider_key_target().find("/minutes_provider_api_key"), std::string::npos);
  // An empty key means removal, so reading afterwards gives no value rather than an empty text.
  ASSERT_TRUE(store_minutes_provider_key(store, ""));
  EXPECT_EQ(read_minutes_provider_key(store), std::nullopt);
  EXPECT_TRUE(store_minutes_provider_key(store, ""));  // nothing to remove is no failure
  // The injected failure hits writing, so the call after it passes a key that is not empty; the
  // store's own error code comes back unchanged.
  store.fail(platform::SimulatedCredentialStore::Op::Write, platform::kErrorAccessDenied);
  EXPECT_EQ(store_minutes_provider_key(store, kKey).error(), platform::kErrorAccessDenied);
}

}  // namespace
}  // namespace kvisl::referat::sky
