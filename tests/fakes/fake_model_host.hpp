#pragma once
// A loopback model-file host for download tests (127.0.0.1, a free port), on the raw fake so a
// script can break HTTP exactly: files by path, and per request a script that honours or ignores
// ranges, forces a status, sends a wrong or no Content-Range, a wrong or no Content-Length or
// extra bytes, closes early, holds its head or stalls mid-body until the test opens a gate. Every
// request's path, Range and Authorization are recorded. Each reply closes its connection.
//
//   fakes::FakeModelHost host;
//   host.add_file("/m.bin", bytes);
//   auto stall = std::make_shared<fakes::Gate>();
//   host.script({.stall_body = stall, .stall_after = 1000});   // the next request only
//   ... download host.url("/m.bin"); stall->wait_reached(); ...
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_raw.hpp"
#include "gate.hpp"

namespace fakes {

struct ModelReplyScript {
  // Answer "Range: bytes=N-" / "bytes=N-M" with 206 (416 past the end); false: always the whole file.
  bool ranges = true;
  // This status instead of the one the file and range call for; the body stays as chosen.
  std::optional<int> status;
  // This Content-Range value instead of the right one; `no_content_range` sends none.
  std::optional<std::string> content_range;
  bool no_content_range = false;
  // This Content-Length instead of the body's; `no_content_length` frames the body by closing.
  std::optional<std::uint64_t> content_length;
  bool no_content_length = false;
  // Written after the body.
  std::string extra;
  // Close after this many body bytes.
  std::optional<std::uint64_t> close_after;
  // The head is sent once this gate opens.
  std::shared_ptr<Gate> hold_head;
  // After stall_after body bytes, the rest waits for this gate.
  std::shared_ptr<Gate> stall_body;
  std::uint64_t stall_after = 0;
  // A second pause later in the body: after stall_again_after bytes the rest waits for this gate.
  std::shared_ptr<Gate> stall_again;
  std::uint64_t stall_again_after = 0;
};

struct ModelRequest {
  std::string path;
  std::optional<std::string> range;
  std::optional<std::string> authorization;
};

class FakeModelHost {
 public:
  FakeModelHost();
  ~FakeModelHost();
  FakeModelHost(const FakeModelHost&) = delete;
  FakeModelHost& operator=(const FakeModelHost&) = delete;

  std::string url(std::string_view path) const { return server_.url(path); }
  std::uint16_t port() const { return server_.port(); }

  void add_file(std::string path, std::string bytes);
  // For the next request without a script of its own; scripts queue in order.
  void script(ModelReplyScript s);
  // For every request once the queue is empty.
  void set_default_script(ModelReplyScript s);

  std::vector<ModelRequest> requests() const;
  void wait_requests(std::size_t n) const { server_.wait_requests(n); }
  std::size_t connections() const { return server_.connections(); }
  // Opens every gate and stops the server. Idempotent.
  void stop() { server_.stop(); }

 private:
  RawReply answer(const RawRequest& request);

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> files_;
  std::deque<ModelReplyScript> scripts_;
  ModelReplyScript default_script_;
  std::vector<ModelRequest> requests_;
  FakeRawServer server_;
};

}  // namespace fakes
