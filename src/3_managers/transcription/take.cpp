/*
 * Turns a take's samples, or the text already decoded while it recorded, into the text to paste.
 * The model is waited for first, and its record, the settings and the run options are then held as
 * one copy that decoding and the text stage share. Decoding follows one of three paths, of which
 * only the piece path also yields boundaries. The text stage drops silence phrases and picks the
 * Norwegian steps or the general cleanup. A cancel reaches the decode through one generation
 * number read near the start.
 */
#include "3_managers/transcription/take.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "base/ascii.hpp"
#include "base/clock.hpp"
#include "1_ground/env/app_kind.hpp"
#include "2_tools/audio_toolkit/chunking.hpp"
#include "1_ground/catalog/kvisl_models.hpp"
#include "1_ground/engine_binding/name.hpp"
#include "1_ground/engine_binding/transcription_limit.hpp"
#include "pipeline.hpp"
#include "tokens.hpp"
#include "2_tools/dict_store/active.hpp"
#include "2_tools/latency/latency.hpp"
#include "2_tools/polish/polish.hpp"
#include "2_tools/text_options/text_options.hpp"
#include "base/log.hpp"
#include "3_managers/model/model_manager.hpp"
#include "3_managers/transcription/chunked.hpp"
#include "3_managers/transcription/cleanup.hpp"
#include "3_managers/transcription/dictation/decoder.hpp"
#include "3_managers/transcription/language_evidence.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "base/unicode.hpp"

namespace vimse {

namespace {

// Norwegian text goes to the normaliser; any other selected language only to the cleanup.
bool wants_norwegian_stage(std::string_view selected_language) {
  const std::string head = base::ascii_lower(selected_language.substr(0, selected_language.find_first_of("_-")));
  return head.empty() || head == "auto" || head == "no" || head == "nb" || head == "nn";
}


// A decode's outcome: the raw text, where the pieces begin and the language every run agrees on.
struct Decoded {
  std::string raw_text;
  std::vector<PieceBoundary> boundaries;
  std::optional<std::string> language;
};

std::string failure_text(const DecodeStopped& stop) {
  if (stop.is_cancelled()) return std::string(kDecodeCancelledText);
  return fmt::format("{} transcription failed: {}", kEngineBindingName, stop.text());
}

base::Result<Decoded, DecodeStopped> decode_take(const std::shared_ptr<TranscriptionManager>& manager,
                                                 std::uint64_t generation, std::vector<float> samples,
                                                 const PreparedRun& run, const TakeServices& services) {
  std::vector<Transcript> transcripts;
  switch (choose_decode_path(run.loaded, run.model_id, run.settings)) {
    case DecodePath::Pieces: {
      DictationDecoder decoder(manager, run.request.options, run.model_id, generation, run.settings.vad_backend,
                               services.resources());
      decoder.push(samples);
      auto decoded = TRY(std::move(decoder).finish());
      // Returns directly because this path has boundaries to pass on; the other two leave them
      // empty after the join.
      return Decoded{std::move(decoded.text), std::move(decoded.boundaries), std::move(decoded.language)};
    }
    case DecodePath::OneRun:
      transcripts.push_back(
          TRY(manager->transcribe_once(generation, std::move(samples), run.request.options, run.model_id)));
      break;
    case DecodePath::Chunked: {
      ChunkedTranscriber chunked(manager, generation, run.request.options, run.model_id, run.settings.vad_backend,
                                 services.resources());
      chunked.transcribe_chunks(chunked.push(samples));
      transcripts = TRY(std::move(chunked).finish());
      break;
    }
  }
  auto joined = audio_toolkit::join_chunk_transcripts(transcripts);
  return Decoded{std::move(joined.text), {}, std::move(joined.language)};
}

}  // namespace

std::string norwegian_text_stage(const std::string& raw, const std::vector<PieceBoundary>& boundaries,
                                 const kvisl::TextSettings& text_settings, AppKind kind,
                                 std::optional<kvisl_text::PipelineCounts>* counts) {
  const kvisl::TextOptions options = kvisl::text_options_for(text_settings, kind);
  std::vector<kvisl_text::PauseMark> pauses;
  pauses.reserve(boundaries.size());
  for (const auto& b : boundaries) pauses.push_back({b.offset, b.pause});
  // The normaliser runs under the dictionary's read lock, so a word-list change waits for it;
  // with that lock poisoned the raw text goes on unchanged.
  const kvisl_text::PipelineOptions pipeline = pipeline_options(options);
  // Holds the raw text beforehand because the callback may not run; the polish and the last step
  // then still work on it.
  std::string normalised = raw;
  kvisl::with_compiled_dictionary([&](const kvisl_text::SeededDictionary& dictionary) {
    kvisl_text::ProcessedText result = kvisl_text::process_text(dictionary, raw, pauses, pipeline);
    normalised = std::move(result.text);
    if (counts != nullptr) *counts = result.counts;
  });
  std::string polished = kvisl::polish_dictation(std::move(normalised), options);
  return kvisl::apply_text_settings(std::move(polished), text_settings, kind);
}

std::optional<std::string> local_text_stage(const std::string& raw, const std::vector<PieceBoundary>& boundaries,
                                            const PreparedRun& run, LanguageEvidence& evidence,
                                            const kvisl::TextSettings& text_settings, AppKind kind,
                                            std::optional<kvisl_text::PipelineCounts>* counts) {
  const std::string_view trimmed = base::unicode::trim(raw);
  // An empty text does not count as a silence phrase: it goes on through the chosen stage and
  // comes back as a present value, so the caller does not log it as dropped.
  if (!trimmed.empty() && kvisl_text::is_silence_phrase(trimmed)) return std::nullopt;
  base::log::debug(kTranscriptionLogTarget, "Output language evidence: {}", evidence.debug());
  // The user's selection decides, not the language resolved for the model or found by the decode:
  // with "auto" selected, a take goes through the Norwegian stage whatever the decode reports.
  if (wants_norwegian_stage(run.settings.selected_language))
    return norwegian_text_stage(raw, boundaries, text_settings, kind, counts);
  return clean_transcript_text(raw, run.settings, !run.request.options.vocabulary.empty(), evidence,
                               run.request.languages);
}

// Choices cross as bare numbers, so their numbering must agree with what the normaliser expects;
// reordering them on one side changes their meaning. The cap on the style relies on the
// enumerators running towards the informal: one numbered above Uformell is sent as Uformell.
kvisl_text::PipelineOptions pipeline_options(const kvisl::TextOptions& o) {
  kvisl_text::PipelineOptions p;
  p.skriftform = static_cast<std::uint8_t>(o.skriftform);
  p.percent = static_cast<std::uint8_t>(o.format.percent);
  p.time = static_cast<std::uint8_t>(o.format.time);
  p.phone = static_cast<std::uint8_t>(o.format.phone);
  p.group_four_digits = o.format.group_four_digits ? 1 : 0;
  p.small_numbers_as_words = o.format.small_numbers_as_words ? 1 : 0;
  p.forget_command = o.format.forget_command ? 1 : 0;
  p.chat_lowercase = o.format.chat_lowercase ? 1 : 0;
  p.message_layout = o.message_layout ? 1 : 0;
  p.money = static_cast<std::uint8_t>(o.format.money);
  p.bokmalsform = static_cast<std::uint8_t>(o.bokmalsform);
  // The normaliser knows three styles; the most informal counts as informal.
  p.style = static_cast<std::uint8_t>(std::min(o.style, kvisl::TextStyle::Uformell));
  p.level = static_cast<std::uint8_t>(o.level);
  p.kind_code = static_cast<std::uint8_t>(o.layout_kind);
  return p;
}

TakeServices::TakeServices(vimse::ResourceResolver resources, TextSettingsReader text_settings)
    : resources_(std::move(resources)), text_settings_(std::move(text_settings)) {
  // The members are tested because the parameters have been moved from by now. Without the second
  // check, an empty reader would throw std::bad_function_call only when a take asks for its text
  // settings, after the decode.
  if (!resources_) throw std::invalid_argument("a take's services need a resource resolver");
  if (!text_settings_) throw std::invalid_argument("a take's services need a text settings reader");
}

bool is_product_model(std::string_view model_id) {
  return catalog::find_kvisl_model(model_id) != nullptr || model_id.starts_with(catalog::kKvislIdPrefix);
}

DecodePath choose_decode_path(const LoadedInfo& loaded, std::string_view model_id, const AppSettings& settings) {
  const bool streaming = loaded.capabilities.supports_streaming;
  // Tested before long-form support and the chunking setting, so a product model that does not
  // stream goes in pieces even if it decodes long audio itself or chunking is off.
  if (!streaming && is_product_model(model_id)) return DecodePath::Pieces;
  if (streaming || loaded.supports_long_form || !settings.long_form_chunking) return DecodePath::OneRun;
  return DecodePath::Chunked;
}

base::Result<PreparedRun, std::string> prepare_run(TranscriptionManager& manager) {
  // Has to come first: asking the engine before the wait could find no model while one is still
  // loading.
  manager.load_gate().wait();
  auto loaded = loaded_model_info(manager.engine());
  if (!loaded) return base::err(std::string("Model is not loaded for transcription."));
  AppSettings settings = manager.read_settings();
  // The settings may name another model than the one loaded, so the manager's own id goes first
  // and the selected one is only the fallback.
  std::string model_id = manager.current_model_id().value_or(settings.selected_model);
  // The resolved code goes into the run options only; settings.selected_language keeps the user's
  // choice, which the text stage reads later.
  const std::string language = resolve_model_language(settings, manager.models().registry(), model_id);
  if (language != settings.selected_language)
    base::log::debug(kTranscriptionLogTarget, "Language intent '{}' resolved to '{}' for model '{}'",
                     settings.selected_language, language, model_id);
  RunRequest request = build_prompt_terms(*loaded, settings, language);
  return PreparedRun{std::move(*loaded), std::move(settings), std::move(model_id), std::move(request)};
}

base::Result<TakeTranscript, std::string> transcribe_audio(const std::shared_ptr<TranscriptionManager>& manager,
                                                           std::chrono::steady_clock::time_point started,
                                                           std::vector<float> samples,
                                                           const TakeServices& services, AppKind kind,
                                                           std::optional<LiveDictationResult> live) {
  base::log::debug(kTranscriptionLogTarget, "Audio vector length: {}", samples.size());
  // Tested before live is looked at, so a live take needs its samples too. Having nothing to
  // decode is a success with empty texts and app_kind left at kNoAppKind, and needs no loaded
  // model.
  if (samples.empty()) {
    base::log::debug(kTranscriptionLogTarget, "Empty audio vector");
    manager->unload_after_use("empty audio");
    return TakeTranscript{};
  }
  // Kept for the speed log, since samples may be moved into the decode.
  const std::size_t sample_count = samples.size();

  // One token for every run of the take: a cancel bumps the counter and stops them all.
  const std::uint64_t generation = manager->engine().supervisor->generation.load();
  manager->touch();
  // The token was read before this wait, so a cancel while the model loads leaves the take with an
  // outdated number for its decode.
  PreparedRun run = TRY(prepare_run(*manager));

  // A live result skips the decode but not the preparation, since the text stage needs the run's
  // settings and languages.
  base::Result<Decoded, DecodeStopped> decoded =
      live ? base::Result<Decoded, DecodeStopped>(
                 Decoded{std::move(live->text), std::move(live->boundaries), std::move(live->language)})
           : decode_take(manager, generation, std::move(samples), run, services);
  if (!decoded) return base::err(failure_text(decoded.error()));

  TakeTranscript take;
  take.raw_text = std::move(decoded->raw_text);
  take.boundaries = std::move(decoded->boundaries);
  LanguageEvidence evidence = language_evidence(run.request, run.settings.selected_language, decoded->language);

  kvisl::latency_mark(kvisl::Mark::AsrDone);
  // Read after the decode, unlike the settings in run, so a text setting changed during the decode
  // can still apply to this take.
  const kvisl::TextSettings text_settings = services.text_settings().value_or(kvisl::TextSettings{});
  take.app_kind = static_cast<std::uint8_t>(kind);
  std::optional<std::string> text =
      local_text_stage(take.raw_text, take.boundaries, run, evidence, text_settings, kind, &take.counts);
  kvisl::latency_mark(kvisl::Mark::TextDone);
  if (text) {
    take.text = std::move(*text);
  } else {
    base::log::info(kTranscriptionLogTarget, "Dictation dropped: only a silence phrase");
    // The boundaries hold offsets into the raw text, so both are cleared together. The counts are
    // still unset here, because the stage returned before the normaliser.
    take.raw_text.clear();
    take.boundaries.clear();
  }
  // Read after the text stage, because the cleanup may settle the evidence it was given by
  // reference.
  take.language = evidence.language_code();

  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double audio = static_cast<double>(sample_count) / static_cast<double>(kTranscriptionRate);
  // Sixty seconds of audio handled in 4 seconds give 15.0x; the test avoids dividing by zero.
  const double factor = elapsed > 0 ? audio / elapsed : 0;
  base::log::info(kTranscriptionLogTarget,
                  "Transcription completed in {:.2f}s for {:.2f}s of audio ({:.1f}x real-time){}",
                  elapsed, audio, factor, run.settings.translate_to_english ? " (translated)" : "");
  if (take.text.empty())
    base::log::info(kTranscriptionLogTarget, "Transcription result is empty");
  else
    base::log::info(kTranscriptionLogTarget, "Transcription result: [REDACTED]");

  manager->unload_after_use("transcription");
  return take;
}

}  // namespace vimse
