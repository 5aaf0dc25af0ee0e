#pragma once
// Test helpers around a recording: a sink that keeps copies of its chunks (and can be told to
// throw on a given chunk), and a log sink that lets a test wait for a line instead of sleeping.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "sink.hpp"

namespace vimse_recorder::testing {

struct CollectedChunk {
  std::vector<float> samples;
  std::size_t valid_frames = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint64_t lost_frames = 0;
  std::optional<base::Instant> heard;
};

// What a CollectingSink gathered; shared, so that a test still sees it after the sink is gone.
struct Collected {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CollectedChunk> chunks;
  std::uint64_t deliveries = 0;
  bool destroyed = false;

  // Valid samples of every chunk, in order.
  std::vector<float> valid_samples();
  std::uint64_t valid_frames();
  void wait_for_chunks(std::size_t n);
  void wait_for_valid_frames(std::uint64_t frames);
};

class CollectingSink final : public Sink {
 public:
  enum class Throw { StdException, NonString };
  explicit CollectingSink(std::shared_ptr<Collected> collected = std::make_shared<Collected>())
      : collected_(std::move(collected)) {}
  ~CollectingSink() override;

  // Throws when the n-th chunk (from 1) arrives, without keeping it.
  CollectingSink& throw_on(std::uint64_t n, Throw kind = Throw::StdException, std::string message = "sink failure");

  void deliver(const AudioChunk& chunk) override;
  const std::shared_ptr<Collected>& collected() const { return collected_; }

 private:
  std::shared_ptr<Collected> collected_;
  std::uint64_t throw_on_ = 0;
  Throw throw_kind_ = Throw::StdException;
  std::string throw_message_;
};

// Keeps every record of the targets under `prefix` while installed; tests wait for lines.
class LogWatch final : public base::log::Sink {
 public:
  struct Line {
    base::log::Level level;
    std::string target;
    std::string message;
  };
  static std::shared_ptr<LogWatch> install(std::string prefix = "vimse_recorder");
  ~LogWatch() override = default;

  void write(const base::log::Record& record) override;
  void uninstall();

  std::vector<Line> lines();
  // Lines whose message contains `needle`.
  std::vector<Line> matching(const std::string& needle);
  // Waits (at most `timeout_ms`) until `count` lines contain `needle`; true when they do.
  bool wait_for(const std::string& needle, std::size_t count = 1, int timeout_ms = 10000);

 private:
  explicit LogWatch(std::string prefix) : prefix_(std::move(prefix)) {}
  std::string prefix_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Line> lines_;
  std::weak_ptr<LogWatch> self_;
};

}  // namespace vimse_recorder::testing
