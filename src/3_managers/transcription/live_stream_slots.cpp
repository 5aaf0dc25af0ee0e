/*
 * Passes each recorded block to up to three consumers through separately locked slots. Setters
 * fill a slot and the take or close calls empty it, while push_live_samples reads them from the
 * recorder's side. Two atomic flags let a block skip the locks when nobody listens.
 */
#include "3_managers/transcription/live_stream_slots.hpp"

#include "base/log.hpp"
#include "3_managers/transcription/log_target.hpp"

namespace vimse {

void LiveStreamSlots::set_live_feed(LiveFeed feed) {
  {
    auto slot = live_feed_.lock();
    *slot = std::move(feed);
  }
  // Raised only after the feed is stored, so a block that sees the flag finds this feed.
  live_active_.store(true);
}

std::optional<LiveFeed> LiveStreamSlots::take_live_result() {
  live_active_.store(false);
  auto slot = live_feed_.lock();
  return std::exchange(*slot, std::nullopt);
}

void LiveStreamSlots::clear_live_feed() {
  live_active_.store(false);
  // Declared before the lock, so it is destroyed after it: the old feed is released with the slot
  // already unlocked.
  std::optional<LiveFeed> dropped;
  auto slot = live_feed_.lock();
  dropped = std::exchange(*slot, std::nullopt);
}

void LiveStreamSlots::set_stream_worker(std::optional<base::Sender<HearingMessage>> sender) {
  auto slot = stream_worker_.lock();
  *slot = std::move(sender);
}

std::optional<base::Sender<HearingMessage>> LiveStreamSlots::take_stream_worker() {
  auto slot = stream_worker_.lock();
  return std::exchange(*slot, std::nullopt);
}

void LiveStreamSlots::set_cloud_feed(std::uint64_t stream_id, base::Sender<std::vector<float>> sender) {
  auto slot = cloud_feed_.lock();
  slot->stream_id = stream_id;
  slot->sender = std::move(sender);
  slot->accepting = true;
  cloud_accepting_.store(true);
}

void LiveStreamSlots::close_stream_if_current(std::uint64_t stream_id) {
  auto slot = cloud_feed_.lock();
  // A late close for stream 7 leaves the sender of stream 8 in place.
  if (!slot->sender || slot->stream_id != stream_id) return;
  slot->sender.reset();
  slot->accepting = false;
  cloud_accepting_.store(false);
}

void LiveStreamSlots::push_live_samples(std::span<const float> block) {
  if (cloud_accepting_.load()) {
    auto slot = cloud_feed_.lock();
    // Checked again under the lock, since the stream may have closed after the flag was read.
    if (slot->accepting && slot->sender) (void)slot->sender->send(std::vector<float>(block.begin(), block.end()));
  }
  // The cloud copy does not depend on live_active, but the second hearing does, even while its
  // sender is still held.
  if (!live_active_.load()) return;
  {
    auto slot = live_feed_.lock();
    if (*slot) {
      // fetch_add returns the earlier count, so only a feed's first dropped block warns; a closed
      // channel is not counted.
      auto sent = (*slot)->sender.try_send(LiveSamples{std::vector<float>(block.begin(), block.end())});
      // The recorder's delivery thread must not wait for a live worker that the engine holds up.
      if (!sent && sent.error().reason == base::SendError::Full && (*slot)->dropped->fetch_add(1) == 0)
        base::log::warn(kTranscriptionLogTarget,
                        "Live feed full (the engine is behind the recording); dropping its audio blocks");
    }
  }
  auto worker = stream_worker_.lock();
  if (*worker) (void)(*worker)->send(HearingSamples{std::vector<float>(block.begin(), block.end())});
}

}  // namespace vimse
