// The provider client against a loopback fake provider: the default headers and the key, the two
// wire formats, the one retry without reasoning fields, the address and redirect rules, and the
// failure texts and cleaners.
#include <gtest/gtest.h>

#include "fake_http.hpp"
#include "2_tools/llm_client/llm_client.hpp"
#include "llm_provider.hpp"
#include "base/log.hpp"

namespace vimse::llm {
namespace {

using fakes::FakeLlmProvider;
using fakes::ProviderReply;

// Tests are plain functions, so the task is spawned on the runtime and the calling thread blocks
// in wait() until it has finished. No request is still running when this returns, which is why the
// tests can read the fake provider's record right after a call.
template <class T>
T run(base::Runtime& rt, base::Task<T> task) {
  auto joined = std::move(rt.spawn(std::move(task))).wait();
  EXPECT_TRUE(joined.has_value());
  return std::move(*joined);
}

// Only these four fields are set, the rest keep their defaults. The id and the address matter to
// the reasoning fields, the address also to the request target and the skip key; the label is
// filler.
PostProcessProvider provider(std::string id, std::string base_url,
                             PostProcessApiFormat format = PostProcessApiFormat::Openai) {
  PostProcessProvider p;
  p.id = std::move(id);
  p.label = "Label";
  p.base_url = std::move(base_url);
  p.api_format = format;
  return p;
}

// GoogleTest builds a new fixture for each test, so scripts and recorded requests start empty.
// What reasoning_skip_known remembers is not held here and can outlive a test, so tests that
// switch reasoning off use model names of their own.
class LlmClientTest : public ::testing::Test {
 protected:
  // Sends the fixed user text "hello" and no schema, so a test varies just the provider, key,
  // model, system prompt and reasoning switch.
  LlmAnswer chat(const PostProcessProvider& p, std::string key, std::string model, bool disable_reasoning,
                 std::optional<std::string> system = std::nullopt) {
    return run(rt_, send_chat_completion(p, std::move(key), std::move(model), std::move(system), "hello",
                                         std::nullopt, disable_reasoning));
  }
  LlmAnswer anthropic(const PostProcessProvider& p, std::string key) {
    return run(rt_, send_anthropic_messages(p, std::move(key), "claude", "hello"));
  }

  // Declared before fake_, so the runtime is built first and destroyed last.
  base::Runtime rt_{base::RuntimeOptions{.workers = 2}};
  FakeLlmProvider fake_;
};

TEST_F(LlmClientTest, HeadersCarryTheKeyOnlyWhenThereIsOne) {
  // One scripted reply serves both rows of its format: the fake provider repeats the last reply
  // once its list is used up. Other tests here rely on that too.
  fake_.script("/chat/completions", {ProviderReply::chat("ok")});
  fake_.script("/messages", {ProviderReply::json(200, R"({"content":[{"type":"text","text":"ok"}]})")});
  const std::string site(project_web_address());
  struct Row {
    PostProcessApiFormat format;
    std::string key;
    std::optional<std::string> authorization, x_api_key, version;
  };
  // An absent value means the header must be missing, not empty. Without a key the Anthropic
  // format drops its version header as well, not just x-api-key.
  const Row rows[] = {
      {PostProcessApiFormat::Openai, "", std::nullopt, std::nullopt, std::nullopt},
      {PostProcessApiFormat::Anthropic, "", std::nullopt, std::nullopt, std::nullopt},
      {PostProcessApiFormat::Openai, "sk-open", "Bearer sk-open", std::nullopt, std::nullopt},
      {PostProcessApiFormat::Anthropic, "sk-ant", std::nullopt, "sk-ant", "2023-06-01"},
  };
  for (const Row& row : rows) {
    // The base address already ends in /v1. The three added slashes must all be trimmed, otherwise
    // the target would read /v1////messages.
    const auto p = provider("openai", fake_.base_url() + "///", row.format);
    const bool ant = row.format == PostProcessApiFormat::Anthropic;
    const LlmAnswer answer = ant ? anthropic(p, row.key) : chat(p, row.key, "m", false);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // The success value is itself optional, so this comparison also fails when the answer holds no
    // text.
    EXPECT_EQ(*answer, "ok");
    const auto got = fake_.received().back();
    EXPECT_EQ(got.target, ant ? "/v1/messages" : "/v1/chat/completions") << "one slash before the path";
    EXPECT_EQ(got.method, "POST");
    // The expected body comes from the same builder the client offers for tests, so this shows
    // only that its output reaches the wire unchanged. The literal bytes are pinned in
    // RequestBodiesAreCompactInWireOrder.
    EXPECT_EQ(got.body, ant ? anthropic_request_body("claude", "hello")
                            : chat_request_body("m", std::nullopt, "hello", std::nullopt, ReasoningFields{}));
    EXPECT_EQ(got.header("authorization"), row.authorization) << row.key;
    EXPECT_EQ(got.header("x-api-key"), row.x_api_key) << row.key;
    EXPECT_EQ(got.header("anthropic-version"), row.version) << row.key;
    EXPECT_EQ(got.header("content-type"), "application/json");
    EXPECT_EQ(got.header("referer"), site);
    EXPECT_EQ(got.header("user-agent"), "Vimse/1.0 (+" + site + ")");
    EXPECT_EQ(got.header("x-title"), "Kvisla");
  }
}

TEST_F(LlmClientTest, AKeyThatCannotBeAHeaderIsRefusedWithoutShowingIt) {
  // The line feed would end the header field and start a second one named Injected, so the key
  // must be refused as a whole instead of being cut or escaped.
  const std::string key = "sk-secret\nInjected: yes";
  const auto open = build_llm_request(PostProcessApiFormat::Openai, key);
  const auto ant = build_llm_request(PostProcessApiFormat::Anthropic, key);
  ASSERT_FALSE(open.has_value());
  ASSERT_FALSE(ant.has_value());
  EXPECT_EQ(open.error(), "Invalid authorization header value: failed to parse header value");
  EXPECT_EQ(ant.error(), "Invalid API key header value: failed to parse header value");
  const auto p = provider("x", fake_.base_url());
  // The same key through the full send path: the failure must come back as the answer's error,
  // without the key in it, and before any request goes out.
  const LlmAnswer sent = chat(p, key, "m", false);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().find("sk-secret"), std::string::npos);
  EXPECT_TRUE(fake_.received().empty());
  // Tab and bytes above 0x7F are allowed.
  EXPECT_TRUE(build_llm_request(PostProcessApiFormat::Openai, "a\tb\xC3\xA6").has_value());
  // 0x7F is the DEL control character. It is refused although the bytes above it pass, so the
  // check cannot be a simple lower bound.
  EXPECT_FALSE(build_llm_request(PostProcessApiFormat::Anthropic, "a\x7F").has_value());
}

TEST_F(LlmClientTest, RequestBodiesAreCompactInWireOrder) {
  EXPECT_EQ(anthropic_request_body("m", "hi"),
            R"({"model":"m","max_tokens":4096,"messages":[{"role":"user","content":"hi"}]})");
  base::json::Value schema = base::json::Value::object();
  schema.set("type", "object");
  // The system message comes before the user message, and response_format follows stream. Strings
  // are compared whole, so a changed field order or an added space fails here.
  EXPECT_EQ(chat_request_body("m", std::string("sys"), "hi", schema, ReasoningFields{}),
            R"({"model":"m","messages":[{"role":"system","content":"sys"},{"role":"user","content":"hi"}],)"
            R"("stream":false,"response_format":{"type":"json_schema","json_schema":{"name":"transcription_output",)"
            R"("strict":true,"schema":{"type":"object"}}}})");
  struct Row {
    std::string id, base;
    std::string tail;
  };
  // The first two rows share an id and differ in address, yet get different fields, so the address
  // can outweigh the id. Its mixed-case host also shows that letter case does not matter. The last
  // row gets the plain reasoning_effort field.
  const Row rows[] = {
      {"openrouter", "https://API.DeepSeek.com/v1", R"("thinking":{"type":"disabled"}})"},
      {"openrouter", "https://openrouter.ai/api/v1", R"("reasoning":{"effort":"none","exclude":true}})"},
      {"custom", "http://localhost:1234/v1", R"("reasoning_effort":"none"})"},
  };
  for (const Row& row : rows) {
    const std::string body =
        chat_request_body("m", std::nullopt, "hi", std::nullopt, reasoning_fields_for_provider(provider(row.id, row.base)));
    // The reasoning field is the last one in the record, so each tail also carries the closing
    // brace of the whole body.
    EXPECT_EQ(body, R"({"model":"m","messages":[{"role":"user","content":"hi"}],"stream":false,)" + row.tail) << row.base;
  }
}

TEST_F(LlmClientTest, ReasoningRejectionIsRetriedOnceAndRemembered) {
  const auto p = provider("custom", fake_.base_url());
  // A 400 to the reasoning fields: one retry without them, then the endpoint and model skip them.
  fake_.script("/chat/completions", {ProviderReply::json(400, R"({"error":"unknown field"})"), ProviderReply::chat("plain")});
  // The capture has to exist before the call, since the retry is logged while the call runs.
  base::log::ScopedCapture logs;
  const LlmAnswer first = chat(p, "k", "model-a", true);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, "plain");
  auto got = fake_.received("/chat/completions");
  // Stops the test before the indexing below if the retry did not happen.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].body.find(R"("reasoning_effort":"none")"), std::string::npos);
  // The search for the bare word covers all forms of the field, reasoning_effort included.
  EXPECT_EQ(got[1].body.find("reasoning"), std::string::npos);
  EXPECT_TRUE(logs.contains("Retrying without reasoning fields"));
  // The key is written out by hand to pin its form: address, a bar, then the model. It is recorded
  // only because the second request succeeded.
  EXPECT_TRUE(reasoning_skip_known(fake_.base_url() + "|model-a"));

  // Later calls (even with an extra trailing slash) send none; another model still does.
  fake_.script("/chat/completions", {ProviderReply::chat("again")});
  // The skip key trims trailing slashes, so this address gives the same key as before and the call
  // needs one request, not two.
  ASSERT_TRUE(chat(provider("custom", fake_.base_url() + "/"), "k", "model-a", true).has_value());
  ASSERT_TRUE(chat(p, "k", "model-b", true).has_value());
  got = fake_.received("/chat/completions");
  // Two requests from the first call, then one for each of the two later calls.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2].body.find("reasoning"), std::string::npos);
  EXPECT_NE(got[3].body.find("reasoning_effort"), std::string::npos);
}

TEST_F(LlmClientTest, StatusFailuresAndNoRetryWhereNoneIsDue) {
  const auto p = provider("custom", fake_.base_url());
  struct Row {
    std::vector<ProviderReply> replies;
    bool disable;
    std::size_t requests;
    std::string error;
  };
  // A 400 without reasoning fields has nothing to drop, so there is no retry. A 500 is not taken
  // as a rejection of the fields. A 422 is retried, and when the retry fails too, its status is
  // the one reported. 599 has no standard reason phrase, hence the fallback text.
  const Row rows[] = {
      {{ProviderReply::json(400, "{}")}, false, 1, "API request failed with status 400: Bad Request"},
      {{ProviderReply::json(500, "{}")}, true, 1, "API request failed with status 500: Internal Server Error"},
      {{ProviderReply::json(422, "{}"), ProviderReply::json(400, "{}")}, true, 2,
       "API request failed with status 400: Bad Request"},
      {{ProviderReply::json(599, "{}")}, false, 1, "API request failed with status 599: unexpected status"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    fake_.script("/chat/completions", row.replies);
    // The record grows across the rows, so requests are counted as a difference.
    const auto before = fake_.received().size();
    // A model name for each row keeps one row's remembered rejection from changing the request
    // count of another.
    const std::string model = "status-" + std::to_string(i);
    const LlmAnswer answer = chat(p, "", model, row.disable);
    ASSERT_FALSE(answer.has_value()) << i;
    EXPECT_EQ(answer.error(), row.error) << i;
    EXPECT_EQ(fake_.received().size() - before, row.requests) << i;
    // Even the row that retried must leave no entry: a failed retry does not prove that the
    // reasoning fields were the cause.
    EXPECT_FALSE(reasoning_skip_known(fake_.base_url() + "|" + model)) << i;
  }
}

TEST_F(LlmClientTest, AnswerRecordsDecodeByTheirRules) {
  const auto p = provider("x", fake_.base_url());
  struct Row {
    std::string body;
    std::optional<std::string> text;  // success with this (none: no text)
    std::string error;                // else the failure starts with this
  };
  // An empty list or a null content is a success without text, while a missing choices field is a
  // decode failure. Only the first choice counts. A finish_reason of length fails although text is
  // present, so a cut-off answer is never passed on as complete.
  const Row rows[] = {
      {R"({"choices":[]})", std::nullopt, ""},
      {R"({"choices":[{"message":{"content":null}}]})", std::nullopt, ""},
      {R"({"choices":[{"message":{"content":"a"},"finish_reason":"stop"},{"message":{"content":"b"}}]})", "a", ""},
      {R"({"choices":[{"message":{"content":"a"},"finish_reason":"length"}]})", std::nullopt,
       "Response was truncated at the provider's output token limit"},
      {R"({"id":"x"})", std::nullopt, "Failed to parse API response (kind: decode, url: " + fake_.base_url() + "/chat/completions)"},
      {R"({"choices":[{"message":{"content":[{"type":"text"}]}}]})", std::nullopt, "Failed to parse API response (kind: decode"},
  };
  // ASSERT macros return from the enclosing function, here the lambda, so a failing row ends its
  // own check and the loop goes on with the next one.
  const auto expect_answer = [](const Row& row, const LlmAnswer& answer) {
    // An empty error text marks a row that must succeed; on failure rows the text field is not
    // read.
    if (row.error.empty()) {
      ASSERT_TRUE(answer.has_value()) << row.body << answer.error();
      EXPECT_EQ(*answer, row.text) << row.body;
    } else {
      ASSERT_FALSE(answer.has_value()) << row.body;
      EXPECT_TRUE(answer.error().starts_with(row.error)) << answer.error();
    }
  };
  for (const Row& row : rows) {
    fake_.script("/chat/completions", {ProviderReply::json(200, row.body)});
    expect_answer(row, chat(p, "", "m", false));
  }
  // Text blocks are joined with nothing between them: "one" and " two" give "one two" because the
  // space is part of the second block. Blocks of other types are skipped, but a text block without
  // its text makes the whole answer a decode failure.
  const Row anthropic_rows[] = {
      {R"({"content":[{"type":"text","text":"one"},{"type":"tool_use","id":"t"},{"type":"text","text":" two"}]})", "one two", ""},
      {R"({"content":[{"type":"thinking"}]})", std::nullopt, ""},
      {R"({"content":[{"type":"text","text":"x"}],"stop_reason":"max_tokens"})", std::nullopt,
       "Response was truncated at the 4096 token limit"},
      {R"({"content":[{"type":"text"}]})", std::nullopt, "Failed to parse API response (kind: decode"},
  };
  for (const Row& row : anthropic_rows) {
    fake_.script("/messages", {ProviderReply::json(200, row.body)});
    expect_answer(row, anthropic(p, ""));
  }
}

TEST_F(LlmClientTest, AddressRulesAndRedirectsKeepTheKeyAtHome) {
  fakes::FakeLlmProvider other;
  // If the redirect were followed, the call would succeed with this text, so the failure expected
  // below cannot come from a dead target.
  other.script("/chat/completions", {ProviderReply::chat("stolen")});
  // To another host (here another port): refused before anything reaches it.
  fake_.script("/chat/completions", {ProviderReply::redirect(other.url("/v1/chat/completions"))});
  const LlmAnswer moved = chat(provider("x", fake_.base_url()), "sk-home", "m", false);
  ASSERT_FALSE(moved.has_value());
  EXPECT_TRUE(moved.error().starts_with("HTTP request failed (kind: redirect, url: ")) << moved.error();
  EXPECT_NE(moved.error().find("same scheme, host and port"), std::string::npos) << moved.error();
  EXPECT_TRUE(other.received().empty());

  // On the same origin the redirect is followed with the key.
  fake_.script("/models", {ProviderReply::chat("moved here")});
  fake_.script("/chat/completions", {ProviderReply::redirect(fake_.url("/v1/models"))});
  const LlmAnswer same = chat(provider("x", fake_.base_url()), "sk-home", "m", false);
  ASSERT_TRUE(same.has_value()) << same.error();
  EXPECT_EQ(*same, "moved here");
  EXPECT_EQ(fake_.received("/models").back().header("authorization"), "Bearer sk-home");

  // A redirect loop ends after five followed targets.
  fake_.script("/chat/completions", {ProviderReply::redirect(fake_.url("/v1/chat/completions"))});
  const auto before = fake_.received().size();
  const LlmAnswer loop = chat(provider("x", fake_.base_url()), "", "m", false);
  ASSERT_FALSE(loop.has_value());
  EXPECT_NE(loop.error().find("too many redirects"), std::string::npos) << loop.error();
  // Six is the first request plus five followed redirects; the sixth redirect reply ends the call.
  EXPECT_EQ(fake_.received().size() - before, 6u);

  struct Row {
    std::string base;
    std::string error;
  };
  // The kind is builder because these addresses fail while the request is being built. In the
  // second row the user and password must be missing from the reported address too, as that text
  // can reach logs.
  const Row refused[] = {
      {"http://example.invalid/v1",
       "HTTP request failed (kind: builder, url: http://example.invalid/v1/chat/completions): caused by: only https (or "
       "http to loopback) is allowed"},
      {"http://user:pw@127.0.0.1:9/v1",
       "HTTP request failed (kind: builder, url: http://127.0.0.1:9/v1/chat/completions): caused by: no user or "
       "password in the address"},
      {"not a url", "HTTP request failed (kind: builder, url: <invalid URL>): caused by: invalid address"},
  };
  for (const Row& row : refused) {
    const LlmAnswer answer = chat(provider("x", row.base), "k", "m", false);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), row.error);
  }
}

TEST(LlmTexts, DescribeHttpErrorLayout) {
  // With no kind bits the text says unknown, and with no causes it falls back to the description.
  HttpFailure bare;
  bare.description = "boom";
  EXPECT_EQ(describe_http_error("Ctx", bare), "Ctx (kind: unknown): boom");
  HttpFailure decode = HttpFailure::decode("expected value", "https://u:p@h.example/p?key=s#f");
  EXPECT_EQ(describe_http_error("Ctx", decode), "Ctx (kind: decode, url: https://h.example/p)");
  HttpFailure chain;
  chain.kinds = HttpFailure::Connect | HttpFailure::Request;
  // Of twenty causes the first sixteen, c0 to c15, are shown and the rest dropped, which bounds
  // the length of the text. With no url set, the url part is left out.
  for (int i = 0; i < 20; ++i) chain.causes.push_back("c" + std::to_string(i));
  const std::string text = describe_http_error("HTTP request failed", chain);
  EXPECT_TRUE(text.starts_with("HTTP request failed (kind: connect, request): caused by: c0 -> c1")) << text;
  EXPECT_TRUE(text.ends_with("-> c15")) << text;

  EXPECT_EQ(url_for_log("https://user:pw@host.example:8443/v1/x?api_key=s#frag"), "https://host.example:8443/v1/x");
  EXPECT_EQ(url_for_log("nonsense"), "<invalid URL>");
}

TEST(LlmTexts, Cleaners) {
  struct Row {
    std::string in, think, zero;
  };
  // Both expected values start from the same input; the two cleaners are not chained here. A space
  // before the tag or a missing end tag leaves the text untouched, so an unclosed block loses no
  // words. What follows the end tag keeps its leading white space.
  const Row rows[] = {
      {"<think>plan</think>\nText", "\nText", "<think>plan</think>\nText"},
      {"<think>x</think>  word", "  word", "<think>x</think>  word"},
      {" <think>x</think>word", " <think>x</think>word", " <think>x</think>word"},
      {"<think>never closed", "<think>never closed", "<think>never closed"},
      {"two\u200Bwords\u200C\u200D", "two\u200Bwords\u200C\u200D", "twowords"},
      {"\uFEFFstart and\nlines", "\uFEFFstart and\nlines", "start and\nlines"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(strip_think_block(row.in), row.think) << row.in;
    EXPECT_EQ(strip_zero_width(row.in), row.zero) << row.in;
  }
  // Trimming reaches only the ends, so the gap left by the first placeholder stays as two spaces.
  EXPECT_EQ(strip_output_placeholder("  Fix ${output} and ${output}\n"), "Fix  and");
  EXPECT_EQ(strip_output_placeholder("${output}"), "");
}

}  // namespace
}  // namespace vimse::llm
