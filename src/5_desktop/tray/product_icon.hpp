#pragma once
// The product's icon: a PNG of our own making (resources/kvisla-icon.png, drawn by
// scripts/draw_icons.py), compiled in and decoded once with libspng.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "1_ground/context/app_context.hpp"
#include "base/result.hpp"

namespace vimse {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows from the top
};

// Any PNG (palette, grey, 16-bit, with or without transparency) as 8-bit RGBA. Images beyond
// 4096 pixels a side are refused.
base::Result<RgbaImage, std::string> decode_png_rgba(std::span<const std::uint8_t> png);

// The embedded icon's PNG bytes.
std::span<const std::uint8_t> product_icon_png();

// The main window's default icon, decoded at its first use and kept for the process's life. An
// embedded icon that does not decode is a build fault and panics.
context::Icon product_window_icon();

}  // namespace vimse
