/*
 * Carries changes from any thread to the tray icon. A request takes a number under the state lock,
 * collects its snapshot without that lock, stores it as the desired one and posts an apply if none
 * is pending. The apply compares the desired snapshot with what was last applied, and touches the
 * icon outside the lock. Numbers keep a slow request from overwriting a newer one, and the pending
 * flag folds a burst of requests into few applies.
 */
#include "5_desktop/tray/tray_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "shell/application.hpp"
#include "1_ground/context/config.hpp"
#include "base/debug_fmt.hpp"
#include "1_ground/env/env_flags.hpp"
#include "1_ground/env/portable.hpp"
#include "1_ground/env/resource_dir.hpp"
#include "1_ground/context/updater_guard.hpp"
#include "base/log.hpp"
#include "3_managers/history/page_ops.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "shell/tray.hpp"
#include "5_desktop/tray/product_icon.hpp"
#include "5_desktop/tray/tray_menu.hpp"
#include "5_desktop/tray/tray_resources.hpp"
#include "5_desktop/tray/tray_services.hpp"
#include "base/unicode.hpp"

namespace vimse::tray {

namespace {

constexpr std::string_view kTrayStateLogTarget = "vimse_app_lib::tray";
constexpr std::size_t kMenuFolders = 8;

// Null until manage_tray_state has run; the callers then leave the tray alone.
ManagedTrayState managed_state(const shell::App& app) {
  auto managed = app.try_state<ManagedTrayState>();
  return managed ? *managed : nullptr;
}

shell::ManagedTrayIcon managed_icon(const shell::App& app) {
  auto managed = app.try_state<shell::ManagedTrayIcon>();
  return managed ? *managed : nullptr;
}

// Runs on the requesting thread, which keeps file reading and PNG decoding out of apply_tray.
base::Result<TrayIconImage, std::string> load_icon(shell::App& app, const std::string& path) {
  auto file = TRY(resolve_tray_resource(app, path));
  std::ifstream in(file, std::ios::binary);
  if (!in) return base::err(fmt::format("cannot open {}", file.string()));
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto image = TRY(decode_png_rgba(bytes));
  return TrayIconImage{image.width, image.height, std::move(image.rgba)};
}

// The body of a request once its number is taken: collect, load the icon, store, hand over.
void continue_sync(shell::App& app, TrayStateLock& state, std::uint64_t n, TrayPhase phase) {
  if (!managed_icon(app)) return;
  TraySnapshot snapshot = collect_tray_snapshot(app, phase);
  bool cached;
  {
    // The lock covers just the lookup, not the loading below. Two requests may therefore load the
    // same icon; the later store simply replaces the entry.
    auto guard = lock_tray_state(state);
    cached = guard->icon_cache.contains(snapshot.icon);
  }
  std::optional<TrayIconImage> loaded;
  if (!cached) {
    if (auto image = load_icon(app, snapshot.icon))
      loaded = std::move(*image);
    else
      base::log::error(kTrayStateLogTarget, "Failed to load tray icon '{}': {}", snapshot.icon, image.error());
  }
  bool was_pending;
  {
    auto guard = lock_tray_state(state);
    // Stored before the check for a newer request, so even a superseded request leaves its icon
    // for later ones.
    if (loaded) guard->icon_cache[snapshot.icon] = std::move(*loaded);
    // Collecting takes varying time, so requests can finish out of order. If 5 has stored its
    // snapshot and 4 arrives afterwards, 4 < 5 holds and the older snapshot is dropped.
    if (n < guard->desired_request) {
      base::log::trace(kTrayStateLogTarget, "tray sync: request {} superseded by {}", n, guard->desired_request);
      return;
    }
    guard->desired = std::move(snapshot);
    guard->desired_request = n;
    // Only the request that turns the flag from false to true posts an apply. The others rely on
    // that apply, which reads the desired snapshot when it runs, not when it was posted.
    was_pending = std::exchange(guard->apply_pending, true);
  }
  if (!was_pending)
    dispatch_tray_apply(app);
  else
    base::log::trace(kTrayStateLogTarget, "tray sync: apply already pending");
}

std::uint64_t elapsed_ms_plus_one() {
  const auto elapsed = std::chrono::steady_clock::now() - tray_reference_instant();
  // On the very first use the clock may be read before the reference instant is taken, which makes
  // the difference negative; that counts as zero elapsed.
  if (elapsed.count() < 0) return 1;
  // The added one keeps 0 free for "none has ended": a stop after 0.4 ms gives 1, one after 1500
  // ms gives 1501.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) + 1;
}

}  // namespace

std::atomic<bool> dictation_active{false};
std::atomic<std::uint64_t> dictation_stopped_at{0};

std::chrono::steady_clock::time_point tray_reference_instant() {
  static const auto instant = std::chrono::steady_clock::now();
  return instant;
}

TrayStateLock::Guard lock_tray_state(TrayStateLock& state) {
  auto guard = state.lock();
  if (guard.was_poisoned()) base::log::warn(kTrayStateLogTarget, "Tray state mutex was poisoned, recovering");
  return guard;
}

void manage_tray_state(shell::App& app) { app.manage<ManagedTrayState>(std::make_shared<TrayStateLock>()); }

bool update_checks_locked() {
  static const bool disabled = env_flag_enabled("VIMSE_DISABLE_UPDATER");
  if (disabled) return true;
  const std::optional<bool> own = updater_config_is_own();
  // An unknown verdict locks the checks just as a negative one does.
  return !own || !*own;
}

bool self_update_supported() {
  const auto exe = current_exe_path();
  return exe && detect_install_kind(exe->string());
}

// The phase is passed in, not read from the tray state, so that it belongs to the request's
// number. Subsystems that are absent leave their fields at the defaults.
TraySnapshot collect_tray_snapshot(shell::App& app, TrayPhase phase) {
  TraySnapshot snapshot;
  TrayMenuState& menu = snapshot.menu;
  menu.language = read_app_settings().app_language;
  const bool light = system_uses_light_theme(app);

  std::optional<MeetingRecording> recording;
  if (auto meetings = tray_meetings(app)) {
    recording = meetings->recording_state();
    menu.meeting_active = meetings->start_in_progress() || recording.has_value();
    if (menu.meeting_active) {
      // Folders matter only during a meeting. If reading them fails, the list stays empty and the
      // rest of the snapshot is still collected.
      if (auto folders = meetings->read_folders()) {
        // Newest first, and folders of equal age keep the store's order. Of ten folders the eight
        // newest reach the menu.
        std::stable_sort(folders->begin(), folders->end(),
                         [](const MeetingFolder& a, const MeetingFolder& b) { return a.opprettet > b.opprettet; });
        for (std::size_t i = 0; i < folders->size() && i < kMenuFolders; ++i)
          menu.folders.push_back(TrayFolder{(*folders)[i].id, (*folders)[i].navn});
      }
    }
    if (recording) menu.meeting_folder = recording->folder_id;
  }

  if (auto history = app.try_state<std::shared_ptr<history::HistoryManager>>(); history && *history) {
    // A last transcription whose final text is only whitespace counts as none.
    if (auto last = history::last_completed_transcription(**history); last && *last)
      menu.has_last_transcript = !base::unicode::trim(history::entry_final_text(**last)).empty();
  }

  if (auto updates = tray_updates(app)) menu.update_ready = updates->update_ready();
  menu.update_checks_available = !update_checks_locked() && self_update_supported();

  menu.busy = phase != TrayPhase::Idle;
  // The icon shows a meeting once it records, whereas meeting_active is already true while it
  // starts.
  snapshot.icon = tray_icon_path(phase, recording.has_value(), light, tray_icon_size(tray_scale(app)));
  return snapshot;
}

void sync_tray(shell::App& app) {
  auto state = managed_state(app);
  if (!state) return;
  std::uint64_t n;
  TrayPhase phase;
  {
    auto guard = lock_tray_state(*state);
    // Number and phase are taken under one lock, so a higher number never carries an older phase.
    n = ++guard->requests;
    phase = guard->phase;
  }
  continue_sync(app, *state, n, phase);
}

void set_dictation_recording(shell::App& app, TrayPhase phase) {
  const bool recording = phase == TrayPhase::Recording;
  // The atomics are updated before the state is looked up, so they are right even without a tray.
  // The exchange returns the previous value, so a stop time is stored only on leaving Recording;
  // going from Transcribing to Idle leaves it unchanged.
  const bool was = dictation_active.exchange(recording);
  if (was && !recording) dictation_stopped_at.store(elapsed_ms_plus_one());
  auto state = managed_state(app);
  if (!state) return;
  std::uint64_t n;
  {
    auto guard = lock_tray_state(*state);
    guard->phase = phase;
    n = ++guard->requests;
  }
  continue_sync(app, *state, n, phase);
}

void apply_tray_folder_choice(shell::App& app, const std::string& meeting_id, const std::string& folder_id) {
  // The result is dropped: after a failed move the sync below still rebuilds the menu from the
  // folder the recorder reports.
  if (auto meetings = tray_meetings(app)) (void)meetings->move_to_folder(app, meeting_id, folder_id);
  auto state = managed_state(app);
  if (!state) return;
  std::uint64_t n;
  TrayPhase phase;
  {
    auto guard = lock_tray_state(*state);
    // An empty applied_menu differs from every snapshot, so the next apply rebuilds the menu even
    // if its content is the same.
    guard->applied_menu.reset();
    n = ++guard->requests;
    phase = guard->phase;
  }
  continue_sync(app, *state, n, phase);
}

void set_tray_icon_visible(shell::App& app, bool visible) {
  auto icon = managed_icon(app);
  if (!icon) return;
  if (auto set = icon->set_visible(visible); !set)
    base::log::error(kTrayStateLogTarget, "Failed to set tray visibility: {}", set.error());
  else
    base::log::info(kTrayStateLogTarget, "Tray visibility set to: {}", visible);
}

void dispatch_tray_apply(shell::App& app) {
  auto posted = app.post([&app] { apply_tray(app); });
  if (posted) return;
  base::log::error(kTrayStateLogTarget, "Failed to dispatch tray update to the main thread: {}", posted.error());
  // Without this reset every later sync would take an apply for pending and post none, and the
  // tray would stop changing.
  if (auto state = managed_state(app)) lock_tray_state(*state)->apply_pending = false;
}

void apply_tray(shell::App& app) {
  auto state = managed_state(app);
  auto icon = managed_icon(app);
  if (!state || !icon) return;
  const auto started = std::chrono::steady_clock::now();
  TraySnapshot wanted;
  bool icon_changed;
  bool menu_changed;
  std::optional<TrayIconImage> image;
  {
    auto guard = lock_tray_state(*state);
    // Cleared under the same lock that reads the desired snapshot. A request stored before this
    // point is applied here; one stored after it finds the flag false and posts a new apply.
    guard->apply_pending = false;
    if (!guard->desired) return;
    wanted = *guard->desired;
    // Compared separately: a theme change alone swaps the icon, while going from Idle to Recording
    // also changes busy and so rebuilds the menu. Both applied values start empty, so the first
    // apply sets both.
    icon_changed = guard->applied_icon != wanted.icon;
    menu_changed = guard->applied_menu != wanted.menu;
    if (!icon_changed && !menu_changed) {
      base::log::trace(kTrayStateLogTarget, "tray apply: nothing changed");
      return;
    }
    // The pixels are copied, so the icon calls below need neither the lock nor the cache entry.
    if (auto it = guard->icon_cache.find(wanted.icon); it != guard->icon_cache.end()) image = it->second;
  }

  bool icon_applied = false;
  if (icon_changed) {
    if (!image) {
      base::log::error(kTrayStateLogTarget, "Tray icon '{}' is not loaded", wanted.icon);
    } else if (auto set = icon->set_icon(shell::TrayImage{image->width, image->height, std::move(image->rgba)}); !set) {
      base::log::error(kTrayStateLogTarget, "Failed to update tray icon '{}': {}", wanted.icon, set.error());
    } else {
      icon_applied = true;
    }
  }

  bool menu_applied = false;
  if (menu_changed) {
    const TrayTexts texts = tray_texts(wanted.menu.language);
    const MenuTexts labels = menu_texts(wanted.menu.language, context::kProductName);
    auto built = build_tray_menu(app, wanted.menu, texts, labels);
    if (!built) {
      base::log::error(kTrayStateLogTarget, "Failed to build tray menu: {}", built.error());
    } else if (auto set = icon->set_menu(std::move(built->menu)); !set) {
      base::log::error(kTrayStateLogTarget, "Failed to set tray menu: {}", set.error());
    } else {
      // A failed tooltip is only logged; the menu is in place and counts as applied.
      if (auto tip = icon->set_tooltip(built->tooltip); !tip)
        base::log::error(kTrayStateLogTarget, "Failed to set tray tooltip: {}", tip.error());
      menu_applied = true;
    }
  }

  {
    auto guard = lock_tray_state(*state);
    // Only what succeeded is recorded. A failed icon or menu still differs from the desired one,
    // so the next apply tries it again.
    if (icon_applied) guard->applied_icon = wanted.icon;
    if (menu_applied) guard->applied_menu = wanted.menu;
  }
  base::log::debug(kTrayStateLogTarget, "tray apply: icon={} menu={} busy={} took={}", icon_changed ? wanted.icon : "unchanged",
                   menu_changed ? "rebuilt" : "unchanged", wanted.menu.busy,
                   base::format_duration(std::chrono::steady_clock::now() - started));
}

}  // namespace vimse::tray
