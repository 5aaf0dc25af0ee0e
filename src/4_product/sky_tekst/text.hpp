#pragma once
// The product's local text steps on a text the cloud service sent back, so that a dictation reads
// the same whichever way it was transcribed, and the notice that tells the pages where the text of
// a failed cloud dictation went. The steps never cost a dictation its text: a step that fails
// leaves the service's text as it came.
//
// This room knows nothing of the cloud client: the cloud's callers hand over the answer's texts
// and the failure's short code (4_product/sky/mod.hpp does it for a SkyAnswer and a SkyError).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "1_ground/env/app_kind.hpp"
#include "4_product/sky_tekst/sky_kort.hpp"
#include "pipeline.hpp"

namespace shell {
class App;
}

namespace kvisl {

inline constexpr std::string_view kTextLogTarget = "vimse_app_lib::kvisl::text";

// What the steps read of one cloud answer.
struct CloudText {
  std::string tekst;
  std::optional<std::string> horsel;  // the second hearing's text, when the service sent one
  bool second_hearing = false;        // the text comes from the second hearing: the full chain runs
};

struct AfterSkyText {
  std::string raw;   // the chosen text: `horsel` when present, else `tekst`
  std::string text;  // after the local steps
  // The normaliser's counters summed over the lines, after the full chain only.
  std::optional<kvisl_text::PipelineCounts> counts;
};

// The light pass (spoken symbols and commands, then the text settings) for the service's ordinary
// text; the full chain (the normaliser line by line, spoken punctuation, polish, the text
// settings) for a second hearing's, each with the options of the application of `kind`.
// Synchronous; may take long while polish runs; never fails.
AfterSkyText after_sky_text(const CloudText& answer, vimse::AppKind kind);

// Whether a text that is not blank holds nothing but hesitation sounds, noise and the phrases the
// speech engines invent during silence.
bool is_noise_only(std::string_view text);

// A text from the cloud service after the light pass, trimmed; empty when it is blank or noise.
std::string clean_cloud_text(std::string_view text);

// The normaliser's meeting pipeline with the user's text settings.
std::string apply_text_options(std::string_view text);

// The card reason for a cloud failure's short code, when no local model can write.
vimse::SkyKortReason sky_card_reason(std::string_view code);

// With a local model ready: `kvisl-sky-reserve` with the code as a JSON string; without one: the
// cloud card with the code's reason, which is returned so that the dictation's failure display can
// show it. Never fails.
std::optional<vimse::SkyKortReason> notify_sky_fallback(shell::App& app, std::string_view code, bool local_model_ready);

// Tests only: runs inside the steps' fault boundary before the steps (to make a step throw);
// empty to run none.
void set_after_sky_probe_for_tests(std::function<void()> probe);

}  // namespace kvisl
