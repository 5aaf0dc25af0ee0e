#pragma once
// A loopback server that answers with exactly the bytes a test scripts: a broken status line, a
// close before the head, a Content-Length that lies, a reply written in pieces with gates between
// them. It reads each request (head, then a Content-Length or chunked body) and records it.
//
//   fakes::FakeRawServer server([](const fakes::RawRequest&) {
//     return fakes::RawReply::bytes("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort");
//   });
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_http.hpp"
#include "gate.hpp"

namespace fakes {

struct RawRequest {
  std::string head;  // the request line and headers as received, up to and without the blank line
  std::string method;
  std::string target;
  HeaderList headers;
  std::string body;  // de-chunked when the request was chunked
  std::size_t connection = 0;  // 1 for the first connection accepted, 2 for the next, ...

  std::optional<std::string> header(std::string_view name) const;
};

struct RawStep {
  std::shared_ptr<Gate> wait;  // opened before `bytes` are written; none: at once
  std::string bytes;
};

struct RawReply {
  std::vector<RawStep> steps;
  // Close the connection after the last step; false: read the next request on it.
  bool close = true;

  static RawReply bytes(std::string bytes, bool close = true);
  // Nothing at all: the connection closes before any byte of a head.
  static RawReply hang_up();
  // More bytes, written once `gate` opens (none: at once).
  RawReply& then(std::string bytes, std::shared_ptr<Gate> gate = nullptr);
  RawReply& keep_open();
};

using RawHandler = std::function<RawReply(const RawRequest&)>;

class FakeRawServer {
 public:
  explicit FakeRawServer(RawHandler handler);
  ~FakeRawServer();
  FakeRawServer(const FakeRawServer&) = delete;
  FakeRawServer& operator=(const FakeRawServer&) = delete;

  std::uint16_t port() const;
  std::string url(std::string_view path = "/") const;
  void set_handler(RawHandler handler);

  std::vector<RawRequest> requests() const;
  void wait_requests(std::size_t n) const;
  std::size_t connections() const;

  // Opens every gate, closes every connection and the listening socket. Idempotent.
  void stop();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace fakes
