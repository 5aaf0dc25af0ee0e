// A chat round trip to the fake model server, which answers at once: the client's own cost per
// request (connect, head and body out, answer in and parsed).
#include <benchmark/benchmark.h>

#include <thread>

#include "platform/child_process.hpp"
#include "2_tools/polish/piece_messages.hpp"
#include "2_tools/polish/sidecar/chat.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"

namespace {

using namespace std::chrono_literals;

void BM_SidecarChatRoundTrip(benchmark::State& state) {
  auto port = platform::free_loopback_port();
  if (!port) {
    state.SkipWithError("no port");
    return;
  }
  platform::ChildSpec spec;
  spec.program = std::string(KV_BINARY_DIR) + "/fakes/fake_model_server";
  spec.args = kvisl::sidecar_arguments(kvisl::SidecarConfig{}, *port);
  spec.environment = {};
  auto spawned = platform::spawn_hidden_child(spec);
  if (!spawned) {
    state.SkipWithError("the fake did not start");
    return;
  }
  // Set-up only: wait until the fake listens.
  for (int i = 0; i < 1000; ++i) {
    auto health = kvisl::sidecar_http_request(*port, "GET", "/health", std::nullopt, 1s);
    if (health && health->status == 200) break;
    std::this_thread::sleep_for(10ms);
  }
  const auto messages = kvisl::build_piece_messages({}, "Hei, dette er en kort setning.");
  for (auto _ : state) {
    auto reply = kvisl::sidecar_chat(*port, messages, 64, 5s);
    if (!reply) {
      state.SkipWithError(reply.error().to_string().c_str());
      break;
    }
    benchmark::DoNotOptimize(reply->content);
  }
  spawned->child->terminate();
  (void)spawned->child->wait();
}
BENCHMARK(BM_SidecarChatRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
