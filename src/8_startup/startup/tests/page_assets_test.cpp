#include "8_startup/startup/page_assets.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "shell/application.hpp"

namespace {

std::string gunzip(const std::string& packed) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string out;
  char buffer[16384];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  EXPECT_EQ(result, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// The page files go to a browser in the form it accepts: the stored Brotli stream as it is, or a
// gzip stream made once from the decoded text; fonts and pictures go as they are.
TEST(PageAssets, TextFilesCarryTheirBrotliAndGzipForms) {
  const auto pages = vimse::embedded_pages();
  std::string script, font;
  for (const auto& [path, _] : pages.assets) {
    if (path.ends_with(".js") && script.empty()) script = path;
    if (path.ends_with(".woff2") && font.empty()) font = path;
  }
  ASSERT_FALSE(script.empty());
  const auto js = vimse::find_page_asset(pages, script);
  ASSERT_TRUE(js);
  ASSERT_TRUE(js->gzip);
  EXPECT_LT(js->gzip->size(), js->bytes.size());
  EXPECT_EQ(gunzip(*js->gzip), js->bytes);
  ASSERT_FALSE(js->brotli.empty());
  EXPECT_EQ(*vimse::brotli_decompress(js->brotli), js->bytes);
  // Made once: a second look-up shares the gzip stream.
  EXPECT_EQ(vimse::find_page_asset(pages, script)->gzip.get(), js->gzip.get());
  if (!font.empty()) {
    const auto woff = vimse::find_page_asset(pages, font);
    EXPECT_FALSE(woff->gzip);
    EXPECT_TRUE(woff->brotli.empty());
  }
  EXPECT_FALSE(vimse::find_page_asset(pages, "/assets/none-00000000.js"));
}

}  // namespace
