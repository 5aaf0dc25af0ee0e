#pragma once
// The proof that its holder has raised the transcription manager's loading flag for a model
// change. Only one holder at a time: taking it fails at once while a load (a preload or another
// change) holds the flag. Letting it go lowers the flag and wakes every run waiting for the load,
// on every way out of the holder's scope.
#include <memory>
#include <optional>
#include <utility>

namespace vimse {

class LoadGate;
class TranscriptionManager;

class LoadingGuard {
 public:
  // Tests and sets the flag in one step under its lock; none when it was already set.
  static std::optional<LoadingGuard> try_begin(const std::shared_ptr<TranscriptionManager>& manager);

  LoadingGuard(LoadingGuard&& other) noexcept = default;
  LoadingGuard& operator=(LoadingGuard&&) = delete;
  LoadingGuard(const LoadingGuard&) = delete;
  ~LoadingGuard();

 private:
  explicit LoadingGuard(std::shared_ptr<LoadGate> gate) : gate_(std::move(gate)) {}
  // Shares the manager's ownership, so the flag outlives a manager dropped meanwhile.
  std::shared_ptr<LoadGate> gate_;
};

}  // namespace vimse
