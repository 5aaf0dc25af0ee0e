#pragma once
// The polish status the pages ask for: the gate, the selected chain's model and its download, and
// the server. The whole-text chain's size counts the hearing model while the model manager lacks it.
#include <cstdint>

#include "2_tools/polish/state/state.hpp"

namespace kvisl {

// The answer of the polish status command.
struct FinpussStatus {
  bool enabled = false;
  bool model_downloaded = false;
  std::uint64_t model_bytes = 0;
  bool downloading = false;
  std::uint64_t downloaded_bytes = 0;
  bool server_available = false;
  Phase server = Phase::stopped;
  Chain chain = Chain::Stykkevis;
  friend bool operator==(const FinpussStatus&, const FinpussStatus&) = default;
};
FinpussStatus kvisl_finpuss_status();

}  // namespace kvisl
