#pragma once
// Live dictation: while a take records, a worker thread transcribes it as its blocks arrive, so
// that the transcript is ready (or nearly so) when the user stops. A model that streams natively
// shows its words on the pill as it goes (stream-text-event); the product's dictation models are
// decoded in pieces and other short-input models in chunks. Whatever the worker cannot finish it
// answers with UseBatch, and the take is transcribed in batch as without the live path.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "2_tools/audio_toolkit/text/chinese.hpp"
#include "base/channel.hpp"
#include "2_tools/engine_supervisor/engine.hpp"
#include "base/json.hpp"
#include "3_managers/transcription/live_stream_slots.hpp"
#include "1_ground/settings/settings_enums.hpp"

namespace vimse {

class TranscriptionManager;
class TakeServices;
struct AppSettings;
namespace bindings {
class EventSink;
}

inline constexpr std::string_view kStreamTextEvent = "stream-text-event";

// The streamed text of the take, both parts whole with every update.
struct StreamTextEvent {
  std::string committed;  // settled by the engine
  std::string tentative;  // after it, may still be revised
  friend bool operator==(const StreamTextEvent&, const StreamTextEvent&) = default;
};

enum class LiveMode : std::uint8_t { Streaming, DictationPieces, LongFormChunking, BatchOnly };

// Streaming for a model that streams; pieces for the product's dictation models; nothing for a
// model that takes long input itself; chunks when long_form_chunking is on; otherwise nothing.
LiveMode choose_live_mode(const LoadedInfo& loaded, std::string_view model_id, const AppSettings& settings);

// The language a stream runs in: English when the run translates, else the named language; none
// (automatic) when the language is empty or "auto".
std::optional<std::string> stream_language(const RunOptions& run, std::string_view language);

// The figures of one streaming stream, shared by the worker and the update callback.
struct StreamStats {
  std::chrono::nanoseconds model_compute{};
  std::chrono::steady_clock::time_point last_perf_line;
  std::uint64_t frames_fed = 0;
  std::uint64_t updates_emitted = 0;
  std::uint64_t samples_fed = 0;
  std::uint64_t input_received_ms = 0;
  std::uint64_t committed_audio_ms = 0;
  std::uint64_t buffered_ms = 0;
  std::uint32_t revision = 0;
  // The most audio one revision worked on (the largest buffered figure of the take).
  std::uint64_t longest_open_ms = 0;

  // Copies the engine's figures of one update or of the final answer.
  void take_figures(const StreamUpdate& update, std::chrono::nanoseconds compute);
};

struct SharedStreamStats {
  std::mutex mutex;
  StreamStats stats;
  // Told at every update: the live worker waits on it while the engine is far behind.
  std::condition_variable answered;
};

// What the update callback of one stream keeps.
struct StreamCallbackState {
  std::shared_ptr<bindings::EventSink> events;
  std::shared_ptr<SharedStreamStats> stats;
  // The languages detection may choose among (the loaded model's list).
  std::vector<std::string> candidates;
  ChineseScript chinese_script = ChineseScript::AsTranscribed;
  // The Chinese variant the texts are converted from; found by detection when the stream's
  // language is automatic.
  std::optional<audio_toolkit::ChineseTextKind> target;
  bool needs_detection = false;
  // Called after each emitted text (raises the stream flag of the current stream).
  std::function<void()> on_text;
  // The texts of the take's pieces whose streams have ended, joined; they open the committed
  // text of every later update. Under the stats' lock.
  std::string settled;
};

// The state of a stream about to begin: the Chinese script handling follows the setting and the
// stream language.
StreamCallbackState new_stream_callback_state(std::shared_ptr<bindings::EventSink> events,
                                              std::vector<std::string> candidates, ChineseScript script,
                                              const std::optional<std::string>& language);

// The update callback: figures, a perf line now and then, and the text to every page.
void on_stream_update(StreamCallbackState& state, const FeedOutcome& update);

// Starts the live worker of a new take, with the second hearing's live thread beside it when it
// can serve (not when KVISL_HOERING_LIVE is "0"). Refused with a warning while a worker runs.
void start_stream(const std::shared_ptr<TranscriptionManager>& manager, const TakeServices& services);

// The body of the live worker of stream `stream`; `dropped` counts the blocks its full feed lost.
void run_live_worker(std::shared_ptr<TranscriptionManager> manager, base::Receiver<LiveFeedMessage> feed,
                     std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<std::uint64_t>> dropped,
                     std::uint64_t stream, const TakeServices& services);

}  // namespace vimse

namespace base::json {
template <>
struct RecordDesc<vimse::StreamTextEvent> {
  using T = vimse::StreamTextEvent;
  static constexpr std::string_view name = "StreamTextEvent";
  static constexpr std::string_view location = "src/managers/transcription/live:37:1";
  static constexpr auto fields = field_list(field("committed", &T::committed), field("tentative", &T::tentative));
};
}  // namespace base::json
