#pragma once
// The tray's record in the managed state, and the machinery that keeps the tray in step with what
// it shows: any thread asks for a sync, which collects a snapshot of everything the tray shows and
// hands at most one apply to the main thread; the apply changes the icon and rebuilds the menu only
// when something visible changed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/poison.hpp"

namespace shell {
class App;
}

namespace vimse::tray {

enum class TrayPhase : std::uint8_t { Idle = 0, Recording = 1, Transcribing = 2 };

struct TrayFolder {
  std::string id;
  std::string name;
  friend bool operator==(const TrayFolder&, const TrayFolder&) = default;
};

// Everything the menu depends on.
struct TrayMenuState {
  std::string language;
  std::vector<TrayFolder> folders;
  std::optional<std::string> meeting_folder;
  bool busy = false;
  bool update_checks_available = false;
  bool update_ready = false;
  bool has_last_transcript = false;
  bool meeting_active = false;
  friend bool operator==(const TrayMenuState&, const TrayMenuState&) = default;
};

struct TraySnapshot {
  TrayMenuState menu;
  std::string icon;  // the icon's resource path
};

struct TrayIconImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct TrayState {
  // First, so that a record can be made with its phase alone.
  TrayPhase phase = TrayPhase::Idle;
  std::optional<TraySnapshot> desired;
  std::uint64_t desired_request = 0;
  std::uint64_t requests = 0;
  bool apply_pending = false;
  std::optional<TrayMenuState> applied_menu;
  std::optional<std::string> applied_icon;
  std::map<std::string, TrayIconImage> icon_cache;

  // A dictation's microphone is open.
  bool dictation_recording() const { return phase == TrayPhase::Recording; }
};

using TrayStateLock = base::PoisonMutex<TrayState>;
// How the managed state holds it: one lock per process, shared by reference.
using ManagedTrayState = std::shared_ptr<TrayStateLock>;

// Takes the tray state's lock; a poisoned lock is taken all the same with a warning, and the mark
// stays, so every later lock warns again.
TrayStateLock::Guard lock_tray_state(TrayStateLock& state);

// Puts a fresh tray state into the managed state (an existing one is kept).
void manage_tray_state(shell::App& app);

// ---- the dictation phase, for the meeting recorder's microphone track (read without a lock)

// True while a dictation records.
extern std::atomic<bool> dictation_active;
// When the last dictation recording ended: milliseconds since tray_reference_instant() plus one;
// 0 until one has ended.
extern std::atomic<std::uint64_t> dictation_stopped_at;
// The process-wide reference instant, taken at its first use.
std::chrono::steady_clock::time_point tray_reference_instant();

// ---- requests (any thread)

void sync_tray(shell::App& app);
void set_dictation_recording(shell::App& app, TrayPhase phase);
// The folder choice's thread body: moves the meeting and forces a menu rebuild.
void apply_tray_folder_choice(shell::App& app, const std::string& meeting_id, const std::string& folder_id);
void set_tray_icon_visible(shell::App& app, bool visible);

// ---- the steps

TraySnapshot collect_tray_snapshot(shell::App& app, TrayPhase phase);
void dispatch_tray_apply(shell::App& app);
// On the main thread.
void apply_tray(shell::App& app);

// VIMSE_DISABLE_UPDATER (read once), or no positive verdict on the updater's configuration.
bool update_checks_locked();
// A plain, non-portable installation judged by the running executable's path.
bool self_update_supported();

}  // namespace vimse::tray
