/*
 * Decodes a dictation piece by piece while audio arrives, then joins the piece texts into one
 * result. push feeds the chunker and decodes the pieces it gives back; finish flushes the chunker,
 * cuts the tail, may try one decode of the whole take, and then checks seams, merges punctuation
 * and joins. Each piece goes through decode_pair, which runs the words model and, in partner mode,
 * a second model beside it whose text serves as witness and as the source of punctuation. results_
 * holds the texts that count, records_ a log of the decodes, linked by index. The first error kept
 * in stop_ ends the take.
 */
#include "3_managers/transcription/dictation/decoder.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "base/clock.hpp"
#include "base/debug_fmt.hpp"
#include "2_tools/latency/latency.hpp"
#include "base/log.hpp"
#include "3_managers/transcription/chunked.hpp"
#include "3_managers/transcription/dictation/piece_text.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "merge.hpp"
#include "base/thread.hpp"
#include "base/unicode.hpp"
#include "1_ground/env/variables.hpp"

namespace vimse {
namespace {

constexpr double kDecoderSampleRate = 16000.0;
constexpr std::size_t kWholeCopyLimit = 480'000;       // 30 s: longer takes get no whole decode
constexpr std::uint64_t kTailMergeBelow = 24'000;      // 1.5 s
constexpr std::uint64_t kTailMergeSpan = 192'000;      // 12 s
constexpr std::uint64_t kLeadIn = 32'000;              // 2 s
constexpr std::uint64_t kSplitEdge = 32'000;           // a split stays 2 s from both ends
constexpr std::uint64_t kQuietSplitMinPiece = 64'000;  // 4 s
constexpr double kRateGuardMinSpeech = 4.0;            // seconds
constexpr double kMinWordsPerSecond = 1.2;
// A margin, so that small differences in how two models split words do not start another decode:
// against 10 words, 13 are ignored and 14 count.
constexpr std::uint64_t kWitnessExtraWords = 4;

using audio_toolkit::DictationPiece;

double seconds(std::uint64_t samples) { return static_cast<double>(samples) / kDecoderSampleRate; }

// Too few words for the speech: the decode probably lost some.
bool looks_truncated(std::uint64_t speech_samples, std::string_view text) {
  // Speech is measured, not audio length, so long pauses do not raise the suspicion. With 10 s of
  // speech the limit is 12 words: 11 look truncated, 12 do not. Under 4 s the rate says too little
  // and the answer is false.
  const double speech = seconds(speech_samples);
  return speech >= kRateGuardMinSpeech && kMinWordsPerSecond * speech > static_cast<double>(base::unicode::count_words(text));
}

// One model's decode of a piece.
struct ModelDecode {
  std::string text;
  std::optional<std::string> language;
  std::uint64_t windows = 0;
  bool truncation = false;
  bool runaway = false;
};

// The samples before the split and from it on, run one after the other and joined.
base::Result<std::optional<std::string>, DecodeStopped> decode_split(const EngineHandle& engine,
                                                                     std::uint64_t generation,
                                                                     std::span<const float> samples,
                                                                     std::optional<std::uint64_t> split,
                                                                     const RunOptions& options) {
  // An empty optional means there was no place to split, which is not an error: the caller keeps
  // the text it has.
  if (!split) return std::optional<std::string>();
  // Clamped so the iterators below stay inside the audio, even for a split past its end.
  const std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(*split, samples.size()));
  // TRY leaves on an error, so a failure in either half gives no text at all, never half a piece.
  const auto first = TRY(run_in_engine(engine.commands, generation,
                                       std::vector<float>(samples.begin(), samples.begin() + at), options));
  const auto second = TRY(run_in_engine(engine.commands, generation,
                                        std::vector<float>(samples.begin() + at, samples.end()), options));
  const std::string texts[] = {first.text, second.text};
  return std::optional<std::string>(audio_toolkit::join_piece_texts(texts));
}

// Decodes the piece once and, when the text is too short for the speech, again in two halves
// around its pause. Both engines go through here, so the partner's text gets the same truncation
// and repeat handling as the words.
base::Result<ModelDecode, DecodeStopped> decode_with_model(const EngineHandle& engine, std::uint64_t generation,
                                                           const DictationPiece& piece, const RunOptions& options) {
  const Transcript heard = TRY(run_in_engine(engine.commands, generation, piece.audio, options));
  ModelDecode out;
  out.text = heard.text;
  out.language = heard.language;
  // Counted from the first run's raw text; a split that wins below does not change it.
  out.windows = count_windows(heard.raw_text);
  if (looks_truncated(piece.speech_samples, out.text)) {
    auto split = TRY(decode_split(engine, generation, piece.audio, piece.pause_mid, options));
    if (split) {
      // Set once the halves have been decoded, even if their text loses, because decode_pair uses
      // it to skip further decodes. On equal word counts the first text stays.
      out.truncation = true;
      if (base::unicode::count_words(out.text) < base::unicode::count_words(*split)) out.text = std::move(*split);
    }
  }
  // Comes after the choice, so the flag describes the text that is returned.
  auto collapsed = collapse_runaway_repeats(std::move(out.text));
  out.text = std::move(collapsed.text);
  out.runaway = collapsed.changed;
  return out;
}

// The partner's decode, run beside the words decode. A thread that ends by an exception of its own
// code leaves `panicked` set and no result.
struct PartnerRun {
  // Empty until run has finished normally, so empty with `panicked` unset means that the partner
  // never ran.
  std::optional<base::Result<ModelDecode, DecodeStopped>> result;
  bool panicked = false;

  void run(const EngineHandle& engine, std::uint64_t generation, const DictationPiece& piece,
           const RunOptions& options) {
    // An exception that left a thread's function would end the whole process, so it is turned into
    // a flag here.
    try {
      result = decode_with_model(engine, generation, piece, options);
    } catch (...) {
      panicked = true;
    }
  }
};

// Joins the scoped thread on every way out, so it never outlives the piece it borrows.
class ScopedJoin {
 public:
  explicit ScopedJoin(base::Thread& thread) : thread_(thread) {}
  ~ScopedJoin() {
    if (thread_.joinable()) thread_.join();
  }
  ScopedJoin(const ScopedJoin&) = delete;
  ScopedJoin& operator=(const ScopedJoin&) = delete;

 private:
  base::Thread& thread_;
};

// The middle of the quietest frame at least 2 s inside [from, to); on a tie the one nearest the
// middle. Relative to `from`.
std::optional<std::uint64_t> quietest_frame_split(const std::vector<float>& probs, std::size_t frame,
                                                  std::uint64_t from, std::uint64_t to) {
  // Comparing with from + 4 s rather than subtracting keeps the unsigned values from wrapping when
  // `to` is below `from`; it also makes to - kSplitEdge below valid.
  if (frame == 0 || to < from + kQuietSplitMinPiece) return std::nullopt;
  // The first frame is rounded up and the end rounded down, so a chosen frame lies wholly inside
  // the edges. With frame 480, from 0 and to 100000, lo is 67 (sample 32160) and hi is 141, so the
  // last candidate, frame 140, ends at 67680, before 68000.
  const std::uint64_t lo = (from + kSplitEdge + frame - 1) / frame;
  const std::uint64_t hi = std::min<std::uint64_t>((to - kSplitEdge) / frame, probs.size());
  const std::uint64_t middle = (from + to) / 2;
  auto distance = [&](std::uint64_t f) {
    const std::uint64_t centre = f * frame + frame / 2;
    return centre > middle ? centre - middle : middle - centre;
  };
  std::optional<std::uint64_t> best;
  for (std::uint64_t f = lo; f < hi; ++f) {
    // If both the probability and the distance are equal, the earlier frame stays.
    if (!best || probs[f] < probs[*best] || (probs[f] == probs[*best] && distance(f) < distance(*best))) best = f;
  }
  // Reached when no whole frame fits between the edges, or when the probabilities end before the
  // first candidate.
  if (!best) return std::nullopt;
  // Frames count from the start of the take, but decode_split cuts in the piece's own audio, hence
  // the subtraction of `from`.
  return *best * frame + frame / 2 - from;
}

}  // namespace

// Any other piece_options string matches no branch and leaves the field at its default.
DecoderSwitches DecoderSwitches::from_environment() {
  const env::DictationSwitches read = env::dictation_switches();
  DecoderSwitches s;
  if (read.piece_options == "app")
    s.piece_options = PieceOptions::App;
  else if (read.piece_options == "fallback")
    s.piece_options = PieceOptions::Fallback;
  else if (read.piece_options == "timestamps")
    s.piece_options = PieceOptions::Timestamps;
  s.whole_decode = read.whole_decode;
  s.seam_check = read.seam_check;
  s.pair_serial = read.pair_serial;
  s.t20 = read.t20;
  s.t20_text = read.t20_text;
  return s;
}

// Derives the options for pieces from the app's. App returns them unchanged, Fallback only turns
// timestamps off, Default turns them off and decodes greedily, and Timestamps keeps the app's
// timestamp setting but still decodes greedily.
RunOptions piece_run_options(const RunOptions& app, DecoderSwitches::PieceOptions mode) {
  using Mode = DecoderSwitches::PieceOptions;
  RunOptions options = app;
  if (mode == Mode::App) return options;
  if (mode == Mode::Fallback || mode == Mode::Default) options.timestamps = TimestampKind::None;
  if (mode == Mode::Fallback) return options;
  // Greedy decoding: a piece decoded twice gives the same words.
  if (!options.family) options.family = WhisperRunOptions{};
  // A family that is already set to something other than Whisper is left as it is.
  if (auto* whisper = std::get_if<WhisperRunOptions>(&*options.family)) {
    whisper->temperature = 0.0f;
    whisper->temperature_inc = 0.0f;
  }
  return options;
}

DictationDecoder::DictationDecoder(std::shared_ptr<TranscriptionManager> manager, const RunOptions& app_options,
                                   std::string model_id, std::uint64_t generation, VadBackend vad_backend,
                                   vimse::ResourceResolver resources, DecoderSwitches switches)
    : manager_(std::move(manager)),
      options_(piece_run_options(app_options, switches.piece_options)),
      model_id_(std::move(model_id)),
      generation_(generation),
      switches_(switches),
      chunker_(vad_detector_factory(vad_backend, std::move(resources))) {
  // Partner mode is decided once, here, and the partner's generation is read at the same moment.
  // Later runs pass that stored number rather than the engine's current one.
  partner_mode_ = manager_->marks_model_loaded();
  if (partner_mode_) partner_generation_ = manager_->marks_engine().supervisor->generation.load();
  if (switches_.whole_decode) whole_.emplace();
}

void DictationDecoder::push(std::span<const float> samples) {
  if (stop_) return;
  // The copy for the whole decode is given up as soon as it would pass 480000 samples, and push
  // never starts it again, since a copy missing its beginning would be no whole take. Exactly
  // 480000 still fits.
  if (whole_) {
    if (whole_->size() + samples.size() > kWholeCopyLimit)
      whole_.reset();
    else
      whole_->insert(whole_->end(), samples.begin(), samples.end());
  }
  // Decoding happens inside this call, so push returns only when these pieces are done. If one
  // fails, decode_piece drops the rest of them.
  for (auto& piece : chunker_.push_dictation_audio(samples)) decode_piece(std::move(piece));
  if (!finishing_) live_pieces_ = results_.size();
}

// A cancelled run says nothing about the model's health, so only real failures reach the manager.
void DictationDecoder::report_engine_failure(const DecodeStopped& stop) {
  if (!stop.is_cancelled()) manager_->forget_lost_model(model_id_, stop.text());
}

// Decodes one piece with the words model and, in partner mode, with the partner too, then decodes
// again where the partner heard clearly more. A failure of the words engine is returned as an
// error; a failure of the partner only costs the punctuation, unless it was a cancel. The caller
// chooses which counters are raised.
base::Result<PairDecode, DecodeStopped> DictationDecoder::decode_pair(const Piece& piece, DecodeCounters& counters) {
  const EngineHandle& engine = manager_->engine();
  PartnerRun partner;
  // Only a starting value, because the result type needs one; both branches below overwrite it.
  base::Result<ModelDecode, DecodeStopped> words = base::err(DecodeStopped::cancelled());
  if (!partner_mode_) {
    words = decode_with_model(engine, generation_, piece, options_);
  } else {
    const EngineHandle& marks = manager_->marks_engine();
    // Captures locals by reference, so the thread must have ended before this function returns or
    // reads `partner`.
    auto run_partner = [&] { partner.run(marks, partner_generation_, piece, options_); };
    base::Thread thread;
    if (!switches_.pair_serial) {
      auto spawned = base::spawn_thread("kvisl-marks", 0, run_partner);
      if (spawned)
        thread = std::move(*spawned);
      else
        base::log::warn(kDictationLogTarget, "The punctuation decode thread could not start ({}); running it after "
                        "the words", spawned.error().message());
    }
    {
      // The inner block is there for this object: its end joins the thread, also when the words
      // decode throws, and only after that is `partner` read.
      ScopedJoin join(thread);
      words = decode_with_model(engine, generation_, piece, options_);
    }
    // The thread is no longer joinable here, either joined or never started, so the partner's
    // state decides: with neither a result nor a panic it still has to run. This covers both the
    // serial switch and a failed spawn.
    if (!thread.joinable() && !partner.result && !partner.panicked) run_partner();
  }

  if (!words) {
    report_engine_failure(words.error());
    return base::err(std::move(words.error()));
  }
  manager_->touch();
  counters.redecodes += words->truncation ? 1 : 0;
  counters.runaways += words->runaway ? 1 : 0;

  PairDecode out;
  out.text = std::move(words->text);
  out.language = std::move(words->language);
  out.windows = words->windows;
  out.truncation = words->truncation;
  out.runaway = words->runaway;

  if (!partner_mode_) return out;
  if (partner.panicked) {
    base::log::warn(kDictationLogTarget, "The punctuation decode panicked; using the words alone");
    return out;
  }
  if (!partner.result) return out;
  if (!*partner.result) {
    // A cancel is meant for the dictation, not for one model, so it stops the piece although the
    // words are ready.
    if (partner.result->error().is_cancelled()) return base::err(DecodeStopped::cancelled());
    base::log::warn(kDictationLogTarget, "The punctuation model failed on a piece ({}); using the words alone",
                    partner.result->error().text());
    return out;
  }
  counters.redecodes += (*partner.result)->truncation ? 1 : 0;
  counters.runaways += (*partner.result)->runaway ? 1 : 0;
  out.partner_text = std::move((*partner.result)->text);
  // The words have already been decoded again in halves, so neither the witness nor the lead-in
  // step is tried.
  if (out.truncation) return out;
  const std::string& heard = *out.partner_text;

  // Witness: the partner heard clearly more words than the words model gave.
  if (base::unicode::count_words(heard) >= base::unicode::count_words(out.text) + kWitnessExtraWords) {
    // The middle of a real pause is preferred to the quietest frame. With neither, decode_split
    // gives no text and the first words stay.
    const auto split = piece.pause_mid ? piece.pause_mid : piece.fallback_seam;
    auto again = note_run_error(decode_split(engine, generation_, piece.audio, split, options_),
                                [&](const DecodeStopped& stop) { report_engine_failure(stop); });
    // These decodes run on the words engine, so unlike a partner failure their errors end the
    // piece even though a usable text exists.
    if (!again) return base::err(std::move(again.error()));
    if (*again) {
      ++counters.redecodes;
      out.witness = true;
      auto collapsed = collapse_runaway_repeats(std::move(**again));
      if (prefer_candidate_text(collapsed.text, out.text, heard, switches_.t20)) out.text = std::move(collapsed.text);
    }
  }

  // Lead-in: the piece's first words may have been cut off at its start.
  if (switches_.t20 && base::unicode::count_words(heard) >= base::unicode::count_words(out.text) + kWitnessExtraWords && !piece.lead_in.empty()) {
    // The word counts were compared again for this step, so a witness decode that closed the gap
    // makes it unnecessary. The lead-in goes in front, to give the engine the sound just before
    // the cut.
    std::vector<float> samples = piece.lead_in;
    samples.insert(samples.end(), piece.audio.begin(), piece.audio.end());
    auto again = note_run_error(run_in_engine(engine.commands, generation_, std::move(samples), options_),
                                [&](const DecodeStopped& stop) { report_engine_failure(stop); });
    if (!again) return base::err(std::move(again.error()));
    auto collapsed = collapse_runaway_repeats(std::move(again->text));
    // The longer audio can also bring back words that belong to the piece before, so the new text
    // counts only if it could be trimmed against the old one; otherwise the old text stays.
    if (auto stripped = trim_to_reference(collapsed.text, out.text, heard, switches_.t20)) {
      out.text = std::move(*stripped);
      ++counters.redecodes;
      out.lead = true;
    }
  }
  return out;
}

// Decodes a piece and stores its text and its record. Pieces must come in the order of the take,
// because a piece with decoder_flag set replaces the result stored last.
void DictationDecoder::decode_piece(Piece piece) {
  if (stop_) return;
  // A replacing piece takes over the number of the one it replaces: with three results stored it
  // gets 2, while an ordinary piece gets 3.
  const std::size_t index =
      piece.decoder_flag ? (results_.empty() ? 0 : results_.size() - 1) : results_.size();
  kvisl::latency_mark_piece(index, true);
  const auto started = std::chrono::steady_clock::now();

  auto pair = decode_pair(piece, counters_);
  if (!pair) {
    base::log::info(kDictationLogTarget, "Dictation piece decoding stopped: {}", pair.error().to_string());
    // Keeping the error makes later calls of push and decode_piece return at once, and finish
    // hands it to the caller.
    stop_ = std::move(pair.error());
    return;
  }

  const std::uint64_t length = piece.audio.size();
  // The comparison keeps the unsigned subtraction from wrapping when speech_end is at or past the
  // end of the audio.
  const double tail = seconds(piece.speech_end < length ? length - piece.speech_end : 0);
  if (switches_.t20_text) {
    // A developer switch: the texts go to standard error only when it is asked for, never to the log.
    const std::string line =
        fmt::format("T20PIECE idx={} len={:.2f} speech={:.2f} tail={:.2f} words={} marks={}\n", index,
                    seconds(length), seconds(piece.speech_samples), tail, base::debug_str(pair->text),
                    base::debug_option(pair->partner_text));
    std::fputs(line.c_str(), stderr);
  }

  bool dropped = false;
  // A dropped piece is emptied, not skipped: it still gets a record and a result, which the
  // joining loop in finish passes over because its text is empty.
  if (switches_.t20 && is_lone_letter(pair->text, pair->partner_text, piece.speech_samples)) {
    dropped = true;
    pair->text.clear();
    pair->partner_text.reset();
    base::log::info(kDictationLogTarget, "Dictation piece {} dropped: a lone letter", index + 1);
  }

  kvisl::latency_mark_piece(index, false);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  base::log::debug(kDictationLogTarget, "Decoded dictation piece {} ({:.1f}s of audio) in {:.2f}s", index + 1,
                   seconds(length), elapsed);

  // Done only after the new decode succeeded. The old record is marked, not erased, because
  // results refer to records by index and erasing one would shift those after it.
  if (piece.decoder_flag && !results_.empty()) {
    records_[results_.back().record].replaced = true;
    results_.pop_back();
  }

  PieceRecord record;
  // The record's own position in records_. PieceResult keeps it, so later steps can find the
  // record again.
  record.decode = records_.size();
  record.piece = index;
  record.start_s = seconds(piece.start);
  record.end_s = seconds(piece.start + length);
  record.speech_s = seconds(piece.speech_samples);
  record.tail_s = tail;
  record.live = !finishing_;
  record.replaces_last = piece.decoder_flag;
  record.decode_ms = elapsed * 1000.0;
  record.words = base::unicode::count_words(pair->text);
  if (pair->partner_text) record.marks_words = base::unicode::count_words(*pair->partner_text);
  record.truncation_guard = pair->truncation;
  record.witness_guard = pair->witness;
  record.lead_guard = pair->lead;
  record.fragment_guard = dropped;
  record.runaway_guard = pair->runaway;
  record.windows = pair->windows;
  records_.push_back(record);

  results_.push_back(PieceResult{std::move(pair->text), std::move(pair->partner_text), std::move(pair->language),
                                 piece.speech_samples, record.decode, piece.pause_before_ms});
}

// Takes the audio behind the last cut as a final piece, or gives nothing when there is none or it
// is silent. finish calls it after flush_dictation, so that the cut position is the final one.
std::optional<DictationDecoder::Piece> DictationDecoder::cut_tail() {
  const std::uint64_t from_cut = chunker_.base();
  const std::uint64_t total = chunker_.total();
  if (total <= from_cut) return std::nullopt;
  const std::uint64_t tail_length = total - from_cut;
  // Without a working detector all of the tail counts as speech, so it cannot be dropped as
  // silent.
  const bool vad_works = !chunker_.failed() && chunker_.has_detector();
  const std::uint64_t tail_speech =
      vad_works ? chunker_.speech_samples_in_range(from_cut, total, total) : tail_length;
  const auto& previous = chunker_.previous_piece();
  // A silent tail is dropped only if some piece was taken before it; a take that never gave a
  // piece is still decoded.
  if (vad_works && tail_speech == 0 && chunker_.pieces_taken() > 0) {
    base::log::debug(kDictationLogTarget, "Dictation tail of {:.1f}s has no speech; dropped", seconds(tail_length));
    chunker_.take_rest();
    return std::nullopt;
  }

  Piece piece;
  std::vector<float> tail = chunker_.take_rest();
  // A very short tail gives the engine little context, so it is decoded together with the piece
  // before it. A 1 s tail joins a piece that started 10 s before the end of the take; had that
  // piece started 13 s before, the tail would stand alone.
  if (tail_length < kTailMergeBelow && previous && total - previous->start <= kTailMergeSpan) {
    piece.audio = previous->audio;
    piece.audio.insert(piece.audio.end(), tail.begin(), tail.end());
    piece.start = previous->start;
    piece.lead_in = previous->lead_in;
    piece.pause_before_ms = previous->pause_before_ms;
    piece.speech_samples = tail_speech + previous->speech_samples;
    // Tells decode_piece to replace the previous result, whose audio is contained in this piece;
    // otherwise its words would appear twice.
    piece.decoder_flag = true;
    base::log::debug(kDictationLogTarget, "Dictation tail of {:.1f}s merged into the piece before it ({:.1f}s)",
                     seconds(tail_length), seconds(piece.audio.size()));
  } else {
    piece.audio = std::move(tail);
    piece.start = from_cut;
    if (previous) {
      // At most the last 2 s of the previous piece, or all of it when it is shorter.
      const std::size_t keep = std::min<std::size_t>(kLeadIn, previous->audio.size());
      piece.lead_in.assign(previous->audio.end() - static_cast<std::ptrdiff_t>(keep), previous->audio.end());
    }
    piece.pause_before_ms = chunker_.pause_before_ms();
    piece.speech_samples = tail_speech;
  }

  const std::uint64_t length = piece.audio.size();
  piece.speech_end = length;
  if (vad_works) {
    piece.pause_mid = chunker_.widest_pause_in_range(piece.start, total, total);
    // The quietest frame is looked for only when the piece has no pause to split at.
    if (!piece.pause_mid)
      piece.fallback_seam = quietest_frame_split(chunker_.probabilities(), chunker_.frame_size(), piece.start, total);
    // With no speech end found, the whole length is used, which makes the reported tail 0.
    piece.speech_end = chunker_.speech_end_in_range(piece.start, total, total).value_or(length);
  }
  return piece;
}

// Tries the whole take as one piece. True means the pieces in `kept` are no longer needed, because
// the whole text won or the decode was cancelled; false means the caller must decode them.
bool DictationDecoder::decode_whole(std::vector<Piece>& kept) {
  if (!whole_ || whole_->empty()) return false;

  // The take's speech: a piece that replaces the one before it carries that one's speech too.
  std::uint64_t speech = 0;
  for (const auto& r : results_) speech += r.speech;
  std::uint64_t before = results_.empty() ? 0 : results_.back().speech;
  for (const auto& p : kept) {
    // With results of 5 s and 3 s and a merged tail of 4 s that replaces the second, the sum is 8
    // - 3 + 4 = 9 s. The min keeps the unsigned sum from wrapping.
    if (p.decoder_flag) speech -= std::min(speech, before);
    speech += p.speech_samples;
    before = p.speech_samples;
  }

  Piece whole;
  whole.audio = std::move(*whole_);
  whole_.reset();
  whole.speech_samples = speech;
  whole.speech_end = whole.audio.size();
  const double speech_s = seconds(speech);

  kvisl::latency_mark_piece(results_.size(), true);
  const auto started = std::chrono::steady_clock::now();
  // Counted apart, so a whole decode that is rejected leaves the counters of the pieces untouched.
  DecodeCounters own;
  auto pair = decode_pair(whole, own);
  kvisl::latency_mark_piece(results_.size(), false);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Only a cancel ends the take here. After another failure the pieces still get their own try,
  // and those already decoded stay valid.
  if (!pair) {
    if (pair.error().is_cancelled()) {
      stop_ = std::move(pair.error());
      kept.clear();
      return true;
    }
    base::log::warn(kDictationLogTarget, "The whole dictation decode failed ({}); using the pieces",
                    pair.error().text());
    return false;
  }

  const std::uint64_t words = base::unicode::count_words(pair->text);
  // The whole piece carries no pause, seam or lead-in, so decode_pair had nothing to try again
  // with. A suspicious text is therefore judged here and rejected in favour of the pieces.
  const bool rate = looks_truncated(speech, pair->text);
  const bool witness = pair->partner_text && base::unicode::count_words(*pair->partner_text) >= words + kWitnessExtraWords;
  const bool runaway = pair->runaway;
  const bool guarded = rate || witness || runaway;

  PieceRecord record;
  record.decode = records_.size();
  record.piece = guarded ? results_.size() : 0;
  record.end_s = seconds(whole.audio.size());
  record.speech_s = speech_s;
  record.replaced = guarded;
  record.decode_ms = elapsed * 1000.0;
  record.words = words;
  if (pair->partner_text) record.marks_words = base::unicode::count_words(*pair->partner_text);
  record.truncation_guard = rate;
  record.witness_guard = witness;
  record.runaway_guard = runaway;
  record.windows = pair->windows;
  record.whole = true;
  // Stored before the verdict is acted on, so a rejected whole decode is recorded too, marked as
  // replaced.
  records_.push_back(record);

  if (guarded) {
    base::log::info(kDictationLogTarget, "Whole dictation decode guarded (rate {}, witness {}, runaway {}); using the pieces",
                    rate, witness, runaway);
    return false;
  }
  base::log::debug(kDictationLogTarget, "Decoded the whole dictation ({:.1f}s of audio) in {:.2f}s",
                   seconds(whole.audio.size()), elapsed);
  // Must come before the clear below, which discards the indexes of these records.
  for (const auto& r : results_) records_[r.record].replaced = true;
  results_.clear();
  results_.push_back(PieceResult{std::move(pair->text), std::move(pair->partner_text), std::move(pair->language),
                                 speech, record.decode, 0});
  kept.clear();
  // The piece texts are gone, so the counters now describe the one decode that is left.
  counters_ = own;
  return true;
}

// Removes words that a piece repeats from the one before it. seam_check edits the list it is given
// and reports the removed words by position, so `pieces` must keep the order of results_. Only
// texts that changed are copied back.
void DictationDecoder::apply_seam_check() {
  std::vector<SeamPiece> pieces;
  pieces.reserve(results_.size());
  for (const auto& r : results_) pieces.push_back({r.text, r.partner_text, r.speech});
  const SeamOutcome outcome = seam_check(pieces);
  if (outcome.total == 0) return;
  for (std::size_t i = 0; i < results_.size(); ++i) {
    if (outcome.removed_words[i] == 0) continue;
    results_[i].text = std::move(pieces[i].text);
    records_[results_[i].record].seam_repeat_removed = outcome.removed_words[i];
  }
  base::log::info(kDictationLogTarget, "Removed {} words a piece repeated from the piece before it", outcome.total);
}

// Ends the take and uses up the decoder, whose texts and records are moved out. The order matters:
// all decoding comes first, then the seam check, the punctuation merge, the final word counts and
// the joining.
base::Result<DictationDecodeResult, DecodeStopped> DictationDecoder::finish() && {
  if (stop_) return base::err(std::move(*stop_));
  // Set before the last decodes, so that their records are not marked as live.
  finishing_ = true;

  // The flushed pieces go before the tail, because a merged tail replaces the result of the piece
  // decoded just before it.
  std::vector<Piece> kept = chunker_.flush_dictation();
  if (auto tail = cut_tail()) kept.push_back(std::move(*tail));
  if (!decode_whole(kept))
    for (auto& piece : kept) decode_piece(std::move(piece));
  if (stop_) return base::err(std::move(*stop_));

  DictationDecodeResult out;
  // A language is reported only if all results agree on it; one piece with another language, or
  // with none, leaves it unset.
  if (!results_.empty() && results_.front().language &&
      std::all_of(results_.begin(), results_.end(),
                  [&](const PieceResult& r) { return r.language == results_.front().language; }))
    out.language = results_.front().language;

  // Runs before the merge, which clears the partner texts that this check is given.
  if (switches_.seam_check) apply_seam_check();

  if (partner_mode_) {
    std::vector<kvisl_text::MergePiece> merge;
    merge.reserve(results_.size());
    for (const auto& r : results_) {
      std::optional<std::string_view> marks;
      // This view points into results_, so the texts there are overwritten only after merge_pieces
      // has returned.
      if (r.partner_text) marks = *r.partner_text;
      merge.push_back({r.text, marks, r.pause_before});
    }
    std::vector<std::string> merged = kvisl_text::merge_pieces(merge);
    for (std::size_t i = 0; i < std::min(merged.size(), results_.size()); ++i) {
      results_[i].text = std::move(merged[i]);
      results_[i].partner_text.reset();
    }
  }

  // Counted here so that the numbers include what the seam check and the merge changed.
  for (const auto& r : results_) records_[r.record].final_words = base::unicode::count_words(r.text);

  for (const auto& r : results_) {
    const std::string_view piece = base::unicode::trim(r.text);
    if (piece.empty()) continue;
    // Read before out.text is moved from in the next statement; afterwards it would no longer tell
    // whether text came before.
    const bool first = out.text.empty();
    const std::string texts[] = {std::move(out.text), std::string(piece)};
    out.text = audio_toolkit::join_piece_texts(texts);
    // The boundary is where the new piece starts, in characters rather than bytes: if the joined
    // text has 7 characters and the piece 3, it is 4. The first piece with text gets none.
    if (!first)
      out.boundaries.push_back({base::unicode::char_count(out.text) - base::unicode::char_count(piece), r.pause_before});
  }

  out.redecodes = counters_.redecodes;
  out.runaways = counters_.runaways;
  out.pieces = results_.size();
  out.live_pieces = live_pieces_;
  out.partner_mode = partner_mode_;
  if (results_.size() > 1)
    base::log::info(kDictationLogTarget, "Dictation decoded in {} pieces ({} while recording){}", results_.size(),
                    live_pieces_, partner_mode_ ? ", words + marks" : "");
  // Moved out last, since the steps above still write to the records through their indexes.
  store_collected_pieces(std::move(records_));
  return out;
}

}  // namespace vimse
