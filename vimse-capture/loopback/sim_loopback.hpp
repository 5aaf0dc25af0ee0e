#pragma once
// A simulated loopback host for tests: output endpoints of any format that fail at the step a
// test chooses, streams whose blocks the test delivers (at the instants it chooses, on its own
// thread), notices and errors raised on command, endpoints that vanish while being listed or
// opened, and defaults the test sets and changes. A host made with no endpoint and no default is
// a machine without any output.
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "loopback/loopback_host.hpp"

namespace vimse_capture::loopback {

struct SimEndpointSetup {
  std::string id;
  StreamConfig config;
  // The step that fails, with the library's error text.
  std::optional<std::string> config_error;
  std::optional<std::string> build_error;
  std::optional<std::string> start_error;
  // Opening the endpoint ends abnormally, as one that leaves while it is opened.
  bool vanishes_on_open = false;
};

class SimLoopbackHost;

class SimEndpoint final : public OutputEndpoint, public std::enable_shared_from_this<SimEndpoint> {
 public:
  explicit SimEndpoint(SimEndpointSetup endpoint_setup) : spec_(std::move(endpoint_setup)) {}

  std::string id() const override { return spec_.id; }
  base::Result<StreamConfig, std::string> default_config() override;
  base::Result<std::unique_ptr<LoopbackStream>, std::string> build_loopback_stream(const StreamConfig& config,
                                                                                   DataCallback data,
                                                                                   ErrorCallback errors) override;

  // The test's side. Deliveries reach only a started stream; false when none runs.
  bool deliver_f32(std::span<const float> interleaved, StreamInstants at);
  bool deliver_i16(std::span<const std::int16_t> interleaved, StreamInstants at);
  bool raise(StreamError error);
  bool streaming() const;
  int streams_built() const;
  // The stream's server holds it (stopped) while set.
  void hold(bool held);

 private:
  friend class SimStream;
  struct Live {
    DataCallback data;
    ErrorCallback errors;
    bool started = false;
  };
  SimEndpointSetup spec_;
  mutable std::mutex mutex_;  // held around every callback, so a dropped stream is quiet at once
  std::optional<Live> live_;
  int built_ = 0;
  bool held_ = false;
};

class SimLoopbackHost final : public LoopbackHost {
 public:
  std::shared_ptr<SimEndpoint> add_endpoint(SimEndpointSetup endpoint_setup);
  void remove_endpoint(const std::string& id);
  void set_default_ids(DefaultOutputIds ids);
  // The question for the defaults fails (no answer in time) while set.
  void fail_default_ids(bool fails);
  // The routed default: an endpoint, or none.
  void set_routed_default(std::shared_ptr<SimEndpoint> endpoint);
  void fail_routed_default(std::string text);
  void fail_listing(std::string text);
  // Listing ends abnormally, as when an endpoint leaves while it is listed.
  void break_listing();

  base::Result<std::shared_ptr<OutputEndpoint>, std::string> default_output() override;
  base::Result<std::vector<std::shared_ptr<OutputEndpoint>>, std::string> endpoints() override;
  std::optional<DefaultOutputIds> default_ids() override;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<SimEndpoint>> endpoints_;
  DefaultOutputIds ids_;
  bool ids_fail_ = false;
  std::shared_ptr<SimEndpoint> routed_;
  std::optional<std::string> routed_error_;
  std::optional<std::string> listing_error_;
  bool listing_breaks_ = false;
};

}  // namespace vimse_capture::loopback
