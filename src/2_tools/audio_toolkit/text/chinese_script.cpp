/*
 * Turns a script conversion into an OpenCC configuration name, opens that configuration on first
 * request and wraps the handle in an object that converts UTF-8 text. The set owns the wrapper and
 * hands out a bare pointer, valid as long as the set lives. Failure shows at two points: a
 * configuration that does not open gives nullptr, while a single failed conversion returns its
 * input.
 */
#include "2_tools/audio_toolkit/text/chinese_script.hpp"

#include <opencc/opencc.h>


#include "base/log.hpp"

namespace vimse {
namespace {

// Sole owner of the handle; a copy would close it a second time.
class OpenccConverter final : public ChineseConverter {
 public:
  explicit OpenccConverter(opencc_t handle) : handle_(handle) {}
  ~OpenccConverter() override { opencc_close(handle_); }
  OpenccConverter(const OpenccConverter&) = delete;
  OpenccConverter& operator=(const OpenccConverter&) = delete;

  std::string convert(std::string_view text) const override {
    char* converted = opencc_convert_utf8(handle_, text.data(), text.size());
    if (converted == nullptr) return std::string(text);
    std::string out(converted);
    opencc_convert_utf8_free(converted);
    return out;
  }

 private:
  opencc_t handle_;
};

std::unique_ptr<ChineseConverter> open_converter(const std::string& config) {
  opencc_t handle = opencc_open(config.c_str());
  // OpenCC reports a failed open as -1 cast to the handle type, so a null test would miss it.
  if (handle == reinterpret_cast<opencc_t>(-1)) {
    const char* why = opencc_error();
    base::log::error(kChineseScriptLogTarget, "Failed to initialize OpenCC converter: {}. Keeping the original script.",
                     fmt::format("{}: {}", config, why != nullptr ? why : "unknown error"));
    return nullptr;
  }
  return std::make_unique<OpenccConverter>(handle);
}

}  // namespace

std::string chinese_config_of(ChineseConversion conversion) {
  switch (conversion) {
    case ChineseConversion::TraditionalTwToSimplified: return "tw2sp.json";
    case ChineseConversion::TraditionalHkToSimplified: return "hk2s.json";
    case ChineseConversion::SimplifiedToTraditionalTw: return "s2tw.json";
    case ChineseConversion::SimplifiedToTraditionalHk: return "s2hk.json";
  }
  return "";
}

const ChineseConverter* ChineseConverters::get(ChineseConversion conversion) {
  // The enumerator's value is the array index, so a fifth conversion needs a larger array.
  auto& cell = converters_[static_cast<std::size_t>(conversion)];
  // A failed configuration stays absent, so it logs once and is never tried again.
  return cell.get_or_init([&] { return open_converter(config_of_(conversion)); }).get();
}

const ChineseConverter* chinese_converter(ChineseConversion conversion) {
  static ChineseConverters converters;
  return converters.get(conversion);
}

}  // namespace vimse
