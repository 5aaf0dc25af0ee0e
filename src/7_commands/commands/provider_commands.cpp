// The accelerators and GPU devices the build can use, and the model list of a post-processing
// provider. Safe side by side: both only read; the model list reads the settings once, so a
// provider changed beside it takes effect from the next call and never mixes one provider's key
// with another's address.
#include "7_commands/commands/provider_commands.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "7_commands/commands/command_table.hpp"
#include "2_tools/llm_client/llm_client.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace vimse {
namespace {

using Models = base::Result<std::vector<std::string>, std::string>;

base::Task<AvailableAccelerators> accelerators_task(std::shared_ptr<TranscriptionManager> manager) {
  base::Runtime* runtime = base::detail::current_runtime();
  // Temporaries inside an awaited expression are destroyed twice by g++ 12: every argument is a
  // named value, and the handle is made before the await.
  auto listing = [manager] { return available_accelerators(*manager); };
  auto job = (runtime != nullptr ? *runtime : base::shared_runtime()).spawn_blocking(std::move(listing));
  auto joined = co_await std::move(job);
  // The listing itself cannot fail; a job the runtime dropped still gets the choices.
  if (!joined) {
    AvailableAccelerators fallback;
    fallback.transcribe = running_under_arm64_emulation() ? std::vector<std::string>{"cpu"}
                                                          : std::vector<std::string>{"auto", "cpu", "gpu"};
    co_return fallback;
  }
  co_return std::move(*joined);
}

base::Task<Models> models_task(AppSettings settings, std::string provider_id, const base::Clock* clock) {
  const auto it = std::find_if(settings.post_process_providers.begin(), settings.post_process_providers.end(),
                               [&](const PostProcessProvider& p) { return p.id == provider_id; });
  if (it == settings.post_process_providers.end())
    co_return base::err(fmt::format("Provider '{}' not found", provider_id));
  const PostProcessProvider provider = *it;
  if (provider.id == "apple_intelligence")
    co_return base::err(
        std::string("Apple Intelligence is only available on Apple silicon Macs running macOS 15 or later."));
  const auto key_it = settings.post_process_api_keys.find(provider.id);
  const std::string api_key = key_it != settings.post_process_api_keys.end() ? key_it->second : std::string();
  if (base::unicode::trim(api_key).empty() && provider.id != "custom")
    co_return base::err(fmt::format("API key is required for {}. Please add an API key to list available models.",
                                    provider.label));

  const std::string endpoint = llm::trim_trailing_slashes(provider.base_url) + "/models";
  base::log::debug(llm::kLlmTarget, "Fetching models from: {}", llm::url_for_log(endpoint));
  auto client = llm::build_llm_request(provider.api_format, api_key, clock);
  if (!client) co_return base::err(std::move(client).error());
  auto request = client->request("GET", endpoint, llm::kModelListLimit);
  if (!request) co_return base::err(llm::describe_http_error("Failed to fetch models", request.error()));
  base::Runtime* runtime = base::detail::current_runtime();
  auto transfer = client->http.fetch_async(runtime != nullptr ? *runtime : base::shared_runtime(), std::move(*request));
  auto answer = co_await std::move(transfer);
  if (!answer)
    co_return base::err(
        llm::describe_http_error("Failed to fetch models", llm::HttpFailure::from(answer.error(), endpoint)));
  base::log::debug(llm::kLlmTarget, "Model list response received with status {} over {} from {}",
                   answer->status_line(), answer->http_version, llm::url_for_log(answer->url));
  if (answer->status < 200 || answer->status > 299) {
    std::string_view phrase = net::reason_phrase(answer->status);
    if (phrase.empty()) phrase = "unexpected status";
    co_return base::err(fmt::format("{} failed with status {}: {}", "Model list request", answer->status, phrase));
  }
  auto parsed = base::json::parse(answer->body);
  if (!parsed)
    co_return base::err(llm::describe_http_error("Failed to parse model list response",
                                                 llm::HttpFailure::decode(parsed.error().to_string(), endpoint)));
  co_return model_ids_of(*parsed);
}

// The page commands.

base::Task<AvailableAccelerators> get_available_accelerators(commands::Managed<TranscriptionManager> transcription_manager) {
  return list_accelerators(transcription_manager.shared());
}

base::Task<Models> fetch_post_process_models(shell::App& app, std::string provider_id) {
  return list_provider_models(commands::settings_of(app).read(), std::move(provider_id));
}

}  // namespace

std::vector<std::string> model_ids_of(const base::json::Value& body) {
  std::vector<std::string> out;
  if (body.is_object()) {
    const base::json::Value* data = body.find("data");
    if (data == nullptr || !data->is_array()) return out;
    for (const auto& entry : data->as_array()) {
      if (!entry.is_object() || entry.size() == 0) continue;
      const base::json::Value* id = entry.find("id");
      const base::json::Value* name = entry.find("name");
      if (id != nullptr && id->is_string()) out.push_back(id->as_string());
      else if (name != nullptr && name->is_string()) out.push_back(name->as_string());
    }
  } else if (body.is_array()) {
    for (const auto& entry : body.as_array())
      if (entry.is_string()) out.push_back(entry.as_string());
  }
  return out;
}

// Plain functions in front of the coroutines: g++ 12 destroys a prvalue argument of a coroutine's
// by-value parameter twice, so the arguments reach them as named values.
base::Task<AvailableAccelerators> list_accelerators(std::shared_ptr<TranscriptionManager> manager) {
  return accelerators_task(std::move(manager));
}

base::Task<Models> list_provider_models(AppSettings settings, std::string provider_id, const base::Clock* clock) {
  return models_task(std::move(settings), std::move(provider_id), clock);
}

}  // namespace vimse

namespace vimse::commands {

void register_group(CommandTable& t, group::provider) {
  t.async<&get_available_accelerators>(
      "get_available_accelerators",
      " Which accelerators and GPU devices this build can use. The first call enumerates the GPU\n"
      " devices, which loads the engine's GPU libraries and probes the hardware, so the command runs on\n"
      " the blocking pool and keeps the page's thread responsive.",
      "transcription_manager");
  t.async<&fetch_post_process_models>(
      "fetch_post_process_models",
      " Asks the models endpoint of the provider `provider_id` for its model names and returns them.\n"
      " Fails with an error text when the list cannot be fetched or read.",
      "provider_id");
}

}  // namespace vimse::commands
