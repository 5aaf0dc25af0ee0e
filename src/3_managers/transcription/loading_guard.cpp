/*
 * Ties the manager's load gate to a scope, from try_begin to the destructor.
 */
#include "3_managers/transcription/loading_guard.hpp"

#include "3_managers/transcription/transcription_manager.hpp"

namespace vimse {

std::optional<LoadingGuard> LoadingGuard::try_begin(const std::shared_ptr<TranscriptionManager>& manager) {
  std::shared_ptr<LoadGate> gate(manager, &manager->load_gate());
  if (!gate->try_begin()) return std::nullopt;
  return LoadingGuard(std::move(gate));
}

LoadingGuard::~LoadingGuard() {
  // A moved-from guard has a null gate_, so the load ends once.
  if (gate_) gate_->end();
}

}  // namespace vimse
