#pragma once
// The cloud transcription service on loopback: `POST {base}/v1/diktat` (whole takes and meeting
// parts) and `POST {base}/v1/referat` (minutes), each answering its script in order (the last
// entry repeats) with a status, a `retry-after`, a body and a delay, or by hanging up. Every
// request is recorded with its headers, body and arrival time; other paths answer 404.
//
//   fakes::FakeCloud cloud(&clock);  // delays and arrival times on the test's clock
//   cloud.script("/v1/diktat", {fakes::CloudReply::status(503, "2"), fakes::CloudReply::text("hei")});
//   ... a client whose base is cloud.base_url() + "/v1/diktat" ...
//   EXPECT_EQ(cloud.received("/v1/diktat").at(1).header("authorization"), "Bearer test-token");
//
// A delay is counted from the request's arrival on the fake's clock, so a test may move a manual
// clock on as soon as wait_requests() has seen the request.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock.hpp"
#include "fake_raw.hpp"

namespace fakes {

struct CloudReply {
  int status = 200;
  std::string body;
  std::optional<std::string> retry_after;
  std::string content_type = "application/json";
  // Waited after the request arrived, on the fake's clock, before the answer (or the hang-up).
  base::Nanos delay{0};
  // The connection closes without an answer: a transport failure.
  bool hang_up = false;

  // A 200 answer {"tekst", "kilde", "horsel"} (horsel null when none).
  static CloudReply text(std::string_view tekst, std::string_view kilde = "vanlig",
                         std::optional<std::string_view> horsel = std::nullopt);
  static CloudReply json(int status, std::string body);
  // A refusal with the service's error body and, when given, a `retry-after`.
  static CloudReply busy(int status, std::optional<std::string> retry_after = std::nullopt);
  static CloudReply dropped();
  CloudReply& after(base::Nanos d);
};

struct CloudRequest {
  RawRequest request;
  base::Instant arrived{};  // on the fake's clock
  std::optional<std::string> header(std::string_view name) const { return request.header(name); }
};

class FakeCloud {
 public:
  // `clock` (kept, not owned) times delays and arrivals; null: the system's clock.
  explicit FakeCloud(const base::Clock* clock = nullptr);
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  // "http://127.0.0.1:{port}": the cloud address setting.
  std::string base_url() const;
  void script(const std::string& path, std::vector<CloudReply> replies);

  std::vector<CloudRequest> received() const;
  std::vector<CloudRequest> received(const std::string& path) const;
  std::size_t count() const;
  // Waits until at least n requests (of any path) arrived.
  void wait_requests(std::size_t n) const;

  // Forgets the scripts and the recorded requests (between the rows of a table).
  void clear();

  // Ends every delay and stops the server. Idempotent.
  void stop();

 private:
  RawReply answer(const RawRequest& request);

  const base::Clock& clock_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, std::vector<CloudReply>> scripts_;
  std::map<std::string, std::size_t> next_;
  std::vector<CloudRequest> received_;
  std::unique_ptr<FakeRawServer> server_;
};

}  // namespace fakes
