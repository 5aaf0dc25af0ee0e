/*
 * Forwards each call unchanged to the application object, which is held by reference and so has to
 * outlive the sink; an emit's error text goes straight back to the caller.
 */
#include "1_ground/bindings/shell_event_sink.hpp"

#include "shell/application.hpp"

namespace vimse {

std::vector<std::string> ShellEventSink::window_labels() const { return app_.window_labels(); }

base::Result<void, std::string> ShellEventSink::emit_to(std::string_view window, std::string_view event,
                                                        std::string_view json) {
  return app_.emit_to(window, event, json);
}

void ShellEventSink::notify_back_end(std::string_view event, std::string_view json) {
  app_.notify_listeners(event, json);
}

}  // namespace vimse
