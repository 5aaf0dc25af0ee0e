#pragma once
// Fetching a model from the model hub: up to four attempts (four streams, then one), a back-off
// of 2^n s after attempt n, a watchdog per attempt, a user cancel told from a stall by the
// download's own token, a check of the file against the digest and size the lists give, and,
// when the hub fails, the maker's mirror for catalog models. ModelManager::download_from_hub is
// the entry point; these are its parts.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace vimse::catalog {
struct ModelCatalog;
}

namespace vimse::model {

class ModelManager;

inline constexpr std::array<std::uint64_t, 4> HUB_STREAMS_BY_ATTEMPT = {4, 1, 1, 1};
inline constexpr std::chrono::seconds HUB_STALL_GRACE{5};

struct HubMirror {
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;

  friend bool operator==(const HubMirror&, const HubMirror&) = default;
};

// The mirror base address of this build (https, no path, no trailing slash); empty: no mirror.
std::string_view mirror_base_url();

// The mirror candidate of a catalog speech model whose repository "/" file name is the model id;
// none for any other id or an empty base.
std::vector<HubMirror> find_hub_mirrors(const catalog::ModelCatalog& catalog, std::string_view model_id,
                                        std::string_view base_url);

// The digest and size the catalog or the product list gives for a repository file, when either
// lists it (the digest may be "unknown", which no file matches).
struct ExpectedFile {
  std::string sha256;
  std::uint64_t size = 0;
};
std::optional<ExpectedFile> expected_hub_file(const catalog::ModelCatalog& catalog, std::string_view repo_id,
                                              std::string_view filename);

enum class MirrorOutcome : std::uint8_t { Installed, Cancelled };

// One candidate into the models folder under `filename` (through "<filename>.partial").
base::Task<base::Result<MirrorOutcome, std::string>> download_from_mirror(ModelManager& manager, std::string model_id,
                                                                         std::string filename, HubMirror mirror,
                                                                         base::CancelToken token);

}  // namespace vimse::model
