#pragma once
// What the dictation stop records about the application the dictation belongs to. Written by the
// stop, read by the application kind of the current dictation and by the paste step.
#include <cstdint>
#include <optional>

#include "env/app_kind.hpp"
#include "base/poison.hpp"

namespace vimse::actions {

struct DictationAppContext {
  bool process_found = false;  // the foreground process was found at the stop
  std::uint32_t process_id = 0;
  std::uint64_t dictation_id = 0;
  bool secure_input = false;  // a password field had the focus
  AppKind app_kind = AppKind::Annet;
};

// The process-wide record; empty until the first stop writes it.
base::PoisonMutex<std::optional<DictationAppContext>>& dictation_app_context();

}  // namespace vimse::actions
