/*
 * Transcribes a take while it is recorded, on a detached worker thread that gets its audio through
 * a feed. start_stream() claims the manager's active stream number, publishes the feed and spawns
 * the worker; run_live_worker() waits for the model, picks a mode and passes blocks to an engine
 * stream or a decoder until a finish or stop message comes. In streaming mode the engine's answers
 * return through on_stream_update(), which shares mutex-guarded figures with the worker and sends
 * text to the windows. Dropped audio, a silent engine or an empty text send the take to batch.
 */
#include "3_managers/transcription/live/live_stream.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <fmt/ranges.h>

#include "2_tools/audio_toolkit/text/language.hpp"
#include "1_ground/bindings/event_sink.hpp"
#include "1_ground/catalog/kvisl_models.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "3_managers/model/model_manager.hpp"
#include "3_managers/transcription/hearing.hpp"
#include "3_managers/transcription/idle.hpp"
#include "3_managers/transcription/live/live_decoders.hpp"
#include "3_managers/transcription/live/stream_pieces.hpp"
#include "3_managers/transcription/chunked.hpp"
#include "2_tools/audio_toolkit/chunking.hpp"
#include "3_managers/transcription/live/warm_up.hpp"
#include "3_managers/transcription/log_target.hpp"
#include "3_managers/transcription/run_options.hpp"
#include "3_managers/transcription/take.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "1_ground/settings/settings.hpp"
#include "base/thread.hpp"
#include "base/unicode.hpp"
#include "1_ground/env/variables.hpp"

namespace vimse {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Least time between two performance lines. They are considered only on updates without text, so a
// stream whose updates all carry text logs none.
constexpr auto kPerfLineEvery = std::chrono::seconds(5);
constexpr std::string_view kLostModelText = "live transcription failed and the model could not be restarted";

double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

// Negative figures become 0 before the cast; as an unsigned value, -1 would read as
// 18446744073709551615.
std::uint64_t clamp_ms(std::int64_t ms) { return static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0)); }

// Counts code points, not bytes, by leaving out UTF-8 continuation bytes (10xxxxxx): "é" is the
// two bytes C3 A9 and counts as 1.
std::size_t scalar_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A failed send is ignored, so one window cannot keep the event from the others. Without a sink
// nothing is sent.
void emit_to_pages(const std::shared_ptr<bindings::EventSink>& events, std::string_view event, const std::string& json) {
  if (!events) return;
  for (const std::string& window : events->window_labels()) (void)events->emit_to(window, event, json);
}

// The engine's stream of one take. Dropping it abandons the stream: the engine stops feeding it
// and resets it.
class StreamHandle {
 public:
  StreamHandle(base::Sender<EngineCommand> commands, std::uint64_t id, std::uint64_t generation,
               std::shared_ptr<std::atomic<bool>> stop)
      : commands_(std::move(commands)), id_(id), generation_(generation), stop_(std::move(stop)) {}
  // A copy's destructor would end the stream under the handle still in use.
  StreamHandle(const StreamHandle&) = delete;
  StreamHandle& operator=(const StreamHandle&) = delete;
  // The flag is raised first, so the engine can see it before EndStream gets its turn in the
  // command queue. This also runs after a finalize, when end_piece() resets the handle.
  ~StreamHandle() {
    stop_->store(true);
    (void)commands_.send(engine_command::EndStream{id_});
  }

  // True means the command was queued, not that the engine has heard the samples; that shows in
  // the input_received_ms of later updates.
  bool feed(std::vector<float> samples) {
    return commands_.send(engine_command::FeedStream{std::move(samples), id_}).has_value();
  }

  std::uint64_t generation() const { return generation_; }

  // The final answer; none when the engine gave no answer at all.
  std::optional<base::Result<std::optional<FinalizeOutcome>, DecodeStopped>> finalize(bool want_language) {
    // Blocks until the engine replies. The caller has to tell three levels apart: no answer at
    // all, an error, and an answer that may itself hold no outcome.
    auto [reply, answer] = base::make_channel<base::Result<std::optional<FinalizeOutcome>, DecodeStopped>>(1);
    if (!commands_.send(engine_command::FinalizeStream{std::move(reply), id_, generation_, want_language})) return {};
    return answer.recv();
  }

 private:
  base::Sender<EngineCommand> commands_;
  std::uint64_t id_;
  std::uint64_t generation_;
  std::shared_ptr<std::atomic<bool>> stop_;
};

// What a stream of the take begins with; each piece's stream begins the same way.
struct StreamBegin {
  std::shared_ptr<TranscriptionManager> manager;
  RunOptions run;
  // Shared by the callbacks of all the take's streams, so the settled text, the figures and the
  // script target carry over from piece to piece.
  std::shared_ptr<StreamCallbackState> state;
  std::string model_id;
  // The take's number, which is also the engine's stream id for each of its pieces.
  std::uint64_t stream = 0;
};

// Begins one engine stream; none (logged, the lost-model check done) when it cannot.
std::unique_ptr<StreamHandle> begin_engine_stream(const StreamBegin& begin) {
  TranscriptionManager& manager = *begin.manager;
  LiveStream live;
  // The callback owns a share of the state, so an update that arrives after the Streaming object
  // is gone still finds it alive.
  live.callback = [state = begin.state](const FeedOutcome& outcome) { on_stream_update(*state, outcome); };
  live.stream_id = begin.stream;
  // Kept in the handle as well: when the supervisor's number later differs from it,
  // wait_for_engine() stops waiting for answers to this stream.
  live.generation = manager.engine().supervisor->generation.load();
  const std::uint64_t generation = live.generation;
  auto stop = live.stop;
  auto [reply, answer] = base::make_channel<base::Result<void, DecodeStopped>>(1);
  std::string failure;
  // Beginning is synchronous. It fails when the command cannot be queued, when the reply channel
  // ends without an answer, or when the engine answers with an error of its own.
  if (!manager.engine().commands.send(
          engine_command::BeginStream{std::move(reply), begin.run, StreamOptions{}, std::move(live)})) {
    failure = std::string(kEngineStoppedText);
  } else if (auto got = answer.recv(); !got) {
    failure = std::string(kEngineStoppedText);
  } else if (!*got) {
    failure = got->error().to_string();
  }
  if (!failure.empty()) {
    base::log::error(kTranscriptionLogTarget, "Failed to begin stream: {}", failure);
    manager.forget_lost_model(begin.model_id, failure);
    return nullptr;
  }
  // Only a confirmed stream gets a handle, so a failed begin sends no EndStream.
  return std::make_unique<StreamHandle>(manager.engine().commands, begin.stream, generation, std::move(stop));
}

// The streaming mode of one take, in pieces: a piece's stream ends at a pause once it has grown
// long (StreamPieceBounds), its final text is settled, and the next piece gets a stream of its own.
struct Streaming {
  StreamBegin begin;
  std::unique_ptr<StreamHandle> handle;
  // The same record as begin.state->stats: the engine's callback and the worker both use it, under
  // its mutex.
  std::shared_ptr<SharedStreamStats> stats;
  // Set when the run has no fixed language, so that each finalize also asks the engine for the
  // language.
  bool want_language = false;
  StreamPieceBounds bounds;
  std::vector<Transcript> pieces;  // the ended pieces' final texts and languages
  // Set when a piece could not be ended or the next not begun: the take then goes to batch, and
  // later blocks are not fed.
  bool broken = false;

  // The engine is let run at most this far behind the blocks fed, so that what it reports settled
  // is the piece's, the queue of feeds before a finalize stays short, and a backlog waits in the
  // live feed (whose overflow sends the take to batch) rather than in the engine.
  static constexpr std::uint64_t kEngineBehind = 16'000;
  static constexpr auto kEngineSilent = std::chrono::seconds(10);
  static constexpr auto kStopSlice = std::chrono::milliseconds(20);

  // The most samples fed to the open piece's stream that its engine had not heard yet.
  std::uint64_t most_behind = 0;

  // Waits until the engine has heard all but kEngineBehind samples of this piece's stream; false
  // when it stayed silent that long (its feeds are lost: the take goes to batch). A stopped take,
  // or an engine cancelled or closed meanwhile (which answers no more), waits no more. The silence
  // is counted on the manager's clock from the engine's last answer, so an engine that answers
  // slowly but steadily on a busy machine keeps the take live.
  bool wait_for_engine(const std::atomic<bool>& stop) {
    const base::Clock& clock = begin.manager->clock();
    const std::atomic<std::uint64_t>& generation = begin.manager->engine().supervisor->generation;
    // The wait below gives this lock up while it sleeps, which lets on_stream_update() store the
    // figures being waited for.
    std::unique_lock lock(stats->mutex);
    std::uint64_t heard = 0;
    const auto done = [&] {
      // Audio runs at 16 samples per millisecond. With a piece of 48,000 samples and 1,500 ms
      // heard, heard is 24,000 and 48,000 exceeds 24,000 + 16,000, so the wait goes on until the
      // engine reports at least 2,000 ms.
      heard = stats->stats.input_received_ms * 16;
      // The min keeps the unsigned difference at 0 when the engine reports more audio than the
      // piece's length.
      most_behind = std::max(most_behind, bounds.length() - std::min(heard, bounds.length()));
      return bounds.length() <= heard + kEngineBehind || stop.load() || generation.load() != handle->generation();
    };
    // This call also fills in heard, from which the silence count starts.
    if (done()) return true;
    std::uint64_t answered = heard;
    auto silent_until = clock.monotonic() + kEngineSilent;
    for (;;) {
      // In slices, for the stop flag, which nobody tells this wait.
      if (clock.wait_until(lock, stats->answered, std::min(silent_until, clock.monotonic() + kStopSlice), done))
        return true;
      // Progress means that the heard figure moved; an answer that repeats the same figure does
      // not extend the deadline.
      if (heard != answered) {
        answered = heard;
        silent_until = clock.monotonic() + kEngineSilent;
      } else if (clock.monotonic() >= silent_until) {
        return false;
      }
    }
  }

  void push(std::vector<float> block, const std::atomic<bool>& stop) {
    if (broken) return;
    // True also covers a stopped take and a changed generation, so it does not promise that the
    // engine has caught up.
    if (!wait_for_engine(stop)) {
      base::log::warn(kTranscriptionLogTarget, "The engine did not answer the live stream for {} s; the take goes to batch",
                      kEngineSilent.count());
      broken = true;
      return;
    }
    // In samples of the open piece, as StreamPieceBounds expects: 2,500 ms committed give 40,000.
    std::uint64_t settled = 0;
    {
      // Released before next_piece(), which locks the same mutex on this thread.
      std::lock_guard lock(stats->mutex);
      stats->stats.frames_fed += 1;
      stats->stats.samples_fed += block.size();
      // What the piece's stream settled, as of its latest update (nothing before its first).
      settled = stats->stats.committed_audio_ms * 16;
    }
    // The bounds must read the block before the feed below moves it away. The piece is ended only
    // after that feed, so the block that closes a piece still belongs to it.
    const bool piece_ends = bounds.push(block, settled);
    (void)handle->feed(std::move(block));
    if (piece_ends) next_piece();
  }

  // The final answer of the open piece's stream, which ends here; none with the reply to give.
  std::optional<FinalizeOutcome> end_piece(TranscriptionManager& manager, LiveReply& failure) {
    // Waits for the engine to work through the feeds queued before the finalize.
    auto answer = handle->finalize(want_language);
    // The handle goes whatever the answer was, so a new stream must begin before another block can
    // be fed.
    handle.reset();
    // An error given by the engine makes the reply failed. No answer, or an answer without an
    // outcome, makes it batch and brings the lost-model check.
    if (answer && !*answer) {
      base::log::info(kTranscriptionLogTarget, "Live transcription finalize stopped: {}",
                      (*answer).error().to_string());
      failure = LiveReply::failed((*answer).error().to_string());
      return std::nullopt;
    }
    if (!answer || !**answer) {
      base::log::error(kTranscriptionLogTarget,
                       "Live transcription could not be finalized; falling back to batch transcription");
      manager.forget_lost_model(begin.model_id, kLostModelText);
      failure = LiveReply::use_batch();
      return std::nullopt;
    }
    // The three dereferences go through the optional answer, its Result and the optional outcome
    // inside; the checks above cover each level.
    FinalizeOutcome& final = ***answer;
    std::lock_guard lock(stats->mutex);
    // The outcome comes with the reply, so its compute time and last figures are added here for
    // the closing log lines.
    stats->stats.take_figures(final.update, final.elapsed);
    return std::move(final);
  }

  void next_piece() {
    // Filled in by end_piece() but not passed on: a piece that cannot be ended in mid-take sets
    // broken, and finish() then answers with batch.
    LiveReply failure = LiveReply::use_batch();
    auto final = end_piece(*begin.manager, failure);
    if (final) {
      Transcript t;
      t.text = std::move(final->text.full);
      t.language = std::move(final->language);
      pieces.push_back(std::move(t));
      // Joined from all ended pieces, so the live text of the next piece follows everything before
      // it. The join runs outside the lock and does not hold up the callback.
      std::string settled = audio_toolkit::join_chunk_transcripts(pieces).text;
      {
        // on_stream_update() reads settled and writes these figures under the same mutex.
        std::lock_guard lock(stats->mutex);
        begin.state->settled = std::move(settled);
        // The next piece's stream has heard and settled nothing yet: the ended piece's figures
        // would let the worker feed it unchecked until its first answer.
        stats->stats.input_received_ms = 0;
        stats->stats.committed_audio_ms = 0;
      }
      // Begun only once the settled text and the zeroed figures are in place, because the new
      // stream's first update may arrive right away.
      handle = begin_engine_stream(begin);
    }
    // A failed finalize leaves the handle reset and a failed begin returns null, so one check
    // covers both. Once broken is set, neither push() nor finish() touches the missing handle.
    if (!handle) {
      base::log::info(kTranscriptionLogTarget, "The live stream's piece {} could not end; the take goes to batch",
                      pieces.size() + 1);
      broken = true;
    }
  }

  LiveReply finish(TranscriptionManager& manager) {
    LiveReply reply;
    std::size_t chars = 0;
    // A broken take has no open stream to finalize, and the texts of its ended pieces are not
    // used.
    if (broken) {
      reply = LiveReply::use_batch();
    } else if (auto final = end_piece(manager, reply)) {
      Transcript last;
      last.text = std::move(final->text.full);
      last.language = std::move(final->language);
      pieces.push_back(std::move(last));
      audio_toolkit::JoinedTranscript joined = audio_toolkit::join_chunk_transcripts(pieces);
      // Length in UTF-8 bytes; it stays 0 when the take was broken or its last piece gave no
      // outcome.
      chars = joined.text.size();
      if (base::unicode::trim(joined.text).empty()) {
        base::log::info(kTranscriptionLogTarget, "Live transcription produced no text; retrying in batch");
        reply = LiveReply::use_batch();
      } else {
        reply = LiveReply::of({std::move(joined.text), {}, std::move(joined.language)});
      }
    }
    StreamStats s;
    {
      // Copied, so that the logging below does not hold the lock.
      std::lock_guard lock(stats->mutex);
      s = stats->stats;
    }
    const double compute = seconds(s.model_compute);
    // For example, 160,000 samples fed with 2.5 s of compute are logged as 10.00s streamed and
    // 4.00x real-time. Without any compute the ratio is given as 0 instead of dividing by zero.
    const double streamed = static_cast<double>(s.samples_fed) / 16000.0;
    // Samples, frames and compute run over the whole take, while input_received and
    // committed_audio are those of the last stream, since next_piece() sets them back to 0.
    base::log::info(kTranscriptionLogTarget,
                    "Live preview finalized in {:.2f}s model compute for {:.2f}s streamed audio ({:.2f}x real-time): "
                    "input_received={:.2f}s, committed_audio={:.2f}s, buffered={}ms, revision={}, {} frames fed, {} "
                    "updates emitted, {} chars",
                    compute, streamed, compute > 0 ? streamed / compute : 0.0,
                    static_cast<double>(s.input_received_ms) / 1000.0,
                    static_cast<double>(s.committed_audio_ms) / 1000.0, s.buffered_ms, s.revision, s.frames_fed,
                    s.updates_emitted, chars);
    base::log::info(kTranscriptionLogTarget,
                    "Live preview pieces: {}, the longest revision on {} ms of open audio, the engine at most {} ms "
                    "behind",
                    pieces.size(), s.longest_open_ms, most_behind / 16);
    return reply;
  }
};

// The end of every worker: the flag and the stream number go, unless a newer stream has them.
void end_worker(TranscriptionManager& manager, std::uint64_t stream) {
  // The flag is cleared while the number is still held: once the number is 0 a new take may start,
  // and a later clear could undo that take's flag.
  if (manager.active_stream().load() == stream) manager.stream_flag().store(false);
  std::uint64_t expected = stream;
  (void)manager.active_stream().compare_exchange_strong(expected, 0);
  // For a caller that waits for the worker to be gone before the next take.
  manager.active_stream().notify_all();
}

std::optional<Streaming> begin_streaming(const std::shared_ptr<TranscriptionManager>& manager,
                                         const RunRequest& request, const AppSettings& settings,
                                         const std::string& language, const std::string& model_id,
                                         const LoadedInfo& loaded, std::uint64_t stream,
                                         const TakeServices& services) {
  const std::optional<std::string> lang = stream_language(request.options, language);
  auto state = std::make_shared<StreamCallbackState>(
      new_stream_callback_state(manager->events(), request.languages, settings.chinese_script, lang));
  // The engine's callback owns the state and the state owns on_text, so a strong pointer here
  // would let an engine stream keep the manager alive.
  std::weak_ptr<TranscriptionManager> weak = manager;
  state->on_text = [weak, stream] {
    // The pill shows streamed text for this take as long as it is the current one.
    if (auto m = weak.lock(); m && m->active_stream().load() == stream) m->stream_flag().store(true);
  };
  RunOptions run = request.options;
  // Replaces the request's language, so the engine, the script conversion and want_language all go
  // by the same value.
  run.language = lang;
  Streaming mode{StreamBegin{manager, std::move(run), state, model_id, stream},
                 nullptr,
                 state->stats,
                 !lang.has_value(),
                 StreamPieceBounds(vad_detector_factory(settings.vad_backend, services.resources())),
                 {},
                 false};
  // Done last because each stream begins from the finished StreamBegin; next_piece() uses the same
  // one again.
  mode.handle = begin_engine_stream(mode.begin);
  if (!mode.handle) return std::nullopt;
  base::log::info(kTranscriptionLogTarget, "Live streaming transcription started (model '{}', backend '{}')", model_id,
                  loaded.backend);
  return mode;
}

}  // namespace

// Compute time adds up and longest_open_ms keeps its peak, while the other figures are overwritten
// by the newest update. On a shared record the caller must hold its mutex, as both callers here
// do.
void StreamStats::take_figures(const StreamUpdate& update, std::chrono::nanoseconds compute) {
  model_compute += compute;
  input_received_ms = clamp_ms(update.input_received_ms);
  committed_audio_ms = clamp_ms(update.audio_committed_ms);
  buffered_ms = clamp_ms(update.buffered_ms);
  longest_open_ms = std::max(longest_open_ms, buffered_ms);
  revision = static_cast<std::uint32_t>(std::max<std::int32_t>(update.revision, 0));
}

// The first match wins. Native streaming goes ahead of pieces even for a product model, and
// another model with long-form support waits for batch whatever long_form_chunking says. That
// setting matters only for the short-input models left over.
LiveMode choose_live_mode(const LoadedInfo& loaded, std::string_view model_id, const AppSettings& settings) {
  if (loaded.capabilities.supports_streaming) return LiveMode::Streaming;
  if (is_product_model(model_id)) return LiveMode::DictationPieces;
  if (loaded.supports_long_form) return LiveMode::BatchOnly;
  if (settings.long_form_chunking) return LiveMode::LongFormChunking;
  return LiveMode::BatchOnly;
}

// The language of the text that will be shown: translating from "nb" gives "en", transcribing with
// "nb" gives "nb", and an empty or "auto" language gives none, which leaves the language open.
std::optional<std::string> stream_language(const RunOptions& run, std::string_view language) {
  if (run.task == Task::Translate) return std::string("en");
  if (language.empty() || language == "auto") return std::nullopt;
  return std::string(language);
}

StreamCallbackState new_stream_callback_state(std::shared_ptr<bindings::EventSink> events,
                                              std::vector<std::string> candidates, ChineseScript script,
                                              const std::optional<std::string>& language) {
  StreamCallbackState state;
  state.events = std::move(events);
  state.stats = std::make_shared<SharedStreamStats>();
  // Counted from here, so a perf line cannot come with the very first updates.
  state.stats->stats.last_perf_line = SteadyClock::now();
  state.candidates = std::move(candidates);
  state.chinese_script = script;
  // When a script is wanted, a known language settles the target now and is not looked at again;
  // an unknown one leaves it to on_stream_update() to detect from the text.
  const bool convert = script != ChineseScript::AsTranscribed;
  if (convert && language) state.target = audio_toolkit::chinese_text_kind(*language);
  state.needs_detection = convert && !language;
  return state;
}

void on_stream_update(StreamCallbackState& state, const FeedOutcome& update) {
  // Held to the end, because settled and target need it as much as the figures do. on_text runs
  // under it too and so must not lock this mutex.
  std::lock_guard lock(state.stats->mutex);
  StreamStats& s = state.stats->stats;
  s.take_figures(update.update, update.elapsed);
  // Comes after the figures are stored, since wait_for_engine() checks them on waking. Updates
  // without text notify too: they also report how much audio was heard.
  state.stats->answered.notify_all();
  if (!update.text) {
    const auto now = SteadyClock::now();
    if (now - s.last_perf_line >= kPerfLineEvery) {
      const double compute = seconds(s.model_compute);
      const double streamed = static_cast<double>(s.samples_fed) / 16000.0;
      base::log::debug(kTranscriptionLogTarget,
                       "Live preview perf: {:.2f}s streamed audio, {:.2f}s model compute ({:.2f}x real-time), "
                       "input_received={:.2f}s, committed_audio={:.2f}s, buffered={}ms, revision={}, {} frames fed, "
                       "{} updates emitted",
                       streamed, compute, compute > 0 ? streamed / compute : 0.0,
                       static_cast<double>(s.input_received_ms) / 1000.0,
                       static_cast<double>(s.committed_audio_ms) / 1000.0, s.buffered_ms, s.revision, s.frames_fed,
                       s.updates_emitted);
      s.last_perf_line = now;
    }
    return;
  }
  s.updates_emitted += 1;
  StreamTextEvent event{update.text->committed, update.text->tentative};
  // The engine's committed text covers the open piece only, so the ended pieces go in front and
  // each event carries the whole take.
  if (!state.settled.empty()) {
    const std::string parts[] = {state.settled, event.committed};
    event.committed = audio_toolkit::join_piece_texts(parts);
  }
  if (state.needs_detection && !state.target) {
    const std::string joined = event.committed + event.tentative;
    // Very short text is not tried: "Hello" has 5 code points and waits, "Hello!" has 6 and is
    // examined. Detection repeats with each text update until it yields a target.
    if (scalar_count(joined) > 5) {
      if (auto code = audio_toolkit::detect_text_language(joined, state.candidates))
        state.target = audio_toolkit::chinese_text_kind(*code);
    }
  }
  // Converts the event only; state.settled stays as the engine wrote it and is converted anew with
  // each update.
  if (state.target) {
    event.committed = audio_toolkit::convert_chinese_script(event.committed, *state.target, state.chinese_script);
    event.tentative = audio_toolkit::convert_chinese_script(event.tentative, *state.target, state.chinese_script);
  }
  emit_to_pages(state.events, kStreamTextEvent, base::json::to_string(event));
  if (state.on_text) state.on_text();
}

void start_stream(const std::shared_ptr<TranscriptionManager>& manager, const TakeServices& services) {
  LiveStreamSlots& slots = manager->live_slots();
  // An early refusal for the plain case; between two callers that both pass it, the
  // compare-exchange below decides.
  if (slots.live_active().load() || manager->active_stream().load() != 0) {
    base::log::warn(kTranscriptionLogTarget, "start_stream called while a stream worker is already active");
    return;
  }
  // Each call draws its own number, and a start that loses the race uses one up. The counter must
  // not hand out 0, which in active_stream means that no worker runs.
  const std::uint64_t stream = manager->stream_counter().fetch_add(1);
  std::uint64_t idle = 0;
  if (!manager->active_stream().compare_exchange_strong(idle, stream)) {
    base::log::warn(kTranscriptionLogTarget, "start_stream lost a race with another stream worker");
    return;
  }
  auto [sender, receiver] = base::make_channel<LiveFeedMessage>(kLiveFeedCapacity);
  LiveFeed feed{std::move(sender)};
  // The worker's shares of the stop flag and the drop count are taken before the feed is moved
  // into the slots.
  auto stop = feed.stop;
  auto dropped = feed.dropped;
  // Published before the worker runs, so audio can queue while the worker still waits for the
  // model to load.
  slots.set_live_feed(std::move(feed));
  manager->stream_flag().store(false);
  // Clears the previous take's entry before live hearing may store a new one.
  slots.set_stream_worker(std::nullopt);

  if (env::dictation_switches().live_hearing) {
    if (auto hearing = start_live_hearing(manager, services)) slots.set_stream_worker(std::move(*hearing));
  }

  // The thread owns a reference to the manager, so the manager stays alive for as long as the
  // detached worker needs it.
  auto started = base::spawn_thread(
      "<unnamed>", 0, [manager, receiver = std::move(receiver), stop, dropped, stream, services]() mutable {
        run_live_worker(std::move(manager), std::move(receiver), std::move(stop), std::move(dropped), stream,
                        services);
      });
  if (!started) {
    // Without its worker the take goes to batch: nobody may wait on this feed.
    base::log::warn(kTranscriptionLogTarget, "Live worker thread failed to start ({})", started.error().message());
    slots.clear_live_feed();
    // No worker exists to give the number back through its EndGuard; if it stayed claimed,
    // start_stream() would refuse every later take.
    end_worker(*manager, stream);
    return;
  }
  started->detach();
}

void run_live_worker(std::shared_ptr<TranscriptionManager> manager, base::Receiver<LiveFeedMessage> feed,
                     std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<std::uint64_t>> dropped,
                     std::uint64_t stream, const TakeServices& services) {
  // Frees the stream number on every return below. Being declared before the stream and the
  // decoders, it is destroyed after them, so a StreamHandle has sent its EndStream before the next
  // take can claim the number.
  struct EndGuard {
    TranscriptionManager& manager;
    std::uint64_t stream;
    ~EndGuard() { end_worker(manager, stream); }
  } end_guard{*manager, stream};
  LiveStreamSlots& slots = manager->live_slots();

  // The gate opens after a failed load too, so whether a model is loaded has to be checked
  // afterwards.
  manager->load_gate().wait();
  const std::string model_id = manager->current_model_id().value_or(std::string());
  const std::optional<LoadedInfo> loaded = loaded_model_info(manager->engine());
  if (!loaded) {
    base::log::info(kTranscriptionLogTarget,
                    "Live preview: model '{}' is not a loaded engine_binding model; streaming is unavailable, using "
                    "batch transcription",
                    model_id);
    slots.clear_live_feed();
    return;
  }
  base::log::info(kTranscriptionLogTarget,
                  "Live preview: model '{}' arch='{}' variant='{}' supports_streaming={} supports_translate={} "
                  "languages={}",
                  model_id, loaded->arch, loaded->variant, loaded->capabilities.supports_streaming,
                  loaded->capabilities.supports_translate, fmt::join(loaded->capabilities.languages, ","));

  const AppSettings settings = manager->read_settings();
  const LiveMode mode = choose_live_mode(*loaded, model_id, settings);

  const std::uint64_t now = unix_ms(manager->clock());
  const std::uint64_t last = manager->last_activity_ms().load();
  // A last activity later than now, as after the clock was set back, counts as 0 instead of
  // wrapping around.
  const std::uint64_t idle_ms = now > last ? now - last : 0;
  record_idle_before(idle_ms);
  // Placed ahead of the batch-only return, so models without a live mode are warmed up as well.
  if (warm_up_wanted(idle_ms)) (void)start_warm_up(manager, stop, idle_ms);

  if (mode == LiveMode::BatchOnly) {
    slots.clear_live_feed();
    return;
  }

  const std::string language = resolve_model_language(settings, manager->models().registry(), model_id);
  const RunRequest request = build_prompt_terms(*loaded, settings, language);
  std::optional<Streaming> streaming;
  std::unique_ptr<LivePieceDecoder> pieces;
  std::unique_ptr<LiveChunkDecoder> chunks;
  // Used by the piece and chunk decoders; a stream reads the generation itself each time one
  // begins.
  const LiveDecoderInputs inputs{manager, request.options, model_id, manager->engine().supervisor->generation.load(),
                                 settings.vad_backend, services.resources()};
  switch (mode) {
    case LiveMode::Streaming:
      streaming = begin_streaming(manager, request, settings, language, model_id, *loaded, stream, services);
      // The reason was already logged by begin_engine_stream().
      if (!streaming) {
        slots.clear_live_feed();
        return;
      }
      break;
    case LiveMode::DictationPieces:
      base::log::info(kTranscriptionLogTarget, "Live dictation pieces started (model '{}')", model_id);
      pieces = new_piece_decoder(inputs);
      break;
    case LiveMode::LongFormChunking:
      base::log::info(kTranscriptionLogTarget, "Live long-form chunking started (model '{}')", model_id);
      chunks = new_chunk_decoder(inputs);
      break;
    case LiveMode::BatchOnly:
      return;
  }
  manager->touch();

  // Also ends when the feed closes without a final message; the worker then leaves without a
  // reply.
  while (auto message = feed.recv()) {
    if (auto* samples = std::get_if<LiveSamples>(&*message)) {
      // Blocks still queued after a stop are drained undecoded, so the worker soon reaches the
      // message that ends it.
      if (stop->load()) continue;
      manager->touch();
      // The switch above set exactly one of the three, so the last branch may use chunks
      // unchecked.
      if (streaming)
        streaming->push(std::move(samples->samples), *stop);
      else if (pieces)
        pieces->push(samples->samples);
      else
        chunks->push(samples->samples);
      continue;
    }
    // A stop expects no reply; leaving the function destroys an open stream's handle, which
    // abandons the stream.
    if (std::holds_alternative<LiveStop>(*message)) return;
    auto& finish = std::get<LiveFinish>(*message);
    // The live result would miss what was dropped.
    if (const std::uint64_t lost = dropped->load(); lost > 0) {
      base::log::warn(kTranscriptionLogTarget,
                      "Live feed dropped {} audio blocks while the engine was behind; transcribing in batch", lost);
      (void)finish.reply.send(LiveReply::use_batch());
      return;
    }
    // The piece and chunk decoders compare total_samples with what they were fed. Streaming is not
    // given that number and relies on the drop count above and its own broken flag.
    LiveReply reply = streaming ? streaming->finish(*manager)
                      : pieces  ? std::move(*pieces).finish(finish.total_samples)
                                : std::move(*chunks).finish(finish.total_samples);
    (void)finish.reply.send(std::move(reply));
    return;
  }
}

}  // namespace vimse
