// The commands answered within the handler: the laptop question, copying a text, the retired
// models left on disk and the model load status. Safe side by side: but for the copy, one write
// of the clipboard, they only read.
#include <optional>
#include <string>
#include <vector>

#include "1_ground/clipboard/clipboard_text.hpp"
#include "7_commands/commands/command_table.hpp"
#include "2_tools/engine_supervisor/engine.hpp"
#include "3_managers/model/model_manager.hpp"
#include "3_managers/model/retired.hpp"
#include "3_managers/transcription/transcription_manager.hpp"

namespace vimse::commands {

// Whether a speech model is loaded, and which model is the current one.
struct ModelLoadStatus {
  bool is_loaded = false;
  std::optional<std::string> current_model;
};

}  // namespace vimse::commands

template <>
struct base::json::RecordDesc<vimse::commands::ModelLoadStatus> {
  using T = vimse::commands::ModelLoadStatus;
  static constexpr std::string_view name = "ModelLoadStatus";
  static constexpr std::string_view location = "src/commands/transcription:1:1";
  static constexpr auto fields =
      field_list(field("is_loaded", &T::is_loaded), field("current_model", &T::current_model));
};

namespace vimse::commands {

namespace {

// Laptop detection exists only on another platform.
base::Result<bool, std::string> is_laptop() { return false; }

// The same concealed write that pasting uses, never the page's own clipboard access.
base::Result<void, std::string> kvisl_copy(shell::App&, std::string text) { return set_clipboard_text(text); }

std::vector<model::RetiredModelOnDisk> get_retired_models(Managed<model::ModelManager> model_manager) {
  return model::list_retired_models(*model_manager);
}

base::Result<ModelLoadStatus, std::string> get_model_load_status(Managed<TranscriptionManager> transcription_manager) {
  ModelLoadStatus status;
  status.is_loaded = loaded_model_info(transcription_manager->engine()).has_value();
  status.current_model = transcription_manager->current_model_id();
  return status;
}

}  // namespace

void register_group(CommandTable& t, group::handler) {
  t.immediate<&is_laptop>(
      "is_laptop",
      " Always false on this platform, where laptop detection does not exist.");
  t.immediate<&kvisl_copy>(
      "kvisl_copy",
      " Puts `text` on the clipboard for the history's \"Kopier\" and every other copy in the main window,\n"
      " through the same concealed clipboard write that pasting uses and never through the page's own\n"
      " clipboard access.",
      "text");
  t.immediate<&get_retired_models>(
      "get_retired_models",
      " The retired models whose files are still on disk.",
      "model_manager");
  t.immediate<&get_model_load_status>(
      "get_model_load_status",
      " Whether a speech model is loaded, and which.",
      "transcription_manager");
}

}  // namespace vimse::commands
