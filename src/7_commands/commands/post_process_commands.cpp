// The post-processing provider and prompt commands: each looks up what it names and changes the
// record inside the settings store's update; a failed check stores nothing. The API key is a
// secret: it goes into the record's key map, which the store keeps in the credential store only,
// and this file never logs it or answers with it. Safe side by side: each change runs inside one
// update of the settings store, read to write, and a new prompt takes its id from the one id maker
// inside that update; a post-processing run and a model list read the settings once, when they
// begin, so a provider, key, model or prompt changed beside one takes effect from the next, never
// mixes the old with the new, and a prompt deleted before a run begins is not sent.
#include <chrono>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "base/debug_fmt.hpp"
#include "base/ids.hpp"
#include "2_tools/dict_store/store.hpp"
#include "7_commands/commands/command_table.hpp"
#include "1_ground/settings/settings_json.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace vimse::commands {

namespace {

using Setter = base::Result<void, std::string>;

constexpr std::string_view kProviderNotFound = "Provider '{}' not found";
constexpr std::string_view kFormatFixed = "Provider '{}' does not allow changing the API format";
constexpr std::string_view kPromptNotFound = "Prompt with id '{}' not found";
constexpr std::string_view kKeyNotSaved =
    "The API key for '{}' could not be saved in the credential store (error {}); it is kept until the program ends";
constexpr std::string_view kLastPrompt = "Cannot delete the last prompt";
constexpr std::string_view kCustomProvider = "custom";

PostProcessProvider* find_provider(AppSettings& s, std::string_view id) {
  for (auto& p : s.post_process_providers)
    if (p.id == id) return &p;
  return nullptr;
}

LLMPrompt* find_prompt(AppSettings& s, std::string_view id) {
  for (auto& p : s.post_process_prompts)
    if (p.id == id) return &p;
  return nullptr;
}

// Runs `fn` inside the store's update: a failure text from `fn` stores nothing and is the answer.
// A store file that was not written, or a key the credential store refused, is kept for this run
// and the refusal is the answer, so the user learns that it will not survive a restart.
template <class F>
Setter checked_change(shell::App& app, F&& fn) {
  std::optional<std::string> failure;
  const StoredSettings stored = settings_of(app).update([&](AppSettings& s) {
    failure = fn(s);
    return !failure.has_value();
  });
  if (failure) return base::err(std::move(*failure));
  TRY_VOID(stored.saved());
  if (!stored.keys_not_saved.empty()) {
    const ApiKeyNotSaved& refused = stored.keys_not_saved.front();
    return base::err(fmt::format(fmt::runtime(kKeyNotSaved), refused.provider_id, refused.error));
  }
  return {};
}

std::string not_found(std::string_view text, std::string_view id) { return fmt::format(fmt::runtime(text), id); }

Setter change_post_process_api_format_setting(shell::App& app, std::string provider_id, PostProcessApiFormat api_format) {
  return checked_change(app, [&](AppSettings& s) -> std::optional<std::string> {
    PostProcessProvider* p = find_provider(s, provider_id);
    if (!p) return not_found(kProviderNotFound, provider_id);
    if (p->id != kCustomProvider) return fmt::format(fmt::runtime(kFormatFixed), p->label);
    p->api_format = api_format;
    return std::nullopt;
  });
}

Setter change_post_process_api_key_setting(shell::App& app, std::string provider_id, std::string api_key) {
  return checked_change(app, [&](AppSettings& s) -> std::optional<std::string> {
    if (!find_provider(s, provider_id)) return not_found(kProviderNotFound, provider_id);
    s.post_process_api_keys[provider_id] = std::move(api_key);  // an empty key is stored as such
    return std::nullopt;
  });
}

Setter change_post_process_model_setting(shell::App& app, std::string provider_id, std::string model) {
  return checked_change(app, [&](AppSettings& s) -> std::optional<std::string> {
    if (!find_provider(s, provider_id)) return not_found(kProviderNotFound, provider_id);
    s.post_process_models[provider_id] = std::move(model);
    return std::nullopt;
  });
}

Setter set_post_process_provider(shell::App& app, std::string provider_id) {
  return checked_change(app, [&](AppSettings& s) -> std::optional<std::string> {
    if (!find_provider(s, provider_id)) return not_found(kProviderNotFound, provider_id);
    s.post_process_provider_id = provider_id;
    return std::nullopt;
  });
}

base::Result<LLMPrompt, std::string> add_post_process_prompt(shell::App& app, std::string name, std::string prompt) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(kvisl::clock_of(app).wall().time_since_epoch()).count();
  // The ids are kept beside the settings that hold the prompts: the data folder, whose ledger the
  // word list's ids share.
  const std::optional<std::filesystem::path> backup = settings_of(app).backup_path();
  if (!backup) return base::err(std::string("the settings' folder cannot be found"));
  const std::filesystem::path data = backup->parent_path();
  LLMPrompt added{"", std::move(name), std::move(prompt)};
  std::optional<std::error_code> unrecorded;
  const StoredSettings stored = settings_of(app).update([&](AppSettings& s) {
    // Named inside the settings turn, so an id a stored prompt already holds is passed over too,
    // and never one the data folder handed out before: a page still showing a deleted prompt
    // deletes by its id.
    auto id = base::unique_stamped_id(data, {"prompt_", base::StampedForm::Number}, ms,
                                      [&](const std::string& id) { return find_prompt(s, id) != nullptr; });
    if (!id) {
      unrecorded = id.error();
      return false;
    }
    added.id = std::move(*id);
    s.post_process_prompts.push_back(added);
    return true;
  });
  if (unrecorded) return base::err(base::io_error_text(*unrecorded));
  TRY_VOID(stored.saved());
  return added;
}

Setter update_post_process_prompt(shell::App& app, std::string id, std::string name, std::string prompt) {
  return checked_change(app, [&](AppSettings& s) -> std::optional<std::string> {
    LLMPrompt* p = find_prompt(s, id);
    if (!p) return not_found(kPromptNotFound, id);
    p->name = std::move(name);
    p->prompt = std::move(prompt);
    return std::nullopt;
  });
}

Setter delete_post_process_prompt(shell::App& app, std::string id) {
  return checked_change(app, [&](AppSettings& s) -> std::optional<std::string> {
    auto& prompts = s.post_process_prompts;
    if (prompts.size() < 2) return std::string(kLastPrompt);
    const auto before = prompts.size();
    std::erase_if(prompts, [&](const LLMPrompt& p) { return p.id == id; });
    if (prompts.size() == before) return not_found(kPromptNotFound, id);
    if (s.post_process_selected_prompt_id == id) {
      s.post_process_selected_prompt_id =
          prompts.empty() ? std::nullopt : std::optional<std::string>(prompts.front().id);
    }
    return std::nullopt;
  });
}

Setter set_post_process_selected_prompt(shell::App& app, std::string id) {
  return checked_change(app, [&](AppSettings& s) -> std::optional<std::string> {
    if (!find_prompt(s, id)) return not_found(kPromptNotFound, id);
    s.post_process_selected_prompt_id = id;
    return std::nullopt;
  });
}

}  // namespace

void register_group(CommandTable& t, group::post_process) {
  t.immediate<&change_post_process_api_format_setting>(
      "change_post_process_api_format_setting",
      " Stores the request format of the provider `provider_id`. Fails with \"Provider '{}' not found\"\n"
      " and, for a provider with a fixed format, \"Provider '{}' does not allow changing the API format\".",
      "provider_id", "api_format");
  t.immediate<&change_post_process_api_key_setting>(
      "change_post_process_api_key_setting",
      " Stores the API key of the provider `provider_id` in `post_process_api_keys`. Fails with\n"
      " \"Provider '{}' not found\".",
      "provider_id", "api_key");
  t.immediate<&change_post_process_model_setting>(
      "change_post_process_model_setting",
      " Stores the model chosen for the provider `provider_id` in `post_process_models`. Fails with\n"
      " \"Provider '{}' not found\".",
      "provider_id", "model");
  t.immediate<&set_post_process_provider>(
      "set_post_process_provider",
      " Selects the provider used for post-processing (`post_process_provider_id`). Fails with \"Provider\n"
      " '{}' not found\".",
      "provider_id");
  t.immediate<&add_post_process_prompt>(
      "add_post_process_prompt",
      " Adds a prompt with a new id under `post_process_prompts` and returns it.",
      "name", "prompt");
  t.immediate<&update_post_process_prompt>(
      "update_post_process_prompt",
      " Replaces the name and text of the prompt `id`. Fails with \"Prompt with id '{}' not found\".",
      "id", "name", "prompt");
  t.immediate<&delete_post_process_prompt>(
      "delete_post_process_prompt",
      " Deletes the prompt `id`. Fails with \"Prompt with id '{}' not found\", and refuses to delete the\n"
      " only prompt with \"Cannot delete the last prompt\".",
      "id");
  t.immediate<&set_post_process_selected_prompt>(
      "set_post_process_selected_prompt",
      " Selects the prompt `id` (`post_process_selected_prompt_id`). Fails with \"Prompt with id '{}' not\n"
      " found\".",
      "id");
}

}  // namespace vimse::commands
