#pragma once
// A loopback stand-in for the hosted back end (127.0.0.1, a free port): the Auth API's token
// endpoint ("/auth/v1/token?grant_type=...") and code check ("/auth/v1/verify"), and any other
// route a test scripts, each answering its script in order (the last entry repeats; an unscripted
// route answers 404). Every request is recorded and checked against the client's frame: the
// publishable key as "apikey", "Accept: application/json", and "Content-Length: 0" when there is
// no body; what breaks it is answered 400 and listed in faults().
//
//   fakes::FakeBackend backend;
//   backend.script_token("refresh_token", {fakes::BackendReply::json(200, fakes::token_json({.access_token = "A"}))});
//   ... client with BackendConfig{backend.base_url(), fakes::FakeBackend::kKey} ...
//   EXPECT_EQ(backend.count("/auth/v1/token", "refresh_token"), 1u);
//   EXPECT_TRUE(backend.faults().empty());
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_http.hpp"
#include "gate.hpp"

namespace fakes {

struct BackendReply {
  int status = 200;
  std::string body;
  HeaderList headers;  // "Content-Type: application/json" unless given
  std::chrono::milliseconds delay{0};
  // The head waits for this gate (a back end that holds its answer until the test says so).
  std::shared_ptr<Gate> hold_head;

  static BackendReply json(int status, std::string body);
  BackendReply& with_header(std::string name, std::string value);
  BackendReply& with_delay(std::chrono::milliseconds d);
  BackendReply& with_head_held(std::shared_ptr<Gate> gate);
};

// A token answer's members; absent optionals are left out of the text.
struct TokenFields {
  std::string access_token = "access-1";
  std::string refresh_token = "refresh-1";
  std::optional<std::int64_t> expires_in = 3600;
  std::optional<std::int64_t> expires_at;
  bool with_user = true;
  std::string user_id = "user-1";
  std::optional<std::string> email;
  // The user's "user_metadata" as JSON text; empty: left out.
  std::string metadata;
};
std::string token_json(const TokenFields& fields);

class FakeBackend {
 public:
  // The key a client of a build without its own key sends.
  static constexpr std::string_view kKey = "kvisla_publishable_test_key_000000000000000000";

  explicit FakeBackend(std::string key = std::string(kKey));
  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  // "http://127.0.0.1:{port}": the project address of a test's BackendConfig.
  std::string base_url() const;

  void script_token(std::string grant_type, std::vector<BackendReply> replies);
  void script_verify(std::vector<BackendReply> replies);
  // Another route (exact path, no query), for the Parts that add their calls.
  void script(std::string method, std::string path, std::vector<BackendReply> replies);

  std::vector<RecordedRequest> requests() const;
  // Requests of a path (and, when given, of a grant type).
  std::size_t count(std::string_view path, std::string_view grant_type = {}) const;
  void wait_requests(std::size_t n) const;
  std::vector<std::string> faults() const;

  FakeHttpServer& http() { return server_; }
  // Opens every held head and stops the server.
  void stop();

 private:
  void ensure_route(const std::string& method, const std::string& path);
  Reply answer(const std::string& key, const RecordedRequest& request);

  std::string key_;
  FakeHttpServer server_;
  mutable std::mutex mutex_;
  // Scripts by "METHOD path" or "METHOD path?grant", with the index of the next answer.
  struct Script {
    std::vector<BackendReply> replies;
    std::size_t next = 0;
  };
  std::map<std::string, Script> scripts_;
  std::map<std::string, bool> routed_;
  std::vector<std::string> faults_;
};

}  // namespace fakes
