/*
 * Turns PNG bytes into 8-bit RGBA with libspng, and makes the window icon that way from bytes
 * linked into the executable. A decoding failure comes back as text, which the window icon turns
 * into a panic. The icon's pixels are decoded once and shared by each icon handed out.
 */
#include "5_desktop/tray/product_icon.hpp"

#include <spng.h>

#include <memory>
#include <string_view>

#include <fmt/core.h>

#include "base/thread.hpp"

namespace vimse {

namespace startup::embedded {
std::string_view kvisla_icon_png();
}  // namespace startup::embedded

namespace {

constexpr std::uint32_t kMaxSide = 4096;

struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

}  // namespace

base::Result<RgbaImage, std::string> decode_png_rgba(std::span<const std::uint8_t> png) {
  std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(0));
  if (!ctx) return base::err(std::string("cannot create a PNG decoder"));
  auto failed = [](int rc) { return base::err(fmt::format("the PNG does not decode: {}", spng_strerror(rc))); };
  // Set before the header is read, so an oversized image fails there and no pixel memory is
  // allocated for it.
  if (int rc = spng_set_image_limits(ctx.get(), kMaxSide, kMaxSide)) return failed(rc);
  if (int rc = spng_set_png_buffer(ctx.get(), png.data(), png.size())) return failed(rc);
  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr)) return failed(rc);
  std::size_t size = 0;
  // Four bytes a pixel: a 32 by 32 image needs 4096 bytes.
  if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return failed(rc);
  RgbaImage image;
  image.width = ihdr.width;
  image.height = ihdr.height;
  image.rgba.resize(size);
  // Without SPNG_DECODE_TRNS, transparency held in a tRNS chunk would be lost and those pixels
  // would come out opaque.
  if (int rc = spng_decode_image(ctx.get(), image.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
    return failed(rc);
  return image;
}

std::span<const std::uint8_t> product_icon_png() {
  const std::string_view bytes = startup::embedded::kvisla_icon_png();
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

context::Icon product_window_icon() {
  // The context refers to the pixels in place: they live as long as the process.
  static const RgbaImage* const image = [] {
    auto decoded = decode_png_rgba(product_icon_png());
    if (!decoded) base::panic(fmt::format("the product icon: {}", decoded.error()));
    // Never deleted, so the pixels stay valid even during static destruction.
    return new RgbaImage(std::move(*decoded));
  }();
  return context::Icon{image->width, image->height, image->rgba};
}

}  // namespace vimse
