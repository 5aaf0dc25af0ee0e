#pragma once
// Blocking work of a command, run off the task threads.
#include <fmt/core.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/result.hpp"
#include "base/runtime.hpp"

namespace vimse::commands {

// Runs `work` on the blocking pool of the runtime this task runs on; a job that failed (or was
// dropped) answers `failed` filled with the runtime's text. `work` gives the command's result
// itself, or nothing (success).
template <class T, class F>
base::Task<base::Result<T, std::string>> on_blocking_pool(F work, std::string_view failed = "{}") {
  auto joined = co_await base::detail::current_runtime()->spawn_blocking(std::move(work));
  if (!joined) co_return base::err(fmt::format(fmt::runtime(failed), joined.error().text()));
  if constexpr (std::is_void_v<std::invoke_result_t<F&>>) co_return base::Result<T, std::string>{};
  else co_return std::move(*joined);
}

}  // namespace vimse::commands
