#pragma once
// The process's Chinese script converters: one per standard conversion, created on first use and
// kept for the life of the process. A converter that cannot be created is logged once and stays
// absent, and texts then pass unconverted.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/once_cell.hpp"

namespace vimse {

inline constexpr std::string_view kChineseScriptLogTarget = "vimse_app_lib::chinese_script";

enum class ChineseConversion : std::uint8_t {
  TraditionalTwToSimplified,  // Taiwan standard, with its phrases
  TraditionalHkToSimplified,  // Hong Kong variant
  SimplifiedToTraditionalTw,
  SimplifiedToTraditionalHk,
};

class ChineseConverter {
 public:
  virtual ~ChineseConverter() = default;
  virtual std::string convert(std::string_view text) const = 0;
};

// The configuration file a conversion is built from ("s2tw.json" and so on).
std::string chinese_config_of(ChineseConversion conversion);

// One converter per conversion, each built from its configuration on its first request; the
// process keeps one set (chinese_converter below), a test builds its own.
class ChineseConverters {
 public:
  using ConfigOf = std::function<std::string(ChineseConversion)>;
  explicit ChineseConverters(ConfigOf config_of = chinese_config_of) : config_of_(std::move(config_of)) {}
  const ChineseConverter* get(ChineseConversion conversion);

 private:
  ConfigOf config_of_;
  std::array<base::OnceCell<std::unique_ptr<ChineseConverter>>, 4> converters_;
};

// The converter of `conversion`, or nullptr when it could not be created. Shared read-only: any
// thread may convert with it.
const ChineseConverter* chinese_converter(ChineseConversion conversion);

}  // namespace vimse
