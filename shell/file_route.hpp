#pragma once
// The pages' reading of local files (the recordings), served by the page server: only regular
// files inside one of the allowed folders, after symbolic links and ".." are resolved, so that a
// link or a climbing path cannot reach anything outside. A single byte range is honoured so that
// a player can seek.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

inline constexpr std::string_view kFileRoutePath = "/__kvisla/asset";

struct ScopedFileAnswer {
  int status = 200;  // 200, 206, 403, 404, 416
  std::string content_type;
  std::string body;
  std::uint64_t total = 0;
  // "bytes first-last/total" for 206, "bytes */total" for 416.
  std::string content_range;
};

// The file at `requested` (an absolute path) when it lies inside one of `folders` and `hidden`
// (when given) does not hide it; `range` is the request's Range field, when it has one. A hidden
// file answers as one that is not there.
ScopedFileAnswer serve_scoped_file(const std::vector<std::filesystem::path>& folders, std::string_view requested,
                                   std::optional<std::string_view> range,
                                   const std::function<bool(const std::filesystem::path&)>& hidden = {});

// The first and last byte of a "bytes=" range over a file of `total` bytes; none when the field
// asks for no single satisfiable range. `whole` is set when the field is to be ignored (another
// unit, several ranges, a malformed field).
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};
std::optional<ByteRange> parse_byte_range(std::string_view field, std::uint64_t total, bool& whole);

}  // namespace shell
