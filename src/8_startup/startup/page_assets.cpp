/*
 * Answers page requests from Brotli streams compiled into the executable. embedded_pages maps each
 * path to its compressed bytes, and find_page_asset decodes a file on its first successful
 * request, adds a gzip form for text and keeps both until the process ends. Later requests for the
 * same stream reuse that entry. One mutex guards the table but is not held while a file is
 * decoded.
 */
#include "8_startup/startup/page_assets.hpp"

#include <brotli/decode.h>
#include <zlib.h>

#include <map>
#include <memory>
#include <mutex>

#include "shell/application.hpp"
#include "base/log.hpp"
#include "shell/page_server.hpp"
#include "8_startup/startup/page_table.hpp"

namespace vimse {

context::PageContainer embedded_pages() {
  context::PageContainer pages;
  const auto* blob = reinterpret_cast<const std::uint8_t*>(page_table::blob());
  // The spans point into the blob itself; nothing is decoded here.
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
  // The decoder has all the input from the first call, so further rounds only drain output: 40000
  // decoded bytes arrive as 16384, 16384 and 7232.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* next_out = buffer;
    std::size_t avail_out = sizeof buffer;
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Bytes left over after a complete stream are refused too, although the decoder reports success
  // for them.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0)
    // NEEDS_MORE_INPUT here means the stream was cut short.
    return base::err(std::string("the embedded file is not a whole Brotli stream"));
  return out;
}

base::Result<std::string, std::string> gzip_compress(std::string_view bytes) {
  z_stream z{};
  // 15 window bits plus 16: a gzip wrapper rather than zlib's own.
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return base::err(std::string("cannot start a gzip stream"));
  // deflateBound needs the initialised stream, and its upper bound gives the single Z_FINISH call
  // below room to end the stream without a loop.
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (result != Z_STREAM_END) return base::err(std::string("the gzip stream did not end"));
  return out;
}

namespace {

// A file decoded once, with its gzip form made from it: the table never changes while the program
// runs, and a page load asks for the same files again.
struct DecodedAsset {
  std::string bytes;
  std::shared_ptr<const std::string> gzip;
};

// Worth a gzip stream: text; the fonts and pictures are compressed already.
bool compressible(std::string_view mime) {
  return mime.starts_with("text/") || mime.starts_with("application/json") || mime.starts_with("image/svg");
}

}  // namespace

std::optional<shell::Asset> find_page_asset(const context::PageContainer& pages, std::string_view path) {
  const auto* stream = pages.find(path);
  if (stream == nullptr) return std::nullopt;
  const std::string_view brotli(reinterpret_cast<const char*>(stream->data()), stream->size());
  const std::string mime(shell::mime_type_for(path));
  static std::mutex mutex;
  // Keyed by the address of the compressed bytes, not by path, so those bytes must stay in place
  // and unchanged.
  static std::map<const std::uint8_t*, std::shared_ptr<const DecodedAsset>> decoded;
  std::shared_ptr<const DecodedAsset> entry;
  {
    std::lock_guard lock(mutex);
    if (auto it = decoded.find(stream->data()); it != decoded.end()) entry = it->second;
  }
  if (!entry) {
    // A failure is not remembered: the next request decodes and logs again.
    auto bytes = brotli_decompress(brotli);
    if (!bytes) {
      base::log::error("vimse_app_lib", "the page asset {} does not decode: {}", path, bytes.error());
      return std::nullopt;
    }
    auto made = std::make_shared<DecodedAsset>();
    if (compressible(mime)) {
      // Made before the bytes are moved away below. If it fails, the pointer stays null and the
      // file is still served.
      if (auto gz = gzip_compress(*bytes)) made->gzip = std::make_shared<const std::string>(std::move(*gz));
    }
    made->bytes = std::move(*bytes);
    std::lock_guard lock(mutex);
    // Two threads may have decoded the same file meanwhile; the first entry stays and the later
    // thread takes it instead of its own.
    entry = decoded.try_emplace(stream->data(), std::move(made)).first->second;
  }
  return shell::Asset{entry->bytes, mime, compressible(mime) ? brotli : std::string_view(), entry->gzip};
}

}  // namespace vimse
