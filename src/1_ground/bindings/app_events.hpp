#pragma once
// The application's typed events as the back end sends them: the registry start-up mounted, the
// sink they go to, and the one emit every sender uses.
#include <memory>
#include <string>

#include "1_ground/bindings/typed_events.hpp"
#include "base/result.hpp"

namespace shell {
class App;
}

namespace vimse::bindings {

// The registry the application manages; null where none was managed (a part built on its own).
std::shared_ptr<EventRegistry> app_event_registry(shell::App& app);

// The sink a test managed to record the events in, else the application's windows and its own
// listeners.
std::shared_ptr<EventSink> app_event_sink(shell::App& app);

// Sends the payload through the application's registry to its sink; "no event registry" where the
// application has none. A payload type start-up did not register stops the program, as
// `EventRegistry::emit` says.
template <Described T>
base::Result<void, std::string> emit_event(shell::App& app, const T& payload) {
  auto registry = app_event_registry(app);
  if (!registry) return base::err(std::string("no event registry"));
  return registry->emit(*app_event_sink(app), payload);
}

}  // namespace vimse::bindings
