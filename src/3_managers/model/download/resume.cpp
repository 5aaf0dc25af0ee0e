/*
 * Downloads a model into a partial file, continuing from the bytes already there, and then has the
 * result verified. The size on disk decides between a fresh request, a range request and
 * verification alone. During a transfer the handlers check the response head, append and hash each
 * piece, and watch the deadlines, all on one shared state that also records how the transfer
 * ended. Once the client is done, the coroutine reads that state, compares the file's length and
 * passes on a digest if the running hash covers the whole file.
 */
#include "3_managers/model/download/resume.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/crypto.hpp"
#include "base/debug_fmt.hpp"
#include "2_tools/net_policy/net.hpp"
#include "base/log.hpp"
#include "3_managers/model/download/progress.hpp"
#include "3_managers/model/download/verify.hpp"
#include "3_managers/model/model_manager.hpp"
#include "1_ground/net/http.hpp"

namespace vimse::model {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The whole text has to be a number: "+5" gives 5, while "", "-5", "5x" and a value above 64 bits
// give none.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

std::string errno_text(int code) { return base::io_error_text(std::error_code(code, std::generic_category())); }

// How the handlers left the transfer. Body is the starting value and stays unless a handler stops
// the transfer; Failed comes with a message, VerifyOnly means the file on disk may already be
// complete.
enum class End : std::uint8_t { Body, Failed, VerifyOnly };

// One attempt's working state, shared by the coroutine and the transfer's handlers on the pool
// thread. It owns the event sink so that handlers never reach into the coroutine's frame.
struct Transfer {
  // The sink copies the id before model_id moves it away, which relies on sink being declared
  // first.
  Transfer(const ModelManager& manager, std::string id, std::string u, fs::path p, const base::Clock& c)
      : sink(manager, id), model_id(std::move(id)), url(std::move(u)), partial(std::move(p)), clock(c) {}

  DownloadEventSink sink;
  std::string model_id;
  std::string url;
  fs::path partial;
  const base::Clock& clock;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> expected_size;
  bool has_sha = false;

  // Selects the deadline that applies: head_deadline before the response head, stall_deadline
  // after it.
  bool head_seen = false;
  base::Instant head_deadline;
  End end = End::Body;
  std::string message;
  std::optional<std::uint64_t> total;
  // Refers to sink, so it has to stay declared after it and be destroyed before it.
  std::unique_ptr<ProgressReporter> reporter;
  std::FILE* file = nullptr;
  // The digest taken as the bytes are written (those kept from earlier attempts hashed once at
  // the start), so the check at the end reads nothing; none when it cannot be trusted.
  std::optional<base::Sha256> hash;
  std::uint64_t downloaded = 0;
  base::Instant last_report;
  base::Instant stall_deadline;
  base::Instant next_tick;

  ~Transfer() { close(); }
  void close() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
  }
  // Ends the transfer with a message; handlers return its false to stop the client. The partial
  // file is deleted when its bytes cannot be continued, and kept when a later attempt can resume
  // from it. The file is closed before it is removed.
  bool fail(std::string text, bool delete_partial) {
    close();
    hash.reset();
    if (delete_partial) remove_quietly(partial);
    end = End::Failed;
    message = std::move(text);
    return false;
  }
  void report(base::Instant now) {
    const auto speed = reporter->window().update_speed(downloaded, now);
    reporter->report_progress(downloaded, speed);
    last_report = now;
  }

  bool on_head(const net::HttpResponse& head) {
    head_seen = true;
    const int status = head.status;
    if (offset > 0 && status == 416) {
      // 416 means the range starts at or past the end of the object. Without an expected size the
      // partial may simply be complete, so the digest decides; without a digest, or with a size
      // that says bytes are missing, it is a failure.
      if (!expected_size && has_sha) {
        end = End::VerifyOnly;
        return false;
      }
      return fail("server object ends before the expected size (HTTP 416)", true);
    }
    if (offset > 0 && status == 200) {
      // The server ignored the range: its body is the whole file.
      remove_quietly(partial);
      offset = 0;
    }
    if (status < 200 || status > 299) return fail(fmt::format("server returned HTTP {}", net::status_text(status)), false);
    // The body is appended, so it has to start exactly at the offset: with 1000 bytes kept, a
    // range starting at 500 would corrupt the file. A missing or unreadable header compares
    // unequal as well.
    if (offset > 0 && status == 206) {
      const auto range = head.header("content-range");
      const auto start = range ? parse_content_range_start(*range) : std::nullopt;
      if (start != offset)
        return fail(fmt::format("server returned Content-Range starting at {}, expected {}",
                                start ? fmt::format("Some({})", *start) : std::string("None"), offset),
                    true);
    }
    std::optional<std::uint64_t> length;
    if (auto value = head.header("content-length")) {
      const std::string_view v = base::ascii_trim(*value);
      // Digits only, because parse_u64 alone would let a leading "+" through. A length that does
      // not parse counts as not given.
      if (!v.empty() && v.find_first_not_of("0123456789") == std::string_view::npos) length = parse_u64(v);
    }
    // Content-Length covers just the rest of the file: 400 bytes kept plus 600 announced match an
    // expected 1000.
    if (expected_size && length && offset + *length != *expected_size)
      return fail(fmt::format("server advertises {} bytes, expected {}", offset + *length, *expected_size), false);
    // The expected size wins over the announced one. With neither, total stays empty and the
    // length checks are skipped.
    total = expected_size ? expected_size : (length ? std::optional<std::uint64_t>(offset + *length) : std::nullopt);

    if (offset > 0) {
      // Appending never creates: a partial file that vanished is an error, not a silent restart.
      std::error_code ec;
      if (!fs::exists(partial, ec))
        return fail(base::io_error_text(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)), false);
    }
    // Cleared so that an older error is not reported as this one; EIO stands in when the call sets
    // none. Mode "a" keeps the bytes on disk, "w" empties the file, and "e" closes it on exec.
    errno = 0;
    file = std::fopen(partial.c_str(), offset > 0 ? "abe" : "wbe");
    if (file == nullptr) return fail(errno_text(errno ? errno : EIO), false);
    // Pieces go straight to the file in the sizes they arrive.
    std::setvbuf(file, nullptr, _IONBF, 0);
    if (has_sha) {
      hash.emplace();
      // Unreadable kept bytes leave the check at the end to read the file and report it.
      if (offset > 0 && !base::hash_file(*hash, partial, offset)) hash.reset();
    }

    downloaded = offset;
    reporter = std::make_unique<ProgressReporter>(sink, model_id, total.value_or(0), SpeedWindow(offset));
    // One instant for the report and the timers: the clock may move while the report goes out.
    const base::Instant now = clock.monotonic();
    reporter->report_progress(downloaded, std::nullopt);
    last_report = now;
    stall_deadline = now + kDownloadStallTimeout;
    next_tick = now + 1s;
    return true;
  }

  bool on_body(std::string_view piece) {
    const base::Instant now = clock.monotonic();
    stall_deadline = now + kDownloadStallTimeout;
    // Checked before the write, so surplus bytes never reach the file.
    if (total && downloaded + piece.size() > *total)
      return fail(fmt::format("server sent more than the expected {} bytes", *total), true);
    errno = 0;
    if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) {
      const int code = errno ? errno : EIO;
      if (is_disk_full(std::error_code(code, std::generic_category()))) {
        base::log::error(kDownloadLogTarget, "Download of {} stopped: {}", model_id, errno_text(code));
        return fail(std::string(kModelDiskFullText), false);
      }
      return fail(errno_text(code), false);
    }
    // Hashed only after the full write succeeded, so digest, counter and file describe the same
    // bytes.
    if (hash) hash->update(piece);
    downloaded += piece.size();
    // Limits the reports from arriving data to about ten a second.
    if (now - last_report >= 100ms) report(now);
    return true;
  }

  // Checks time while no data may be arriving: first the wait for the head, then the stall limit,
  // then the one-second report. True lets the transfer go on.
  bool on_wake() {
    const base::Instant now = clock.monotonic();
    if (!head_seen) {
      if (now >= head_deadline)
        return fail(fmt::format("no response within {}s from {}", kDownloadResponseTimeout.count(), net::url_for_log(url)),
                    false);
      return true;
    }
    if (file == nullptr) return true;
    if (now >= stall_deadline)
      return fail(fmt::format("transfer stalled: no data for {}s", kDownloadStallTimeout.count()), false);
    if (now >= next_tick) {
      // A late tick is delayed, not repeated.
      next_tick = next_tick + 1s;
      // A tick due at 10 s but seen at 12.5 s would move to 11 s, already past, so the next one is
      // set to 13.5 s.
      if (next_tick <= now) next_tick = now + 1s;
      // Reporting an unchanged count lets the displayed speed fall while the transfer hangs.
      if (now - last_report >= 1s) report(now);
    }
    return true;
  }
};

// The value is true when the download was cancelled and false when the file was verified;
// everything else is an error.
base::Task<base::Result<bool, std::string>> download_task(base::Runtime& runtime, const ModelManager& manager,
                                                          std::string model_id, std::string url, fs::path partial,
                                                          base::CancelToken cancel,
                                                          std::optional<std::string> expected_sha256,
                                                          std::optional<std::uint64_t> expected_size) {
  const base::Clock& clock = runtime.clock();
  // Each handler holds its own reference, so the state lives as long as the last user of it.
  auto t = std::make_shared<Transfer>(manager, model_id, url, partial, clock);
  t->expected_size = expected_size;
  t->has_sha = expected_sha256.has_value();

  std::error_code ec;
  const auto on_disk = fs::file_size(partial, ec);
  // A missing or unreadable partial counts as 0 bytes and leads to a fresh download.
  t->offset = ec ? 0 : on_disk;

  bool verify_only = false;
  // A partial longer than the expected size cannot be a beginning of the file, so it is dropped.
  // One of equal length needs no request; an empty one is still requested, even if 0 bytes are
  // expected.
  if (expected_size && t->offset > *expected_size) {
    remove_quietly(partial);
    t->offset = 0;
  } else if (expected_size && t->offset == *expected_size && t->offset != 0) {
    base::log::info(kDownloadLogTarget, "Partial download of {} is already full-size; verifying", model_id);
    verify_only = true;
  }

  if (!verify_only) {
    if (t->offset > 0)
      base::log::info(kDownloadLogTarget, "Resuming download of {} from byte {}", model_id, t->offset);
    else
      base::log::info(kDownloadLogTarget, "Starting fresh download of {} from {}", model_id, net::url_for_log(url));

    // Every address is held to the model-download policy; the client holds each redirect to it.
    if (auto allowed = kvisl::check_address(kvisl::NetPurpose::ModelDownload, url); !allowed)
      co_return base::err(allowed.error().text());
    const net::HttpClient client = kvisl::net_client(kvisl::NetPurpose::ModelDownload, url, &clock);

    net::HttpRequest request;
    request.url = url;
    request.connect_timeout = kDownloadConnectTimeout;
    request.cancel = cancel;
    if (t->offset > 0) request.headers.push_back({"Range", fmt::format("bytes={}-", t->offset)});
    t->head_deadline = clock.monotonic() + kDownloadResponseTimeout;

    net::ResponseHandlers handlers;
    handlers.on_head = [t](const net::HttpResponse& head) { return t->on_head(head); };
    handlers.on_body = [t](std::string_view piece) { return t->on_body(piece); };
    handlers.on_wake = [t] { return t->on_wake(); };
    auto sending = client.send_async(runtime, std::move(request), std::move(handlers));
    auto answer = co_await std::move(sending);
    // Closed on every outcome, before the file is measured or verified below.
    t->close();

    // Cancelling is no error, and the partial file stays for a later resume.
    if (!answer && answer.error().kind == net::HttpErrorKind::Cancelled && cancel.is_triggered()) co_return true;
    if (!answer) {
      // A handler's stop reaches this point as a Stopped error, with the real reason in the
      // state's message. Stopped together with VerifyOnly falls through to the verification; other
      // errors keep the client's text.
      if (answer.error().kind == net::HttpErrorKind::Stopped && t->end == End::Failed)
        co_return base::err(std::move(t->message));
      if (answer.error().kind != net::HttpErrorKind::Stopped || t->end != End::VerifyOnly)
        co_return base::err(std::move(answer.error().message));
    } else if (t->end == End::Failed) {
      co_return base::err(std::move(t->message));
    } else if (t->end == End::Body) {
      // Sends the final count, which the 100 ms limit may have held back.
      if (t->reporter) t->report(clock.monotonic());
      if (t->total) {
        const auto length = fs::file_size(partial, ec);
        if (ec) co_return base::err(base::io_error_text(ec));
        if (length != *t->total) {
          remove_quietly(partial);
          co_return base::err(fmt::format("download incomplete: expected {} bytes, got {}", *t->total, length));
        }
      }
    }
  }
  // Only a finished body's digest is usable, and only for a file that holds just the bytes this
  // call wrote after the kept ones; anything else is read from disk.
  std::optional<std::string> digest;
  // downloaded includes the kept bytes, so it has to equal the length on disk. When no request was
  // made there is no hash, and the digest stays empty.
  if (t->end == End::Body && t->hash) {
    const auto length = fs::file_size(partial, ec);
    if (!ec && length == t->downloaded) digest = t->hash->finish_hex();
  }

  // t stays in this frame until the verification is over, which keeps the sink alive for it.
  auto verifying =
      verify_download(runtime, std::move(expected_sha256), std::move(model_id), std::move(partial), t->sink,
                      std::move(digest));
  auto verified = co_await std::move(verifying);
  if (!verified) co_return base::err(std::move(verified.error()));
  co_return false;
}

}  // namespace

// An exhausted quota counts as a full disk; std::errc has no name for it, hence the comparison
// with EDQUOT.
bool is_disk_full(const std::error_code& ec) {
  return ec == std::errc::no_space_on_device || (ec.category() == std::generic_category() && ec.value() == EDQUOT);
}

std::optional<std::uint64_t> parse_content_range_start(std::string_view value) {
  value = base::ascii_trim(value);
  if (value.size() < 5 || !value.starts_with("bytes")) return std::nullopt;
  value.remove_prefix(5);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  const auto dash = value.find('-');
  return parse_u64(base::ascii_trim(value.substr(0, dash)));
}

// Strings, path and token move into the task, but runtime and manager are held by reference and
// have to outlive it.
base::Task<base::Result<bool, std::string>> download_with_resume(
    base::Runtime& runtime, const ModelManager& manager, std::string model_id, std::string url,
    std::filesystem::path partial_path, base::CancelToken cancel, std::optional<std::string> expected_sha256,
    std::optional<std::uint64_t> expected_size) {
  return download_task(runtime, manager, std::move(model_id), std::move(url), std::move(partial_path),
                       std::move(cancel), std::move(expected_sha256), expected_size);
}

}  // namespace vimse::model
