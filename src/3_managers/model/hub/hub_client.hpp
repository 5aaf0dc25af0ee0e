#pragma once
// Our own client for fetching one file of a model-hub repository into the hub cache, in the
// layout the cache lookups read (hf_cache.hpp):
//
//   root / models--owner--name / blobs / <tag>            the file body, named by its content tag
//                              / snapshots / <commit> / <file>   a relative link to the blob
//                              / refs / <revision>        the commit the revision resolves to
//
// One call asks the hub for the file's commit, content tag and size (without following a
// redirect), then fetches the body in ranged requests of at most one chunk, up to the configured
// number at a time, into blobs/<tag>.sync.part under an exclusive lock on blobs/<tag>.lock, with
// the record of the ranges written beside it (hub_part.hpp). A part file left by an interrupted
// call, or a killed process, is continued from what its record holds; a blob of that tag already
// there is reused.
// No request carries an access token.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancel.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace vimse::model {

// The hub's public address, used when HF_ENDPOINT is not set.
inline constexpr std::string_view kHubPublicEndpoint = "https://huggingface.co";
inline constexpr std::uint64_t kHubChunkSize = 10'000'000;

struct HubClientSettings {
  std::string endpoint{kHubPublicEndpoint};  // without a trailing "/"
  std::filesystem::path cache_root;          // the current hub cache root
  std::size_t streams = 1;                   // ranged requests at a time
  std::uint64_t chunk_size = kHubChunkSize;  // bytes per ranged request
};

// The endpoint (HF_ENDPOINT when set, valid UTF-8 and allowed by the model-download address
// policy; the public hub when unset), the given cache root and stream count. A token in the
// environment or the hub's token file is never read. Fails with the reason when HF_ENDPOINT is
// set but unusable.
base::Result<HubClientSettings, std::string> hub_client_settings_from_env(std::filesystem::path cache_root,
                                                                          std::size_t streams);

struct HubError {
  enum class Kind : std::uint8_t {
    Cancelled,      // the token was triggered
    InvalidName,    // a commit, tag or file name that is not a plain name
    Request,        // the hub could not be reached or the exchange failed
    Status,         // the hub answered with an error status
    MissingHeader,  // the metadata answer lacks the commit, tag or size
    Io,             // a file-system error, the lock file's included
    DiskFull,       // a write found no space (or no quota) left
  };
  Kind kind = Kind::Request;
  std::string detail;

  bool is_cancelled() const { return kind == Kind::Cancelled; }
  bool is_disk_full() const { return kind == Kind::DiskFull; }
  // The variant name with its contents: `Request("connection refused")`, `Cancelled`.
  std::string debug_text() const;
};

// What the client tells while a file comes in (a HubProgressHandler in the application).
struct HubProgressSink {
  std::function<void(std::uint64_t size, std::string_view filename)> on_start;
  std::function<void(std::uint64_t count)> on_bytes;
  std::function<void()> on_finish;
};

// endpoint/repo_id/resolve/<revision, each "/" as "%2F">/filename
std::string hub_resolve_url(std::string_view endpoint, std::string_view repo_id, std::string_view revision,
                            std::string_view filename);

class HubClient {
 public:
  // Requests read `clock`; blocking work runs on `runtime`'s pool.
  HubClient(HubClientSettings settings, base::Runtime& runtime);

  const HubClientSettings& settings() const { return settings_; }

  // The snapshot path of the file, or the error. A token already triggered returns Cancelled at
  // once, without a request and without calling the sink; a cancel later leaves the part file.
  base::Task<base::Result<std::filesystem::path, HubError>> download_file(std::string repo_id, std::string revision,
                                                                          std::string filename, HubProgressSink sink,
                                                                          base::CancelToken cancel) const;
  // The same on the calling thread (a thread of the runtime's blocking pool).
  base::Result<std::filesystem::path, HubError> download_file_blocking(const std::string& repo_id,
                                                                      const std::string& revision,
                                                                      const std::string& filename,
                                                                      const HubProgressSink& sink,
                                                                      const base::CancelToken& cancel) const;

 private:
  HubClientSettings settings_;
  base::Runtime* runtime_;
};

}  // namespace vimse::model
