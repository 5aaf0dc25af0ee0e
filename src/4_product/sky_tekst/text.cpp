/*
 * Runs the local text steps on a cloud answer and reports a failed cloud dictation to the pages.
 * after_sky_text picks the raw text, then runs light_pass or full_chain, which both begin with
 * gather_inputs; whatever they throw is caught there and the service's text is used instead.
 * clean_cloud_text puts a noise check in front of the same light pass. The failure notice is
 * separate: it maps a short code to a card reason, or passes the code on when a local model is
 * ready.
 */
#include "4_product/sky_tekst/text.hpp"

#include <utility>

#include "shell/application.hpp"
#include "clean.hpp"
#include "commands.hpp"
#include "1_ground/env/app_kind.hpp"
#include "base/json.hpp"
#include "2_tools/dict_store/active.hpp"
#include "2_tools/polish/polish.hpp"
#include "2_tools/text_options/text_options.hpp"
#include "base/log.hpp"
#include "3_managers/transcription/meeting/meeting.hpp"
#include "3_managers/transcription/take.hpp"
#include "base/poison.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "tokens.hpp"
#include "base/unicode.hpp"

namespace kvisl {

namespace {

base::PoisonMutex<std::function<void()>>& probe_slot() {
  static base::PoisonMutex<std::function<void()>> slot;
  return slot;
}

void run_probe() {
  // Copies the probe out, so the lock is released before it runs. A probe that throws then does
  // not unwind through a held lock.
  std::function<void()> probe = *probe_slot().lock();
  if (probe) probe();
}

// What every pass gathers first. The dictionary is a counted reference taken under its read lock,
// which is released at once: a word-list change during a long polish does not wait for the take.
struct StepInputs {
  TextSettings settings;
  vimse::AppKind kind = vimse::AppKind::Annet;
  TextOptions options;
  kvisl_text::PipelineOptions pipeline;
  std::shared_ptr<const kvisl_text::SeededDictionary> dictionary;
};

StepInputs gather_inputs(vimse::AppKind kind) {
  StepInputs in;
  in.settings = vimse::read_app_settings().kvisl.text;
  in.kind = kind;
  in.options = text_options_for(in.settings, kind);
  in.pipeline = vimse::pipeline_options(in.options);
  // Must come before the snapshot, which takes whatever dictionary is active at that moment.
  ensure_active_dictionary();
  in.dictionary = compiled_dictionary_snapshot();
  // A missing dictionary is thrown, not handled here: after_sky_text catches it and types the
  // service's text.
  if (!in.dictionary) throw std::runtime_error("the dictionary's lock is poisoned");
  run_probe();
  return in;
}

std::string light_pass(const CloudText& answer, vimse::AppKind kind) {
  StepInputs in = gather_inputs(kind);
  // The layout value's adjustment that the normaliser makes before its own steps.
  if (in.pipeline.kind_code == 0) in.pipeline.small_numbers_as_words = 0;
  std::optional<std::string_view> horsel;
  // A view into the answer's own string, valid because the answer outlives the call.
  if (answer.horsel) horsel = *answer.horsel;
  std::string text = kvisl_text::apply_symbol_commands(answer.tekst, horsel, *in.dictionary, in.pipeline);
  return apply_text_settings(std::move(text), in.settings, in.kind);
}

// At most two line feeds in a row: one empty line between paragraphs.
std::string cap_line_feed_runs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t run = 0;
  for (char c : text) {
    // Counts line feeds in a row, and any other character sets it back to 0. In "a\n\n\n\nb" the
    // run reaches 4 and the third and fourth are left out.
    run = c == '\n' ? run + 1 : 0;
    if (run <= 2) out += c;
  }
  return out;
}

// Normalises line by line, so the paragraphs of the answer survive, then puts the lines together
// again for the steps that need the whole text.
std::pair<std::string, kvisl_text::PipelineCounts> full_chain(const std::string& chosen, vimse::AppKind kind) {
  const StepInputs in = gather_inputs(kind);
  kvisl_text::PipelineCounts sums;
  std::string joined;
  bool first = true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = chosen.find('\n', start);
    const std::string_view line =
        std::string_view(chosen).substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Empty optional and empty string differ: a blank line is kept as "", while a line the
    // normaliser empties stays unset and disappears with its line feed.
    std::optional<std::string> kept;
    if (base::unicode::trim(line).empty()) {
      kept = std::string();
    } else {
      auto processed = kvisl_text::process_text(*in.dictionary, line, {}, in.pipeline);
      // Added before the line is kept or dropped, so the fillers of a dropped line are in the
      // sums.
      sums.fillers_removed += processed.counts.fillers_removed;
      sums.restarts_fixed += processed.counts.restarts_fixed;
      sums.dictionary_hits += processed.counts.dictionary_hits;
      sums.line_breaks += processed.counts.line_breaks;
      if (!base::unicode::trim(processed.text).empty()) kept = std::move(processed.text);
    }
    if (kept) {
      // A flag and not a test for an empty `joined`, because the first kept line can be empty:
      // "\nhei" must give its leading line feed back.
      if (!first) joined += '\n';
      joined += *kept;
      first = false;
    }
    if (end == std::string::npos) break;
    // After a closing line feed `start` equals the size, which substr allows; it gives one last
    // empty line, so "a\n" keeps its end.
    start = end + 1;
  }
  std::string text = cap_line_feed_runs(joined);
  text = kvisl_text::apply_punctuation_commands(std::move(text), chosen, in.pipeline.kind_code != 0);
  // With every line dropped there is nothing to polish.
  if (!text.empty()) text = polish_dictation(std::move(text), in.options);
  return {apply_text_settings(std::move(text), in.settings, in.kind), sums};
}

}  // namespace

void set_after_sky_probe_for_tests(std::function<void()> probe) { *probe_slot().lock() = std::move(probe); }

AfterSkyText after_sky_text(const CloudText& answer, vimse::AppKind kind) {
  AfterSkyText out;
  // Set before the try blocks, so it is right even when a step throws.
  out.raw = answer.horsel ? *answer.horsel : answer.tekst;
  if (!answer.second_hearing) {
    try {
      out.text = light_pass(answer, kind);
    } catch (...) {
      base::log::error(kTextLogTarget, "sky: etter_sky panicked; the server's text is typed");
      out.text = answer.tekst;
    }
    return out;
  }
  try {
    auto [text, counts] = full_chain(out.raw, kind);
    out.text = std::move(text);
    out.counts = counts;
  } catch (...) {
    base::log::error(kTextLogTarget, "sky: etter_horsel panicked; the server's text is typed");
    // Falls back to the second hearing when there is one, whereas the light pass above falls back
    // to `tekst`.
    out.text = out.raw;
    out.counts.reset();
  }
  return out;
}

// The silence phrases are looked for twice, as the text came and after the small words are
// removed, since a phrase can be hidden among hesitation sounds. "eh ehm" is cleaned to nothing
// and counts as noise.
bool is_noise_only(std::string_view text) {
  if (base::unicode::trim(text).empty()) return false;
  if (kvisl_text::is_silence_phrase(text)) return true;
  const std::string cleaned = kvisl_text::clean_small_words(text);
  return base::unicode::trim(cleaned).empty() || kvisl_text::is_silence_phrase(cleaned);
}

std::string clean_cloud_text(std::string_view text) {
  if (base::unicode::trim(text).empty() || is_noise_only(text)) return {};
  CloudText answer;
  // `second_hearing` stays false, which selects the light pass.
  answer.tekst = std::string(text);
  // A meeting's text goes into no application: it gets the defaults.
  return std::string(base::unicode::trim(after_sky_text(answer, vimse::AppKind::Annet).text));
}

std::string apply_text_options(std::string_view text) {
  return vimse::meeting::normalize_meeting_text(text, vimse::read_app_settings().kvisl.text);
}

vimse::SkyKortReason sky_card_reason(std::string_view code) {
  using vimse::SkyKortReason;
  if (code == "ingen_konto" || code == "http_401") return SkyKortReason::konto;
  if (code == "for_lang") return SkyKortReason::lang;
  if (code == "http_429") return SkyKortReason::grense;
  if (code == "http_500") return SkyKortReason::server;
  if (code == "http_503") return SkyKortReason::opptatt;
  // Whatever matches no code above ends here, for example "tidsavbrudd" or "http_404".
  return SkyKortReason::nett;
}

// An empty result means that no card was raised. The card is sent as not typed, so it also brings
// the main window forward.
std::optional<vimse::SkyKortReason> notify_sky_fallback(shell::App& app, std::string_view code, bool local_model_ready) {
  if (local_model_ready) {
    app.emit("kvisl-sky-reserve", base::json::quote(code));
    return std::nullopt;
  }
  const vimse::SkyKortReason reason = sky_card_reason(code);
  vimse::emit_sky_kort(app, reason, std::nullopt, false);
  return reason;
}

}  // namespace kvisl
