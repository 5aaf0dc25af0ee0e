#pragma once
// The fake model server started as the minutes' local server, on a manual clock the test moves.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/testing/await.hpp"
#include "base/clock.hpp"
#include "2_tools/referat/local_call.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"
#include "2_tools/polish/sidecar/tests/sidecar_support.hpp"

namespace kvisl::referat::testing {

using namespace std::chrono_literals;

class LocalServer {
 public:
  explicit LocalServer(nlohmann::json script) : script_(std::move(script)) {
    SidecarEnv env;
    env.clock = &clock;
    env.start_thread = kvisl::testing::counted_thread_start(started_, ended_);
    sidecar = new_sidecar(std::move(env));
    start_model_server_thread(sidecar, kvisl::testing::fake_config());
    // The start polls the server on the clock while the fake comes up in real time.
    const auto give_up = std::chrono::steady_clock::now() + base::testing::kEventLimit;
    while (sidecar_status(*sidecar) != Phase::ready && std::chrono::steady_clock::now() < give_up) {
      clock.advance(250ms);
      std::this_thread::sleep_for(2ms);
    }
    warm_up_chats_ = chats();
  }
  ~LocalServer() {
    stop_sidecar(*sidecar);
    // The supervisor sleeps on this clock: move it until the supervisor has seen the stop.
    const auto give_up = std::chrono::steady_clock::now() + base::testing::kEventLimit;
    while (ended_.load() < started_.load() && std::chrono::steady_clock::now() < give_up) {
      clock.advance(1s);
      std::this_thread::sleep_for(1ms);
    }
  }
  bool ready() { return sidecar_status(*sidecar) == Phase::ready; }
  LocalModelContext context(std::function<bool()> keep_going = [] { return true; }) {
    return LocalModelContext{sidecar, std::move(keep_going)};
  }
  // The chat request bodies the fake received, the warm-up left out.
  std::vector<std::string> chat_bodies() const {
    std::vector<std::string> out;
    const auto events = script_.events("chat");
    for (std::size_t i = warm_up_chats_; i < events.size(); ++i) out.push_back(events[i].value("body", ""));
    return out;
  }
  std::size_t chats() const { return script_.events("chat").size(); }

  base::ManualClock clock;
  std::shared_ptr<Sidecar> sidecar;

 private:
  kvisl::testing::FakeScript script_;
  std::atomic<int> started_{0};
  std::atomic<int> ended_{0};
  std::size_t warm_up_chats_ = 0;
};

// The content of a chat reply as the fake sends it.
inline nlohmann::json content_reply(const nlohmann::json& value) { return {{"content", value.dump()}}; }

}  // namespace kvisl::referat::testing
