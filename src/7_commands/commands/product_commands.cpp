// The product settings block, the cloud status, the pill's report that it shows and its stop button, the notes
// page's «Snakk videre», and the shortcut health question, which has nothing to report here. Safe
// side by side: a change of the product block is one settings update, read to write; the stop and
// «Snakk videre» are messages to the dictation coordinator, which takes one at a time.
#include <optional>
#include <string>
#include <vector>

#include "7_commands/commands/command_table.hpp"
#include "2_tools/latency/latency.hpp"
#include "4_product/mote/jobb/queue.hpp"
#include "1_ground/product_settings/settings_json.hpp"
#include "4_product/innstillinger/settings_commands.hpp"
#include "4_product/sky/mod.hpp"
#include "base/log.hpp"
#include "3_managers/history/history_manager.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/history/page_ops.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "1_ground/secure_input/status.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "1_ground/settings/user_errors.hpp"

namespace vimse::commands {

namespace {

constexpr std::string_view kSignalTarget = "vimse_app_lib::signal_handle";

kvisl::KvislSettings get_kvisl_settings(shell::App& app) { return kvisl::get_kvisl_settings(settings_of(app)); }

// What a change of the product settings reaches in the running application.
class AppSettingsEffects final : public kvisl::SettingsEffects {
 public:
  explicit AppSettingsEffects(shell::App& app) : app_(app) {}
  void post_overlay_hide() override { overlay::post_overlay_hide(app_); }
  bool has_history_manager() override { return history() != nullptr; }
  base::Result<void, std::string> apply_history_retention() override {
    auto manager = history();
    if (!manager) return {};
    if (auto applied = history::apply_history_retention(*manager); !applied) return base::err(applied.error().to_string());
    return {};
  }
  void start_history_compaction() override {
    if (auto manager = history()) manager->start_compaction([manager] { history::compact_history(*manager); });
  }
  // The meetings waiting for a cloud step go back to the job, which decides their routes again; on
  // an unnamed thread that nobody waits for.
  void start_cloud_meeting_requeue() override { ::kvisl::mote::start_resume_cloud_waiting_meetings(app_); }

 private:
  std::shared_ptr<history::HistoryManager> history() const {
    auto slot = app_.try_state<std::shared_ptr<history::HistoryManager>>();
    return slot ? *slot : nullptr;
  }
  shell::App& app_;
};

base::Result<kvisl::KvislSettings, std::string> set_kvisl_settings(shell::App& app, base::json::Value patch) {
  AppSettingsEffects effects(app);
  return kvisl::set_kvisl_settings(settings_of(app), effects, patch);
}

void kvisl_overlay_shown() { kvisl::latency_mark(kvisl::Mark::OverlayVisible); }

// Before start-up has made the coordinator there is nothing to stop.
void kvisl_overlay_stop(shell::App& app) {
  if (auto coordinator = app.try_state<TranscriptionCoordinator>()) send_coordinator_command(*coordinator, CoordinatorStop{});
}

void kvisl_notat_dikter(shell::App& app) { send_binding_toggle(app, "transcribe", "notat"); }

// Secure keyboard input exists on another platform only: every member at its resting value.
secure_input::SecureInputStatus get_secure_input_status() { return {}; }

// The listener that counts keyboard events exists on another platform only: here the command fails
// at once with the unsupported text, whatever the duration, and nothing is listened to.
base::Task<base::Result<secure_input::KeyboardDiagnosticReport, std::string>> keyboard_diagnostic(
    std::optional<std::uint32_t> duration_secs) {
  co_return run_keyboard_diagnostic(duration_secs);
}

}  // namespace

// The toggle a second start with --toggle-transcription sends, from `source`.
void send_binding_toggle(shell::App& app, std::string binding_id, std::string source) {
  auto coordinator = app.try_state<TranscriptionCoordinator>();
  if (!coordinator) {
    base::log::warn(kSignalTarget, "TranscriptionCoordinator not initialized");
    return;
  }
  CoordinatorInput input;
  input.binding_id = std::move(binding_id);
  input.shortcut = std::move(source);
  input.pressed = true;
  input.from_command_line = true;
  input.activation = ShortcutActivation::Toggle;
  send_coordinator_command(*coordinator, std::move(input));
}

void register_group(CommandTable& t, group::product) {
  t.immediate<&get_kvisl_settings>(
      "get_kvisl_settings",
      "");
  t.immediate<&set_kvisl_settings>(
      "set_kvisl_settings",
      " Merges `patch` into the field `kvisl` of `AppSettings`, saves, applies what has a live effect,\n"
      " and returns the new block.",
      "patch");
  t.immediate<&kvisl_overlay_shown>(
      "kvisl_overlay_shown",
      " The pill's page reports that it is visible, after its first animation frame; this sets the\n"
      " `overlay_visible` mark of the running dictation's latency timeline.");
  t.immediate<&kvisl_overlay_stop>(
      "kvisl_overlay_stop",
      " The pill's \"Stopp\" button: stops the running dictation and pastes, as a press of the dictation\n"
      " key does in a locked dictation.");
  t.immediate<&kvisl_notat_dikter>(
      "kvisl_notat_dikter",
      " \"Snakk videre\" (go on talking): starts a hands-free dictation into the note, as the pill's\n"
      " microphone button starts one; fn, the ✓ button or Esc ends it. The window keeps the editor\n"
      " focused, so the text lands at the caret as in any other application.");
  t.immediate<&get_secure_input_status>(
      "get_secure_input_status",
      " The state of the system's secure keyboard input and how it affects the shortcuts: which bindings\n"
      " still fire, which fire widened, which cannot fire, and whether the user tried to record a\n"
      " shortcut while it was on.");
  t.async<&keyboard_diagnostic>(
      kRunsForHours, "run_keyboard_diagnostic",
      " Counts keyboard and mouse events for `duration_secs` seconds, clamped to 3 to 30, or for 10\n"
      " seconds when it is null, and returns the counts; key identities are never captured.",
      "duration_secs");
  t.immediate<&::kvisl::sky::kvisl_sky_status>(
      "kvisl_sky_status",
      " The cloud dictation state for the settings page.");
}

}  // namespace vimse::commands
