#pragma once
// The transcription manager at start-up: created beside the model manager and registered in the
// managed state, its engine started (on the calling thread before a one-shot tool, on a thread of
// its own in the desktop start), and what the one-shot tools use of it.
#include <memory>

#include "2_tools/engine_supervisor/engine.hpp"
#include "8_startup/startup/one_shot.hpp"

namespace shell {
class App;
}

namespace vimse {

class TranscriptionManager;
namespace model {
class ModelManager;
}

// The text the device listing fails with when no worker reported its devices; the supervisor has
// logged why.
inline constexpr std::string_view kNoDeviceReportText = "no transcription worker reported its compute devices";

// A transcription manager over the model manager whose engines start workers as `engines` says
// (by default the running executable), telling the application's pages of model changes.
std::shared_ptr<TranscriptionManager> create_transcription_manager(shell::App& app,
                                                                   std::shared_ptr<model::ModelManager> models,
                                                                   EngineThreadOptions engines = {});

// A one-shot start: the transcription manager is created, its engine started on this thread, and
// then it is registered (after the model manager, which the caller registered).
void start_one_shot_engine(shell::App& app, const std::shared_ptr<model::ModelManager>& models,
                           EngineThreadOptions engines = {});

// The tools' services over the registered transcription manager: the compute devices its
// dictation engine's worker reports, the steps after the listings, and its model unloaded at the
// end. None when no manager is
// registered.
OneShotServices engine_tool_services(shell::App& app);

// The engine starter thread's body: the engine start and one accelerator listing on the
// registered transcription manager; nothing when none is registered.
void start_registered_engine(shell::App& app);

}  // namespace vimse
