#pragma once
// The notes' tally: a count the pages bump with a label, and the event that tells every window
// of each change.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace shell {
class App;
}

namespace vimse::tally2 {

// The tally as the pages read it.
struct TallyStatus {
  std::uint32_t total = 0;
  std::optional<std::string> last;
};

// Sent to every window after each bump.
struct TallyChangedEvent {
  std::uint32_t total = 0;
  std::optional<std::string> last;
};

}  // namespace vimse::tally2

template <>
struct base::json::RecordDesc<vimse::tally2::TallyStatus> {
  using T = vimse::tally2::TallyStatus;
  static constexpr std::string_view name = "TallyStatus";
  static constexpr std::string_view location = "src/managers/tally2:19:1";
  static constexpr auto fields = field_list(field("total", &T::total), field("last", &T::last));
};

template <>
struct base::json::RecordDesc<vimse::tally2::TallyChangedEvent> {
  using T = vimse::tally2::TallyChangedEvent;
  static constexpr std::string_view name = "TallyChangedEvent";
  static constexpr std::string_view location = "src/managers/tally2:25:1";
  static constexpr auto fields = field_list(field("total", &T::total), field("last", &T::last));
};

namespace vimse::tally2 {

// The one tally of the running application, shared by the commands' threads.
class Tally {
 public:
  TallyStatus status() const;
  // Counts one more under `label` and gives the tally after it.
  TallyStatus bump(std::string label);

 private:
  mutable std::mutex mutex_;
  TallyStatus status_;
};

// Bumps the tally and tells the windows; the error is the event's, the bump stands.
base::Result<TallyStatus, std::string> bump_and_announce(shell::App& app, Tally& tally, std::string label);

}  // namespace vimse::tally2
