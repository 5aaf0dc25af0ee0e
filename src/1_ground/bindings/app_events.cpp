/*
 * Both lookups read the application's managed state afresh on each call and keep nothing, so a
 * sender uses whichever registry and sink are managed at that moment.
 */
#include "1_ground/bindings/app_events.hpp"

#include "shell/application.hpp"
#include "1_ground/bindings/shell_event_sink.hpp"

namespace vimse::bindings {

std::shared_ptr<EventRegistry> app_event_registry(shell::App& app) {
  auto registry = app.try_state<std::shared_ptr<EventRegistry>>();
  return registry ? *registry : nullptr;
}

std::shared_ptr<EventSink> app_event_sink(shell::App& app) {
  if (auto sink = app.try_state<std::shared_ptr<EventSink>>(); sink && *sink) return *sink;
  return std::make_shared<ShellEventSink>(app);
}

}  // namespace vimse::bindings
