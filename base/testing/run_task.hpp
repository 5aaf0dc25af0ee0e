#pragma once
// A test's wait for one task on a runtime: its value, or an exception when the task did not end.
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "base/runtime.hpp"

namespace base::testing {

template <class T>
T run(base::Runtime& rt, base::Task<T> task) {
  auto joined = std::move(rt.spawn(std::move(task))).wait();
  if (!joined) throw std::runtime_error("the task did not end");
  if constexpr (!std::is_void_v<T>) return std::move(*joined);
}

}  // namespace base::testing
