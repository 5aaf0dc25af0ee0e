#pragma once
// The pages' two commands on the product settings block `kvisl`: read it, and merge a patch into
// it (RFC 7386), refuse a result that is not a valid block, store it, and apply the live effects
// in their fixed order: latency log and file log level, save, pill, history retention, cloud.
#include <memory>
#include <string>
#include <string_view>

#include "1_ground/product_settings/settings.hpp"
#include "base/result.hpp"

namespace base::json {
class Value;
}
namespace base {
class Runtime;
template <class T>
class JoinHandle;
}
namespace vimse {
class SettingsStore;
}
namespace vimse::history {
class HistoryManager;
}

namespace kvisl {

inline constexpr std::string_view kPatchNotAnObject = "kvisl settings patch must be a JSON object";
inline constexpr std::string_view kPatchInvalid = "invalid kvisl settings patch at line {} column {}";
inline constexpr std::string_view kCloudAddressRefused =
    "kvisl settings patch: sky.adresse must be an https address (plain http only to this computer)";

// What a patch reaches beyond the settings. The application build supplies the subsystems; tests
// record the calls.
class SettingsEffects {
 public:
  virtual ~SettingsEffects() = default;
  // Opens (true) or closes the latency log in the folder it has kept since start-up.
  virtual void configure_latency_log(bool save_latency);
  // Lets the resting pill be evaluated again under the stored pill settings.
  virtual void post_overlay_hide() = 0;
  // Whether the history manager is part of the application; without it retention is skipped.
  virtual bool has_history_manager() = 0;
  // Applies the retention settings to the history now; returns when done.
  virtual base::Result<void, std::string> apply_history_retention() = 0;
  // Starts compacting the history database on the blocking pool; does not wait.
  virtual void start_history_compaction() = 0;
  // Starts re-queueing the meetings that wait for a cloud step, on a thread of its own; does not
  // wait.
  virtual void start_cloud_meeting_requeue() = 0;
};

// The application's start_history_compaction: compacts the history on the runtime's blocking
// pool. The settings command drops the handle; nobody waits for it.
base::JoinHandle<void> start_history_compaction(base::Runtime& runtime,
                                                std::shared_ptr<vimse::history::HistoryManager> manager);

// The stored block.
KvislSettings get_kvisl_settings(vimse::SettingsStore& store);

// Merges `patch` into the stored block and stores the result; the new block, or an error text
// with nothing stored and no effect run.
base::Result<KvislSettings, std::string> set_kvisl_settings(vimse::SettingsStore& store, SettingsEffects& effects,
                                                          const base::json::Value& patch);

// JSON Merge Patch: a null member removes the key, an object member merges recursively (into an
// empty object when the target has none), anything else replaces the member whole.
void merge_patch(base::json::Value& target, const base::json::Value& patch);

// An https address with a host, or plain http to a loopback host (localhost, 127.x.x.x, [::1]).
bool is_allowed_cloud_address(std::string_view address);

}  // namespace kvisl
