// The cost of one keyboard hook call with a blocking set of 10 hotkeys: the procedure itself,
// called on a thread that holds a listener's state, against the simulated desktop's key state and
// injection. Every call is timed on its own; "p50_us", "p99_us" and "max_us" are reported. Run by
// hand; a call should stay within 20 µs at the 99th percentile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/keyboard_hook.hpp"
#include "listener/hooks.hpp"

namespace vimse_keys {
namespace {

using namespace platform;

BlockingSet ten_hotkeys() {
  HotkeySet set;
  for (const char* text : {"ctrl+space", "ctrl+shift+space", "alt+f9", "win+h", "ctrl+alt+d", "f13", "shift+f14",
                           "ctrl_right", "ctrl+win", "rctrl+keypadenter"})
    set.insert(parse_hotkey(text).value());
  return make_blocking_set(std::move(set));
}

void KeyboardHookCall(benchmark::State& state) {
  SimulatedKeyboard keyboard;
  auto [sender, receiver] = base::make_channel<KeyEvent>();
  ListenerThreadScope scope(keyboard, sender, ten_hotkeys());

  // A dictation press and a typed word: a modifier, a blocked key with its repeat and release,
  // and ordinary keys that pass.
  std::vector<KeyboardHookEvent> script;
  auto add = [&](std::uint16_t vk, bool down) {
    script.push_back(KeyboardHookEvent{down ? WM_KEYDOWN : WM_KEYUP, vk, 0, down ? 0u : LLKHF_UP,
                                       static_cast<std::uint32_t>(script.size() * 30), 0});
  };
  add(VK_LCONTROL, true);
  add(VK_SPACE, true);
  add(VK_SPACE, true);
  add(VK_SPACE, false);
  add(VK_LCONTROL, false);
  for (char c : std::string_view("HELLO")) {
    add(static_cast<std::uint16_t>(c), true);
    add(static_cast<std::uint16_t>(c), false);
  }

  std::vector<double> micros;
  micros.reserve(1 << 20);
  std::size_t i = 0;
  for (auto _ : state) {
    const KeyboardHookEvent& event = script[i];
    const auto began = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(keyboard_hook_proc(event));
    const auto took = std::chrono::steady_clock::now() - began;
    micros.push_back(std::chrono::duration<double, std::micro>(took).count());
    if (++i == script.size()) {
      i = 0;
      state.PauseTiming();
      while (receiver.try_recv()) {
      }
      state.ResumeTiming();
    }
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[std::min(micros.size() - 1, std::size_t(q * double(micros.size())))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = micros.back();
}
BENCHMARK(KeyboardHookCall)->Iterations(200'000);

}  // namespace
}  // namespace vimse_keys
