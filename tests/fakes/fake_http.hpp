#pragma once
// A loopback HTTP server for tests (127.0.0.1, a free port), started by the constructor and
// stopped by stop() or the destructor; an https one when given certificates (test_certificates.hpp). Routes answer with a scripted reply; every request is
// recorded with its method, target, headers and body, and the connections are counted.
//
//   fakes::FakeHttpServer server;
//   auto hold = std::make_shared<fakes::Gate>();
//   server.route("GET", "/model.bin", fakes::Reply::bytes(200, "abc").with_body_stall(1, hold));
//   ... start the client on server.url("/model.bin"); hold->wait_reached(); ...; hold->open();
//   EXPECT_EQ(server.requests().at(0).header("range"), "bytes=0-");
//
// httplib stays inside the kit's .cpp files.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gate.hpp"

namespace fakes {

class TestCertificates;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // the path as sent (an absolute address when the client speaks to a proxy)
  std::string query;   // without "?", empty when none
  HeaderList headers;  // names as sent, in order
  std::string body;
  std::string remote;  // "address:port" of the client's end of the connection

  // The first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
  int status = 200;
  HeaderList headers;
  std::string body;
  // A generated body of this many bytes instead of `body` (byte i is pattern_byte(i)).
  std::optional<std::uint64_t> generated_size;
  // Chunked framing instead of Content-Length.
  bool chunked = false;
  // Waited before the head is sent (real time).
  std::chrono::milliseconds delay{0};
  // The head is sent only once this gate opens.
  std::shared_ptr<Gate> hold_head;
  // After stall_after body bytes, the body waits for this gate.
  std::shared_ptr<Gate> stall_body;
  std::uint64_t stall_after = 0;
  // Answer "Range: bytes=N-" / "bytes=N-M" with 206 and Content-Range, past the end with 416.
  bool ranges = false;
  // Bytes per write while the body is sent.
  std::size_t piece = 64 * 1024;

  static Reply bytes(int status, std::string body, HeaderList headers = {});
  static Reply generated(std::uint64_t size);
  static Reply redirect(int status, std::string location);

  Reply& with_header(std::string name, std::string value);
  Reply& with_chunked(bool on = true);
  Reply& with_delay(std::chrono::milliseconds d);
  Reply& with_head_held(std::shared_ptr<Gate> gate);
  Reply& with_body_stall(std::uint64_t after, std::shared_ptr<Gate> gate);
  Reply& with_ranges(bool on = true);

  std::uint64_t size() const { return generated_size ? *generated_size : body.size(); }
};

// The byte at offset i of a generated body.
inline char pattern_byte(std::uint64_t i) { return static_cast<char>('a' + i % 26); }

using Handler = std::function<Reply(const RecordedRequest&)>;

class FakeHttpServer {
 public:
  FakeHttpServer();
  // https with the server certificate of `certs` (read at once: `certs` may go afterwards).
  explicit FakeHttpServer(const TestCertificates& certs);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:{port}" (or https) followed by the path.
  std::string url(std::string_view path = "/") const;

  // A route for one method ("*" for any) and an exact path; later routes win over earlier ones.
  // Unrouted requests get 404.
  void route(std::string method, std::string path, Reply reply);
  void route(std::string method, std::string path, Handler handler);
  // Any request whose path no route names (for a proxy fake, which sees absolute addresses).
  void fallback(Handler handler);

  std::vector<RecordedRequest> requests() const;
  // Waits until at least n requests have been recorded.
  void wait_requests(std::size_t n) const;
  // Connections that carried at least one request.
  std::size_t connections() const;

  // Opens every gate a reply waits at and stops the server. Idempotent.
  void stop();

  struct Impl;

 private:
  void start();
  std::unique_ptr<Impl> impl_;
};

}  // namespace fakes
