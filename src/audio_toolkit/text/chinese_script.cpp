/*
 * Opens OpenCC converters on demand and shares them across the process. A request picks a cell by
 * the conversion's enum value, and the cell opens the matching configuration on its first use. A
 * failed open is stored as null, so later requests get nullptr without a new attempt.
 */
#include "audio_toolkit/text/chinese_script.hpp"

#include <opencc/opencc.h>

#include <array>
#include <memory>

#include "log.hpp"
#include "once_cell.hpp"

namespace vimse {
namespace {

// Owns its handle, so copying is ruled out: two copies would close it twice.
class OpenccConverter final : public ChineseConverter {
 public:
  explicit OpenccConverter(opencc_t handle) : handle_(handle) {}
  ~OpenccConverter() override { opencc_close(handle_); }
  OpenccConverter(const OpenccConverter&) = delete;
  OpenccConverter& operator=(const OpenccConverter&) = delete;

  std::string convert(std::string_view text) const override {
    char* converted = opencc_convert_utf8(handle_, text.data(), text.size());
    // A text that cannot be converted comes back as it was.
    if (converted == nullptr) return std::string(text);
    std::string out(converted);
    // The buffer belongs to OpenCC and must go back through its own free function, once the text
    // is copied.
    opencc_convert_utf8_free(converted);
    return out;
  }

 private:
  opencc_t handle_;
};

const char* config_of(ChineseConversion conversion) {
  switch (conversion) {
    case ChineseConversion::TraditionalTwToSimplified: return "tw2sp.json";
    case ChineseConversion::TraditionalHkToSimplified: return "hk2s.json";
    case ChineseConversion::SimplifiedToTraditionalTw: return "s2tw.json";
    case ChineseConversion::SimplifiedToTraditionalHk: return "s2hk.json";
  }
  return "";
}

std::unique_ptr<ChineseConverter> open_converter(ChineseConversion conversion) {
  const char* config = config_of(conversion);
  opencc_t handle = opencc_open(config);
  // opencc_open signals failure with -1 and not with null.
  if (handle == reinterpret_cast<opencc_t>(-1)) {
    const char* why = opencc_error();
    base::log::error(kChineseScriptLogTarget, "Failed to create the Chinese script converter {}: {}", config,
                     why != nullptr ? why : "unknown error");
    return nullptr;
  }
  return std::make_unique<OpenccConverter>(handle);
}

}  // namespace

const ChineseConverter* chinese_converter(ChineseConversion conversion) {
  // Indexed by the enum's value, so a new conversion needs a larger array here and a case in
  // config_of.
  static std::array<base::OnceCell<std::unique_ptr<ChineseConverter>>, 4> converters;
  auto& cell = converters[static_cast<std::size_t>(conversion)];
  return cell.get_or_init([&] { return open_converter(conversion); }).get();
}

}  // namespace vimse
