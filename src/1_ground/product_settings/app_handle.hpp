#pragma once
// What the product layer reads of the application: the settings store, the data folder, the
// model manager and the clock, as one record that the product start-up stores once, before the
// product's background work starts. Until then readers use the default settings and no data
// folder.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/clock.hpp"
#include "1_ground/product_settings/settings.hpp"
#include "base/result.hpp"

namespace vimse::model {
class ModelManager;
}

namespace kvisl {

struct ProductAppHandle {
  // The product settings of the stored record, read afresh.
  std::function<KvislSettings()> read_settings;
  // The application data folder, or the reason it cannot be named.
  std::function<base::Result<std::filesystem::path, std::string>()> app_data_dir;
  // The model manager once the application manages one; null before that.
  std::function<std::shared_ptr<vimse::model::ModelManager>()> model_manager;
  const base::Clock* clock = &base::system_clock();
};

// The stored record; null before the product start-up stored it.
std::shared_ptr<const ProductAppHandle> product_app_handle();

// Stores the record when none is stored yet; false (and nothing changes) after the first.
bool store_product_app_handle(ProductAppHandle handle);

// Tests only: replaces the stored record, or empties the cell with null.
void replace_product_app_handle_for_tests(std::shared_ptr<const ProductAppHandle> handle);

// The handle's product settings, or the defaults without one.
KvislSettings product_settings_or_default();
// The handle's data folder; none without a handle or when the folder cannot be named.
std::optional<std::filesystem::path> product_data_dir();

}  // namespace kvisl
