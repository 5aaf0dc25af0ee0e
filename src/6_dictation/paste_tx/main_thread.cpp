/*
 * Turns each keyboard request of a paste into a closure posted to the main thread and blocks the
 * caller until an answer comes back through a promise. The chord requests check modifiers and
 * target inside that closure, just before the keys go, and then choose a chord by paste method.
 * Errors travel as text, and two of them, kModifierHeld and kCopyInstead, are compared by callers
 * to decide what to do next, so they must be passed on unchanged.
 */
#include "6_dictation/paste_tx/main_thread.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "platform/keyboard_hook.hpp"
#include "2_tools/latency/latency.hpp"
#include "base/log.hpp"
#include "6_dictation/paste_tx/input_state.hpp"
#include "6_dictation/paste_tx/key_chords.hpp"
#include "6_dictation/paste_tx/reliable.hpp"

namespace vimse::paste_tx {

namespace {

using namespace std::chrono_literals;
using Answer = base::Result<void, std::string>;
using platform::Direction;
using platform::Key;

constexpr std::string_view kMainThreadLogTarget = "vimse_app_lib::paste_tx";
constexpr std::uint16_t kVkV = 0x56;
constexpr std::uint16_t kVkInsert = 0x2D;

// Runs `body` on the main thread with the input simulator locked for the whole request.
Answer on_main_thread(shell::App& app, std::function<Answer(platform::InputSimulator&)> body) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answered = promise->get_future();
  // The request alone holds the promise, so one that the loop drops, or fails on, breaks it.
  auto posted = app.post([promise = std::move(promise), body = std::move(body), &app]() mutable {
    // Looked up when the request runs, not when it is posted, so a simulator set up in between is
    // found.
    auto shared = shared_input_simulator(app);
    if (!shared) {
      promise->set_value(base::err(std::string(
          "Input simulator not initialized: the pages have not yet initialised input simulation")));
      return;
    }
    // Held until `body` returns, send_chord's sleep included, so no other user of the lock can
    // slip events into a chord. A poisoned lock is refused here, not used as usual.
    auto held = shared->lock();
    if (held.was_poisoned() || !*held) {
      promise->set_value(base::err(std::string("Failed to lock the input simulator: the lock is poisoned")));
      return;
    }
    promise->set_value(body(**held));
  });
  if (!posted) return base::err(fmt::format("Failed to run input on the main thread: {}", posted.error()));
  // A request that the loop drops without running breaks its promise.
  try {
    // Blocks without a time limit until an answer is set or the promise breaks, so the caller must
    // not be the thread that has to run the request.
    return answered.get();
  } catch (const std::future_error&) {
    return base::err(std::string("Main thread dropped the input request"));
  }
}

// Presses the modifiers, clicks the key, waits, and lets the modifiers go, last pressed first.
// A refused step ends the chord; the modifiers it pressed are let go all the same.
struct ChordStep {
  Key key;
  // The two texts are error prefixes; the system's error follows after a colon, as in "Failed to
  // press Shift key: ...".
  const char* press_text;
  const char* release_text;
};

Answer send_chord(platform::InputSimulator& input, std::initializer_list<ChordStep> modifiers, std::uint16_t vk,
                  const char* click_text) {
  // Points into the initializer list, whose array lives until the caller's full expression ends,
  // so the pointers hold for this call.
  std::vector<const ChordStep*> held;
  auto let_go = [&] {
    for (auto it = held.rbegin(); it != held.rend(); ++it) (void)input.key((*it)->key, Direction::Release);
  };
  for (const ChordStep& m : modifiers) {
    // A modifier joins `held` only after its press was accepted. If Shift is refused in
    // Ctrl+Shift+V, let_go releases Control alone.
    if (auto sent = input.key(m.key, Direction::Press); !sent) {
      let_go();
      return base::err(fmt::format("{}: {}", m.press_text, sent.error()));
    }
    held.push_back(&m);
  }
  if (auto sent = input.raw(vk, Direction::Click); !sent) {
    let_go();
    return base::err(fmt::format("{}: {}", click_text, sent.error()));
  }
  // The target reads the modifiers with the key; some take a moment before they look.
  std::this_thread::sleep_for(100ms);
  while (!held.empty()) {
    const ChordStep* m = held.back();
    // Taken off before its release is tried, so let_go handles just the remaining ones. If Shift's
    // release is refused in Ctrl+Shift+V, Shift gets one more try, then Control is released, and
    // the error returned is Shift's first one.
    held.pop_back();
    if (auto sent = input.key(m->key, Direction::Release); !sent) {
      (void)input.key(m->key, Direction::Release);
      let_go();
      return base::err(fmt::format("{}: {}", m->release_text, sent.error()));
    }
  }
  return {};
}

// Direct, None and ExternalScript have no chord and end in the error below. `name_method` only
// decides whether that error names the method.
Answer send_by_method(platform::InputSimulator& input, PasteMethod method, bool name_method) {
  switch (method) {
    case PasteMethod::CtrlV: return send_ctrl_v(input);
    case PasteMethod::ShiftInsert: return send_shift_insert(input);
    case PasteMethod::CtrlShiftV: return send_ctrl_shift_v(input);
    default: break;
  }
  if (name_method)
    return base::err(fmt::format("Invalid paste method for clipboard paste: {}", paste_method_name(method)));
  return base::err(std::string("Invalid paste method for clipboard paste"));
}

}  // namespace

std::string_view paste_method_name(PasteMethod method) {
  switch (method) {
    case PasteMethod::CtrlV: return "CtrlV";
    case PasteMethod::Direct: return "Direct";
    case PasteMethod::None: return "None";
    case PasteMethod::ShiftInsert: return "ShiftInsert";
    case PasteMethod::CtrlShiftV: return "CtrlShiftV";
    case PasteMethod::ExternalScript: return "ExternalScript";
  }
  // Reached only by a value outside the enumerators.
  return "CtrlV";
}

bool modifier_down() {
  auto system = platform::keyboard_hook_system();
  // Bit 0x8000 of the key state means down now. The other bits are masked off, so a key that was
  // merely pressed earlier does not count.
  for (int vk : {platform::VK_SHIFT, platform::VK_CONTROL, platform::VK_MENU, platform::VK_LWIN, platform::VK_RWIN})
    if ((static_cast<std::uint16_t>(system->get_async_key_state(vk)) & 0x8000u) != 0) return true;
  return false;
}

Answer check_no_modifier_held() {
  if (modifier_down()) return base::err(std::string(kModifierHeld));
  return {};
}

// The modifier check comes first, so a held modifier gives kModifierHeld, which leads to another
// try, even if the window has changed too. With a target of window 16 in process 7, window 32 of
// the same process gives kCopyInstead. An unknown target, or a front window that can't be read,
// passes.
Answer check_chord_target(const PasteTarget& target) {
  if (auto free = check_no_modifier_held(); !free) return free;
  const auto front = platform::foreground_window();
  if (front && front->process_id != 0 && target.target_known &&
      (front->root != target.window || front->process_id != target.process_id))
    return base::err(std::string(kCopyInstead));
  return {};
}

Answer send_ctrl_v(platform::InputSimulator& input) {
  return send_chord(input, {{Key::Control, "Failed to press modifier key", "Failed to release modifier key"}}, kVkV,
                    "Failed to click V key");
}

Answer send_shift_insert(platform::InputSimulator& input) {
  return send_chord(input, {{Key::Shift, "Failed to press Shift key", "Failed to release Shift key"}}, kVkInsert,
                    "Failed to click Insert key");
}

Answer send_ctrl_shift_v(platform::InputSimulator& input) {
  return send_chord(input,
                    {{Key::Control, "Failed to press modifier key", "Failed to release modifier key"},
                     {Key::Shift, "Failed to press Shift key", "Failed to release Shift key"}},
                    kVkV, "Failed to click V key");
}

Answer type_text_request(shell::App& app, std::string text) {
  return on_main_thread(app, [text = std::move(text)](platform::InputSimulator& input) -> Answer {
    // Checked before anything is typed, so a text with a NUL is refused whole, not typed in part.
    if (text.find('\0') != std::string::npos)
      return base::err(std::string("Failed to send text directly: the text holds a NUL character"));
    if (auto sent = input.text(text); !sent) return base::err(fmt::format("Failed to send text directly: {}", sent.error()));
    return {};
  });
}

Answer paste_chord_request(shell::App& app, PasteTarget target, PasteMethod method) {
  return on_main_thread(app, [target, method](platform::InputSimulator& input) -> Answer {
    if (auto ok = check_chord_target(target); !ok) return ok;
    return send_by_method(input, method, false);
  });
}

Answer reliable_chord_request(shell::App& app, PasteTarget target, std::shared_ptr<ReliablePasteJob> job,
                              PasteMethod method) {
  return on_main_thread(app, [target, job = std::move(job), method](platform::InputSimulator& input) -> Answer {
    if (auto ok = check_chord_target(target); !ok) return ok;
    base::Instant at{};
    {
      // The check and the time stamps share one lock, so nobody who takes this lock can settle the
      // job between them.
      auto s = job->state.lock();
      if (s->settled || s->ownership_lost || s->chord_failed) {
        base::log::warn(kMainThreadLogTarget, "[reliable-paste] the clipboard is no longer this text's; no chord");
        return base::err(std::string(kCopyInstead));
      }
      // Taken before the first key event, so whatever the chord sets off comes after `chord_at`.
      at = job->clock->monotonic();
      s->chord_at = at;
      s->last_activity = at;
    }
    ::kvisl::latency_mark_chord(at);
    // A second look, since a modifier may have gone down while this waited for the job's lock. The
    // job is already stamped by then; reliable_paste marks it failed and the next round makes a
    // new one.
    if (auto free = check_no_modifier_held(); !free) return free;
    return send_by_method(input, method, true);
  });
}

Answer auto_submit_request(shell::App& app, AutoSubmitKey key) {
  return on_main_thread(app, [key](platform::InputSimulator& input) { return send_key_chord(input, key); });
}

}  // namespace vimse::paste_tx
