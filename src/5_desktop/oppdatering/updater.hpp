#pragma once
// The framework updater's stand-in: built from the updater section of the application context
// (its endpoints and public key), it reads the manifest, compares versions, picks this platform's
// entry, downloads the installer with its signature checked, and starts it.
//
// Every address is https; a test build also takes plain http to a loopback host. Redirects are
// followed under the same rule, at most five in a row. The manifest and the download share one
// time limit per request (600 s unless a test sets another).
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "5_desktop/oppdatering/signature.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace base::json {
class Value;
}

namespace kvisl::oppdatering {

// The largest installer the download takes; a larger one is a failed download.
inline constexpr std::uint64_t kMaxInstallerBytes = 256ull << 20;

struct UpdaterOptions {
  std::string current_version;
  base::Nanos timeout = std::chrono::seconds(600);
  // Deadlines read this clock; null: the system's.
  const base::Clock* clock = nullptr;
  // Plain http to a loopback host (test builds only).
  bool allow_loopback_http = false;
};

// A newer version that this platform has a build of.
struct FoundUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

struct CheckError {
  enum class Kind : std::uint8_t { NoBuild, Failed };
  Kind kind = Kind::Failed;
  std::string text;
};

class Updater {
 public:
  // Refuses a configuration without an endpoint, with an endpoint it may not fetch, or whose key
  // is not a public key file.
  static base::Result<Updater, std::string> build(const base::json::Value& plugin, UpdaterOptions options);

  // Nothing when the manifest offers no newer version. A newer version without an entry for this
  // platform is CheckError::NoBuild; every other failure is Failed with its text. Endpoints are
  // asked in order until one answers.
  base::Task<base::Result<std::optional<FoundUpdate>, CheckError>> check(base::Runtime& runtime) const;

  // The installer's bytes, their signature checked; the failure's text otherwise.
  base::Task<base::Result<std::string, std::string>> download(base::Runtime& runtime, const FoundUpdate& update) const;

  // Whether an address may be fetched under this updater's rule.
  bool address_allowed(std::string_view url) const;

  const std::vector<std::string>& endpoints() const { return endpoints_; }

 private:
  Updater() = default;
  base::Task<base::Result<std::string, std::string>> fetch(base::Runtime& runtime, std::string url,
                                                           std::uint64_t max_body, std::string_view what) const;

  std::vector<std::string> endpoints_;
  PublicKey key_;
  UpdaterOptions options_;
};

// The install step's first half: writes the verified bytes into a fresh private folder (0700)
// under `root`, as a file created for this purpose only (0700), and starts it by its path with
// no shell. The reason when it did not start; the folder is then removed.
base::Result<void, std::string> start_installer(const std::filesystem::path& root, std::string_view version,
                                                std::string_view bytes);

// TMPDIR when it names an absolute folder, else /tmp.
std::filesystem::path installer_root();

}  // namespace kvisl::oppdatering
