#include "commands/command_table.hpp"

#include "settings/settings_store.hpp"

namespace vimse::commands {

std::shared_ptr<CommandTable> build_command_table(base::Runtime& runtime) {
  auto table = std::make_shared<CommandTable>(runtime);
  register_shortcut_commands(*table);
  register_setter_commands(*table);
  register_post_process_commands(*table);
  register_handler_commands(*table);
  register_audio_commands(*table);
  register_word_list_commands(*table);
  register_history_commands(*table);
  register_transcription_job_commands(*table);
  register_latency_commands(*table);
  register_provider_commands(*table);
  register_polish_commands(*table);
  register_model_commands(*table);
  return table;
}

SettingsStore& settings_of(const shell::App& app) {
  auto managed = app.try_state<std::shared_ptr<SettingsStore>>();
  return managed && *managed ? **managed : settings_store();
}

}  // namespace vimse::commands
