#pragma once
// A loopback model hub for download tests (127.0.0.1, a free port): repositories with revisions
// and files, the metadata answer to HEAD <repo>/resolve/<revision>/<file> (commit, content tag and
// size headers, as a redirect for files marked so) and ranged GETs of the body. Each HEAD opens a
// new attempt; the GETs after it belong to that attempt. Per attempt a script can fail the GETs,
// hold them at a gate, stall their bodies or corrupt the bytes, and the hub counts how many GETs
// of each attempt were in flight at once. Every request is recorded with its raw target, Range and
// Authorization (and the clock's time, when a clock is given).
//
//   fakes::FakeHub hub;
//   hub.add_file({.repo = "o/r", .revision = "main", .commit = "c1", .tag = "t1", .filename = "m.bin", .bytes = b});
//   auto hold = std::make_shared<fakes::Gate>();
//   hub.script_attempt(1, {.hold = hold});
//   ... download from hub.endpoint(); hold->wait_reached(4); EXPECT_EQ(hub.max_streams(1), 4u); hold->open();
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "gate.hpp"

namespace fakes {

struct HubFile {
  std::string repo;      // owner/name
  std::string revision;  // the name the client asks for ("main", "refs/pr/1" or the commit)
  std::string commit;
  std::string tag;       // content tag, sent quoted
  std::string filename;
  std::string bytes;
  // Answer the metadata with a 302 carrying X-Linked-* headers, as for a large-file-storage file.
  bool linked = false;
};

struct HubAttemptScript {
  // GETs answer this status with an empty body.
  std::optional<int> fail_status;
  // GETs wait here before their head is sent.
  std::shared_ptr<Gate> hold;
  // After stall_after body bytes of a GET, the rest waits here.
  std::shared_ptr<Gate> stall;
  std::uint64_t stall_after = 0;
  // Only GETs whose range begins at one of these offsets stall (every GET when empty).
  std::vector<std::uint64_t> stall_starts;
  // Every body byte is changed (the digest no longer matches).
  bool corrupt = false;
  // The metadata answer itself fails with this status.
  std::optional<int> meta_status;
};

struct HubRequest {
  std::string method;
  std::string raw_target;  // as sent, nothing decoded
  std::optional<std::string> range;
  std::optional<std::string> authorization;
  std::size_t attempt = 0;  // HEADs seen up to and including this request
  std::optional<base::Instant> at;
};

class FakeHub {
 public:
  FakeHub();
  ~FakeHub();
  FakeHub(const FakeHub&) = delete;
  FakeHub& operator=(const FakeHub&) = delete;

  // "http://127.0.0.1:{port}"
  std::string endpoint() const;

  void add_file(HubFile file);
  // For the attempt of that number (1 for the first HEAD).
  void script_attempt(std::size_t attempt, HubAttemptScript script);
  // Requests are stamped with this clock's monotonic time.
  void set_clock(const base::Clock* clock);

  std::vector<HubRequest> requests() const;
  std::size_t attempts() const;
  // The most GETs of that attempt in flight at once.
  std::size_t max_streams(std::size_t attempt) const;
  // Body bytes the GETs of that attempt have sent.
  std::uint64_t body_bytes(std::size_t attempt) const;
  // Waits until at least n attempts have begun.
  void wait_attempts(std::size_t n) const;

  // Opens every gate and stops the server. Idempotent.
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace fakes
