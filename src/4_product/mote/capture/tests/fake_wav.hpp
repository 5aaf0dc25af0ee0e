#pragma once
// A track file for the capture's tests: it keeps what it was given; its disk fills after `room`
// blocks, after which it refuses every block.
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "4_product/mote/capture/meeting_wav.hpp"

namespace kvisl::mote {

// What a fake track file was asked to do.
struct WavLog {
  std::mutex mutex;
  std::vector<std::vector<float>> written;
  int refused = 0;
  int finalized = 0;

  std::vector<float> all() {
    std::lock_guard lock(mutex);
    std::vector<float> out;
    for (const auto& b : written) out.insert(out.end(), b.begin(), b.end());
    return out;
  }
};

class FakeWav final : public MeetingWavWriter {
 public:
  explicit FakeWav(std::shared_ptr<WavLog> log, int room = 1 << 30, std::optional<std::string> close_error = {})
      : log_(std::move(log)), room_(room), close_error_(std::move(close_error)) {}
  bool write(std::span<const float> samples) override {
    std::lock_guard lock(log_->mutex);
    if (static_cast<int>(log_->written.size()) >= room_) {
      ++log_->refused;
      return false;
    }
    log_->written.emplace_back(samples.begin(), samples.end());
    return true;
  }
  bool cut_to(std::uint64_t samples) override {
    std::lock_guard lock(log_->mutex);
    std::uint64_t kept = 0;
    for (auto it = log_->written.begin(); it != log_->written.end();) {
      if (kept >= samples) {
        it = log_->written.erase(it);
        continue;
      }
      if (kept + it->size() > samples) it->resize(static_cast<std::size_t>(samples - kept));
      kept += it->size();
      ++it;
    }
    return true;
  }
  base::Result<void, std::string> finalize() override {
    std::lock_guard lock(log_->mutex);
    ++log_->finalized;
    if (close_error_) return base::err(*close_error_);
    return {};
  }

 private:
  std::shared_ptr<WavLog> log_;
  int room_;
  std::optional<std::string> close_error_;
};

}  // namespace kvisl::mote
