/*
 * Copies delivered chunks and log records into mutex-guarded stores and wakes the tests that wait
 * for them. The delivering thread writes through CollectingSink, while the test reads the shared
 * Collected, which is signalled on each delivery and when the sink is destroyed. LogWatch does the
 * same for log lines between install and uninstall.
 */
#include "testing/collecting_sink.hpp"

#include <chrono>
#include <stdexcept>

namespace vimse_recorder::testing {

std::vector<float> Collected::valid_samples() {
  std::lock_guard lock(mutex);
  std::vector<float> out;
  // Leaves out the padding: a stereo chunk with 100 valid frames adds its first 200 samples,
  // however long it is.
  for (const auto& c : chunks)
    out.insert(out.end(), c.samples.begin(),
               c.samples.begin() + static_cast<std::ptrdiff_t>(c.valid_frames * c.channels));
  return out;
}

std::uint64_t Collected::valid_frames() {
  std::lock_guard lock(mutex);
  std::uint64_t n = 0;
  for (const auto& c : chunks) n += c.valid_frames;
  return n;
}

// Has no timeout, and the sink's destruction does not end the wait. A chunk the sink threw on was
// not kept, so it does not count.
void Collected::wait_for_chunks(std::size_t n) {
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return chunks.size() >= n; });
}

void Collected::wait_for_valid_frames(std::uint64_t frames) {
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] {
    std::uint64_t have = 0;
    for (const auto& c : chunks) have += c.valid_frames;
    return have >= frames;
  });
}

CollectingSink::~CollectingSink() {
  std::lock_guard lock(collected_->mutex);
  collected_->destroyed = true;
  collected_->changed.notify_all();
}

CollectingSink& CollectingSink::throw_on(std::uint64_t n, Throw kind, std::string message) {
  throw_on_ = n;
  throw_kind_ = kind;
  throw_message_ = std::move(message);
  return *this;
}

void CollectingSink::deliver(const AudioChunk& chunk) {
  std::lock_guard lock(collected_->mutex);
  // Counting before comparing makes the first delivery number 1, so the default throw_on_ of 0
  // never matches.
  ++collected_->deliveries;
  if (collected_->deliveries == throw_on_) {
    collected_->changed.notify_all();
    // An int is not a std::exception, so this reaches the handlers that must cope without what().
    if (throw_kind_ == Throw::NonString) throw 42;
    throw std::runtime_error(throw_message_);
  }
  // The samples are copied because the chunk's span is valid only during the call.
  collected_->chunks.push_back(
      {{chunk.samples.begin(), chunk.samples.end()}, chunk.valid_frames, chunk.sample_rate, chunk.channels,
       chunk.lost_frames, chunk.heard});
  collected_->changed.notify_all();
}

std::shared_ptr<LogWatch> LogWatch::install(std::string prefix) {
  std::shared_ptr<LogWatch> watch(new LogWatch(std::move(prefix)));
  // A weak reference, since a shared one would make the watch keep itself alive.
  watch->self_ = watch;
  base::log::add_sink(watch);
  return watch;
}

void LogWatch::uninstall() {
  if (auto self = self_.lock()) base::log::remove_sink(self);
}

void LogWatch::write(const base::log::Record& record) {
  if (record.target.substr(0, prefix_.size()) != prefix_) return;
  std::lock_guard lock(mutex_);
  lines_.push_back({record.level, std::string(record.target), std::string(record.message)});
  changed_.notify_all();
}

std::vector<LogWatch::Line> LogWatch::lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<LogWatch::Line> LogWatch::matching(const std::string& needle) {
  std::lock_guard lock(mutex_);
  std::vector<Line> out;
  for (const auto& l : lines_)
    if (l.message.find(needle) != std::string::npos) out.push_back(l);
  return out;
}

// Lines kept before the call count too, so a message logged early is not missed.
bool LogWatch::wait_for(const std::string& needle, std::size_t count, int timeout_ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    std::size_t n = 0;
    for (const auto& l : lines_)
      if (l.message.find(needle) != std::string::npos) ++n;
    return n >= count;
  });
}

}  // namespace vimse_recorder::testing
