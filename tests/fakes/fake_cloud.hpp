#pragma once
// The cloud transcription service on loopback: `POST {base}/v1/diktat` (whole takes and meeting
// parts), `POST {base}/v1/referat` (minutes) and `POST {base}/v1/moter/sporsmal` (the meeting
// chat), each answering its script in order (the last entry repeats) with a status, a `retry-after`, a body and a delay, or by hanging up. Every
// request is recorded with its headers, body and arrival time; other paths answer 404.
//
//   fakes::FakeCloud cloud(&clock);  // delays and arrival times on the test's clock
//   cloud.script("/v1/diktat", {fakes::CloudReply::status(503, "2"), fakes::CloudReply::text("hei")});
//   ... a client whose base is cloud.base_url() + "/v1/diktat" ...
//   EXPECT_EQ(cloud.received("/v1/diktat").at(1).header("authorization"), "Bearer test-token");
//
// A delay is counted from the request's arrival on the fake's clock, so a test may move a manual
// clock on as soon as wait_requests() has seen the request.
//
// The live stream's routes answer from what the fake holds of each session, so a test scripts
// each route's answers call by call, whichever session a call names: the start
// ("POST /v1/diktat/strom") opens a session of a fresh id; a piece ("/bit") is kept when its
// "x-kvisla-fra" is what the session holds, and answered with the `har` it then holds; the end
// ("/slutt") joins the tail and is answered as a whole take is, by default through the end
// handler with the session's joined audio; a DELETE records its `grunn`. A path script of the
// exact path answers in their place.
//
//   cloud.script_stream_starts({fakes::StreamReply::ok()});
//   cloud.script_stream_pieces({fakes::StreamReply::ok(), fakes::StreamReply::status(503)});
//   cloud.set_stream_end_handler([](std::string_view pcm16) { return fakes::CloudReply::text("hei"); });
//   ... a dictation ...
//   EXPECT_EQ(cloud.stream_sessions().at(0).pieces, (std::vector<std::uint64_t>{0}));
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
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

// One answer of a stream route.
struct StreamReply {
  enum class Kind : std::uint8_t { Answer, WrongHar, Scripted, TimeOut };
  Kind kind = Kind::Answer;
  // Scripted: sent as it stands; Answer and WrongHar: its delay only.
  CloudReply reply;
  // Answer on a start: the id of the session it opens (none: "okt-{n}", n counting from 1).
  std::optional<std::string> okt;

  // What the route does with what the session holds (see FakeCloud).
  static StreamReply ok();
  // A start that opens the session of this id (sent as it is, valid or not).
  static StreamReply open(std::string okt);
  // A piece answered 200 with one sample less than the session would hold; the piece is not kept.
  static StreamReply wrong_har();
  // That status with the service's error body; nothing is kept.
  static StreamReply status(int status);
  static StreamReply scripted(CloudReply reply);
  // No answer until the fake stops: the client's time limit passes; nothing is kept.
  static StreamReply time_out();
  StreamReply& after(base::Nanos d);
};

// What the fake holds of one stream session, in the order its requests arrived.
struct CloudStreamSession {
  std::string okt;
  std::optional<std::string> ordliste;  // the start's headers
  std::optional<std::string> niva;
  std::vector<std::uint64_t> pieces;    // the "x-kvisla-fra" of every piece kept
  std::string audio;                    // the kept pieces' bytes, joined
  std::optional<std::string> tail;      // the end request's body
  std::optional<std::string> end_fra;   // the end request's "x-kvisla-fra" and "x-kvisla-prover"
  std::optional<std::string> end_prover;
  bool deleted = false;
  std::optional<std::string> grunn;     // the delete's reason, when it gave one

  std::uint64_t held() const { return audio.size() / 2; }
  // The pieces' audio and the tail, as the service would transcribe them.
  std::string joined() const { return audio + tail.value_or(std::string()); }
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
  // Answers the path's requests (any method) with the handler, in place of a script.
  using Handler = std::function<CloudReply(const CloudRequest&)>;
  void answer_with(const std::string& path, Handler handler);

  // The stream routes' answers, call by call across sessions (the last repeats). Starts answer
  // 404 until they are scripted; pieces and ends answer ok() unless scripted.
  void script_stream_starts(std::vector<StreamReply> replies);
  void script_stream_pieces(std::vector<StreamReply> replies);
  void script_stream_ends(std::vector<StreamReply> replies);
  // What an ok() end answers, given the session's joined audio (`pcm16_bytes`); by default the
  // text "strøm".
  using EndHandler = std::function<CloudReply(std::string_view pcm16)>;
  void set_stream_end_handler(EndHandler handler);
  // The sessions opened, in order.
  std::vector<CloudStreamSession> stream_sessions() const;
  // Requests the stream routes could not take (a position or count that does not fit what the
  // session holds, a piece of another size), answered 409; empty when the client kept to the
  // protocol. A session the fake does not hold is answered 404.
  std::vector<std::string> stream_faults() const;
  // Waits (at most `limit`, real time) until `holds` is true of the sessions.
  bool wait_stream(const std::function<bool(const std::vector<CloudStreamSession>&)>& holds,
                   std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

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
  // The stream routes: the reply and, once it is due, what the session keeps. Under the lock.
  struct StreamStep {
    CloudReply reply;
    std::function<CloudReply()> make;  // when set, makes the reply outside the lock (reply's delay kept)
    std::function<void()> keep;        // run under the lock when the reply goes out
    bool never = false;                // held until stop
  };
  CloudStreamSession* stream_session(const std::string& okt);
  std::optional<StreamStep> stream_answer(const CloudRequest& request);
  static StreamReply next_of(std::vector<StreamReply>& replies, std::size_t& next);

  const base::Clock& clock_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, std::vector<CloudReply>> scripts_;
  std::map<std::string, std::size_t> next_;
  std::vector<CloudRequest> received_;
  std::map<std::string, Handler> handlers_;
  std::vector<StreamReply> starts_, pieces_{StreamReply::ok()}, ends_{StreamReply::ok()};
  std::size_t next_start_ = 0, next_piece_ = 0, next_end_ = 0, started_ = 0;
  EndHandler end_handler_;
  std::vector<CloudStreamSession> sessions_;
  std::vector<std::string> faults_;
  std::unique_ptr<FakeRawServer> server_;
};

}  // namespace fakes
