#pragma once
// Typed events: events whose payload is a described record or enumeration. Each is registered once
// at start-up under the kebab case of its payload's name; the emitter hands over a payload value and
// the registry finds the event's name from the payload's type.
//
//   EventCollection events;               // start-up, while the application is built
//   events.add<HistoryUpdatePayload>();   // ... one line an event
//   EventList list = events.build(types); // the types join the command descriptions' collection
//   registry.mount(list);                 // set-up, before windows and managers exist
//   registry.emit(sink, payload);         // any thread, afterwards
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "1_ground/bindings/event_sink.hpp"
#include "1_ground/bindings/type_model.hpp"
#include "base/json.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"

namespace vimse::bindings {

// "HistoryUpdatePayload" -> "history-update-payload"; a run of capitals is one word
// ("LLMPrompt" -> "llm-prompt").
std::string kebab_case(std::string_view name);

template <Described T>
std::string event_name() {
  return kebab_case(DescOf<T>::name);
}

struct EventEntry {
  std::string name;
  TypeExpr payload;  // a reference to the payload's named type
  friend bool operator==(const EventEntry&, const EventEntry&) = default;
};

// What the event collection becomes once its descriptions ran: the events in name order, and the
// set of their payload identities.
struct EventList {
  std::vector<EventEntry> events;
  std::set<TypeId> payload_ids;
};

class EventCollection {
 public:
  using DescribeFn = TypeExpr (*)(TypeCollection&);

  // A second event of one name stops start-up: "Another event with name {} is already registered!".
  void add(std::string name, DescribeFn describe);
  template <Described T>
  void add() {
    add(event_name<T>(), &register_type<T>);
  }

  // Runs every description once, in name order, against the collection the commands filled.
  EventList build(TypeCollection& types) const;
  std::size_t size() const { return events_.size(); }

 private:
  std::map<std::string, DescribeFn> events_;
};

class EventRegistry {
 public:
  // Enters every payload identity of the list under the write lock; a poisoned lock stops the set-up.
  void mount(const EventList& list);

  // The event name of a payload identity, if mounted.
  std::optional<std::string> event_for(const TypeId& payload) const;

  // Sends the payload as JSON to every window, and once to the back end's own listeners. A payload
  // type that is not registered (or an unmounted registry, or a poisoned lock) is a wiring fault
  // that panics the emitting thread: "Event {} not found in registry!". A window that refuses the
  // event gives an error text for the emitter to log; the other windows still get it.
  template <Described T>
  base::Result<void, std::string> emit(EventSink& sink, const T& payload) const {
    std::string name = lookup(type_id<T>(), event_name<T>());
    return emit_json(sink, name, base::json::to_string(payload));
  }

 private:
  std::string lookup(const TypeId& payload, const std::string& name_of_type) const;
  static base::Result<void, std::string> emit_json(EventSink& sink, const std::string& event,
                                                   const std::string& json);

  mutable base::PoisonRwLock<std::map<TypeId, std::string>> entries_;
};

// A registry of only these events, mounted at once, for a part built without the application's
// registry (a tool, a test) that still emits its own events.
template <Described... Ts>
std::shared_ptr<EventRegistry> event_registry_of() {
  EventCollection events;
  (events.add<Ts>(), ...);
  TypeCollection types;
  auto registry = std::make_shared<EventRegistry>();
  registry->mount(events.build(types));
  return registry;
}

}  // namespace vimse::bindings
