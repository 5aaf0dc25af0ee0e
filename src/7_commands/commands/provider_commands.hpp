#pragma once
// The two page commands that fill choice lists on the settings pages: the compute choices of the
// speech engine with the machine's graphics devices, and the models a post-processing provider
// serves. Both are slow in the worst case and run as tasks, never on the pages' thread.
#include <memory>
#include <string>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "base/clock.hpp"
#include "3_managers/transcription/engine_start.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"
#include "1_ground/settings/settings.hpp"

namespace vimse {

class TranscriptionManager;

// The accelerator listing on the blocking pool of the runtime the awaiting task runs on (its
// first call may start an engine worker, which loads libraries and probes the hardware).
base::Task<AvailableAccelerators> list_accelerators(std::shared_ptr<TranscriptionManager> manager);

// The model identifiers `provider_id` serves, in the provider's order, or the rejection text.
base::Task<base::Result<std::vector<std::string>, std::string>> list_provider_models(
    AppSettings settings, std::string provider_id, const base::Clock* clock = nullptr);

// The identifiers of a model-list answer: `data` entries' `id` (else `name`), or a bare array's
// strings; anything else gives none.
std::vector<std::string> model_ids_of(const base::json::Value& body);

}  // namespace vimse
