#include "6_dictation/actions/post_process.hpp"

#include <algorithm>
#include <array>

#include "2_tools/llm_client/llm_client.hpp"
#include "base/log.hpp"
#include "1_ground/settings/managed_store.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace vimse::actions {
namespace {

constexpr std::string_view kPlaceholder = "${output}";
// The providers this build may send a transcript to.
constexpr std::array<std::string_view, 1> kAllowedProviders = {"apple_intelligence"};

std::string replace_placeholder(std::string_view prompt, std::string_view transcription) {
  std::string out;
  for (std::size_t i = 0; i < prompt.size();) {
    if (prompt.substr(i, kPlaceholder.size()) == kPlaceholder) {
      out += transcription;
      i += kPlaceholder.size();
    } else {
      out += prompt[i++];
    }
  }
  return out;
}

base::Task<std::optional<std::string>> with_llm_task(std::string transcription, AppSettings settings,
                                                     PostProcessOptions options) {
  using base::log::debug;
  if (base::unicode::trim(transcription).empty()) {
    debug(kActionsTarget, "Post-processing skipped because the transcription is empty");
    co_return std::nullopt;
  }
  const auto& providers = settings.post_process_providers;
  const auto provider_it = std::find_if(providers.begin(), providers.end(), [&](const PostProcessProvider& p) {
    return p.id == settings.post_process_provider_id;
  });
  if (provider_it == providers.end()) {
    debug(kActionsTarget, "Post-processing enabled but no provider is selected");
    co_return std::nullopt;
  }
  const PostProcessProvider provider = *provider_it;
  if (std::find(kAllowedProviders.begin(), kAllowedProviders.end(), provider.id) == kAllowedProviders.end()) {
    debug(kActionsTarget, "Post-processing skipped: provider '{}' is not allowed in this build", provider.id);
    co_return std::nullopt;
  }
  const auto model_it = settings.post_process_models.find(provider.id);
  const std::string model = model_it != settings.post_process_models.end() ? model_it->second : std::string();
  if (base::unicode::trim(model).empty()) {
    debug(kActionsTarget, "Post-processing skipped because provider '{}' has no model configured", provider.id);
    co_return std::nullopt;
  }
  if (!settings.post_process_selected_prompt_id) {
    debug(kActionsTarget, "Post-processing skipped because no prompt is selected");
    co_return std::nullopt;
  }
  const std::string& prompt_id = *settings.post_process_selected_prompt_id;
  const auto prompt_it = std::find_if(settings.post_process_prompts.begin(), settings.post_process_prompts.end(),
                                      [&](const LLMPrompt& p) { return p.id == prompt_id; });
  if (prompt_it == settings.post_process_prompts.end()) {
    debug(kActionsTarget, "Post-processing skipped because prompt '{}' was not found", prompt_id);
    co_return std::nullopt;
  }
  const std::string prompt = prompt_it->prompt;
  if (base::unicode::trim(prompt).empty()) {
    debug(kActionsTarget, "Post-processing skipped because the selected prompt is empty");
    co_return std::nullopt;
  }
  debug(kActionsTarget, "Starting LLM post-processing with provider '{}' (model: {})", provider.id, model);
  const auto key_it = settings.post_process_api_keys.find(provider.id);
  std::string api_key = key_it != settings.post_process_api_keys.end() ? key_it->second : std::string();

  if (provider.supports_structured_output) {
    debug(kActionsTarget, "Using structured outputs for provider '{}'", provider.id);
    // The one allowed provider with structured output runs only on a platform this build is not for.
    if (provider.id == "apple_intelligence") {
      debug(kActionsTarget, "Apple Intelligence provider selected on unsupported platform");
      co_return std::nullopt;
    }
  }

  std::string request_prompt = replace_placeholder(prompt, transcription);
  debug(kActionsTarget, "Processed prompt length: {} chars", base::unicode::char_count(request_prompt));

  llm::ChatOptions chat;
  chat.clock = options.clock;
  chat.total_limit = llm::kChatLimit;
  // Temporaries inside an awaited expression are destroyed twice by g++ 12: the task is made first.
  base::Task<llm::LlmAnswer> call =
      provider.api_format == PostProcessApiFormat::Anthropic
          ? llm::send_anthropic_messages(provider, api_key, model, request_prompt, chat)
          : llm::send_chat_completion(provider, api_key, model, std::nullopt, request_prompt, std::nullopt,
                                      false, chat);
  llm::LlmAnswer answer = co_await std::move(call);
  if (!answer) {
    base::log::error(kActionsTarget,
                     "LLM post-processing failed for provider '{}': {}. Falling back to original transcription.",
                     provider.id, answer.error());
    co_return std::nullopt;
  }
  if (!*answer) {
    base::log::error(kActionsTarget, "LLM API response has no content");
    co_return std::nullopt;
  }
  std::string cleaned = clean_post_process_answer(**answer);
  debug(kActionsTarget, "LLM post-processing succeeded for provider '{}'. Output length: {} chars", provider.id,
        base::unicode::char_count(cleaned));
  co_return cleaned;
}

base::Task<PostProcessResult> transcript_task(AppSettings settings, std::string transcription, bool post_process,
                                              PostProcessOptions options) {
  if (!post_process) co_return PostProcessResult{std::move(transcription), std::nullopt, std::nullopt};
  std::optional<std::string> prompt;
  if (settings.post_process_selected_prompt_id) {
    for (const auto& p : settings.post_process_prompts)
      if (p.id == *settings.post_process_selected_prompt_id) {
        prompt = p.prompt;
        break;
      }
  }
  // Temporaries inside an awaited expression are destroyed twice by g++ 12: the task is made first.
  auto call = post_process_with_llm(transcription, std::move(settings), options);
  std::optional<std::string> text = co_await std::move(call);
  if (!text) co_return PostProcessResult{std::move(transcription), std::nullopt, std::nullopt};
  co_return PostProcessResult{*text, text, std::move(prompt)};
}

}  // namespace

std::string clean_post_process_answer(std::string_view text) {
  std::string_view rest = base::unicode::trim_start(text);
  std::string kept(text);
  if (rest.starts_with("<think>")) {
    const auto close = rest.find("</think>");
    if (close != std::string_view::npos)
      kept = std::string(base::unicode::trim_start(rest.substr(close + std::string_view("</think>").size())));
  }
  return llm::strip_zero_width(kept);
}

// Plain functions in front of the coroutines: g++ 12 destroys a prvalue argument of a coroutine's
// by-value parameter twice, so the arguments reach them as named values.
base::Task<std::optional<std::string>> post_process_with_llm(std::string transcription, AppSettings settings,
                                                             PostProcessOptions options) {
  return with_llm_task(std::move(transcription), std::move(settings), options);
}

base::Task<PostProcessResult> post_process_transcript(shell::App& app, std::string transcription, bool post_process,
                                                      PostProcessOptions options) {
  // One snapshot serves the whole call.
  AppSettings settings = post_process ? commands::settings_of(app).read() : AppSettings{};
  return transcript_task(std::move(settings), std::move(transcription), post_process, options);
}

}  // namespace vimse::actions
