/*
 * Reads and patches the product settings block. A patch is merged into a JSON tree of the stored
 * block, read back as typed settings and checked, all inside the store's update callback, so it
 * works on the settings being updated. That callback also compares old and new settings and
 * records the differences in a LiveEffects value. The latency switch is applied there, before the
 * save; the other effects wait until the update has returned. A refusal leaves through `refused`
 * and skips both the save and the effects.
 */
#include "4_product/innstillinger/settings_commands.hpp"

#include <optional>

#include "base/json.hpp"
#include "1_ground/product_settings/settings_json.hpp"
#include "2_tools/latency/latency.hpp"
#include "base/log.hpp"
#include "3_managers/history/page_ops.hpp"
#include "1_ground/net/url.hpp"
#include "base/runtime.hpp"
#include "1_ground/logging/logging.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "1_ground/settings/settings_json.hpp"

namespace kvisl {
namespace {

using base::json::Value;

constexpr std::string_view kSettingsCommandsLogTarget = "vimse_app_lib::kvisl::settings";

// What a patch changes beyond the settings, decided before the save.
struct LiveEffects {
  bool latency = false;
  bool pill = false;
  bool retention = false;
  bool compact = false;
  bool cloud_off = false;
};

// An absent `sky.paa` counts as on in the old settings but not as off in the new ones. Absent to
// false therefore sets `cloud_off`, while true to absent does not. `compact` is set only on the
// change to DontKeep, and then `retention` is set too.
LiveEffects compare(const KvislSettings& stored, const KvislSettings& next) {
  LiveEffects e;
  e.latency = stored.diag.save_latency != next.diag.save_latency;
  e.pill = stored.pille != next.pille;
  e.retention = stored.privacy.history_retention != next.privacy.history_retention ||
                stored.privacy.audio_retention != next.privacy.audio_retention;
  e.compact = stored.privacy.history_retention != next.privacy.history_retention &&
              next.privacy.history_retention == HistoryRetention::DontKeep;
  e.cloud_off = stored.sky.paa.value_or(true) && next.sky.paa == false;
  return e;
}

}  // namespace

void merge_patch(Value& target, const Value& patch) {
  if (!patch.is_object()) {
    target = patch;
    return;
  }
  // A target that is an array or a plain value cannot take members, so it is dropped: `[1,2]`
  // patched with `{"a":"b"}` becomes `{"a":"b"}`.
  if (!target.is_object()) target = Value::object();
  for (const auto& member : patch.as_object()) {
    if (member.value.is_null()) {
      target.erase(member.key);
      continue;
    }
    // A new key starts as null and goes through the same recursion instead of being copied, so
    // nulls nested in the patch are removed: `{"a":{"b":null}}` on `{}` gives `{"a":{}}`.
    Value* existing = target.find(member.key);
    if (!existing) {
      target.set(member.key, Value(nullptr));
      existing = target.find(member.key);
    }
    merge_patch(*existing, member.value);
  }
}

bool is_allowed_cloud_address(std::string_view address) { return vimse::net::is_https_or_loopback_http(address); }

base::JoinHandle<void> start_history_compaction(base::Runtime& runtime,
                                                std::shared_ptr<vimse::history::HistoryManager> manager) {
  // The job owns a share of the manager, which keeps it alive until the compaction has ended.
  return runtime.spawn_blocking([manager = std::move(manager)] { vimse::history::compact_history(*manager); });
}

KvislSettings get_kvisl_settings(vimse::SettingsStore& store) { return store.read().kvisl; }

void SettingsEffects::configure_latency_log(bool save_latency) { reconfigure_latency_log(save_latency); }

base::Result<KvislSettings, std::string> set_kvisl_settings(vimse::SettingsStore& store, SettingsEffects& effects,
                                                          const Value& patch) {
  std::optional<std::string> refused;
  LiveEffects live;
  KvislSettings result;

  const vimse::StoredSettings stored = store.update([&](vimse::AppSettings& settings) {
    const KvislSettings& stored_block = settings.kvisl;
    if (!patch.is_object()) {
      refused = std::string(kPatchNotAnObject);
      return false;
    }
    Value tree = kvisl_settings_to_value(stored_block);
    merge_patch(tree, patch);
    auto read = kvisl_settings_from_value(tree);
    if (!read) {
      refused = fmt::format(kPatchInvalid, read.error().line, read.error().column);
      return false;
    }
    KvislSettings next = std::move(*read);
    // Checked only when the address changes, so one already stored does not block patches to other
    // settings. Removing the address is allowed.
    if (next.sky.adresse != stored_block.sky.adresse && next.sky.adresse &&
        !is_allowed_cloud_address(*next.sky.adresse)) {
      refused = std::string(kCloudAddressRefused);
      return false;
    }
    // Changing the resting pill is the user's own choice from now on.
    if (next.pille.alltid != stored_block.pille.alltid) next.pille.valgt = true;

    // `stored_block` refers to `settings.kvisl` itself, so the comparison must come before the
    // assignment below; after it, both sides would be equal.
    live = compare(stored_block, next);
    settings.kvisl = next;
    if (live.latency) {
      effects.configure_latency_log(next.diag.save_latency);
      vimse::logging::apply_log_levels(base::json::enum_name(settings.log_level), next.diag.save_latency);
    }
    result = std::move(next);
    return true;
  });
  // Leaves before any of the effects below, and `live` was never filled in.
  if (refused) return base::err(std::move(*refused));

  if (live.pill) effects.post_overlay_hide();
  if (live.retention && effects.has_history_manager()) {
    // A failed clean-up is logged only: the settings are already updated, and a due compaction
    // still starts.
    if (auto applied = effects.apply_history_retention(); !applied) {
      base::log::error(kSettingsCommandsLogTarget, "History retention clean-up failed: {}", applied.error());
    }
    if (live.compact) effects.start_history_compaction();
  }
  if (live.cloud_off) effects.start_cloud_meeting_requeue();
  // The change holds for this run only (its effects with it): the page is told, as a restart would
  // lose it.
  TRY_VOID(stored.saved());
  return result;
}

}  // namespace kvisl
