// A minute of 48 kHz stereo through the loopback's downmix, alignment and mix, in the 10 ms
// callbacks a device delivers, beside a plain copy of the same samples (run by hand).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "4_product/mote/systemlyd/loopback.hpp"

using namespace kvisl::mote::systemlyd;

namespace {

constexpr std::size_t kFrames = 48000 * 60;
// 10 ms at 48 kHz. It must divide kFrames (2,880,000 / 480 = 6000 callbacks), since both loops
// take whole callbacks and the last would otherwise reach past the input.
constexpr std::size_t kCallbackFrames = 480;

// Keeps the shortest run in milliseconds, the one least disturbed by other work on the machine.
double best_of(int runs, auto body) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  std::vector<float> input(kFrames * 2);
  for (std::size_t i = 0; i < kFrames; ++i) input[2 * i] = input[2 * i + 1] = 0.5f * std::sin(0.05f * static_cast<float>(i));

  // Both passes add their output sizes here, and the exit code reads it, so the work has a visible
  // use.
  std::size_t sink = 0;
  const double copy_ms = best_of(5, [&] {
    std::vector<float> out;
    out.reserve(input.size());
    for (std::size_t at = 0; at < input.size(); at += kCallbackFrames * 2)
      out.insert(out.end(), input.begin() + at, input.begin() + at + kCallbackFrames * 2);
    sink += out.size();
  });

  const double capture_ms = best_of(5, [&] {
    auto [tx, rx] = base::make_channel<SampleBlock>();
    // Built anew for each run, so no queue or alignment carries over; the start equals the first
    // block's capture instant.
    LoopbackMixer mixer{tx, nullptr, std::vector<LoopbackSource>(1), base::Instant{}};
    Downmixer downmixer(2, 48000);
    const base::Nanos per_callback = std::chrono::milliseconds(10);
    base::Instant now{};
    for (std::size_t at = 0; at < input.size(); at += kCallbackFrames * 2) {
      now = now + per_callback;
      // The ratio is 48000 / 16000 = 3, so 480 frames give 160 mono samples.
      const auto mono = downmix_block(downmixer, std::span(input).subspan(at, kCallbackFrames * 2));
      // Each capture instant is the previous block's end, so the blocks adjoin: 160 samples per 10
      // ms.
      push_loopback_block(mixer, 0, mono, now - per_callback, now);
    }
    std::size_t got = 0;
    while (auto b = rx.try_recv()) got += b->size();
    sink += got;
  });

  std::printf("a minute of 48 kHz stereo: loopback path %.2f ms (limit 50 ms), plain copy %.2f ms\n", capture_ms,
              copy_ms);
  return sink == 0 ? 1 : 0;
}
