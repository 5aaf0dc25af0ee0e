#include "shell/file_route.hpp"

#include <fmt/core.h>

#include <charconv>
#include <fstream>
#include <system_error>

#include "base/log.hpp"
#include "shell/page_server.hpp"

namespace shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileRouteTarget = "shell::file_route";

ScopedFileAnswer refusal(int status, std::string_view text) {
  ScopedFileAnswer answer;
  answer.status = status;
  answer.content_type = "text/plain; charset=utf-8";
  answer.body = std::string(text);
  return answer;
}

// Whether `path` is `folder` or lies below it; both are canonical.
bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<ByteRange> parse_byte_range(std::string_view field, std::uint64_t total, bool& whole) {
  whole = false;
  field = trimmed(field);
  constexpr std::string_view kUnit = "bytes=";
  if (!field.starts_with(kUnit) || field.find(',') != std::string_view::npos) {
    whole = true;
    return std::nullopt;
  }
  const std::string_view bounds = trimmed(field.substr(kUnit.size()));
  const std::size_t dash = bounds.find('-');
  if (dash == std::string_view::npos) {
    whole = true;
    return std::nullopt;
  }
  const std::string_view from = trimmed(bounds.substr(0, dash));
  const std::string_view to = trimmed(bounds.substr(dash + 1));
  if (from.empty()) {
    // The last n bytes.
    auto n = number(to);
    if (!n) {
      whole = true;
      return std::nullopt;
    }
    if (*n == 0 || total == 0) return std::nullopt;
    const std::uint64_t count = std::min(*n, total);
    return ByteRange{total - count, total - 1};
  }
  auto first = number(from);
  auto last = to.empty() ? std::optional<std::uint64_t>(total == 0 ? 0 : total - 1) : number(to);
  if (!first || !last) {
    whole = true;
    return std::nullopt;
  }
  if (*first >= total) return std::nullopt;
  if (*last < *first) {
    whole = true;
    return std::nullopt;
  }
  return ByteRange{*first, std::min(*last, total - 1)};
}

ScopedFileAnswer serve_scoped_file(const std::vector<fs::path>& folders, std::string_view requested,
                                   std::optional<std::string_view> range,
                                   const std::function<bool(const fs::path&)>& hidden) {
  const fs::path asked{std::string(requested)};
  if (requested.empty() || !asked.is_absolute()) return refusal(403, "only absolute paths are served");
  std::error_code ec;
  // Links and ".." are resolved before the scope is judged.
  const fs::path real = fs::canonical(asked, ec);
  bool allowed = false;
  for (const fs::path& folder : folders) {
    std::error_code fec;
    const fs::path root = fs::canonical(folder, fec);
    if (!fec && !ec && inside(real, root)) allowed = true;
  }
  // Another owner's file answers as a missing one does.
  if (allowed && hidden && hidden(real)) allowed = false;
  if (!allowed) {
    // The same answer for a missing file outside the scope and an existing one: a page learns
    // nothing about files it may not read.
    base::log::warn(kFileRouteTarget, "refused to serve {}: it is not inside an allowed folder", std::string(requested));
    return refusal(403, "the file is outside the folders the pages may read");
  }
  if (!fs::is_regular_file(real, ec)) return refusal(404, "Not Found");
  const std::uint64_t total = fs::file_size(real, ec);
  if (ec) return refusal(404, "Not Found");
  std::ifstream in(real, std::ios::binary);
  if (!in) return refusal(404, "Not Found");

  ScopedFileAnswer answer;
  answer.total = total;
  // Only media is typed as itself: a page or a script among the recordings must never run on the
  // pages' origin.
  const std::string_view mime = mime_type_for(real.filename().string());
  answer.content_type = mime.starts_with("audio/") || mime.starts_with("image/") || mime.starts_with("video/")
                            ? std::string(mime)
                            : std::string("application/octet-stream");
  std::uint64_t first = 0;
  std::uint64_t count = total;
  if (range) {
    bool whole = false;
    auto wanted = parse_byte_range(*range, total, whole);
    if (!wanted && !whole) {
      ScopedFileAnswer unsatisfiable = refusal(416, "Range Not Satisfiable");
      unsatisfiable.total = total;
      unsatisfiable.content_range = fmt::format("bytes */{}", total);
      return unsatisfiable;
    }
    if (wanted) {
      first = wanted->first;
      count = wanted->last - wanted->first + 1;
      answer.status = 206;
      answer.content_range = fmt::format("bytes {}-{}/{}", wanted->first, wanted->last, total);
    }
  }
  answer.body.resize(count);
  in.seekg(static_cast<std::streamoff>(first));
  in.read(answer.body.data(), static_cast<std::streamsize>(count));
  if (static_cast<std::uint64_t>(in.gcount()) != count) return refusal(404, "the file changed while it was read");
  return answer;
}

}  // namespace shell
