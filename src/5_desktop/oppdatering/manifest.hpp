#pragma once
// The update manifest `latest.json` and the version order it is read with:
//   {"version": "0.3.15", "notes": "...", "pub_date": "2025-03-04T09:15:00Z",
//    "platforms": {"windows-x86_64": {"url": "https://...", "signature": "<Base64 of the .minisig>"}}}
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kvisl::oppdatering {

// The one platform this program is built for.
inline constexpr std::string_view kPlatformKey = "windows-x86_64";

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, PlatformEntry> platforms;
};

// Strict: a JSON object with `version` (a semantic version) and `platforms` (each entry with a
// text `url` and `signature`); `notes` and `pub_date` texts or null. Repeated keys, wrong types
// and trailing text are refused with the reader's text.
base::Result<Manifest, std::string> parse_manifest(std::string_view text);

// Semantic-version precedence of two version texts: <0, 0 or >0; build parts are ignored. Both
// must parse (nothing otherwise).
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace kvisl::oppdatering
