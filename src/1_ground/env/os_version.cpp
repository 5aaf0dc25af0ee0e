/*
 * Cuts a three-part version number out of the front of an operating system release text, giving
 * one fixed word when the text does not fit. The release comes from the application's service or
 * straight from the system.
 */
#include "1_ground/env/os_version.hpp"

#include "shell/services.hpp"

namespace vimse {

std::string os_version_of(std::string_view release) {
  std::string out;
  std::size_t at = 0;
  for (int part = 0; part < 3; ++part) {
    const std::size_t start = at;
    while (at < release.size() && release[at] >= '0' && release[at] <= '9') ++at;
    // Rejects an empty part, as in "6..1", and a number of ten digits or more.
    if (at == start || at - start > 9) return std::string(kUnknownOsVersion);
    if (part > 0) out += '.';
    out.append(release.substr(start, at - start));
    // Only the first two numbers need a dot after them: "6.1-rc1" is unknown, while "6.1.0-18"
    // stops after the 0.
    if (part < 2) {
      if (at >= release.size() || release[at] != '.') return std::string(kUnknownOsVersion);
      ++at;
    }
  }
  return out;
}

std::string os_version(const shell::App& app) {
  auto source = shell::service<shell::OsInfoSource>(app);
  return os_version_of(source ? source->info().version : shell::SystemOsInfo().info().version);
}

}  // namespace vimse
