#pragma once
// The output step of a dictation started with post-processing: the finished transcript is
// rewritten by a remote language model with the prompt the user chose. Post-processing never
// fails a dictation: every refusal and every error ends in no post-processed text, and the
// dictation keeps the text it had. API keys come from the settings store (the credential store
// behind it) and never reach a log.
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/runtime.hpp"
#include "1_ground/settings/settings.hpp"

namespace shell {
class App;
}

namespace vimse::actions {

inline constexpr std::string_view kActionsTarget = "vimse_app_lib::actions";

struct PostProcessResult {
  std::string final_text;
  std::optional<std::string> post_processed;
  std::optional<std::string> prompt;  // the selected prompt's text, not its name
};

// Deadlines of the provider request on this clock (tests move a manual one); null: the system's.
struct PostProcessOptions {
  const base::Clock* clock = nullptr;
};

// Reads the settings once; without `post_process` returns the transcription unchanged.
base::Task<PostProcessResult> post_process_transcript(shell::App& app, std::string transcription, bool post_process,
                                                      PostProcessOptions options = {});

// The model's cleaned text, or none after any refusal or failure (the reason is logged).
base::Task<std::optional<std::string>> post_process_with_llm(std::string transcription, AppSettings settings,
                                                             PostProcessOptions options = {});

// The answer cleaner of post-processing: a reasoning block at the start (after white space) is
// dropped with the white space after it, then the zero-width characters go.
std::string clean_post_process_answer(std::string_view text);

}  // namespace vimse::actions
