#pragma once
// The submit chord pressed after a paste (the setting auto_submit_key).
#include <string>

#include "platform/input.hpp"
#include "base/result.hpp"
#include "1_ground/settings/settings_enums.hpp"

namespace vimse::paste_tx {

// Presses and releases the chord through the input simulator, whose lock the caller holds for
// the whole chord. Stops at the first refused event with "Failed to press Control key: {}" and
// the like, after releasing (best effort, last pressed first) every key the chord still holds,
// the key whose release was refused included.
base::Result<void, std::string> send_key_chord(platform::InputSimulator& input, AutoSubmitKey key);

}  // namespace vimse::paste_tx
