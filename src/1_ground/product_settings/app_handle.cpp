/*
 * Keeps one shared, read-only ProductAppHandle behind a mutex and answers for settings and data
 * folder through its callbacks. Readers copy the pointer under the lock and call the callbacks
 * after releasing it, so a slow callback blocks nobody and a replaced record lives until its last
 * reader is done.
 */
#include "1_ground/product_settings/app_handle.hpp"

#include <mutex>

namespace kvisl {

namespace {
std::mutex g_mutex;
std::shared_ptr<const ProductAppHandle> g_handle;  // under g_mutex
}  // namespace

std::shared_ptr<const ProductAppHandle> product_app_handle() {
  std::lock_guard lock(g_mutex);
  return g_handle;
}

bool store_product_app_handle(ProductAppHandle handle) {
  std::lock_guard lock(g_mutex);
  if (g_handle) return false;
  g_handle = std::make_shared<const ProductAppHandle>(std::move(handle));
  return true;
}

void replace_product_app_handle_for_tests(std::shared_ptr<const ProductAppHandle> handle) {
  std::lock_guard lock(g_mutex);
  g_handle = std::move(handle);
}

KvislSettings product_settings_or_default() {
  auto handle = product_app_handle();
  // Calling an empty std::function throws, so a record without this callback counts as no record.
  if (!handle || !handle->read_settings) return KvislSettings{};
  return handle->read_settings();
}

std::optional<std::filesystem::path> product_data_dir() {
  auto handle = product_app_handle();
  if (!handle || !handle->app_data_dir) return std::nullopt;
  auto dir = handle->app_data_dir();
  if (!dir) return std::nullopt;
  return std::move(*dir);
}

}  // namespace kvisl
