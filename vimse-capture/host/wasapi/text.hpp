#pragma once
// UTF-16 from the system as UTF-8 text.
#include <optional>
#include <string>
#include <string_view>

namespace vimse_capture {

// Strict decoding: none when a surrogate is unpaired.
std::optional<std::string> utf8_from_utf16(std::u16string_view units);

}  // namespace vimse_capture
