/*
 * Keeps one process-wide hook behind a mutex and lets it answer each check; without a hook, no
 * edit is flagged.
 */
#include "change_guard.hpp"

#include <mutex>

namespace kvisl_text {

namespace {
std::mutex g_hook_mutex;
ChangeGuardHook g_hook;  // under g_hook_mutex
}  // namespace

std::optional<std::vector<std::string>> change_guard_flags(const GuardInput& before, std::string_view after,
                                                           const std::vector<DictEntry>& terms) {
  ChangeGuardHook hook;
  {
    // Copied under the lock and called after it is released, so a hook may itself replace the
    // hook.
    std::lock_guard lock(g_hook_mutex);
    hook = g_hook;
  }
  if (hook) return hook(before, after, terms);
  return std::nullopt;
}

void set_change_guard_hook_for_tests(ChangeGuardHook hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
}

}  // namespace kvisl_text
