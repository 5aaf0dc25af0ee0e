#pragma once
// Failures a caller handles are values: Result<T, E> over tl::expected, with TRY to pass an error
// up in one line and MUST where a failure can only be a programming fault.
#include <tl/expected.hpp>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace base {

template <class T, class E>
using Result = tl::expected<T, E>;

template <class E>
using Err = tl::unexpected<E>;

template <class E>
auto err(E&& e) {
  return tl::unexpected<std::decay_t<E>>(std::forward<E>(e));
}

[[noreturn]] void must_failed(const char* expr, const char* file, int line);

}  // namespace base

// TRY(expr): the value of a Result, or return its error from the enclosing function.
#define TRY(expr)                                                   \
  ({                                                                \
    auto&& _kv_try = (expr);                                        \
    if (!_kv_try.has_value()) return ::tl::unexpected(std::move(_kv_try).error()); \
    std::move(_kv_try).value();                                     \
  })

// TRY_VOID(expr): the same for Result<void, E>.
#define TRY_VOID(expr)                                              \
  do {                                                              \
    auto&& _kv_try = (expr);                                        \
    if (!_kv_try.has_value()) return ::tl::unexpected(std::move(_kv_try).error()); \
  } while (0)

// MUST(expr): the value of a Result whose failure is a programming fault.
#define MUST(expr)                                                              \
  ({                                                                            \
    auto&& _kv_must = (expr);                                                   \
    if (!_kv_must.has_value()) ::base::must_failed(#expr, __FILE__, __LINE__); \
    std::move(_kv_must).value();                                                \
  })
