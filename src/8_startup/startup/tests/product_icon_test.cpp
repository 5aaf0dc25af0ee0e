/*
 * Decodes the embedded product PNG and checks a few pixels of the 64 by 64 result, then feeds the
 * decoder broken input and expects an error instead of an image.
 */
#include "5_desktop/tray/product_icon.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ProductIcon, TheEmbeddedPngDecodesToTheWindowIcon) {
  const vimse::context::Icon icon = vimse::product_window_icon();
  ASSERT_EQ(icon.width, 64u);
  ASSERT_EQ(icon.height, 64u);
  ASSERT_EQ(icon.rgba.size(), 64u * 64u * 4u);
  // Four bytes a pixel, rows from the top: at(32, 3) starts at byte (3 * 64 + 32) * 4 = 896, and
  // index 3 from there is alpha.
  auto at = [&](std::uint32_t x, std::uint32_t y) { return &icon.rgba[(y * icon.width + x) * 4]; };
  EXPECT_EQ(at(0, 0)[3], 0) << "the rounded corner is transparent";
  const std::uint8_t* edge = at(32, 3);  // the green square above the twig
  EXPECT_EQ(edge[3], 255);
  EXPECT_GT(edge[1], edge[0]);
  const std::uint8_t* twig = at(32, 45);  // the stem
  EXPECT_EQ(twig[0], 255);
  EXPECT_EQ(twig[3], 255);
  // Decoded once, kept in place.
  EXPECT_EQ(vimse::product_window_icon().rgba.data(), icon.rgba.data());
}

TEST(ProductIcon, WhatIsNoWholePngIsRefused) {
  const auto png = vimse::product_icon_png();
  std::vector<std::uint8_t> cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
  EXPECT_FALSE(vimse::decode_png_rgba(cut));
  std::vector<std::uint8_t> damaged(png.begin(), png.end());
  // XOR with 0xFF flips all eight bits, so the byte differs whatever its value was.
  damaged[damaged.size() / 2] ^= 0xFF;  // inside the pixel data: its checksum no longer holds
  EXPECT_FALSE(vimse::decode_png_rgba(damaged));
  const std::uint8_t text[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  auto refused = vimse::decode_png_rgba(text);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("the PNG does not decode: ")) << refused.error();
}

}  // namespace
