#pragma once
// Keyboard input of a paste, injected on the main thread only (the input simulator is used there):
// the paste thread hands each request over and waits for its answer. The chord requests check at
// the last moment that no modifier is down and that the paste target is still in front.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foreground.hpp"
#include "platform/input.hpp"
#include "base/result.hpp"
#include "1_ground/settings/settings_enums.hpp"

namespace shell {
class App;
}

namespace vimse::paste_tx {

struct ReliablePasteJob;

// The error by which the paste asks its caller to copy the text instead.
inline constexpr std::string_view kCopyInstead = "copy instead of pasting";
// The modifier check's error; the paste waits for the modifiers again.
inline constexpr std::string_view kModifierHeld = "a modifier is held";

// The window the paste is for, captured when the paste began.
struct PasteTarget {
  bool target_known = false;
  platform::WindowHandle window = 0;  // the root window
  std::uint32_t process_id = 0;
};

// The name of a method in log lines and errors: "CtrlV", "Direct", ...
std::string_view paste_method_name(PasteMethod method);

// Shift, Control, Alt or a Windows key is down (asynchronous key state).
bool modifier_down();
base::Result<void, std::string> check_no_modifier_held();
base::Result<void, std::string> check_chord_target(const PasteTarget& target);

// The chords; each stops at the first refused step with its text. A modifier it pressed is let go
// before it answers (best effort), so a failure never leaves Control or Shift down.
base::Result<void, std::string> send_ctrl_v(platform::InputSimulator& input);
base::Result<void, std::string> send_shift_insert(platform::InputSimulator& input);
base::Result<void, std::string> send_ctrl_shift_v(platform::InputSimulator& input);

// The requests: each runs on the main thread and blocks the caller until it has answered.
base::Result<void, std::string> type_text_request(shell::App& app, std::string text);
base::Result<void, std::string> paste_chord_request(shell::App& app, PasteTarget target, PasteMethod method);
base::Result<void, std::string> reliable_chord_request(shell::App& app, PasteTarget target,
                                                       std::shared_ptr<ReliablePasteJob> job, PasteMethod method);
base::Result<void, std::string> auto_submit_request(shell::App& app, AutoSubmitKey key);

}  // namespace vimse::paste_tx
