// A change whose store file cannot be written, through the bridge: every command that changes the
// settings answers «Innstillingene ble ikke lagret: …», and what a next start reads is the record
// from before the changes.
#include "commands_fixture.hpp"
#include "base/testing/no_file_grows.hpp"

namespace vimse::commands {
namespace {

constexpr std::string_view kNotSaved = "Innstillingene ble ikke lagret: ";

class FailedSave : public testing::CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    // Each row below changes something of this record.
    (void)settings_->update([](AppSettings& s) {
      s.kvisl.pille.alltid = true;
      s.kvisl.pille.hoyre = false;
      s.post_process_providers = {{"apple_intelligence", "Apple Intelligence", "apple-intelligence://local", false, {},
                                   true, PostProcessApiFormat::Openai}};
      s.post_process_prompts = {{"p1", "First", "Fix ${output}"}, {"p2", "Second", "Shorten ${output}"}};
      s.post_process_selected_prompt_id = "p2";
      return true;
    });
  }

  // The record as a new start reads it from the folder: a store registry and settings store of
  // their own over the same file and the same credential store.
  AppSettings restarted() {
    shell::StoreRegistry stores(shell::StoreRegistry::Options{
        .base_dir = [d = dir_] { return base::Result<std::filesystem::path, std::string>(d); }});
    return vimse::testing::scratch_settings_store(dir_, stores, credentials_)->read();
  }
  // The same as JSON text, the API keys left out: the credential store keeps a key whose record
  // could not be written.
  std::string as_restarted() {
    base::json::Value tree = settings_to_value(restarted());
    tree.set("post_process_api_keys", base::json::Value::object());
    return base::json::to_string(tree);
  }
};

TEST_F(FailedSave, EveryChangeOfTheSettingsAnswersThatItWasNotSaved) {
  struct Row {
    std::string command;
    std::string args = "{}";
  };
  const std::vector<Row> rows = {
      {"change_start_hidden_setting", R"({"enabled":true})"},
      {"change_app_language_setting", R"({"language":"en"})"},
      {"set_kvisl_settings", R"({"patch":{"pille":{"hoyre":true}}})"},
      {"set_slik_skriver_du", R"({"choices":["formell","formell","formell","formell"]})"},
      // The pill's gestures.
      {"kvisl_pille_kant", R"({"hoyre":false})"},
      {"kvisl_pille_skjul"},
      // Post-processing; the key goes to the credential store, the record to the file.
      {"set_post_process_provider", R"({"providerId":"apple_intelligence"})"},
      {"change_post_process_api_key_setting", R"({"providerId":"apple_intelligence","apiKey":"sk-ny"})"},
      {"change_post_process_model_setting", R"({"providerId":"apple_intelligence","model":"m2"})"},
      {"update_post_process_prompt", R"({"id":"p1","name":"Ny","prompt":"Ny ${output}"})"},
      {"set_post_process_selected_prompt", R"({"id":"p1"})"},
      {"delete_post_process_prompt", R"({"id":"p2"})"},
      // The first screens, which would come back at the next start.
      {"complete_onboarding"},
      {"set_model_unload_timeout", R"({"timeout":"min5"})"},
      {"set_selected_output_device", R"({"deviceName":"Høyttaler"})"},
      {"set_clamshell_microphone", R"({"deviceName":"Mikrofon"})"},
  };
  const std::string before_bytes = file_bytes();
  const std::string before = as_restarted();
  {
    const base::testing::NoFileGrows full;
    for (const Row& row : rows) {
      const auto reply = call(row.command, row.args);
      EXPECT_FALSE(reply.ok) << row.command << ": " << reply.json;
      EXPECT_NE(reply.json.find(kNotSaved), std::string::npos) << row.command << ": " << reply.json;
    }
    EXPECT_EQ(file_bytes(), before_bytes);
    EXPECT_EQ(as_restarted(), before);
  }
}

// A key the credential store refuses is held for this run; the answer says so, and a restart
// finds the key from before.
TEST_F(FailedSave, AnApiKeyTheCredentialStoreRefusesAnswersThatItWasNotSaved) {
  ASSERT_EQ(call("change_post_process_api_key_setting", R"({"providerId":"apple_intelligence","apiKey":"sk-gammel"})"),
            resolved("null"));
  credentials_.fail(platform::SimulatedCredentialStore::Op::Write, platform::kErrorAccessDenied);
  EXPECT_EQ(call("change_post_process_api_key_setting", R"({"providerId":"apple_intelligence","apiKey":"sk-ny"})"),
            rejected("The API key for 'apple_intelligence' could not be saved in the credential store (error 5); it is "
                     "kept until the program ends"));
  credentials_.clear_failures();
  EXPECT_EQ(restarted().post_process_api_keys.at("apple_intelligence"), "sk-gammel");
}

}  // namespace
}  // namespace vimse::commands
