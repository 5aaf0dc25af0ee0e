#pragma once
// The live-stream slots of the transcription manager: what the recorder's delivery thread feeds
// with every delivered block while a take records, and what the stop and the cancel of a take take
// out. The live worker that reads the feed is started elsewhere; these slots only hold its ends.
//
// Each slot has a lock of its own, held only for one copy or swap; push_live_samples never blocks
// on a channel, so the recorder is never held up.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "1_ground/env/app_kind.hpp"
#include "2_tools/polish/second_hearing.hpp"
#include "3_managers/transcription/dictation/piece_boundary.hpp"
#include "base/poison.hpp"

namespace vimse {

// A take decoded while it recorded: what the batch decode would have given, before the text
// stage. The streaming mode leaves the boundaries empty.
struct LiveDictationResult {
  std::string text;
  std::vector<PieceBoundary> boundaries;
  std::optional<std::string> language;
};

// The live worker's answer to the end of a take.
struct LiveReply {
  enum class Kind : std::uint8_t { Transcript, UseBatch, Failed };
  Kind kind = Kind::UseBatch;
  std::optional<LiveDictationResult> transcript;  // Transcript
  std::string error;                              // Failed

  static LiveReply use_batch() { return {}; }
  static LiveReply failed(std::string error) { return {Kind::Failed, std::nullopt, std::move(error)}; }
  static LiveReply of(LiveDictationResult result) { return {Kind::Transcript, std::move(result), {}}; }
};

struct LiveSamples {
  std::vector<float> samples;
};
struct LiveFinish {
  std::uint64_t total_samples = 0;
  base::Sender<LiveReply> reply;
};
struct LiveStop {};
using LiveFeedMessage = std::variant<LiveSamples, LiveFinish, LiveStop>;

// How many blocks the live feed holds for a live worker that is behind (about four minutes of
// 512-sample blocks); the blocks beyond are dropped and counted, and the take goes to batch.
inline constexpr std::size_t kLiveFeedCapacity = 8192;

struct LiveFeed {
  base::Sender<LiveFeedMessage> sender;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  // Blocks dropped because the feed was full; shared with the live worker.
  std::shared_ptr<std::atomic<std::uint64_t>> dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// What the second-hearing live thread accepts.
struct HearingSamples {
  std::vector<float> samples;
};
struct HearingFinish {
  base::Sender<HearingResult> reply;
  AppKind kind = AppKind::Annet;  // the take's application, for the text steps of the answer
};
struct HearingStop {};
using HearingFeed = std::variant<HearingSamples, HearingFinish, HearingStop>;
using HearingMessage = HearingFeed;

struct CloudFeed {
  std::uint64_t stream_id = 0;
  std::optional<base::Sender<std::vector<float>>> sender;
  bool accepting = false;
};

class LiveStreamSlots {
 public:
  std::atomic<bool>& live_active() { return live_active_; }

  // Stores a new live feed (dropping one still held) and marks the stream active.
  void set_live_feed(LiveFeed feed);
  // Marks the stream inactive and takes the feed out, leaving the slot empty.
  std::optional<LiveFeed> take_live_result();
  // Marks the stream inactive and drops the held feed.
  void clear_live_feed();
  // Drops the sender held before and stores the given one.
  void set_stream_worker(std::optional<base::Sender<HearingMessage>> sender);
  std::optional<base::Sender<HearingMessage>> take_stream_worker();
  // A new cloud stream's audio sender, which starts accepting.
  void set_cloud_feed(std::uint64_t stream_id, base::Sender<std::vector<float>> sender);
  // Drops the cloud stream's sender when it belongs to that stream.
  void close_stream_if_current(std::uint64_t stream_id);

  // The live consumer: a copy of the block to the cloud stream, the live feed and the second
  // hearing, each while it is there. A closed channel loses its copy; a full live feed drops it
  // and counts it.
  void push_live_samples(std::span<const float> block);

 private:
  std::atomic<bool> live_active_{false};
  base::PoisonMutex<std::optional<LiveFeed>> live_feed_;
  base::PoisonMutex<std::optional<base::Sender<HearingMessage>>> stream_worker_;
  base::PoisonMutex<CloudFeed> cloud_feed_;
  std::atomic<bool> cloud_accepting_{false};
};

}  // namespace vimse
