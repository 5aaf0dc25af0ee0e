#pragma once
// The process's Chinese script converters: one per standard conversion, created on first use and
// kept for the life of the process. A converter that cannot be created is logged once and stays
// absent, and texts then pass unconverted.
#include <cstdint>
#include <string>
#include <string_view>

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

// The converter of `conversion`, or nullptr when it could not be created. Shared read-only: any
// thread may convert with it.
const ChineseConverter* chinese_converter(ChineseConversion conversion);

}  // namespace vimse
