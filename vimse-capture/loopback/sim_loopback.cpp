/*
 * Plays the part of an audio library from state that a test sets. The host keeps the endpoints,
 * the defaults and the chosen failures; an endpoint keeps the callbacks of its live stream, and
 * deliveries call them directly on the caller's thread. The stream object is only a handle:
 * start() marks the endpoint's live entry as started and destruction clears it, both under the
 * endpoint's mutex.
 */
#include "loopback/sim_loopback.hpp"

#include <algorithm>
#include <stdexcept>

namespace vimse_capture::loopback {

// Shares ownership of the endpoint, so the endpoint outlives its removal from the host while a
// stream exists.
class SimStream final : public LoopbackStream {
 public:
  explicit SimStream(std::shared_ptr<SimEndpoint> endpoint) : endpoint_(std::move(endpoint)) {}
  ~SimStream() override {
    // Waits for a callback in progress, since deliveries hold the same mutex.
    std::lock_guard lock(endpoint_->mutex_);
    endpoint_->live_.reset();
  }
  base::Result<void, std::string> start() override {
    std::lock_guard lock(endpoint_->mutex_);
    // The live entry stays but is not started, so deliveries go on returning false.
    if (endpoint_->spec_.start_error) return base::err(*endpoint_->spec_.start_error);
    if (endpoint_->live_) endpoint_->live_->started = true;
    return {};
  }
  bool held_by_server() override {
    std::lock_guard lock(endpoint_->mutex_);
    return endpoint_->held_;
  }

 private:
  std::shared_ptr<SimEndpoint> endpoint_;
};

base::Result<StreamConfig, std::string> SimEndpoint::default_config() {
  // Comes before config_error when both are set. No lock is needed, as spec_ does not change after
  // construction.
  if (spec_.vanishes_on_open) throw std::runtime_error("the endpoint left");
  if (spec_.config_error) return base::err(*spec_.config_error);
  return spec_.config;
}

base::Result<std::unique_ptr<LoopbackStream>, std::string> SimEndpoint::build_loopback_stream(
    const StreamConfig& config, DataCallback data, ErrorCallback errors) {
  std::lock_guard lock(mutex_);
  if (spec_.build_error) return base::err(*spec_.build_error);
  const bool wants_i16 = std::holds_alternative<I16Callback>(data);
  // Only 16-bit or not is compared: an I16Callback with an F32 format is refused.
  if (wants_i16 != (config.format.kind == SampleFormat::Kind::I16))
    return base::err(std::string("the callback does not fit the sample format"));
  // Refused builds are not counted.
  ++built_;
  // There is room for one live stream; building again replaces the callbacks of the one before.
  live_ = Live{std::move(data), std::move(errors), false};
  // Needs an endpoint owned by a shared_ptr, as add_endpoint makes it; otherwise shared_from_this
  // throws.
  return std::unique_ptr<LoopbackStream>(std::make_unique<SimStream>(shared_from_this()));
}

void SimEndpoint::hold(bool held) {
  std::lock_guard lock(mutex_);
  held_ = held;
}

// The callback runs with the mutex held, so it must not drop the stream or call back into this
// endpoint: the mutex is not recursive.
bool SimEndpoint::deliver_f32(std::span<const float> interleaved, StreamInstants at) {
  std::lock_guard lock(mutex_);
  if (!live_ || !live_->started) return false;
  auto* callback = std::get_if<F32Callback>(&live_->data);
  // A stream built for the other sample type gets nothing, and the test sees false.
  if (callback == nullptr) return false;
  (*callback)(interleaved, at);
  return true;
}

bool SimEndpoint::deliver_i16(std::span<const std::int16_t> interleaved, StreamInstants at) {
  std::lock_guard lock(mutex_);
  if (!live_ || !live_->started) return false;
  auto* callback = std::get_if<I16Callback>(&live_->data);
  if (callback == nullptr) return false;
  (*callback)(interleaved, at);
  return true;
}

// Unlike a delivery, this also reaches a stream that is built but not started.
bool SimEndpoint::raise(StreamError error) {
  std::lock_guard lock(mutex_);
  if (!live_ || !live_->errors) return false;
  live_->errors(error);
  return true;
}

bool SimEndpoint::streaming() const {
  std::lock_guard lock(mutex_);
  return live_ && live_->started;
}

int SimEndpoint::streams_built() const {
  std::lock_guard lock(mutex_);
  return built_;
}

std::shared_ptr<SimEndpoint> SimLoopbackHost::add_endpoint(SimEndpointSetup endpoint_setup) {
  auto endpoint = std::make_shared<SimEndpoint>(std::move(endpoint_setup));
  std::lock_guard lock(mutex_);
  endpoints_.push_back(endpoint);
  return endpoint;
}

void SimLoopbackHost::remove_endpoint(const std::string& id) {
  std::lock_guard lock(mutex_);
  // Only the listing changes: a removed endpoint stays the routed default if it was that, and its
  // streams live on.
  std::erase_if(endpoints_, [&](const auto& e) { return e->id() == id; });
}

void SimLoopbackHost::set_default_ids(DefaultOutputIds ids) {
  std::lock_guard lock(mutex_);
  ids_ = std::move(ids);
}

void SimLoopbackHost::fail_default_ids(bool fails) {
  std::lock_guard lock(mutex_);
  ids_fail_ = fails;
}

// Null means no output. Setting a default also ends an earlier fail_routed_default.
void SimLoopbackHost::set_routed_default(std::shared_ptr<SimEndpoint> endpoint) {
  std::lock_guard lock(mutex_);
  routed_ = std::move(endpoint);
  routed_error_.reset();
}

void SimLoopbackHost::fail_routed_default(std::string text) {
  std::lock_guard lock(mutex_);
  routed_error_ = std::move(text);
}

// Stays in force for the rest of the host's life, as break_listing does.
void SimLoopbackHost::fail_listing(std::string text) {
  std::lock_guard lock(mutex_);
  listing_error_ = std::move(text);
}

void SimLoopbackHost::break_listing() {
  std::lock_guard lock(mutex_);
  listing_breaks_ = true;
}

base::Result<std::shared_ptr<OutputEndpoint>, std::string> SimLoopbackHost::default_output() {
  std::lock_guard lock(mutex_);
  if (routed_error_) return base::err(*routed_error_);
  return std::shared_ptr<OutputEndpoint>(routed_);
}

base::Result<std::vector<std::shared_ptr<OutputEndpoint>>, std::string> SimLoopbackHost::endpoints() {
  std::lock_guard lock(mutex_);
  // Wins over a listing error when both are set.
  if (listing_breaks_) throw std::runtime_error("an endpoint left while being listed");
  if (listing_error_) return base::err(*listing_error_);
  // A snapshot: adding or removing endpoints later does not change it, though the endpoints
  // themselves are shared.
  return std::vector<std::shared_ptr<OutputEndpoint>>(endpoints_.begin(), endpoints_.end());
}

std::optional<DefaultOutputIds> SimLoopbackHost::default_ids() {
  std::lock_guard lock(mutex_);
  if (ids_fail_) return std::nullopt;
  return ids_;
}

}  // namespace vimse_capture::loopback
