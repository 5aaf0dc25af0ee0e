#pragma once
// The ping counter: how many pings this run has had, and the name the last one gave.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace shell {
class App;
}

namespace vimse::count {

// The count after a ping, as the ping's answer gives it.
struct CountRecord {
  std::uint64_t count = 0;
  std::string last_name;
};

// The same, told to every window when it changes.
struct CountChangedEvent {
  std::uint64_t count = 0;
  std::string last_name;
};

class CountManager {
 public:
  // One more ping, from `name`; the count after it.
  CountRecord ping(std::string name);
  CountRecord current() const;

 private:
  mutable std::mutex mutex_;
  CountRecord record_;
};

// A ping counted and told to the windows (`count-changed-event`); a refused event is logged.
CountRecord ping_and_tell(shell::App& app, CountManager& counter, std::string name);

}  // namespace vimse::count

template <>
struct base::json::RecordDesc<vimse::count::CountRecord> {
  static constexpr std::string_view name = "CountRecord";
  static constexpr std::string_view location = "src/managers/count:17:1";
  static constexpr auto fields = field_list(field("count", &vimse::count::CountRecord::count),
                                            field("last_name", &vimse::count::CountRecord::last_name));
};

template <>
struct base::json::RecordDesc<vimse::count::CountChangedEvent> {
  static constexpr std::string_view name = "CountChangedEvent";
  static constexpr std::string_view location = "src/managers/count:23:1";
  static constexpr auto fields = field_list(field("count", &vimse::count::CountChangedEvent::count),
                                            field("last_name", &vimse::count::CountChangedEvent::last_name));
};
