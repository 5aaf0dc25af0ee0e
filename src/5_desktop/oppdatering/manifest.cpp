/*
 * Reads the update manifest from JSON and ranks version texts by semantic-version precedence. The
 * record descriptions tell the JSON reader which keys fill which members. parse_manifest refuses a
 * version text that does not parse, so a manifest it returns can be given to compare_versions,
 * which needs both sides to parse. Whether the manifest has an entry for this platform is not
 * checked here.
 */
#include "5_desktop/oppdatering/manifest.hpp"

#include <vector>

#include "1_ground/context/app_context.hpp"
#include "base/json.hpp"

// Both descriptions must stand before from_str is used with Manifest, and this one serves the
// values of `platforms`.
template <>
struct base::json::RecordDesc<kvisl::oppdatering::PlatformEntry> {
  using T = kvisl::oppdatering::PlatformEntry;
  static constexpr std::string_view name = "PlatformEntry";
  static constexpr auto fields = field_list(field("url", &T::url), field("signature", &T::signature));
};

template <>
struct base::json::RecordDesc<kvisl::oppdatering::Manifest> {
  using T = kvisl::oppdatering::Manifest;
  static constexpr std::string_view name = "Manifest";
  static constexpr auto fields = field_list(field("version", &T::version), field("notes", &T::notes),
                                                 field("pub_date", &T::pub_date), field("platforms", &T::platforms));
};

namespace kvisl::oppdatering {

namespace {

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  while (true) {
    std::size_t dot = s.find('.');
    out.push_back(s.substr(0, dot));
    // Leaving here also prevents an endless loop, since npos + 1 wraps to 0 and would remove
    // nothing. An empty text gives one empty piece.
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return out;
}

bool numeric(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Pre-release precedence: numeric identifiers by value and below alphanumeric ones, which
// compare by their bytes; a shorter list that is a prefix of the other comes first.
int compare_pre(std::string_view a, std::string_view b) {
  // An empty text means a release, which ranks above its own pre-releases: 1.0.0 comes after
  // 1.0.0-rc.1.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  const auto x = split_dots(a), y = split_dots(b);
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    const bool nx = numeric(x[i]), ny = numeric(y[i]);
    if (nx && ny) {
      // No leading zeros, so the longer number is the greater.
      if (x[i].size() != y[i].size()) return x[i].size() < y[i].size() ? -1 : 1;
      // With equal lengths, byte order is number order: "12" before "15". The length test has
      // already put "9" before "10".
      if (int c = x[i].compare(y[i]); c != 0) return c < 0 ? -1 : 1;
    } else if (nx != ny) {
      return nx ? -1 : 1;
    } else if (int c = x[i].compare(y[i]); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  // All shared pieces were equal, so "rc" comes before "rc.1".
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

}  // namespace

base::Result<Manifest, std::string> parse_manifest(std::string_view text) {
  auto manifest = base::json::from_str<Manifest>(text);
  if (!manifest) return base::err(manifest.error().to_string());
  if (!vimse::context::parse_version(manifest->version))
    return base::err("the manifest's version \"" + manifest->version + "\" is not a semantic version");
  return std::move(*manifest);
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = vimse::context::parse_version(a);
  auto y = vimse::context::parse_version(b);
  if (!x || !y) return std::nullopt;
  // The tuple compares numbers from left to right, so 0.3.9 is below 0.3.15, which a text
  // comparison would reverse.
  auto three = [](const vimse::context::Version& v) { return std::tuple(v.major, v.minor, v.patch); };
  if (three(*x) != three(*y)) return three(*x) < three(*y) ? -1 : 1;
  return compare_pre(x->pre, y->pre);
}

}  // namespace kvisl::oppdatering
