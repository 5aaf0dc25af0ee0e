#include "3_managers/model/hub/hub_client.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/debug_fmt.hpp"
#include "base/fs.hpp"
#include "2_tools/net_policy/net.hpp"
#include "3_managers/model/download/resume.hpp"
#include "3_managers/model/hf_cache.hpp"
#include "3_managers/model/hub_part.hpp"
#include "1_ground/net/http.hpp"
#include "base/unique_fd.hpp"
#include "1_ground/env/variables.hpp"

namespace vimse::model {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kHubConnectTimeout = 15s;
constexpr auto kLockPoll = 100ms;

HubError hub_error(HubError::Kind kind, std::string detail) { return HubError{kind, std::move(detail)}; }
HubError cancelled() { return hub_error(HubError::Kind::Cancelled, {}); }
HubError io_error(const std::error_code& ec) {
  return hub_error(is_disk_full(ec) ? HubError::Kind::DiskFull : HubError::Kind::Io, base::io_error_text(ec));
}
std::error_code errno_code() { return std::error_code(errno ? errno : EIO, std::generic_category()); }

// A revision is a commit hash or a ref name such as "refs/pr/1": each of its parts a plain name.
bool plain_revision(std::string_view revision) {
  if (revision.empty()) return false;
  while (true) {
    const auto slash = revision.find('/');
    if (!base::is_plain_file_name(revision.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    revision.remove_prefix(slash + 1);
  }
}

bool printable(std::string_view name) { return is_printable_name(name) && base::is_plain_file_name(name); }

std::optional<std::uint64_t> parse_size(std::string_view text) {
  text = base::ascii_trim(text, " ");
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

// A tag as the hub quotes it: "…" or W/"…".
std::string unquote_tag(std::string tag) {
  if (tag.starts_with("W/")) tag.erase(0, 2);
  if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') tag = tag.substr(1, tag.size() - 2);
  return tag;
}

struct FileMeta {
  std::string commit;
  std::string tag;
  std::uint64_t size = 0;
};

HubError http_failure(const net::HttpError& e, const base::CancelToken& cancel) {
  if (e.kind == net::HttpErrorKind::Cancelled || cancel.is_triggered()) return cancelled();
  return hub_error(HubError::Kind::Request, e.message);
}

base::Result<FileMeta, HubError> fetch_meta(const std::string& url, const base::Clock& clock,
                                            const base::CancelToken& cancel) {
  if (auto allowed = kvisl::check_address(kvisl::NetPurpose::ModelDownload, url); !allowed)
    return base::err(hub_error(HubError::Kind::Request, allowed.error().text()));
  // The hub answers a file kept in large-file storage with a redirect whose headers carry what we
  // need: the redirect itself is the answer.
  net::ClientConfig config;
  config.allow_plain_http = kvisl::is_loopback_address(url);
  config.redirects = net::Redirects::None;
  config.clock = &clock;
  auto client = net::HttpClient::build(std::move(config));
  if (!client) return base::err(hub_error(HubError::Kind::Request, client.error()));

  net::HttpRequest request;
  request.method = "HEAD";
  request.url = url;
  request.connect_timeout = kHubConnectTimeout;
  request.cancel = cancel;
  request.headers.push_back({"Accept-Encoding", "identity"});
  auto head = client->send(std::move(request), {});
  if (!head) return base::err(http_failure(head.error(), cancel));
  if (head->status >= 400 || head->status < 200)
    return base::err(hub_error(HubError::Kind::Status, fmt::format("{} for {}", head->status_line(), net::url_for_log(url))));

  FileMeta meta;
  const auto commit = head->header("x-repo-commit");
  auto tag = head->header("x-linked-etag");
  if (!tag) tag = head->header("etag");
  auto size = head->header("x-linked-size");
  if (!size) size = head->header("content-length");
  if (!commit) return base::err(hub_error(HubError::Kind::MissingHeader, "X-Repo-Commit"));
  if (!tag) return base::err(hub_error(HubError::Kind::MissingHeader, "ETag"));
  if (!size) return base::err(hub_error(HubError::Kind::MissingHeader, "Content-Length"));
  meta.commit = *commit;
  meta.tag = unquote_tag(*tag);
  const auto parsed = parse_size(*size);
  if (!parsed) return base::err(hub_error(HubError::Kind::MissingHeader, fmt::format("invalid size {:?}", *size)));
  meta.size = *parsed;
  // Both become file names in the cache.
  if (!printable(meta.commit))
    return base::err(hub_error(HubError::Kind::InvalidName, fmt::format("commit {}", base::debug_str(meta.commit))));
  if (!printable(meta.tag))
    return base::err(hub_error(HubError::Kind::InvalidName, fmt::format("tag {}", base::debug_str(meta.tag))));
  return meta;
}

// An exclusive lock on the tag's lock file for as long as this lives.
class BlobLock {
 public:
  static base::Result<BlobLock, HubError> take(const fs::path& path, const base::Clock& clock,
                                               const base::CancelToken& cancel) {
    while (true) {
      errno = 0;
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) return base::err(io_error(errno_code()));
      BlobLock lock(fd);
      // Another download of the same content holds it: wait while that one runs (the watchdog
      // ends a wait that lasts too long through the token).
      while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return base::err(io_error(errno_code()));
        if (cancel.is_triggered()) return base::err(cancelled());
        clock.sleep_for(kLockPoll);
      }
      // A deletion removes the lock file while it holds it: the lock taken on the removed file
      // guards nothing, so the file now at the path is taken instead.
      struct stat held {}, named {};
      if (::fstat(fd, &held) != 0) return base::err(io_error(errno_code()));
      if (::stat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev) return lock;
    }
  }

 private:
  explicit BlobLock(int fd) : fd_(fd) {}
  base::UniqueFd fd_;
};

class PartFile {
 public:
  static base::Result<std::unique_ptr<PartFile>, HubError> open(const fs::path& path) {
    errno = 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return base::err(io_error(errno_code()));
    return std::unique_ptr<PartFile>(new PartFile(fd));
  }
  base::Result<std::uint64_t, std::error_code> size() const {
    const off_t end = ::lseek(fd_.get(), 0, SEEK_END);
    if (end < 0) return base::err(errno_code());
    return static_cast<std::uint64_t>(end);
  }
  bool write_at(std::uint64_t offset, std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) errno = ENOSPC;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
      offset += static_cast<std::uint64_t>(n);
    }
    return true;
  }
  bool truncate(std::uint64_t length) const { return ::ftruncate(fd_.get(), static_cast<off_t>(length)) == 0; }
  bool sync() const { return ::fdatasync(fd_.get()) == 0; }

 private:
  explicit PartFile(int fd) : fd_(fd) {}
  base::UniqueFd fd_;
};

// The part file's record (hub_part.hpp), appended to as ranges become whole.
class HeldRecord {
 public:
  // Writes the record anew (its appended lines folded into one per range) and opens it for appending.
  static base::Result<std::unique_ptr<HeldRecord>, HubError> begin(const fs::path& path, const HubPartRecord& record) {
    if (auto written = base::replace_file_atomically(path, record.text()); !written)
      return base::err(io_error(written.error()));
    errno = 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return base::err(io_error(errno_code()));
    return std::unique_ptr<HeldRecord>(new HeldRecord(fd));
  }
  // One line, in one write: a kill cuts it short at worst, and a short line is not read.
  bool append(ByteRange range) const {
    const std::string line = fmt::format("{} {}\n", range.first, range.second);
    while (true) {
      const ssize_t n = ::write(fd_.get(), line.data(), line.size());
      if (n < 0 && errno == EINTR) continue;
      if (n == static_cast<ssize_t>(line.size())) return true;
      if (n >= 0) errno = ENOSPC;
      return false;
    }
  }

 private:
  explicit HeldRecord(int fd) : fd_(fd) {}
  base::UniqueFd fd_;
};

// The ranged transfer of the missing ranges, each cut into chunks, up to `streams` at a time.
// A chunk counts once its bytes are synced and its range is in the record; a transfer that stops
// records what each unfinished chunk holds from its start.
struct RangedTransfer {
  const std::string& url;
  const PartFile& file;
  const HeldRecord& record;
  const HubProgressSink& sink;
  const base::Clock& clock;
  const base::CancelToken& cancel;
  std::vector<ByteRange> pieces;  // the chunks to fetch, in order

  std::mutex mutex;
  std::vector<std::uint64_t> written;  // bytes stored per chunk, each from the chunk's start
  std::optional<HubError> failure;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};

  void plan(const std::vector<ByteRange>& missing, std::uint64_t chunk) {
    for (auto [begin, end] : missing)
      for (std::uint64_t at = begin; at < end; at += std::min(chunk, end - at)) pieces.emplace_back(at, std::min(end, at + chunk));
    written.assign(pieces.size(), 0);
  }

  void fail(HubError e) {
    std::lock_guard lock(mutex);
    if (!failure) failure = std::move(e);
    stop = true;
  }

  // A chunk's range into the record, after its bytes are on the disk.
  bool keep(ByteRange range) {
    if (!file.sync()) return false;
    std::lock_guard lock(mutex);
    return record.append(range);
  }

  // What the unfinished chunks hold goes into the record, so the next attempt asks only for the rest.
  void keep_unfinished() {
    std::vector<ByteRange> begun;
    {
      std::lock_guard lock(mutex);
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::uint64_t length = pieces[i].second - pieces[i].first;
        if (written[i] > 0 && written[i] < length) begun.emplace_back(pieces[i].first, pieces[i].first + written[i]);
      }
    }
    if (begun.empty() || !file.sync()) return;
    std::lock_guard lock(mutex);
    for (const ByteRange& r : begun)
      if (!record.append(r)) return;
  }

  void fetch(std::size_t i, const net::HttpClient& client) {
    const std::uint64_t begin = pieces[i].first;
    const std::uint64_t end = pieces[i].second;
    std::uint64_t pos = begin;
    std::optional<HubError> own;
    net::HttpRequest request;
    request.url = url;
    request.connect_timeout = kHubConnectTimeout;
    request.cancel = cancel;
    request.headers.push_back({"Range", fmt::format("bytes={}-{}", begin, end - 1)});
    net::ResponseHandlers handlers;
    handlers.on_head = [&](const net::HttpResponse& head) {
      if (head.status == 206) {
        const auto range = head.header("content-range");
        if (range && range->starts_with(fmt::format("bytes {}-", begin))) return true;
        own = hub_error(HubError::Kind::Request, fmt::format("unexpected Content-Range {}",
                                                            base::debug_str(range.value_or(""))));
        return false;
      }
      if (head.status == 200 && begin == 0) return true;  // a whole body for the first range
      own = hub_error(HubError::Kind::Status, fmt::format("{} for {}", head.status_line(), net::url_for_log(url)));
      return false;
    };
    handlers.on_body = [&](std::string_view piece) {
      if (stop) return false;
      if (piece.size() > end - pos) piece = piece.substr(0, end - pos);
      if (piece.empty()) return true;
      if (!file.write_at(pos, piece)) {
        own = io_error(errno_code());
        return false;
      }
      pos += piece.size();
      {
        std::lock_guard lock(mutex);
        written[i] = pos - begin;
      }
      sink.on_bytes(piece.size());
      // A whole body for the first range: the rest is another request's.
      return pos < end;
    };
    handlers.on_wake = [&] { return !stop.load(); };
    auto answer = client.send(std::move(request), std::move(handlers));
    if (pos == end) {
      if (!keep({begin, end})) fail(io_error(errno_code()));
      return;
    }
    if (own) return fail(std::move(*own));
    if (!answer) {
      if (answer.error().kind == net::HttpErrorKind::Stopped && stop) return;  // another stream failed
      return fail(http_failure(answer.error(), cancel));
    }
    fail(hub_error(HubError::Kind::Request, fmt::format("range {}-{} ended after {} bytes", begin, end - 1, pos - begin)));
  }

  void worker(const net::HttpClient& client) {
    while (!stop) {
      const std::size_t i = next.fetch_add(1);
      if (i >= pieces.size()) return;
      fetch(i, client);
    }
  }
};

base::Result<void, std::error_code> make_snapshot_entry(const fs::path& blob, const fs::path& snapshot) {
  std::error_code ec;
  fs::create_directories(snapshot.parent_path(), ec);
  if (ec) return base::err(ec);
  fs::remove(snapshot, ec);
  if (ec) return base::err(ec);
  // snapshots/<commit>/<file> -> ../../blobs/<tag>
  const fs::path target = fs::path("..") / ".." / "blobs" / blob.filename();
  fs::create_symlink(target, snapshot, ec);
  if (!ec) return {};
  // No links here: the snapshot holds the file itself.
  fs::rename(blob, snapshot, ec);
  if (ec) return base::err(ec);
  return {};
}

base::Result<fs::path, HubError> download_blocking(const HubClientSettings& settings, base::Runtime& runtime,
                                                   const std::string& repo_id, const std::string& revision,
                                                   const std::string& filename, const HubProgressSink& sink,
                                                   const base::CancelToken& cancel) {
  const base::Clock& clock = runtime.clock();
  if (cancel.is_triggered()) return base::err(cancelled());
  if (!printable(filename))
    return base::err(hub_error(HubError::Kind::InvalidName, fmt::format("file {}", base::debug_str(filename))));
  if (!plain_revision(revision) || !is_printable_name(revision))
    return base::err(hub_error(HubError::Kind::InvalidName, fmt::format("revision {}", base::debug_str(revision))));
  const std::string repo_folder = hf_repo_folder_name(repo_id);
  if (!printable(repo_folder) || repo_id.empty())
    return base::err(hub_error(HubError::Kind::InvalidName, fmt::format("repository {}", base::debug_str(repo_id))));

  const std::string url = hub_resolve_url(settings.endpoint, repo_id, revision, filename);
  const FileMeta meta = TRY(fetch_meta(url, clock, cancel));

  const fs::path repo_dir = settings.cache_root / repo_folder;
  const fs::path blobs = repo_dir / "blobs";
  const fs::path blob = blobs / meta.tag;
  const HubPartPaths part = hub_part_paths(blobs, meta.tag);
  const fs::path snapshot = repo_dir / "snapshots" / meta.commit / filename;
  std::error_code ec;
  fs::create_directories(blobs, ec);
  if (ec) return base::err(io_error(ec));

  auto lock = TRY(BlobLock::take(part.lock, clock, cancel));

  const auto blob_status = fs::symlink_status(blob, ec);
  const bool have_blob = !ec && fs::is_regular_file(blob_status) && fs::file_size(blob, ec) == meta.size && !ec;
  if (have_blob) {
    // A record left by a kill between the blob's rename and its own removal.
    fs::remove(part.held, ec);
    sink.on_start(meta.size, filename);
    sink.on_bytes(meta.size);
    sink.on_finish();
  } else {
    auto file = TRY(PartFile::open(part.part));
    // Only what the record names counts; a record of other content (or none) leaves nothing.
    auto known = read_hub_part_record(part.held);
    HubPartRecord held{revision, filename, meta.size, {}};
    if (known && known->size == meta.size) {
      // A range past the file's end is not in it (the part file went while its record stayed).
      const auto on_disk = file->size();
      if (!on_disk) return base::err(io_error(on_disk.error()));
      for (const ByteRange& r : known->held)
        if (r.second <= *on_disk) held.add(r);
    }
    if (held.held.empty() && !file->truncate(0)) return base::err(io_error(errno_code()));
    auto record = TRY(HeldRecord::begin(part.held, held));
    sink.on_start(meta.size, filename);
    sink.on_bytes(held.held_bytes());

    if (!held.whole()) {
      // The body may be redirected (to a storage host); each target is held to the same policy.
      const net::HttpClient client = kvisl::net_client(kvisl::NetPurpose::ModelDownload, url, &clock);
      RangedTransfer transfer{url, *file, *record, sink, clock, cancel};
      transfer.plan(held.missing(), std::max<std::uint64_t>(settings.chunk_size, 1));
      const std::size_t streams = std::clamp<std::size_t>(settings.streams, 1, transfer.pieces.size());
      // This job is one stream; the others run beside it on the pool and are all joined before
      // the transfer's state goes.
      std::vector<base::JoinHandle<void>> others;
      others.reserve(streams - 1);
      for (std::size_t s = 1; s < streams; ++s)
        others.push_back(runtime.spawn_blocking([&transfer, &client] { transfer.worker(client); }));
      transfer.worker(client);
      for (auto& other : others) (void)std::move(other).wait();
      if (transfer.failure || cancel.is_triggered()) {
        transfer.keep_unfinished();
        if (transfer.failure) return base::err(std::move(*transfer.failure));
        return base::err(cancelled());
      }
    }
    // Installed only when the record, read back, holds every byte.
    const auto recorded = read_hub_part_record(part.held);
    const std::uint64_t whole = recorded && recorded->size == meta.size ? recorded->held_bytes() : 0;
    const auto length = file->size();
    if (!length) return base::err(io_error(length.error()));
    if (whole != meta.size || *length != meta.size)
      return base::err(hub_error(HubError::Kind::Request,
                                 fmt::format("download incomplete: expected {} bytes, got {}", meta.size, whole)));
    sink.on_finish();
    fs::rename(part.part, blob, ec);
    if (ec) return base::err(io_error(ec));
    fs::remove(part.held, ec);
  }

  if (auto made = make_snapshot_entry(blob, snapshot); !made) return base::err(io_error(made.error()));
  const fs::path ref = repo_dir / "refs" / fs::path(revision);
  fs::create_directories(ref.parent_path(), ec);
  if (ec) return base::err(io_error(ec));
  if (auto written = base::replace_file_atomically(ref, meta.commit); !written)
    return base::err(io_error(written.error()));
  return snapshot;
}

}  // namespace

std::string HubError::debug_text() const {
  std::string_view name;
  switch (kind) {
    case Kind::Cancelled: return "Cancelled";
    case Kind::InvalidName: name = "InvalidName"; break;
    case Kind::Request: name = "Request"; break;
    case Kind::Status: name = "Status"; break;
    case Kind::MissingHeader: name = "MissingHeader"; break;
    case Kind::Io: name = "Io"; break;
    case Kind::DiskFull: name = "DiskFull"; break;
  }
  return fmt::format("{}({})", name, base::debug_str(detail));
}

std::string hub_resolve_url(std::string_view endpoint, std::string_view repo_id, std::string_view revision,
                            std::string_view filename) {
  std::string rev;
  for (char c : revision) {
    if (c == '/')
      rev += "%2F";
    else
      rev += c;
  }
  return fmt::format("{}/{}/resolve/{}/{}", endpoint, repo_id, rev, filename);
}

base::Result<HubClientSettings, std::string> hub_client_settings_from_env(fs::path cache_root, std::size_t streams) {
  HubClientSettings settings;
  settings.cache_root = std::move(cache_root);
  settings.streams = streams;
  if (auto value = env::hf_endpoint()) {
    std::string endpoint = std::move(*value);
    if (auto allowed = kvisl::check_address(kvisl::NetPurpose::ModelDownload, endpoint); !allowed)
      return base::err(fmt::format("HF_ENDPOINT {}: {}", net::url_for_log(endpoint), allowed.error().text()));
    settings.endpoint = std::move(endpoint);
  }
  return settings;
}

HubClient::HubClient(HubClientSettings settings, base::Runtime& runtime)
    : settings_(std::move(settings)), runtime_(&runtime) {}

base::Result<fs::path, HubError> HubClient::download_file_blocking(const std::string& repo_id,
                                                                  const std::string& revision,
                                                                  const std::string& filename,
                                                                  const HubProgressSink& sink,
                                                                  const base::CancelToken& cancel) const {
  return download_blocking(settings_, *runtime_, repo_id, revision, filename, sink, cancel);
}

base::Task<base::Result<fs::path, HubError>> HubClient::download_file(std::string repo_id, std::string revision,
                                                                      std::string filename, HubProgressSink sink,
                                                                      base::CancelToken cancel) const {
  if (cancel.is_triggered()) co_return base::err(cancelled());
  const HubClientSettings settings = settings_;
  base::Runtime& runtime = *runtime_;
  auto job = [settings, &runtime, repo_id = std::move(repo_id), revision = std::move(revision),
              filename = std::move(filename), sink = std::move(sink), cancel]() {
    return download_blocking(settings, runtime, repo_id, revision, filename, sink, cancel);
  };
  auto joined = co_await runtime.spawn_blocking(std::move(job));
  if (!joined) co_return base::err(hub_error(HubError::Kind::Io, std::string(joined.error().text())));
  co_return std::move(*joined);
}

}  // namespace vimse::model
