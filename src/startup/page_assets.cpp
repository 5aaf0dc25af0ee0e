/*
 * Serves the embedded pages: embedded_pages indexes the Brotli streams of one blob by path, and
 * find_page_asset looks a path up, decompresses its stream anew on each call and adds the MIME
 * type. An unknown path and a stream that does not decode both end as no asset, but the second is
 * also logged as an error.
 */
#include "startup/page_assets.hpp"

#include <brotli/decode.h>

#include "application.hpp"
#include "log.hpp"
#include "page_server.hpp"
#include "startup/page_table.hpp"

namespace vimse {

context::PageContainer embedded_pages() {
  context::PageContainer pages;
  const auto* blob = reinterpret_cast<const std::uint8_t*>(page_table::blob());
  for (const auto& stream : page_table::streams()) pages.assets.emplace(stream.path, std::span(blob + stream.offset, stream.size));
  return pages;
}

base::Result<std::string, std::string> brotli_decompress(std::string_view compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return base::err(std::string("cannot create a Brotli decoder"));
  std::string out;
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::size_t avail_in = compressed.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::uint8_t buffer[16384];
  // Each pass gives the decoder the whole 16384-byte buffer and appends the part it filled, so a
  // 40000-byte page takes at least three passes. next_in and avail_in carry the input position
  // from one pass to the next.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* next_out = buffer;
    std::size_t avail_out = sizeof buffer;
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Input left over after a success means that bytes follow the end of the stream, which counts as
  // a failure too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0)
    // NEEDS_MORE_INPUT here means the stream was cut short.
    return base::err(std::string("the embedded file is not a whole Brotli stream"));
  return out;
}

std::optional<shell::Asset> find_page_asset(const context::PageContainer& pages, std::string_view path) {
  const auto* stream = pages.find(path);
  if (stream == nullptr) return std::nullopt;
  auto bytes = brotli_decompress({reinterpret_cast<const char*>(stream->data()), stream->size()});
  if (!bytes) {
    base::log::error("vimse_app_lib", "the page asset {} does not decode: {}", path, bytes.error());
    return std::nullopt;
  }
  return shell::Asset{std::move(*bytes), std::string(shell::mime_type_for(path))};
}

}  // namespace vimse
