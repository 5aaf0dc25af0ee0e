// The post-processing provider and prompt commands through the bridge. The store keeps one
// provider, "apple_intelligence", on every read (post-processing stays off in this build), so the
// provider cases run against that one. The API key reaches the credential store and nothing else.
#include <regex>

#include "commands_fixture.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"

namespace vimse::commands {
namespace {

constexpr std::string_view kKept = "apple_intelligence";

class PostProcess : public testing::CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    // The second prompt is the selected one, so the tests can delete an unselected prompt as well
    // as the selected one from the same start.
    settings_->update([](AppSettings& s) {
      s.post_process_providers = {{std::string(kKept), "Apple Intelligence", "apple-intelligence://local", false, {},
                                   true, PostProcessApiFormat::Openai}};
      s.post_process_prompts = {{"p1", "First", "Fix ${output}"}, {"p2", "Second", "Shorten ${output}"}};
      s.post_process_selected_prompt_id = "p2";
      return true;
    });
  }
  // Keeps the stored order, which matters because deleting the selected prompt selects the first
  // that remains.
  std::vector<std::string> prompt_ids() {
    std::vector<std::string> ids;
    for (const auto& p : settings_->read().post_process_prompts) ids.push_back(p.id);
    return ids;
  }
};

TEST_F(PostProcess, ProviderCommandsLookTheProviderUpExactly) {
  struct Row {
    std::string command;
    std::string payload;
    shell::CommandReply reply;
  };
  const std::string format = "change_post_process_api_format_setting";
  // The rows run in order on the same settings, and the checks after the loop look at what they
  // left together. A known format is refused by the provider, while its capitalised spelling
  // already fails in decoding, with another text. Provider ids are compared with case, so a
  // capital first letter is not found.
  const std::vector<Row> rows = {
      {format, R"({"providerId":"apple_intelligence","apiFormat":"anthropic"})",
       rejected("Provider 'Apple Intelligence' does not allow changing the API format")},
      {format, R"({"providerId":"openai","apiFormat":"openai"})", rejected("Provider 'openai' not found")},
      {format, R"({"providerId":"apple_intelligence","apiFormat":"Anthropic"})",
       rejected(refused<PostProcessApiFormat>("apiFormat", format, R"("Anthropic")"))},
      {"set_post_process_provider", R"({"providerId":"Apple_intelligence"})",
       rejected("Provider 'Apple_intelligence' not found")},
      {"set_post_process_provider", R"({"providerId":"apple_intelligence"})", resolved("null")},
      {"change_post_process_model_setting", R"({"providerId":"apple_intelligence","model":"any name at all"})",
       resolved("null")},
      {"change_post_process_model_setting", R"({"providerId":"groq","model":"x"})", rejected("Provider 'groq' not found")},
      {"change_post_process_api_key_setting", R"({"providerId":"groq","apiKey":"k"})",
       rejected("Provider 'groq' not found")},
  };
  for (const auto& row : rows) EXPECT_EQ(call(row.command, row.payload), row.reply) << row.command << row.payload;
  const AppSettings s = settings_->read();
  // The refused rows changed nothing: the format is still the one from the set-up. The model name
  // is stored as sent, with no check against a list.
  EXPECT_EQ(s.post_process_providers.front().api_format, PostProcessApiFormat::Openai);
  EXPECT_EQ(s.post_process_models.at(std::string(kKept)), "any name at all");
  EXPECT_EQ(s.post_process_provider_id, kKept);
  EXPECT_EQ(s.post_process_selected_prompt_id, "p2") << "choosing a provider leaves the prompt alone";
}

TEST_F(PostProcess, TheApiKeyGoesToTheCredentialStoreAndNowhereElse) {
  // A distinctive value, so that finding it in a file or a log line can only mean that the key got
  // there.
  const std::string secret = "sk-live-5c2e9a7d41";
  // Starts before the command, so that every line logged while the key is handled is searched
  // below.
  base::log::ScopedCapture capture;
  const auto reply = call("change_post_process_api_key_setting",
                          fmt::format(R"({{"providerId":"apple_intelligence","apiKey":"{}"}})", secret));
  EXPECT_EQ(reply, resolved("null"));
  EXPECT_EQ(credentials_.read("no.brattelidan.dictation/post_process_api_key/apple_intelligence").value(), secret);
  // The settings in memory do hold the key. It is the saved file, the log and the pages' record
  // that must not.
  EXPECT_EQ(settings_->read().post_process_api_keys.at(std::string(kKept)), secret);

  // Saves explicitly, so that the file searched below was written after the key was set.
  ASSERT_TRUE(stores_->open(dir_ / "settings_store.json").value()->save());
  const std::string file = base::read_file(dir_ / "settings_store.json").value();
  // The field itself must be in the file. Without this check, a missing key could just mean that
  // the record was never written.
  EXPECT_NE(file.find("post_process_api_keys"), std::string::npos);
  EXPECT_EQ(file.find(secret), std::string::npos);
  for (const auto& line : capture.messages()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  // What the pages could read of the record names the provider, never the key.
  EXPECT_EQ(settings_to_pages_json(settings_->read()).find(secret), std::string::npos);

  // An empty key is the user's clear: the credential store forgets the key.
  EXPECT_EQ(call("change_post_process_api_key_setting", R"({"providerId":"apple_intelligence","apiKey":""})"),
            resolved("null"));
  // Clearing removes the provider's entry from the map instead of keeping an empty text, and the
  // credential can no longer be read.
  EXPECT_FALSE(settings_->read().post_process_api_keys.contains(std::string(kKept)));
  EXPECT_FALSE(credentials_.read("no.brattelidan.dictation/post_process_api_key/apple_intelligence"));
}

TEST_F(PostProcess, PromptsAreAddedChangedSelectedAndDeleted) {
  // The spaces around the name and the newline at the end of the prompt must come back unchanged,
  // as neither text is trimmed.
  auto added = call("add_post_process_prompt", R"({"name":"  Tidy ","prompt":"Tidy: ${output}\n"})");
  ASSERT_TRUE(added.ok) << added.json;
  std::smatch m;
  // The number in the id is not known beforehand, so the pattern accepts any without a leading
  // zero and captures the id for the steps below. The newline shows up as a backslash and an n,
  // because the answer is JSON text.
  ASSERT_TRUE(std::regex_match(added.json, m,
                               std::regex(R"re(\{"id":"(prompt_[1-9][0-9]*)","name":"  Tidy ","prompt":"Tidy: \$\{output\}\\n"\})re")))
      << added.json;
  // The match refers to the characters of the answer, so the id is copied into a string of its
  // own.
  const std::string id = m[1];
  EXPECT_EQ(prompt_ids(), (std::vector<std::string>{"p1", "p2", id}));
  EXPECT_EQ(settings_->read().post_process_selected_prompt_id, "p2") << "adding selects nothing";

  struct Row {
    std::string command;
    std::string payload;
    shell::CommandReply reply;
  };
  // An empty prompt text is accepted, and ids are compared with case. An unknown id gives not
  // found here because more than one prompt exists.
  const std::vector<Row> rows = {
      {"update_post_process_prompt", R"({"id":"p1","name":"One","prompt":""})", resolved("null")},
      {"update_post_process_prompt", R"({"id":"P1","name":"x","prompt":"x"})", rejected("Prompt with id 'P1' not found")},
      {"set_post_process_selected_prompt", R"({"id":"nope"})", rejected("Prompt with id 'nope' not found")},
      {"delete_post_process_prompt", R"({"id":"nope"})", rejected("Prompt with id 'nope' not found")},
      {"delete_post_process_prompt", R"({"id":"p1"})", resolved("null")},  // not the selected one
  };
  for (const auto& row : rows) EXPECT_EQ(call(row.command, row.payload), row.reply) << row.command << row.payload;
  EXPECT_EQ(prompt_ids(), (std::vector<std::string>{"p2", id}));
  EXPECT_EQ(settings_->read().post_process_selected_prompt_id, "p2");

  // Deleting the selected prompt selects the first that remains.
  EXPECT_EQ(call("delete_post_process_prompt", R"({"id":"p2"})"), resolved("null"));
  // The list was p2 and the added prompt, so without p2 the added one is first and becomes the
  // selection.
  EXPECT_EQ(settings_->read().post_process_selected_prompt_id, id);
  // The last prompt stays, whatever id is asked for.
  EXPECT_EQ(call("delete_post_process_prompt", R"({"id":"nope"})"), rejected("Cannot delete the last prompt"));
  // An id that exists gets the same refusal as the unknown one above, so the number of prompts is
  // checked before the id is looked up.
  EXPECT_EQ(call("delete_post_process_prompt", fmt::format(R"({{"id":"{}"}})", id)),
            rejected("Cannot delete the last prompt"));
  EXPECT_EQ(prompt_ids(), std::vector<std::string>{id});
  // Selecting the prompt that is already selected is accepted, not treated as an error.
  EXPECT_EQ(call("set_post_process_selected_prompt", fmt::format(R"({{"id":"{}"}})", id)), resolved("null"));
}

}  // namespace
}  // namespace vimse::commands
