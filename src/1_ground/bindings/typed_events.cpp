/*
 * Derives event names from payload type names and finds the name again when a payload is emitted.
 * Names and describe functions gather in EventCollection; build runs those functions and gives a
 * list, which mount enters into the registry's map from payload id to event name. An emit goes
 * through lookup, which reads that map and panics on an id not yet mounted, and then through
 * emit_json, which does the sending. The map sits behind a read-write lock, and lookup returns a
 * copy of the name, so the lock is already released when the windows are called.
 */
#include "1_ground/bindings/typed_events.hpp"

#include <fmt/core.h>

#include "base/ascii.hpp"
#include "base/thread.hpp"

namespace vimse::bindings {

namespace {
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string kebab_case(std::string_view name) {
  std::string out;
  bool pending_break = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (!is_upper(c) && !is_lower(c) && !is_digit(c)) {
      // A separator is never copied, it just asks for a hyphen before the next kept character.
      // Runs therefore give one hyphen, and leading or trailing ones none: "_Foo__Bar_" becomes
      // "foo-bar".
      pending_break = !out.empty();
      continue;
    }
    if (is_upper(c) && i > 0) {
      char prev = name[i - 1];
      bool next_lower = i + 1 < name.size() && is_lower(name[i + 1]);
      // The last capital of a run starts a new word when a small letter follows. In "LLMPrompt"
      // the M is followed by P, so no break; the P is followed by r, so the hyphen goes before it.
      // A capital after a digit also breaks: "Q5Model" gives "q5-model".
      if (is_lower(prev) || is_digit(prev) || (is_upper(prev) && next_lower)) pending_break = !out.empty();
    }
    if (pending_break) out += '-';
    pending_break = false;
    out += base::ascii_lower(c);
  }
  return out;
}

void EventCollection::add(std::string name, DescribeFn describe) {
  // Checked first because emplace on a taken name would silently keep the earlier entry.
  if (events_.count(name) != 0)
    base::fatal_startup(fmt::format("Another event with name {} is already registered!", name));
  events_.emplace(std::move(name), describe);
}

EventList EventCollection::build(TypeCollection& types) const {
  EventList list;
  for (const auto& [name, describe] : events_) {
    TypeExpr payload = describe(types);
    // The id is copied into the set before the next line moves the payload away.
    list.payload_ids.insert(payload.ref);
    list.events.push_back({name, std::move(payload)});
  }
  return list;
}

void EventRegistry::mount(const EventList& list) {
  auto guard = entries_.write();
  if (guard.was_poisoned()) base::panic("the event registry's lock is poisoned");
  // Entries are keyed by payload id, so if two events share a payload type, the one later in name
  // order replaces the other. Mounting a second list adds to the first.
  for (const auto& event : list.events) guard->insert_or_assign(event.payload.ref, event.name);
}

std::optional<std::string> EventRegistry::event_for(const TypeId& payload) const {
  auto guard = entries_.read();
  auto it = guard->find(payload);
  if (it == guard->end()) return std::nullopt;
  return it->second;
}

std::string EventRegistry::lookup(const TypeId& payload, const std::string& name_of_type) const {
  auto guard = entries_.read();
  if (guard.was_poisoned()) base::panic("the event registry's lock is poisoned");
  auto it = guard->find(payload);
  // The search goes by id alone; name_of_type serves just this message.
  if (it == guard->end()) base::panic(fmt::format("Event {} not found in registry!", name_of_type));
  return it->second;
}

base::Result<void, std::string> EventRegistry::emit_json(EventSink& sink, const std::string& event,
                                                         const std::string& json) {
  std::optional<std::string> first_error;
  for (const auto& window : sink.window_labels()) {
    auto sent = sink.emit_to(window, event, json);
    // Only the first refusal is kept, and the loop goes on to the remaining windows.
    if (!sent && !first_error) first_error = fmt::format("window {}: {}", window, sent.error());
  }
  // The back end's own listeners (the tray hears the history's updates) get it once.
  sink.notify_back_end(event, json);
  if (first_error) return base::err(std::move(*first_error));
  return {};
}

}  // namespace vimse::bindings
