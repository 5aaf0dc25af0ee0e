#pragma once
// A take for the cloud tests: a quiet tone, sample `from` of the take onwards.
#include <cmath>
#include <cstddef>
#include <vector>

namespace kvisl::sky::testing_audio {

inline std::vector<float> tone(std::size_t n, std::size_t from = 0) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = 0.4f * std::sin(static_cast<float>(i + from) * 0.01f);
  return out;
}

}  // namespace kvisl::sky::testing_audio
