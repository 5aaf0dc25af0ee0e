#pragma once
// How far a sanitized build (KV_SANITIZE) widens what a test measures, by the sanitizers' own
// figures: AddressSanitizer's shadow memory and redzones take about three times a program's
// memory, ThreadSanitizer's shadow five to ten times; AddressSanitizer's checks take about twice a
// program's processor time, ThreadSanitizer's five to fifteen times (the suites' time limits grow
// by the same factors, KV_SANITIZE_SLOWDOWN). A bound on memory or processor time is multiplied
// by its factor.
#include "base/sanitizer.hpp"

namespace base::testing {

#if defined(KV_THREAD_SANITIZER)
inline constexpr int kSanitizerMemoryFactor = 10;
inline constexpr int kSanitizerSlowdown = 10;
#elif defined(KV_ADDRESS_SANITIZER)
inline constexpr int kSanitizerMemoryFactor = 3;
inline constexpr int kSanitizerSlowdown = 3;
#else
inline constexpr int kSanitizerMemoryFactor = 1;
inline constexpr int kSanitizerSlowdown = 1;
#endif

}  // namespace base::testing
