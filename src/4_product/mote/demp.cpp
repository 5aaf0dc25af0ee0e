/*
 * Carries a meeting's start or end to the pill, the mute shortcut and the tray, using hooks kept
 * in one process-wide slot behind a mutex. Hooks are copied out under the lock and run after it is
 * released, so a hook may itself call back in here. The shortcut parser shares no state with the
 * rest.
 */
#include "4_product/mote/demp.hpp"

#include <mutex>

#include "shell/application.hpp"
#include "1_ground/application/window_show.hpp"
#include "4_product/mote/status.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote {

namespace {

std::mutex hooks_mutex;
PillMeetingHooks& hooks() {
  // Never deleted, so the hooks outlive the destruction of other statics at exit.
  static auto* h = new PillMeetingHooks;
  return *h;
}

}  // namespace

void set_pill_meeting_hooks(PillMeetingHooks h) {
  std::lock_guard lock(hooks_mutex);
  hooks() = std::move(h);
}

void set_pill_meeting_state(shell::App& app, bool meeting_on, PillNotice notice) {
  forget_meter_poll();
  PillMeetingHooks h;
  {
    std::lock_guard lock(hooks_mutex);
    h = hooks();
  }
  if (h.pill) h.pill(app, meeting_on, notice);
  // Must come before sync_mute, which goes by this flag.
  meeting_flag.store(meeting_on);
  if (h.sync_mute) h.sync_mute(app);
  if (auto hook = app.try_state<vimse::TraySyncHook>(); hook && hook->sync) hook->sync(app);
}

void sync_mute_shortcut(shell::App& app) {
  std::function<void(shell::App&)> sync;
  {
    std::lock_guard lock(hooks_mutex);
    sync = hooks().sync_mute;
  }
  if (sync) sync(app);
}

std::set<std::string> shortcut_key_set(std::string_view text) {
  std::set<std::string> keys;
  std::size_t from = 0;
  // With `<=` a text ending in "+" yields one last empty piece, dropped below: "Cmd+ +M" gives
  // {command, m}.
  while (from <= text.size()) {
    std::size_t plus = text.find('+', from);
    if (plus == std::string_view::npos) plus = text.size();
    std::string piece(base::unicode::trim(text.substr(from, plus - from)));
    for (char& c : piece)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!piece.empty()) {
      if (piece == "alt") piece = "option";
      else if (piece == "cmd" || piece == "win" || piece == "meta" || piece == "super" || piece == "windows")
        piece = "command";
      else if (piece == "control") piece = "ctrl";
      keys.insert(std::move(piece));
    }
    from = plus + 1;
  }
  return keys;
}

}  // namespace kvisl::mote
