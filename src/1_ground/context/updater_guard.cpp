#include "1_ground/context/updater_guard.hpp"

#include <vector>

#include <fmt/core.h>

#include "base/ascii.hpp"
#include "base/encoding.hpp"
#include "1_ground/net/url.hpp"
#include "base/once_cell.hpp"
#include "base/unicode.hpp"

namespace vimse {

namespace {

bool is_dot_segment(std::string_view segment, int dots) {
  const std::string s = base::ascii_lower(segment);
  if (dots == 1) return s == "." || s == "%2e";
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// The path as an address parser leaves it for an https address, and as the client that fetches
// the manifest asks for it: backslashes are separators, and "." and ".." segments (also
// percent-encoded) are resolved. Without this, a path that begins with the manifest folder could
// still climb out of it.
std::string normalized_path(std::string_view raw) {
  std::string path(raw);
  for (char& c : path)
    if (c == '\\') c = '/';
  std::vector<std::string_view> out;
  std::string_view rest = path;
  if (rest.starts_with('/')) rest.remove_prefix(1);
  bool trailing_slash = false;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (is_dot_segment(segment, 2)) {
      if (!out.empty()) out.pop_back();
      trailing_slash = last;
    } else if (is_dot_segment(segment, 1)) {
      trailing_slash = last;
    } else {
      out.push_back(segment);
      trailing_slash = false;
    }
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  std::string result;
  for (auto segment : out) {
    result += '/';
    result += segment;
  }
  if (trailing_slash || result.empty()) result += '/';
  return result;
}

constexpr std::string_view kKeyComment = "untrusted comment: minisign public key: ";

bool is_hex16(std::string_view s) {
  if (s.size() != 16) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

// The key line of a public key file: "Ed", the 8-byte key id (little-endian) and the 32-byte key.
std::optional<std::string> key_line_id(std::string_view line) {
  auto bytes = base::base64_decode(base::unicode::trim(line));
  if (!bytes || bytes->size() != 42 || !bytes->starts_with("Ed")) return std::nullopt;
  std::string id;
  for (int i = 9; i >= 2; --i) id += fmt::format("{:02X}", static_cast<unsigned char>((*bytes)[i]));
  return id;
}

std::optional<std::string> minisign_key_id(std::string_view text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() >= kKeyComment.size() && line.starts_with(kKeyComment)) {
    std::string_view id = base::unicode::trim(line.substr(kKeyComment.size()));
    if (!is_hex16(id)) return std::nullopt;
    return base::ascii_upper(id);
  }
  // The signing tool itself writes its comment without the colon and drops leading zeros of the
  // id, so a key made by it is known by its key line.
  if (!line.starts_with("untrusted comment: ") || end == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(end + 1);
  return key_line_id(rest.substr(0, rest.find('\n')));
}

UpdaterSource own_updater_source() {
  const context::UpdaterBuildSettings build = context::updater_build_settings();
  UpdaterSource own;
  own.manifest_host = base::ascii_lower(build.host);
  std::string_view manifest = context::kUpdaterManifestPath;
  // The manifest's folder: the path up to the channel folder ("stabil/latest.json" may change).
  std::size_t folder_end = manifest.find('/', std::string_view("/storage/v1/object/public/").size());
  own.manifest_path_prefix = std::string(manifest.substr(0, folder_end + 1));
  if (auto decoded = base::base64_decode(base::unicode::trim(build.pubkey)))
    if (auto id = minisign_key_id(*decoded)) own.key_id = *id;
  return own;
}

bool updater_endpoints_are_own(const base::json::Value& endpoints, const UpdaterSource& own) {
  if (!endpoints.is_array() || endpoints.as_array().empty()) return false;
  for (const auto& e : endpoints.as_array()) {
    if (!e.is_string()) return false;
    auto url = net::parse_url(e.as_string());
    if (!url || url->scheme != "https" || url->userinfo || url->port) return false;
    const bool manifest_host = !own.manifest_host.empty() && url->host == own.manifest_host;
    const bool mirror_host = !own.mirror_host.empty() && url->host == own.mirror_host;
    if (manifest_host) {
      if (!normalized_path(url->path).starts_with(own.manifest_path_prefix)) return false;
    } else if (!mirror_host) {
      return false;
    }
  }
  return true;
}

bool updater_key_is_own(const base::json::Value& pubkey, const UpdaterSource& own) {
  if (!pubkey.is_string() || own.key_id.empty()) return false;
  auto decoded = base::base64_decode(base::unicode::trim(pubkey.as_string()));
  if (!decoded || !base::unicode::is_valid_utf8(*decoded)) return false;
  auto id = minisign_key_id(*decoded);
  return id && *id == own.key_id;
}

bool updater_config_matches(const context::PluginSettings& plugins, const UpdaterSource& own) {
  auto it = plugins.find("updater");
  if (it == plugins.end() || !it->second.is_object()) return false;
  const base::json::Value* endpoints = it->second.find("endpoints");
  const base::json::Value* pubkey = it->second.find("pubkey");
  return endpoints && pubkey && updater_endpoints_are_own(*endpoints, own) && updater_key_is_own(*pubkey, own);
}

namespace {
base::OnceCell<bool>& own_cell() {
  static base::OnceCell<bool> cell;
  return cell;
}
}  // namespace

void set_updater_config_is_own(bool own) { own_cell().set(own); }

std::optional<bool> updater_config_is_own() {
  const bool* v = own_cell().get();
  return v ? std::optional<bool>(*v) : std::nullopt;
}

}  // namespace vimse
