/*
 * Takes one recording from samples to a single outcome: text, failure or cancel.
 * transcribe_job_locally feeds the samples to the chunker and gives each window it returns to a
 * JobRun, which cuts the window into pieces, decodes them in order and collects one paragraph per
 * window. A JobRun step that reports a stop has already stored the outcome, and the caller returns
 * that at once, so a job that ends early hands over no partial text. The text stage runs after the
 * last window is decoded.
 */
#include "3_managers/transcription_jobs/local_job.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include <fmt/core.h>

#include "2_tools/audio_toolkit/chunking.hpp"
#include "1_ground/engine_binding/name.hpp"
#include "base/log.hpp"
#include "3_managers/transcription_jobs/jobs.hpp"
#include "3_managers/transcription/chunked.hpp"
#include "3_managers/transcription/idle.hpp"
#include "3_managers/transcription/language_evidence.hpp"
#include "3_managers/transcription/take.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "base/unicode.hpp"

namespace vimse::transcription_job {

namespace {

constexpr std::string_view kJobsTarget = transcription::kJobsLogTarget;
constexpr double kSampleRate = 16000.0;
constexpr int kPieceRetries = 2;

// A cancelled stop gets here only when the piece's retries are used up, and then has a fixed text
// of its own.
std::string engine_error_text(const DecodeStopped& stop) {
  if (stop.is_cancelled()) return std::string(kDecodeCancelledText);
  return fmt::format("{} transcription failed: {}", kEngineBindingName, stop.text());
}

struct Paragraph {
  std::string text;
  std::optional<std::string> language;
};

// Keeps references to the manager pointer, the cancel flag, the hooks and the prepared run, so all
// of them must outlive it.
class JobRun {
 public:
  JobRun(const std::shared_ptr<TranscriptionManager>& manager, const std::atomic<bool>& cancel, std::size_t total,
         const LocalJobHooks& hooks, const PreparedRun& run)
      : manager_(manager), cancel_(cancel), total_(total), hooks_(hooks), run_(run),
        clock_(hooks.clock ? *hooks.clock : base::system_clock()) {}

  // One window's paragraph; none with the outcome set when the job ends here.
  bool window(std::vector<float> chunk) {
    std::vector<std::string> texts;
    std::optional<std::string> language;
    for (auto& piece : audio_toolkit::split_long_chunk(std::move(chunk))) {
      auto heard = decode(std::move(piece));
      if (!heard) return false;
      texts.push_back(std::move(heard->text));
      // Each piece overwrites the language, so the paragraph carries that of the window's last
      // piece, even when that piece has none.
      language = std::move(heard->language);
    }
    // A window without any words still adds a paragraph; it is dropped after the text stage.
    paragraphs_.push_back({join_window_pieces(texts), std::move(language)});
    return true;
  }

  std::vector<Paragraph>& paragraphs() { return paragraphs_; }
  std::optional<LocalJobOutcome>& outcome() { return outcome_; }

 private:
  // Stores the outcome as well as answering, so a caller that gets true only has to return.
  bool cancelled() {
    if (!cancel_.load()) return false;
    outcome_ = LocalJobOutcome{LocalJobOutcome::End::Cancelled, {}};
    return true;
  }

  // Waits while a dictation records; false when the job was cancelled meanwhile.
  bool wait_for_dictation() {
    // Asked before each try, not during a decode: a dictation that starts in mid-piece holds back
    // the next piece. The cancel flag is read after each sleep, so a cancel ends the wait after
    // about 200 ms.
    while (hooks_.dictating && hooks_.dictating()) {
      clock_.sleep_for(std::chrono::milliseconds(200));
      if (cancelled()) return false;
    }
    return true;
  }

  std::optional<Transcript> decode(std::vector<float> piece) {
    const std::size_t length = piece.size();
    // With two retries a piece is decoded at most three times; the third cancelled run fails the
    // job. Any other error fails it on the first try.
    for (int retries = 0;; ++retries) {
      if (cancelled() || !wait_for_dictation()) return std::nullopt;
      // The piece is not moved, because a retry needs the samples again. The generation is loaded
      // anew for each try, so a retry does not run with a stale one.
      auto heard = hooks_.decode_piece
                       ? hooks_.decode_piece(piece, run_)
                       : manager_->transcribe_once(manager_->engine().supervisor->generation.load(), piece,
                                                   run_.request.options, run_.model_id);
      if (heard) {
        done_ += length;
        // A decode that ends after a cancel reports no progress, and the next call of decode ends
        // the job. After the last piece no such check follows, so the outcome can be Text with the
        // flag set, and the caller must look at the flag itself.
        if (!cancel_.load()) {
          // Rounded down: 480,000 of 1,280,000 samples are 37.5 and give 37. The cap keeps the
          // value within 100 before it is narrowed to eight bits.
          const auto percent = static_cast<std::uint8_t>(std::min<std::size_t>(done_ * 100 / total_, 100));
          if (percent != last_percent_) {
            last_percent_ = percent;
            if (hooks_.report_running) hooks_.report_running(percent);
          }
        }
        return std::move(*heard);
      }
      if (heard.error().is_cancelled() && retries < kPieceRetries) {
        base::log::warn(kJobsTarget, "A background chunk was cancelled; trying it again");
        continue;
      }
      outcome_ = LocalJobOutcome{LocalJobOutcome::End::Failed, engine_error_text(heard.error())};
      return std::nullopt;
    }
  }

  const std::shared_ptr<TranscriptionManager>& manager_;
  const std::atomic<bool>& cancel_;
  std::size_t total_;
  const LocalJobHooks& hooks_;
  const PreparedRun& run_;
  const base::Clock& clock_;
  // Grows only on a successful decode, so a retried piece is not counted twice.
  std::size_t done_ = 0;
  std::uint8_t last_percent_ = 0;  // the worker sent 0 already
  std::vector<Paragraph> paragraphs_;
  std::optional<LocalJobOutcome> outcome_;
};

}  // namespace

std::string join_window_pieces(std::span<const std::string> texts) { return audio_toolkit::join_piece_texts(texts); }

LocalJobOutcome transcribe_job_locally(const std::shared_ptr<TranscriptionManager>& manager,
                                       const std::atomic<bool>& cancel, std::span<const float> samples,
                                       const LocalJobHooks& hooks) {
  const auto started = std::chrono::steady_clock::now();
  manager->touch();
  preload_model_in_background(manager);
  auto prepared = prepare_run(*manager);
  if (!prepared) return {LocalJobOutcome::End::Failed, std::move(prepared).error()};
  const PreparedRun& run = *prepared;

  // The total is a divisor in the percentage, hence at least 1 for an empty recording.
  JobRun job(manager, cancel, std::max<std::size_t>(samples.size(), 1), hooks, run);
  audio_toolkit::LongAudioChunker chunker(kJobWindowSamples, vad_detector_factory(run.settings.vad_backend, hooks.resources));
  std::size_t fed = 0;
  while (true) {
    std::vector<std::vector<float>> windows;
    if (fed < samples.size()) {
      // 1,600,000 samples (100 s) go in as 960,000 and then 640,000.
      const std::size_t n = std::min(kJobPushSamples, samples.size() - fed);
      windows = chunker.push_long_form_audio(samples.subspan(fed, n));
      fed += n;
    }
    const bool last = fed >= samples.size();
    if (last) {
      // The chunker is emptied in the same round as the last push, and the rest goes behind that
      // push's windows, which keeps the paragraphs in the order they were spoken.
      auto rest = chunker.chunk_audio_by_vad();
      for (auto& w : rest) windows.push_back(std::move(w));
    }
    for (auto& w : windows)
      if (!job.window(std::move(w))) return std::move(*job.outcome());
    if (last) break;
  }
  base::log::debug(kJobsTarget, "Transcribed {} chunks in the background", job.paragraphs().size());

  // Each paragraph becomes what a dictation of it would have given.
  const kvisl::TextSettings text_settings =
      (hooks.text_settings ? hooks.text_settings() : std::nullopt).value_or(kvisl::TextSettings{});
  std::vector<std::string> cleaned;
  for (auto& paragraph : job.paragraphs()) {
    LanguageEvidence evidence = language_evidence(run.request, run.settings.selected_language, paragraph.language);
    const std::optional<std::string> text = local_text_stage(paragraph.text, {}, run, evidence, text_settings, hooks.kind);
    // No text from the stage counts as empty. The view points into `text`, so it is copied into
    // `cleaned` before the round ends.
    const std::string_view trimmed = text ? base::unicode::trim(*text) : std::string_view();
    if (!trimmed.empty()) cleaned.emplace_back(trimmed);
  }
  const double audio = static_cast<double>(samples.size()) / kSampleRate;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  base::log::info(kJobsTarget, "Background transcription of {:.1f}s of audio in {} paragraphs took {:.1f}s ({:.1f}x real time)",
                  audio, cleaned.size(), elapsed, elapsed > 0 ? audio / elapsed : 0.0);
  std::string joined;
  for (const auto& p : cleaned) {
    if (!joined.empty()) joined += "\n\n";
    joined += p;
  }
  // A recording without words ends as Text with an empty string, not as a failure.
  return {LocalJobOutcome::End::Text, std::move(joined)};
}

}  // namespace vimse::transcription_job
