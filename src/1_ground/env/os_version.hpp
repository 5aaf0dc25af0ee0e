#pragma once
// The operating system's version as the reports name it: major.minor.build, here the first three
// numbers of the kernel release ("6.1.0-18-amd64" gives 6.1.0), else "Unknown". The feedback's
// `os`, the support package's `om.txt` and the start diagnostics all write this one text.
#include <string>
#include <string_view>

namespace shell {
class App;
}

namespace vimse {

inline constexpr std::string_view kUnknownOsVersion = "Unknown";

// Three dot-separated numbers at the start of the release, each ended by a dot, a non-digit or
// the end; "Unknown" otherwise.
std::string os_version_of(std::string_view release);
// The release of the application's operating-system service (the system's own when none).
std::string os_version(const shell::App& app);

}  // namespace vimse
