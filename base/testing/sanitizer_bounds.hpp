#pragma once
// How far a sanitized build (KV_SANITIZE) widens what a test measures, by the sanitizers' own
// figures: AddressSanitizer's shadow memory and redzones take about three times a program's
// memory, ThreadSanitizer's shadow five to ten times. A bound on memory is multiplied by it.
#include "base/sanitizer.hpp"

namespace base::testing {

#if defined(KV_THREAD_SANITIZER)
inline constexpr int kSanitizerMemoryFactor = 10;
#elif defined(KV_ADDRESS_SANITIZER)
inline constexpr int kSanitizerMemoryFactor = 3;
#else
inline constexpr int kSanitizerMemoryFactor = 1;
#endif

}  // namespace base::testing
