#pragma once
// The application's command table: each group registers the commands built so far; a page command
// that no group registers yet answers "Command {} not found", which the pages read as a feature
// this build lacks.
#include <memory>

#include "commands/invoke.hpp"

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
void register_history_commands(CommandTable& table);      // history pages, recordings, statistics
// In src/managers/transcription_jobs/job_app.cpp.
void register_transcription_job_commands(CommandTable& table);  // retry and cancel of a background job
void register_latency_commands(CommandTable& table);      // the latency summary
// In src/shortcut/provider_commands.cpp.
void register_provider_commands(CommandTable& table);     // accelerators, a provider's model list
void register_polish_commands(CommandTable& table);       // the polish status
// In src/commands/models/.
void register_model_commands(CommandTable& table);        // selection, downloads, rescan, deletion

// The settings store the application manages (as std::shared_ptr<SettingsStore>), else the
// process's own.
SettingsStore& settings_of(const shell::App& app);

}  // namespace vimse::commands
