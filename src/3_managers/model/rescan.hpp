#pragma once
// Finding models added on disk after start-up. Blocking (it lists folders and may read GGUF
// headers): callers run it on a blocking worker, never on the main thread.
namespace vimse::model {

class ModelManager;

// Discovers on a private copy of the registry, adds only ids that are new, refreshes the file
// states, runs automatic selection and sends "models-updated". A rescan requested while one runs
// returns at once.
void rescan_models(ModelManager& manager);

}  // namespace vimse::model
