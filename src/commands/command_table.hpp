#pragma once
// The application's command table: each group registers the commands built so far; a page command
// that no group registers yet answers "Command {} not found", which the pages read as a feature
// this build lacks.
#include <memory>
#include <string>

#include "commands/invoke.hpp"
#include "settings/managed_store.hpp"

namespace vimse {
class SettingsStore;
}

namespace vimse::commands {

std::shared_ptr<CommandTable> build_command_table(base::Runtime& runtime);

// The groups, one file each.
void register_shortcut_commands(CommandTable& table);     // binding change and reset, suspension
void register_handler_commands(CommandTable& table);      // laptop, copy, retired models, load status
void register_setter_commands(CommandTable& table);       // the plain settings setters
void register_post_process_commands(CommandTable& table); // providers and prompts
void register_audio_commands(CommandTable& table);        // the microphone permission
void register_word_list_commands(CommandTable& table);    // the word-list screen
void register_notes_commands(CommandTable& table);        // the notes page and its sync
void register_mcp_commands(CommandTable& table);          // the MCP card: switches, the desktop assistant
void register_history_commands(CommandTable& table);      // history pages, recordings, statistics
void register_transcription_job_commands(CommandTable& table);  // retry and cancel of a background job
void register_latency_commands(CommandTable& table);      // the latency summary
void register_provider_commands(CommandTable& table);     // accelerators, a provider's model list
void register_polish_commands(CommandTable& table);       // the polish status
void register_style_commands(CommandTable& table);        // «Slik skriver du», the fn-key hint
// In src/commands/models/.
void register_model_commands(CommandTable& table);        // selection, downloads, rescan, deletion
void register_settings_commands(CommandTable& table);     // the record, language, updates, engine, log level
void register_app_commands(CommandTable& table);          // update check, folders, portable mode, onboarding
void register_device_commands(CommandTable& table);       // device choices, privacy pages, custom sounds
void register_model_entry_commands(CommandTable& table);  // unload policy, tier, «Ble feil»
void register_product_commands(CommandTable& table);      // product settings, pill report and stop, notes
void register_pill_commands(CommandTable& table);         // the pill's menu, hint, edge and area
void register_account_commands(CommandTable& table);      // password and e-mail code sign-in, recovery
void register_calendar_commands(CommandTable& table);     // the calendar's connection and coming events
void register_update_commands(CommandTable& table);       // updates and restart, support, contact
// In src/commands/meetings/.
void register_meeting_edit_commands(CommandTable& table);    // a meeting's edits, the meeting shown
void register_meeting_folder_commands(CommandTable& table);  // folders, speaker names, mute, system audio
void register_meeting_record_commands(CommandTable& table);  // start, stop, status, delete
void register_meeting_read_commands(CommandTable& table);    // list, information, detail, search, question
// In declared.cpp: the commands this build describes but does not have. After every group.
void declare_unbuilt_commands(CommandTable& table);

// The toggle of `binding_id`'s dictation that a second start sends, from `source` ("notat",
// "pille"); without a coordinator only a warning.
void send_binding_toggle(shell::App& app, std::string binding_id, std::string source);

}  // namespace vimse::commands
