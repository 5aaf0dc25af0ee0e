#pragma once
// The embedded pages: the asset table compiled into the executable (each file one Brotli stream)
// and the look-up the page server reads it through.
#include <optional>
#include <string>
#include <string_view>

#include "1_ground/context/app_context.hpp"
#include "base/result.hpp"

namespace shell {
struct Asset;
}

namespace vimse {

// The pages this build carries: the two documents and the page build's files under "/assets/".
context::PageContainer embedded_pages();

// A whole Brotli stream; a truncated or damaged one is an error.
base::Result<std::string, std::string> brotli_decompress(std::string_view compressed);

// A whole gzip stream of `bytes`.
base::Result<std::string, std::string> gzip_compress(std::string_view bytes);

// The decoded file at an asset path, with its Brotli and (for text) gzip forms; nothing when the table has no such file or it does not decode.
std::optional<shell::Asset> find_page_asset(const context::PageContainer& pages, std::string_view path);

}  // namespace vimse
