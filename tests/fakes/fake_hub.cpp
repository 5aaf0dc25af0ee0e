/*
 * Answers HEAD and GET requests for the stored files through one handler, Impl::handle, behind a
 * catch-all route. Under the mutex it records the request, works out its attempt and looks up the
 * file and script; it then waits at gates and writes the body outside the lock, so a held request
 * does not block the others or the test. The test's thread reads the same counters through the
 * FakeHub methods, which take that mutex. Shutdown has to open the gates before it joins the
 * server thread.
 */
#include "fake_hub.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fakes {

namespace {

// For a size of 10, "bytes=4-" gives 4 to 9 and "bytes=4-99" is cut to the same, while "bytes=10-"
// gives nullopt, which handle() answers with 416.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_range(const std::string& v, std::uint64_t size) {
  if (!v.starts_with("bytes=")) return std::nullopt;
  const std::string_view r = std::string_view(v).substr(6);
  const auto dash = r.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::uint64_t first = 0;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (std::from_chars(r.data(), r.data() + dash, first).ptr != r.data() + dash) return std::nullopt;
  const std::string_view rest = r.substr(dash + 1);
  if (!rest.empty() && std::from_chars(rest.data(), rest.data() + rest.size(), last).ptr != rest.data() + rest.size())
    return std::nullopt;
  // The check for size 0 keeps size - 1 from wrapping around; an empty file then has no valid
  // range, since first >= size holds.
  last = std::min(last, size == 0 ? 0 : size - 1);
  if (first > last || first >= size) return std::nullopt;
  return std::pair{first, last};
}

// Only the escaped slash is decoded: "refs%2Fpr%2F1" becomes "refs/pr/1", and other escapes stay
// as sent.
std::string decode_revision(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw.substr(i, 3) == "%2F" || raw.substr(i, 3) == "%2f") {
      out += '/';
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

}  // namespace

struct FakeHub::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::atomic<bool> stopped{false};
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::deque<HubFile> files;  // stable addresses: a request reads its file outside the lock
  // Keyed by attempt number; 0 covers GETs that come before the first HEAD.
  std::map<std::size_t, HubAttemptScript> scripts;
  std::vector<HubRequest> requests;
  std::size_t attempts = 0;
  std::map<std::size_t, std::size_t> in_flight;
  std::map<std::size_t, std::size_t> max_in_flight;
  std::map<std::size_t, std::uint64_t> sent;
  const base::Clock* clock = nullptr;
  std::vector<std::shared_ptr<Gate>> gates;

  // "/<owner>/<name>/resolve/<revision>/<file>" with the revision's "/" sent as "%2F".
  const HubFile* find(const std::string& raw_target) const {
    std::string_view t = raw_target;
    if (auto q = t.find('?'); q != std::string_view::npos) t = t.substr(0, q);
    const auto resolve = t.find("/resolve/");
    if (resolve == std::string_view::npos || t.empty() || t.front() != '/') return nullptr;
    const std::string repo(t.substr(1, resolve - 1));
    std::string_view rest = t.substr(resolve + 9);
    // Splitting before decoding keeps an escaped slash inside the revision:
    // "/o/r/resolve/refs%2Fpr%2F1/a/m.bin" gives repo "o/r", revision "refs/pr/1" and filename
    // "a/m.bin".
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return nullptr;
    const std::string revision = decode_revision(rest.substr(0, slash));
    const std::string filename(rest.substr(slash + 1));
    for (const auto& f : files)
      if (f.repo == repo && (f.revision == revision || f.commit == revision) && f.filename == filename) return &f;
    return nullptr;
  }

  // Needs the mutex held. stop() sets its flag before taking the mutex, so a gate is either in the
  // list when stop() walks it or opened here; otherwise a late request could wait on and block the
  // join.
  void remember(const std::shared_ptr<Gate>& gate) {
    if (!gate) return;
    if (std::find(gates.begin(), gates.end(), gate) == gates.end()) gates.push_back(gate);
    if (stopped) gate->open();
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    // httplib has already parsed the Range header and would apply it to the response itself. The
    // body is cut by hand below, so the parsed ranges are dropped to avoid cutting it twice.
    const_cast<httplib::Request&>(req).ranges.clear();
    HubRequest rec;
    rec.method = req.method;
    rec.raw_target = req.target;
    if (req.has_header("Range")) rec.range = req.get_header_value("Range");
    if (req.has_header("Authorization")) rec.authorization = req.get_header_value("Authorization");
    const HubFile* found = nullptr;
    HubAttemptScript script;
    std::size_t attempt = 0;
    {
      std::lock_guard lock(mutex);
      // Counting first puts a HEAD in the attempt it opens: HEAD, GET, GET, HEAD, GET are numbered
      // 1, 1, 1, 2, 2. A HEAD for an unknown file counts too.
      if (req.method == "HEAD") ++attempts;
      attempt = attempts;
      rec.attempt = attempt;
      if (clock) rec.at = clock->monotonic();
      requests.push_back(rec);
      found = find(req.target);
      // The script is copied, so a later script_attempt() does not change a request already under
      // way.
      if (auto it = scripts.find(attempt); it != scripts.end()) script = it->second;
      remember(script.hold);
      remember(script.stall);
    }
    changed.notify_all();
    if (found == nullptr) {
      res.status = 404;
      res.set_header("X-Error-Code", "EntryNotFound");
      return;
    }
    const HubFile& file = *found;
    if (req.method == "HEAD") {
      if (script.meta_status) {
        res.status = *script.meta_status;
        return;
      }
      res.set_header("X-Repo-Commit", file.commit);
      const std::string tag = "\"" + file.tag + "\"";
      // The plain ETag here is deliberately not the content tag, which is in X-Linked-Etag. A
      // Location such as "/storage/t1" has no "/resolve/" part, so a client that follows it gets
      // 404, and following it with HEAD opens another attempt.
      if (file.linked) {
        res.status = 302;
        res.set_header("Location", "/storage/" + file.tag);
        res.set_header("X-Linked-Etag", tag);
        res.set_header("X-Linked-Size", std::to_string(file.bytes.size()));
        res.set_header("ETag", "\"not-the-content-tag\"");
      } else {
        res.status = 200;
        res.set_header("ETag", tag);
        res.set_header("X-Linked-Size", std::to_string(file.bytes.size()));
      }
      return;
    }

    // A GET of the body.
    {
      std::lock_guard lock(mutex);
      // Counted before the gate below, so GETs held there are in flight and a test can see how
      // many streams were open together.
      const std::size_t now = ++in_flight[attempt];
      max_in_flight[attempt] = std::max(max_in_flight[attempt], now);
    }
    // Must run once for each counted GET: by hand on the early returns, otherwise by httplib when
    // it is done with the content provider, whether or not the transfer succeeded.
    auto release = [this, attempt](bool) {
      std::lock_guard lock(mutex);
      --in_flight[attempt];
    };
    // The wait comes before the status is chosen, so a script with both hold and fail_status holds
    // the GET first and then fails it.
    if (script.hold) script.hold->pass();
    if (script.fail_status) {
      release(false);
      res.status = *script.fail_status;
      res.set_content("", "text/plain");
      return;
    }
    std::uint64_t begin = 0;
    std::uint64_t length = file.bytes.size();
    if (rec.range) {
      const auto range = parse_range(*rec.range, file.bytes.size());
      if (!range) {
        release(false);
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(file.bytes.size()));
        return;
      }
      begin = range->first;
      length = range->second - range->first + 1;
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(range->first) + "-" + std::to_string(range->second) +
                                          "/" + std::to_string(file.bytes.size()));
    }
    std::string body = file.bytes.substr(begin, length);
    if (script.corrupt)
      for (char& c : body) c = static_cast<char>(c ^ 0x5a);
    // httplib calls the provider after handle() has returned, so the body has to be owned by the
    // lambda and not by this stack frame.
    auto shared = std::make_shared<std::string>(std::move(body));
    // stall_starts is compared with the offset in the file (0 without a Range), whereas
    // stall_after counts from the start of this GET's own body.
    const bool stalls = script.stall && (script.stall_starts.empty() ||
                                         std::find(script.stall_starts.begin(), script.stall_starts.end(), begin) !=
                                             script.stall_starts.end());
    // Starts as true when nothing is to stall. It is shared so that copies of the provider agree
    // that the one wait has been done.
    auto stalled = std::make_shared<bool>(!stalls);
    res.set_content_provider(
        shared->size(), "application/octet-stream",
        [this, attempt, shared, stalled, script](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          // With stall_after 1000 and a body of 100000 bytes, the calls write 1000 bytes, wait at
          // the gate, then write 65536 and 33464. A stall_after at or past the body's end never
          // waits.
          std::size_t n = std::min<std::size_t>(64 * 1024, shared->size() - offset);
          if (!*stalled) {
            if (offset >= script.stall_after) {
              *stalled = true;
              script.stall->pass();
            } else {
              n = std::min<std::size_t>(n, script.stall_after - offset);
            }
          }
          // A failed write, as when the client has gone, ends the transfer and leaves the piece
          // out of the count. The lock is taken only after the write, so a slow client does not
          // hold up other requests.
          if (!sink.write(shared->data() + offset, n)) return false;
          std::lock_guard lock(mutex);
          sent[attempt] += n;
          return true;
        },
        release);
  }
};

FakeHub::FakeHub() : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  // httplib sends HEAD requests to the Get handlers as well, so this one route serves both
  // methods.
  impl->server.Get(R"(.*)", [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); });
  impl->server.set_tcp_nodelay(true);
  // Binding before the thread starts means endpoint() has its port as soon as the constructor
  // returns.
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) throw std::runtime_error("fake hub: no free loopback port");
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
}

FakeHub::~FakeHub() { stop(); }

std::string FakeHub::endpoint() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void FakeHub::add_file(HubFile file) {
  std::lock_guard lock(impl_->mutex);
  impl_->files.push_back(std::move(file));
}

void FakeHub::script_attempt(std::size_t attempt, HubAttemptScript script) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[attempt] = std::move(script);
}

// The clock is not owned and must outlive the requests stamped with it; null turns stamping off.
void FakeHub::set_clock(const base::Clock* clock) {
  std::lock_guard lock(impl_->mutex);
  impl_->clock = clock;
}

std::vector<HubRequest> FakeHub::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::size_t FakeHub::attempts() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->attempts;
}

// 0 for an attempt without GETs of a known file; GETs answered with 404 are not counted.
std::size_t FakeHub::max_streams(std::size_t attempt) const {
  std::lock_guard lock(impl_->mutex);
  const auto it = impl_->max_in_flight.find(attempt);
  return it == impl_->max_in_flight.end() ? 0 : it->second;
}

std::uint64_t FakeHub::body_bytes(std::size_t attempt) const {
  std::lock_guard lock(impl_->mutex);
  const auto it = impl_->sent.find(attempt);
  return it == impl_->sent.end() ? 0 : it->second;
}

void FakeHub::wait_attempts(std::size_t n) const {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait(lock, [&] { return impl_->attempts >= n; });
}

void FakeHub::stop() {
  if (impl_->stopped.exchange(true)) return;
  {
    std::lock_guard lock(impl_->mutex);
    // Handlers blocked at a gate would keep the server thread from finishing, so the gates open
    // before the join.
    for (const auto& g : impl_->gates) g->open();
  }
  while (!impl_->server.is_running() && impl_->thread.joinable()) std::this_thread::yield();
  // The loop above has waited for the server to run, because httplib's stop() has no effect before
  // that and the join would then not return.
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace fakes
