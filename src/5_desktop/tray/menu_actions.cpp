#include "5_desktop/tray/menu_actions.hpp"

#include <fmt/format.h>

#include <string>

#include "shell/application.hpp"
#include "shell/button_dialog.hpp"
#include "1_ground/clipboard/clipboard_text.hpp"
#include "1_ground/context/config.hpp"
#include "1_ground/application/window_show.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "3_managers/history/page_ops.hpp"
#include "shell/services.hpp"
#include "base/thread.hpp"
#include "5_desktop/tray/build_settings.hpp"
#include "5_desktop/tray/product_info.hpp"
#include "5_desktop/tray/tray_menu.hpp"
#include "5_desktop/tray/tray_services.hpp"
#include "5_desktop/tray/tray_state.hpp"
#include "5_desktop/tray/tray_texts.hpp"
#include "base/unicode.hpp"

namespace vimse::tray {

namespace {

constexpr std::string_view kTrayTarget = "vimse_app_lib::tray";
constexpr std::string_view kMenuTarget = "vimse_app_lib::app_menu";

// Work that must not hold up the event loop.
void on_new_thread(std::string name, std::function<void()> body) {
  auto thread = base::spawn_thread(std::move(name), 0, std::move(body));
  if (!thread) {
    base::log::error(kMenuTarget, "Could not start the menu action's thread: {}", thread.error().message());
    return;
  }
  thread->detach();
}

bool meeting_recording(const shell::App& app) {
  auto meetings = tray_meetings(app);
  return meetings && meetings->recording_state().has_value();
}

void open_site_page(shell::App& app, std::string_view id, std::string_view path) {
  auto opener = shell::service<shell::Opener>(app);
  const std::string url = fmt::format("{}{}", product_website(), path);
  auto opened = opener ? opener->open_url(url) : base::Result<void, std::string>(base::err(std::string("no opener")));
  if (!opened) base::log::warn(kMenuTarget, "Could not open the {} page: {}", id, opened.error());
}

// Shows the main window, then the question on a worker thread; the follow-up runs there on the
// confirming answer only.
void ask_then(shell::App& app, std::string message, std::string confirm, std::string decline,
              std::function<void()> on_confirm) {
  show_main_window(app);
  shell::ButtonDialog dialog{std::string(context::kProductName), std::move(message), std::move(confirm),
                             std::move(decline)};
  // A question that cannot be shown is not asked, and nothing happens.
  (void)shell::show_button_dialog(app, std::move(dialog), [on_confirm = std::move(on_confirm)](shell::DialogAnswer a) {
    if (a == shell::DialogAnswer::First) on_confirm();
  });
}

void quit(shell::App& app) {
  const MenuTexts texts = localized_menu_texts(app);
  if (!meeting_recording(app)) {
    app.request_exit(0);
    return;
  }
  ask_then(app, texts.quit_question, texts.stop_and_quit, texts.cancel, [&app] { app.request_exit(0); });
}

void choose_folder(shell::App& app, std::string folder_id) {
  auto meetings = tray_meetings(app);
  if (!meetings) return;
  auto recording = meetings->recording_state();
  if (!recording) return;
  on_new_thread("tray-folder", [&app, meeting = recording->meeting_id, folder = std::move(folder_id)] {
    apply_tray_folder_choice(app, meeting, folder);
  });
}

}  // namespace

void copy_last_transcript(shell::App& app) {
  auto history = app.try_state<std::shared_ptr<history::HistoryManager>>();
  if (!history || !*history) {
    base::log::error(kTrayTarget, "Failed to fetch last completed transcription entry: {}",
                     "the history is not available");
    return;
  }
  auto last = history::last_completed_transcription(**history);
  if (!last) {
    base::log::error(kTrayTarget, "Failed to fetch last completed transcription entry: {}", last.error().to_string());
    return;
  }
  if (!*last) {
    base::log::warn(kTrayTarget, "No completed transcription history entries available for tray copy.");
    return;
  }
  const std::string& text = history::entry_final_text(**last);
  if (base::unicode::trim(text).empty()) {
    base::log::warn(kTrayTarget, "Last completed transcription is empty; skipping tray copy.");
    return;
  }
  if (auto copied = set_clipboard_text(text); !copied)
    base::log::error(kTrayTarget, "Failed to copy last transcript to clipboard: {}", copied.error());
  else
    base::log::info(kTrayTarget, "Copied last transcript to clipboard via tray.");
}

std::string settings_section(std::optional<std::string_view> section) {
  if (!section) return {};
  for (char c : *section)
    if (!(c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return {};
  return std::string(*section);
}

void open_settings_section(shell::App& app, std::optional<std::string_view> section) {
  show_main_window(app);
  if (!app.window("main")) return;
  base::json::Value payload = base::json::Value::object();
  payload.set("section", settings_section(section));
  if (auto sent = app.emit_to("main", kOpenSettingsEvent, base::json::to_string(payload)); !sent)
    base::log::warn(kMenuTarget, "Could not open Innstillinger: {}", sent.error());
}

void restart_after_confirm(shell::App& app) {
  auto updates = tray_updates(app);
  if (!updates || !updates->update_ready()) return;
  if (!updates->installer_pending()) {
    updates->restart_into_new_version(app);
    return;
  }
  const MenuTexts texts = localized_menu_texts(app);
  if (!meeting_recording(app)) {
    updates->run_update_installer(app);
    return;
  }
  ask_then(app, texts.restart_question, texts.stop_and_restart, texts.cancel,
           [&app, updates] { updates->run_update_installer(app); });
}

void handle_menu_event(shell::App& app, std::string_view id) {
  if (id == "open_app") {
    show_main_window(app);
  } else if (id == "settings") {
    open_settings_section(app, std::nullopt);
  } else if (id == "check_updates") {
    if (update_checks_locked() || !self_update_supported()) return;
    open_settings_section(app, "appen");
    app.emit("check-for-updates", "null");
  } else if (id == "restart_to_update") {
    restart_after_confirm(app);
  } else if (id == "copy_last_transcript") {
    copy_last_transcript(app);
  } else if (id == "contact") {
    if (auto opened = open_contact_mail(app); !opened)
      base::log::warn("vimse_app_lib", "Could not open the contact link: {}", opened.error());
  } else if (id == "help") {
    open_site_page(app, "help", "/windows-test");
  } else if (id == "status") {
    open_site_page(app, "status", "/status");
  } else if (id == "send_log") {
    show_main_window(app);
    app.emit("kvisl-send-logg", "null");
  } else if (id == "quit") {
    quit(app);
  } else if (id == "cancel") {
    if (auto hook = app.try_state<TrayCancel>(); hook && hook->cancel) hook->cancel(app);
  } else if (id == "mote_start") {
    if (auto meetings = tray_meetings(app))
      on_new_thread("tray-mote-start", [&app, meetings] { meetings->start_meeting_from_tray(app); });
  } else if (id == "mote_stop") {
    if (auto meetings = tray_meetings(app))
      on_new_thread("tray-mote-stop", [&app, meetings] { meetings->stop_meeting_from_tray(app); });
  } else if (id.starts_with(kFolderItemPrefix)) {
    choose_folder(app, std::string(id.substr(kFolderItemPrefix.size())));
  }
}

}  // namespace vimse::tray
