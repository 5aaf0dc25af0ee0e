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
  register_notes_commands(*table);
  register_mcp_commands(*table);
  register_history_commands(*table);
  register_transcription_job_commands(*table);
  register_latency_commands(*table);
  register_provider_commands(*table);
  register_polish_commands(*table);
  register_style_commands(*table);
  register_model_commands(*table);
  register_settings_commands(*table);
  register_app_commands(*table);
  register_device_commands(*table);
  register_model_entry_commands(*table);
  register_product_commands(*table);
  register_pill_commands(*table);
  register_account_commands(*table);
  register_calendar_commands(*table);
  register_update_commands(*table);
  register_meeting_edit_commands(*table);
  register_meeting_folder_commands(*table);
  register_meeting_record_commands(*table);
  register_meeting_read_commands(*table);
  declare_unbuilt_commands(*table);
  return table;
}

}  // namespace vimse::commands
