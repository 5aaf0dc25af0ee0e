#pragma once
// The typed-event registry's view of the framework: the windows there are, and an emit to one.
#include "1_ground/bindings/event_sink.hpp"

namespace shell {
class App;
}

namespace vimse {

class ShellEventSink final : public bindings::EventSink {
 public:
  explicit ShellEventSink(shell::App& app) : app_(app) {}
  std::vector<std::string> window_labels() const override;
  base::Result<void, std::string> emit_to(std::string_view window, std::string_view event,
                                          std::string_view json) override;
  void notify_back_end(std::string_view event, std::string_view json) override;

 private:
  shell::App& app_;
};

}  // namespace vimse
