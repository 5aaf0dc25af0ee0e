/*
 * Streams a take to the cloud while it is still being recorded, and holds the requests and answer
 * readers this needs. run_sky_stream checks that the cloud is in use, then stream_session gathers
 * audio, opens the server session at the first full piece and sends piece after piece. The shared
 * session records the samples the server has confirmed and the check value over exactly those
 * samples. sky_stream_end_request sends the rest of the take from such a count. A failure on the
 * way marks the session broken and closes the feed, and a refusal to stream is remembered for 1800
 * s.
 */
#include "4_product/sky/stream_wire.hpp"

#include <algorithm>
#include <chrono>

#include "base/json.hpp"
#include "4_product/sky/mod.hpp"
#include "base/log.hpp"

namespace kvisl::sky {
namespace {
struct Start {
  std::string okt;
};
struct Har {
  std::uint64_t har = 0;
};
}  // namespace
}  // namespace kvisl::sky

// A specialization of RecordDesc cannot stand inside kvisl::sky, so that namespace closes above
// and reopens below. It must also come before the first from_str<Start>, which would otherwise use
// the unspecialized template.
template <>
struct base::json::RecordDesc<kvisl::sky::Start> {
  using T = kvisl::sky::Start;
  static constexpr std::string_view name = "Start";
  static constexpr auto fields = field_list(field("okt", &T::okt));
};

template <>
struct base::json::RecordDesc<kvisl::sky::Har> {
  using T = kvisl::sky::Har;
  static constexpr std::string_view name = "Har";
  static constexpr auto fields = field_list(field("har", &T::har));
};

namespace kvisl::sky {

namespace {

using namespace std::chrono_literals;

constexpr base::Nanos kStreamRequestLimit = 10s;
// The end request gets at least this long, even when its caller passes less.
constexpr base::Nanos kEndLimitFloor = 6s;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// Joins the parts without escaping, so the id must have passed valid_stream_id. The id "ab" with
// the tail "/bit" gives "/v1/diktat/strom/ab/bit".
std::string stream_path(std::string_view id, std::string_view tail) {
  std::string path = "/v1/diktat/strom/";
  path += id;
  path += tail;
  return path;
}

}  // namespace

// The id comes from the server and is put into request paths as it stands. Allowing 1 to 128
// letters, digits, '-' and '_' keeps out characters such as '/', '?' and '%' that would change the
// path: "a-1" passes, "a/1" does not.
bool valid_stream_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::optional<std::string> read_stream_start(std::string_view body) {
  auto start = base::json::from_str<Start>(body);
  if (!start || !valid_stream_id(start->okt)) return std::nullopt;
  return std::move(start->okt);
}

// The number of samples the server says it holds. It is only parsed here; stream_session compares
// it with the count it expects.
std::optional<std::uint64_t> read_stream_har(std::string_view body) {
  auto har = base::json::from_str<Har>(body);
  if (!har) return std::nullopt;
  return har->har;
}

// 404 and 405 mean that the server has no streaming, which start_sky_stream_with remembers. A 200
// whose body has no valid id is Failed, as is any other status; that leaves the memory alone, so
// the next take may try again.
StreamStartRead read_stream_start_answer(const SkyStreamAnswer& answer) {
  if (answer.status == 404 || answer.status == 405) return {StreamStartRead::Kind::NoStream, {}};
  if (answer.status == 200) {
    if (auto okt = read_stream_start(answer.body)) return {StreamStartRead::Kind::Open, std::move(*okt)};
  }
  return {StreamStartRead::Kind::Failed, {}};
}

std::uint64_t stream_check_value_of_bytes(std::string_view pcm16, std::uint64_t seed) {
  std::uint64_t h = seed;
  for (char c : pcm16) {
    // Through unsigned char, because a signed char of 0x80 or more would sign-extend and flip the
    // upper 56 bits of the hash as well.
    h ^= static_cast<unsigned char>(c);
    h *= kFnvPrime;
  }
  return h;
}

// Gives the same value as stream_check_value_of_bytes over pcm16_bytes of the samples; the two
// must stay in step. The result for one part serves as the seed for the next, so hashing piece by
// piece equals hashing the whole.
std::uint64_t stream_check_value(std::span<const float> samples, std::uint64_t seed) {
  // Each sample straight into the hash, low byte then high byte, with no buffer between: the
  // multiplications chain from byte to byte, and the next sample's conversion runs beside them.
  std::uint64_t h = seed;
  for (const float sample : samples) {
    // The unsigned type makes the shift below bring in zeros: a sample of -1.0 becomes -32767,
    // which is 0x8001, and is hashed as 0x01 and then 0x80.
    const auto v = static_cast<std::uint16_t>(pcm16_sample(sample));
    h = (h ^ (v & 0xffu)) * kFnvPrime;
    h = (h ^ (v >> 8)) * kFnvPrime;
  }
  return h;
}

base::Task<base::Result<SkyStreamAnswer, SkyError>> sky_stream_start_request(SkyClient client,
                                                                            std::optional<std::string> list_header,
                                                                            std::optional<std::string> level) {
  SkyHeaders headers;
  if (list_header) headers.emplace_back("x-kvisla-ordliste", std::move(*list_header));
  if (level) headers.emplace_back("x-kvisla-niva", std::move(*level));
  co_return co_await sky_stream_call(std::move(client), "/v1/diktat/strom", SkyMethod::Post, std::string(),
                                     std::move(headers), kStreamRequestLimit);
}

base::Task<base::Result<SkyStreamAnswer, SkyError>> sky_stream_piece_request(SkyClient client, std::string id,
                                                                            std::string pcm16, std::uint64_t fra) {
  // A bad id is refused before a path is built from it, and no request goes out.
  if (!valid_stream_id(id)) co_return base::err(SkyError::of(SkyError::Kind::Adresse));
  SkyHeaders headers;
  // The position in the take, in samples, where this piece begins; the body holds two bytes for
  // each sample.
  headers.emplace_back("x-kvisla-fra", std::to_string(fra));
  co_return co_await sky_stream_call(std::move(client), stream_path(id, "/bit"), SkyMethod::Post, std::move(pcm16),
                                     std::move(headers), kStreamRequestLimit);
}

namespace {

// sky_stream_end_request is a plain function and cannot co_return, so its early refusal comes from
// this small coroutine.
base::Task<base::Result<SkyAnswer, SkyAttemptError>> refused_end() {
  co_return base::err(SkyAttemptError{SkyError::of(SkyError::Kind::Adresse), std::nullopt});
}

}  // namespace

// Not a coroutine: the rest of the take is encoded before the function returns, so the span has to
// stay valid only during the call, not until the task is awaited.
base::Task<base::Result<SkyAnswer, SkyAttemptError>> sky_stream_end_request(SkyClient client, std::string id,
                                                                           std::span<const float> take,
                                                                           std::uint64_t sendt,
                                                                           base::Nanos time_limit) {
  // The count must lie within the take, since subspan past the end is undefined. A count equal to
  // the size is allowed and sends an empty body.
  if (!valid_stream_id(id) || sendt > take.size()) return refused_end();
  // Built before the client is moved into the attempt, because it reads client.base.
  std::string address = sky_endpoint(client.base, stream_path(id, "/slutt"));
  SkyHeaders headers;
  // With 64,000 of 100,000 samples sent, the headers say 64000 and 100000, and the body holds the
  // last 36,000 samples as 72,000 bytes.
  headers.emplace_back("x-kvisla-fra", std::to_string(sendt));
  headers.emplace_back("x-kvisla-prover", std::to_string(take.size()));
  return sky_audio_attempt(std::move(address), std::move(client), "application/octet-stream",
                           pcm16_bytes(take.subspan(static_cast<std::size_t>(sendt))), std::nullopt,
                           std::move(headers), std::max(time_limit, kEndLimitFloor));
}

base::Task<base::Result<SkyStreamAnswer, SkyError>> sky_stream_delete_request(SkyClient client, std::string id,
                                                                             bool reserve) {
  if (!valid_stream_id(id)) co_return base::err(SkyError::of(SkyError::Kind::Adresse));
  std::string path = stream_path(id, reserve ? "?grunn=reserve" : "");
  co_return co_await sky_stream_call(std::move(client), std::move(path), SkyMethod::Delete, std::string(), {},
                                     kStreamRequestLimit);
}

// ---- The live stream of one take ----

namespace {

// The delete of a session, fire and forget, on the shared runtime.
void spawn_delete(SkyClient client, std::string okt, bool reserve) {
  base::shared_runtime().spawn(
      [client = std::move(client), okt = std::move(okt), reserve]() -> base::Task<void> {
        (void)co_await sky_stream_delete_request(client, okt, reserve);
      });
}

// Leaves the sample count and check value at the last confirmed piece.
void set_broken(const SharedSkyStreamSession& session) { session->lock()->brutt = true; }

// Closes the queue from its destructor, which also runs when an aborted task's frame is destroyed.
// It shares ownership because a waiting pool job may still hold the queue. Copying is deleted,
// since the end of a copy would close the queue early.
class QueueCloser {
 public:
  explicit QueueCloser(std::shared_ptr<base::Receiver<std::vector<float>>> queue) : queue_(std::move(queue)) {}
  QueueCloser(const QueueCloser&) = delete;
  ~QueueCloser() { queue_->close(); }

 private:
  std::shared_ptr<base::Receiver<std::vector<float>>> queue_;
};

}  // namespace

// Parts still held here belong to a server session that nobody claimed, so it is deleted.
SkyStreamOpen::~SkyStreamOpen() {
  if (parts_) drop_sky_stream(std::move(*parts_));
}

void drop_sky_stream(SkyStreamOpen::Parts parts) {
  base::log::info(kStromLogTarget, "sky strom: opened after the take ended, dropped");
  spawn_delete(std::move(parts.client), std::move(parts.okt), false);
}

void delete_sky_stream(const SkyStreamSession& copy, bool reserve) {
  // stream_session stores these three together once the server has opened a session. If one is
  // missing, there is nothing that could be deleted.
  if (!copy.okt || !copy.adresse || !copy.token) return;
  SkyClient client;
  client.base = *copy.adresse;
  client.token = *copy.token;
  spawn_delete(std::move(client), *copy.okt, reserve);
}

base::PoisonMutex<std::optional<CloudStreamSupport>>& sky_stream_support() {
  static base::PoisonMutex<std::optional<CloudStreamSupport>> slot;
  return slot;
}

void note_stream_support(bool supported, base::Instant now) {
  *sky_stream_support().lock() = CloudStreamSupport{supported, now};
}

// Allowed while nothing is remembered or the last answer was a yes. After a refusal at second
// 1000, the answer is no at 2799 and yes again from 2800.
bool stream_allowed(base::Instant now) {
  auto support = sky_stream_support().lock();
  if (!*support || (*support)->streams) return true;
  // A reading before the answer's moment counts as not yet passed.
  return now >= (*support)->moment && now - (*support)->moment >= std::chrono::seconds(1800);
}

base::Task<std::optional<SkyStreamOpen>> start_sky_stream_with(SkyClient client,
                                                             std::optional<std::string> list_header,
                                                             std::optional<std::string> level) {
  // The client, word list and level go in as copies, because the opened stream keeps the
  // originals.
  base::Task<base::Result<SkyStreamAnswer, SkyError>> request = sky_stream_start_request(client, list_header, level);
  auto answer = co_await std::move(request);
  if (!answer) {
    base::log::info(kStromLogTarget, "sky strom: start {}, whole take", sky_error_code(answer.error()));
    co_return std::nullopt;
  }
  StreamStartRead read = read_stream_start_answer(*answer);
  base::Runtime* runtime = base::detail::current_runtime();
  // The moment comes from the clock of the runtime this task runs on, with the system clock as the
  // fallback outside a runtime.
  const base::Instant now = (runtime ? runtime->clock() : base::system_clock()).monotonic();
  switch (read.kind) {
    case StreamStartRead::Kind::NoStream:
      base::log::info(kStromLogTarget, "sky strom: the server does not stream, whole takes");
      note_stream_support(false, now);
      co_return std::nullopt;
    case StreamStartRead::Kind::Open:
      note_stream_support(true, now);
      co_return SkyStreamOpen(
          SkyStreamOpen::Parts{std::move(client), std::move(read.okt), std::move(list_header), std::move(level)});
    case StreamStartRead::Kind::Failed:
      break;
  }
  if (answer->status != 200) base::log::info(kStromLogTarget, "sky strom: start http_{}, whole take", answer->status);
  co_return std::nullopt;
}

base::Task<std::optional<std::uint64_t>> send_stream_piece(SkyClient client, std::string id, std::string body,
                                                           std::uint64_t fra) {
  for (int attempt = 1;; ++attempt) {
    base::Task<base::Result<SkyStreamAnswer, SkyError>> request = sky_stream_piece_request(client, id, body, fra);
    auto answer = co_await std::move(request);
    if (!answer) {
      const SkyError& e = answer.error();
      // Only a timeout or a network error is tried again, and only once. The repeat carries the
      // same body and the same fra, so it names the same place in the take. An HTTP status other
      // than 200 ends the stream at once.
      if (attempt == 1 && (e.kind == SkyError::Kind::Tidsavbrudd || e.kind == SkyError::Kind::Nett)) continue;
      base::log::info(kStromLogTarget, "sky strom: bit {}, whole take", sky_error_code(e));
      co_return std::nullopt;
    }
    if (answer->status != 200) {
      base::log::info(kStromLogTarget, "sky strom: bit http_{}, whole take", answer->status);
      co_return std::nullopt;
    }
    co_return read_stream_har(answer->body);
  }
}

base::Task<std::optional<SkyStreamOpen>> open_sky_stream(const SkyStreamEnv& env) {
  // The start's task keeps its result until someone takes it; an abandoned result is released
  // with the task's state, which deletes an unclaimed session.
  base::JoinHandle<std::optional<SkyStreamOpen>> start = env.runtime->spawn(env.start());
  auto result = co_await std::move(start);
  if (!result) co_return std::nullopt;
  co_return std::move(*result);
}

// Returns true when the queue has ended and false when the stream broke; run_sky_stream closes the
// feed only for false.
base::Task<bool> stream_session(const SkyStreamEnv& env, std::shared_ptr<base::Receiver<std::vector<float>>> audio,
                                SharedSkyStreamSession session) {
  std::vector<float> buffer;
  std::optional<SkyClient> client;
  std::string okt;
  for (;;) {
    // The wait holds a thread of the blocking pool, never a worker; an abort of this task closes
    // the queue (see run_sky_stream), which ends the wait.
    base::JoinHandle<std::optional<std::vector<float>>> wait =
        env.runtime->spawn_blocking([audio] { return audio->recv(); });
    auto next = co_await std::move(wait);
    // The end of the audio. A remainder shorter than one piece stays unsent and is not counted in
    // sendt, so an end request that starts at sendt still covers it.
    if (!next || !*next) co_return true;
    buffer.insert(buffer.end(), (*next)->begin(), (*next)->end());
    // Takes whatever else has queued up, for example while a piece was being sent, without another
    // trip through the blocking pool.
    for (;;) {
      auto more = audio->try_recv();
      if (!more) break;
      buffer.insert(buffer.end(), more->begin(), more->end());
    }
    // The session is opened only once a full piece is there, so a take shorter than that never
    // contacts the server from here.
    if (buffer.size() < kStreamPieceSamples) continue;
    if (!client) {
      base::Task<std::optional<SkyStreamOpen>> opening = open_sky_stream(env);
      std::optional<SkyStreamOpen> opened = co_await std::move(opening);
      if (!opened) {
        set_broken(session);
        co_return false;
      }
      SkyStreamOpen::Parts parts = opened->take();
      {
        // No co_await lies between take() and these writes, so the task does not suspend while the
        // session id is held only in parts. The fields are copied before the moves below empty
        // them.
        auto s = session->lock();
        s->okt = parts.okt;
        s->ordliste = parts.ordliste;
        s->adresse = parts.client.base;
        s->token = parts.client.token;
        s->niva = parts.niva;
      }
      client = std::move(parts.client);
      okt = std::move(parts.okt);
    }
    while (buffer.size() >= kStreamPieceSamples) {
      const std::uint64_t fra = session->lock()->sendt;
      // Checked before sending: a piece that would pass the limit is not sent, and sendt stays at
      // the last confirmed count.
      if (fra + kStreamPieceSamples > kStreamLimitSamples) {
        set_broken(session);
        co_return false;
      }
      // Encoded once, for both attempts and the check value.
      std::string body = pcm16_bytes(std::span<const float>(buffer).subspan(0, kStreamPieceSamples));
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(kStreamPieceSamples));
      // Computed before the body is moved into the request, but stored only after the server has
      // confirmed the piece.
      const std::uint64_t extended = stream_check_value_of_bytes(body, session->lock()->hash);
      base::Task<std::optional<std::uint64_t>> sending = send_stream_piece(*client, okt, std::move(body), fra);
      std::optional<std::uint64_t> har = co_await std::move(sending);
      // The server must hold exactly the samples up to the end of this piece. A smaller or larger
      // count means the two sides disagree, and the stream stops.
      if (!har || *har != fra + kStreamPieceSamples) {
        set_broken(session);
        co_return false;
      }
      // Count and check value change under one lock, so a reader never sees one without the other.
      // The lock is taken after the co_await and is not held while a request runs.
      auto s = session->lock();
      s->sendt = *har;
      s->hash = extended;
    }
  }
}

base::Task<void> run_sky_stream(SkyStreamEnv env, std::uint64_t number, base::Receiver<std::vector<float>> audio,
                                SharedSkyStreamSession session) {
  auto queue = std::make_shared<base::Receiver<std::vector<float>>>(std::move(audio));
  // However the task ends (an abort included), the queue closes, which releases a wait for the
  // next block on the blocking pool.
  const QueueCloser closer(queue);
  base::JoinHandle<bool> check = env.runtime->spawn_blocking(env.in_use);
  auto in_use = co_await std::move(check);
  // A check that brought no result counts as not in use. No session has been opened yet, so
  // closing the feed is enough.
  if (!in_use || !*in_use) {
    env.close_feed(number);
    co_return;
  }
  // stream_session takes env by reference; it stays valid because it lives in this coroutine's
  // frame, which waits for the loop to end.
  base::Task<bool> loop = stream_session(env, queue, session);
  const bool ended = co_await std::move(loop);
  if (!ended) env.close_feed(number);
}

}  // namespace kvisl::sky
