// Post-processing of a finished transcript against a loopback fake provider: the refusals before
// anything is sent, the request prompt, the answer cleaning, and every failure ending in no text.
#include <gtest/gtest.h>

#include "6_dictation/actions/post_process.hpp"
#include "2_tools/llm_client/llm_client.hpp"
#include "llm_provider.hpp"
#include "base/log.hpp"

namespace vimse::actions {
namespace {

using fakes::ProviderReply;

// Runs the post-processing coroutine on a real two-worker runtime and sends its HTTP requests to
// the fake provider. Each test starts from settings that would succeed and changes what it is
// about, so a refusal or failure can be traced to that change. The fake records requests and the
// log capture records the reasons, because the returned optional alone cannot tell one failure
// from another.
class PostProcessTest : public ::testing::Test {
 protected:
  // Both providers share the fake's address, so a request wrongly sent for "openai" would still be
  // recorded. The base URL ends in a slash while replies are scripted at paths such as
  // "/messages", so the client has to join the two.
  AppSettings settings(PostProcessApiFormat format = PostProcessApiFormat::Anthropic) const {
    AppSettings s;
    PostProcessProvider p;
    p.id = "apple_intelligence";
    p.label = "Local";
    p.base_url = fake_.base_url() + "/";
    p.api_format = format;
    PostProcessProvider other = p;
    other.id = "openai";
    s.post_process_providers = {p, other};
    s.post_process_provider_id = "apple_intelligence";
    s.post_process_models = {{"apple_intelligence", "model-x"}, {"openai", "gpt"}};
    s.post_process_api_keys["apple_intelligence"] = "sk-pp";
    s.post_process_prompts = {LLMPrompt{"p1", "Clean", "Clean this: ${output}"}};
    s.post_process_selected_prompt_id = "p1";
    return s;
  }

  // Blocks the test thread until the task ends. Two layers are unwrapped: the outer one says
  // whether the task finished, the inner one whether there is a text. A task that did not finish
  // also returns nullopt, so the expectation is what keeps it from passing as a refusal.
  std::optional<std::string> run(std::string text, AppSettings s, PostProcessOptions options = {}) {
    auto joined = std::move(rt_.spawn(post_process_with_llm(std::move(text), std::move(s), options))).wait();
    EXPECT_TRUE(joined.has_value());
    return joined ? *joined : std::nullopt;
  }

  // The text goes into the JSON unescaped, so it must hold no quotes, backslashes or line breaks.
  static std::string anthropic_text(std::string_view text) {
    return R"({"content":[{"type":"text","text":")" + std::string(text) + R"("}],"stop_reason":"end_turn"})";
  }

  base::Runtime rt_{base::RuntimeOptions{.workers = 2}};
  fakes::FakeLlmProvider fake_;
};

TEST_F(PostProcessTest, RefusalsSendNothing) {
  struct Row {
    std::string what;
    std::function<void(AppSettings&)> change;
    std::string transcription;
    std::string line;
  };
  // "openai" is configured with a model, so the first row is refused by the permission check and
  // not by a failed lookup; "gone" is in no list.
  const std::vector<Row> rows = {
      {"provider not allowed", [](AppSettings& s) { s.post_process_provider_id = "openai"; }, "hei",
       "Post-processing skipped: provider 'openai' is not allowed in this build"},
      {"no provider", [](AppSettings& s) { s.post_process_provider_id = "gone"; }, "hei",
       "Post-processing enabled but no provider is selected"},
      {"structured output",
       [](AppSettings& s) { s.post_process_providers[0].supports_structured_output = true; }, "hei",
       "Apple Intelligence provider selected on unsupported platform"},
      {"no model", [](AppSettings& s) { s.post_process_models["apple_intelligence"] = "  "; }, "hei",
       "Post-processing skipped because provider 'apple_intelligence' has no model configured"},
      {"no prompt id", [](AppSettings& s) { s.post_process_selected_prompt_id.reset(); }, "hei",
       "Post-processing skipped because no prompt is selected"},
      {"unknown prompt id", [](AppSettings& s) { s.post_process_selected_prompt_id = "p9"; }, "hei",
       "Post-processing skipped because prompt 'p9' was not found"},
      {"empty prompt", [](AppSettings& s) { s.post_process_prompts[0].prompt = " \n "; }, "hei",
       "Post-processing skipped because the selected prompt is empty"},
      // Refused before the provider is looked up.
      {"spaces only", [](AppSettings& s) { s.post_process_provider_id = "gone"; }, "   ",
       "Post-processing skipped because the transcription is empty"},
  };
  for (const Row& row : rows) {
    // A new capture for each row, so a line logged by an earlier row cannot satisfy this one.
    base::log::ScopedCapture logs;
    AppSettings s = settings();
    row.change(s);
    EXPECT_EQ(run(row.transcription, s), std::nullopt) << row.what;
    EXPECT_TRUE(logs.contains(row.line)) << row.what;
  }
  // The fake lives for the whole test, so one check covers the requests of all rows.
  EXPECT_TRUE(fake_.received().empty());
}

TEST_F(PostProcessTest, ThePromptCarriesTheTranscriptWherePlaced) {
  fake_.script("/messages", {ProviderReply::json(200, anthropic_text("ok"))});
  struct Row {
    std::string prompt;
    std::string sent;
  };
  // The transcript " hei du " keeps its outer spaces, and both placeholders are filled: "A " + "
  // hei du " + " B " + " hei du ". Without a placeholder the prompt goes out alone and the
  // transcript is not appended.
  const Row rows[] = {
      {"A ${output} B ${output}", "A  hei du  B  hei du "},
      {"No placeholder", "No placeholder"},
  };
  for (const Row& row : rows) {
    AppSettings s = settings();
    s.post_process_prompts[0].prompt = row.prompt;
    EXPECT_EQ(run(" hei du ", s), "ok");
    // Requests accumulate over the rows, so the last one belongs to this row.
    const auto got = fake_.received("/messages").back();
    EXPECT_EQ(got.body, R"({"model":"model-x","max_tokens":4096,"messages":[{"role":"user","content":")" + row.sent +
                            R"("}]})");
    EXPECT_EQ(got.header("x-api-key"), "sk-pp");
  }
}

TEST_F(PostProcessTest, AnswersAreCleanedAndFailuresGiveNoText) {
  struct Row {
    PostProcessApiFormat format;
    ProviderReply reply;
    std::optional<std::string> text;
    std::string log;
  };
  const auto openai = PostProcessApiFormat::Openai;
  const auto anthropic = PostProcessApiFormat::Anthropic;
  // An empty text and no text are different results: an answer holding only a closed think block
  // succeeds with "" and 0 chars, while a truncated or contentless answer gives nullopt. Text
  // blocks are joined as they come, "one" + " two" making 7 chars. An unclosed think tag stays in
  // the text.
  const Row rows[] = {
      {anthropic, ProviderReply::json(200, R"({"content":[{"type":"text","text":"one"},{"type":"text","text":" two"}]})"),
       "one two", "Output length: 7 chars"},
      {anthropic, ProviderReply::json(200, R"({"content":[{"type":"text","text":"x"}],"stop_reason":"max_tokens"})"),
       std::nullopt, "Response was truncated at the 4096 token limit. Falling back to original transcription."},
      {anthropic, ProviderReply::json(500, "{}"), std::nullopt,
       "LLM post-processing failed for provider 'apple_intelligence': API request failed with status 500: Internal "
       "Server Error. Falling back to original transcription."},
      {anthropic, ProviderReply::json(200, R"({"content":[]})"), std::nullopt, "LLM API response has no content"},
      {openai, ProviderReply::chat("  <think>plan</think>  word"), "word", ""},
      {openai, ProviderReply::chat("<think>unclosed"), "<think>unclosed", ""},
      {openai, ProviderReply::chat("<think>only</think>\n"), "", "Output length: 0 chars"},
      {openai, ProviderReply::chat("a\u200Bb\uFEFF"), "ab", ""},
  };
  for (const Row& row : rows) {
    base::log::ScopedCapture logs;
    fake_.script(row.format == anthropic ? "/messages" : "/chat/completions", {row.reply});
    EXPECT_EQ(run("hei", settings(row.format)), row.text) << row.reply.body;
    // An empty log field means the row makes no claim about the log.
    if (!row.log.empty()) EXPECT_TRUE(logs.contains(row.log)) << row.reply.body;
    EXPECT_FALSE(logs.contains("sk-pp"));
  }
  // The OpenAI-style request sends no reasoning field and no response format.
  const auto sent = fake_.received("/chat/completions").back();
  EXPECT_EQ(sent.body, R"({"model":"model-x","messages":[{"role":"user","content":"Clean this: hei"}],"stream":false})");
  EXPECT_EQ(sent.header("authorization"), "Bearer sk-pp");
}

TEST_F(PostProcessTest, AProviderThatNeverAnswersGivesNoTextOnceTheLimitHasPassed) {
  base::ManualClock clock;
  auto hold = std::make_shared<fakes::Gate>();
  fake_.script("/messages", {ProviderReply::held(hold)});
  base::log::ScopedCapture logs;
  // The task holds a pointer to the clock, so the clock must outlive it; the wait below ensures
  // that.
  auto handle = rt_.spawn(post_process_with_llm("hei", settings(), PostProcessOptions{&clock}));
  // The request must have reached the provider before the clock moves, or the limit might start
  // counting only after the advance.
  hold->wait_reached();
  // One second short of the limit the task must still be waiting; the next two seconds bring the
  // total to one second past it. No real time is spent on the limit.
  clock.advance(llm::kChatLimit - std::chrono::seconds(1));
  EXPECT_FALSE(handle.is_finished());
  clock.advance(std::chrono::seconds(2));
  auto joined = std::move(handle).wait();
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(*joined, std::nullopt);
  EXPECT_TRUE(logs.contains("timeout")) << "the failure names the time-out";
  // The provider's reply is still held at the gate after the time-out, so it is released before
  // the fixture is torn down.
  hold->open();
}

}  // namespace
}  // namespace vimse::actions
