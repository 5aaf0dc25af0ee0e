// The provider commands as the pages and the dictation reach them: through the command table and
// the settings store, whose API keys live in the credential store.
#include <gtest/gtest.h>

#include "6_dictation/actions/post_process.hpp"
#include "7_commands/commands/tests/commands_fixture.hpp"
#include "llm_provider.hpp"

namespace vimse::commands::testing {
namespace {

using fakes::ProviderReply;

// Points two stored providers at one loopback fake, so a request that leaves the code shows up in
// fake_.received(). SetUp seeds the settings on top of the shared command fixture. The tests then
// go through call() for a page's command, or spawn the post-processing task on the runtime and
// wait for it. Replies are scripted before the run that uses them.
class ProviderCommands : public CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    settings_->update([&](AppSettings& s) {
      PostProcessProvider p;
      p.id = "apple_intelligence";
      p.label = "Local";
      p.base_url = fake_.base_url();
      // The list takes a copy of `p`, which is then reused: the second provider differs in id and
      // label and shares the fake's base URL.
      s.post_process_providers = {p};
      p.id = "openai";
      p.label = "OpenAI";
      s.post_process_providers.push_back(p);
      s.post_process_provider_id = "apple_intelligence";
      s.post_process_models["apple_intelligence"] = "m";
      s.post_process_api_keys["openai"] = "sk-stored";
      s.post_process_api_keys["apple_intelligence"] = "sk-local";
      s.post_process_prompts = {LLMPrompt{"p1", "Clean", "Fix: ${output}"}};
      s.post_process_selected_prompt_id = "p1";
      return true;
    });
  }
  fakes::FakeLlmProvider fake_;
};

// The store keeps only the one provider this build allows, whose model list is refused.
TEST_F(ProviderCommands, TheModelListAsThePagesCallIt) {
  EXPECT_EQ(call("fetch_post_process_models", R"({"providerId":"apple_intelligence"})"),
            rejected("Apple Intelligence is only available on Apple silicon Macs running macOS 15 or later."));
  // SetUp stored this provider along with a key, so the answer means that the entry is gone from
  // the store, not that a key is missing.
  EXPECT_EQ(call("fetch_post_process_models", R"({"providerId":"openai"})"), rejected("Provider 'openai' not found"));
  EXPECT_TRUE(fake_.received().empty());
}

TEST_F(ProviderCommands, TranscriptPostProcessingKeepsThePromptTextOrTheTranscript) {
  // One reply for each of the two runs with post-processing: a chat answer, then a 500. The third
  // run has none, since it must not send.
  fake_.script("/chat/completions", {ProviderReply::chat("Ren tekst"), ProviderReply::json(500, "{}")});
  const auto run = [&](bool post_process) {
    auto joined = std::move(runtime_->spawn(actions::post_process_transcript(*app_, "rå tekst", post_process))).wait();
    EXPECT_TRUE(joined.has_value());
    // A failed join gives an empty result, so the later expectations fail instead of reading a
    // missing value.
    return joined ? *joined : actions::PostProcessResult{};
  };
  const auto done = run(true);
  EXPECT_EQ(done.final_text, "Ren tekst");
  EXPECT_EQ(done.post_processed, "Ren tekst");
  EXPECT_EQ(done.prompt, "Fix: ${output}");
  // The key is the one stored under the selected provider's id, not the one stored under openai.
  EXPECT_EQ(fake_.received("/chat/completions").at(0).header("authorization"), "Bearer sk-local");
  const auto failed = run(true);
  // A provider failure costs no text: the transcript comes back unchanged, and both optional
  // fields stay empty to show that no prompt was applied.
  EXPECT_EQ(failed.final_text, "rå tekst");
  EXPECT_EQ(failed.post_processed, std::nullopt);
  EXPECT_EQ(failed.prompt, std::nullopt);
  const auto off = run(false);
  EXPECT_EQ(off.final_text, "rå tekst");
  EXPECT_EQ(fake_.received().size(), 2u) << "nothing is sent without post-processing";
}

}  // namespace
}  // namespace vimse::commands::testing
