/*
 * Tests each requirement in turn and leaves at the first that fails, so a config is filled only
 * once all were found.
 */
#include "2_tools/referat/model_check.hpp"

#include <chrono>

#include "2_tools/polish/state/state.hpp"
#include "1_ground/product_settings/app_handle.hpp"

namespace kvisl::referat {

std::optional<SidecarConfig> minutes_model_on_disk() {
  if (!product_app_handle()) return std::nullopt;
  const auto data = product_data_dir();
  if (!data) return std::nullopt;
  const std::filesystem::path model = finpuss_model_path(*data, kMinutesModelFile);
  if (!finpuss_file_on_disk(model)) return std::nullopt;
  auto program = llama_server_path();
  if (!program) return std::nullopt;
  SidecarConfig config;
  config.program = std::move(*program);
  config.model = model;
  config.start_timeout = std::chrono::seconds(240);
  // Prompt and answer share these tokens: after block_prompt's 3000 for the answer, at most 13384
  // remain for input.
  config.context_size = 16384;
  config.warm_with_whole_text_prompt = false;  // a plain short chat warms it up
  return config;
}

}  // namespace kvisl::referat
