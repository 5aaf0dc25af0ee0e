#pragma once
// The asset table that the page build generates (frontend/scripts/embed-pages.mjs): where each
// page file's Brotli stream lies in the one embedded blob.
#include <cstddef>
#include <span>
#include <string_view>

namespace vimse::page_table {

struct PageStream {
  std::string_view path;  // "/index.html", "/assets/theme-<hash>.js", ...
  std::size_t offset;
  std::size_t size;
};

std::span<const PageStream> streams();
const unsigned char* blob();

}  // namespace vimse::page_table
