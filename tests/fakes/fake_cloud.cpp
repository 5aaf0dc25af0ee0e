/*
 * Answers a client's cloud requests over a raw local server, from handlers, scripts or simulated
 * stream sessions. Each request passes through answer(), which records it and picks the source
 * under mutex_, builds any computed reply outside the lock, waits out the delay and then writes
 * the HTTP text. For stream routes, stream_answer returns a step that separates the reply from the
 * change to the session, so new sessions and pieces are stored only when their answer is due.
 * changed_ is signalled on arrivals, on stored changes and on stop, and wakes both waiting tests
 * and delayed answers.
 */
#include "fake_cloud.hpp"

#include <algorithm>
#include <string>

#include "base/json.hpp"

namespace fakes {

namespace {

// Without a '?' find returns npos, and substr then yields the whole target.
std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

// Start requests use exactly this path; the other stream routes append "/{id}" and a step name.
constexpr std::string_view kStreamRoot = "/v1/diktat/strom";
constexpr std::uint64_t kPieceSamples = 80'000;

std::string har_json(std::uint64_t har) { return "{\"har\":" + std::to_string(har) + "}"; }

// The "grunn" of a query, when it has one.
std::optional<std::string> grunn_of(const std::string& target) {
  const std::size_t q = target.find('?');
  if (q == std::string::npos) return std::nullopt;
  std::string_view query = std::string_view(target).substr(q + 1);
  while (!query.empty()) {
    const std::string_view pair = query.substr(0, query.find('&'));
    // The value is returned as sent, without percent-decoding; "grunn=" gives an empty string,
    // which differs from no reason at all.
    if (pair.starts_with("grunn=")) return std::string(pair.substr(6));
    // Drops the pair and its '&'. The last pair has no '&', so min keeps remove_prefix from
    // running past the end, which would be undefined.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
  }
  return std::nullopt;
}

std::string reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

}  // namespace

CloudReply CloudReply::text(std::string_view tekst, std::string_view kilde, std::optional<std::string_view> horsel) {
  base::json::Value body = base::json::Value::object();
  body.set("tekst", base::json::Value(tekst));
  body.set("kilde", base::json::Value(kilde));
  // Without a value the member is still written, as null, so the body has the same three members
  // either way.
  body.set("horsel", horsel ? base::json::Value(*horsel) : base::json::Value());
  return json(200, base::json::to_string(body));
}

CloudReply CloudReply::json(int status, std::string body) {
  CloudReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

CloudReply CloudReply::busy(int status, std::optional<std::string> retry_after) {
  CloudReply r = json(status, R"({"feil":"scripted"})");
  r.retry_after = std::move(retry_after);
  return r;
}

CloudReply CloudReply::dropped() {
  CloudReply r;
  r.hang_up = true;
  return r;
}

CloudReply& CloudReply::after(base::Nanos d) {
  delay = d;
  return *this;
}

StreamReply StreamReply::ok() { return StreamReply{}; }
StreamReply StreamReply::open(std::string okt) { return StreamReply{.okt = std::move(okt)}; }
StreamReply StreamReply::wrong_har() { return StreamReply{.kind = Kind::WrongHar}; }
// Becomes a Scripted reply, so it skips the position and size checks and stores no piece or
// session.
StreamReply StreamReply::status(int status) { return scripted(CloudReply::busy(status)); }
StreamReply StreamReply::scripted(CloudReply reply) {
  return StreamReply{.kind = Kind::Scripted, .reply = std::move(reply)};
}
StreamReply StreamReply::time_out() { return StreamReply{.kind = Kind::TimeOut}; }

// The delay lives in the inner reply for all kinds. by_step copies it onto computed answers, while
// a TimeOut ignores it.
StreamReply& StreamReply::after(base::Nanos d) {
  reply.delay = d;
  return *this;
}

FakeCloud::FakeCloud(const base::Clock* clock) : clock_(clock ? *clock : base::system_clock()) {
  // Created last, once the other members exist, because a request may call answer() as soon as the
  // server is up. server_ is also the last member declared, so it is destroyed first.
  server_ = std::make_unique<FakeRawServer>([this](const RawRequest& request) { return answer(request); });
}

FakeCloud::~FakeCloud() { stop(); }

std::string FakeCloud::base_url() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

void FakeCloud::script(const std::string& path, std::vector<CloudReply> replies) {
  std::lock_guard lock(mutex_);
  scripts_[path] = std::move(replies);
  // Scripting a path again starts from its first reply; the position is kept per path.
  next_[path] = 0;
}

RawReply FakeCloud::answer(const RawRequest& request) {
  // The arrival is read before the request is recorded: a test that saw the request may move the
  // clock at once, and the delay still counts from here.
  const base::Instant arrived = clock_.monotonic();
  const std::string path = path_of(request.target);
  const CloudRequest recorded{request, arrived};
  std::optional<CloudReply> reply;
  std::optional<StreamStep> stream;
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(recorded);
    auto script = scripts_.find(path);
    // A handler wins over a script, and a script over the stream routes. Scripts apply to POST
    // only, and an empty one counts as none. stream_answer runs only in the last case, so an
    // overridden stream path leaves the sessions untouched.
    if (auto h = handlers_.find(path); h != handlers_.end()) {
      handler = h->second;
    } else if (request.method == "POST" && script != scripts_.end() && !script->second.empty()) {
      std::size_t& i = next_[path];
      // The index is clamped, so three calls to a script of two get entries 0, 1 and 1.
      reply = script->second[std::min(i, script->second.size() - 1)];
      ++i;
    } else if ((stream = stream_answer(recorded))) {
      reply = stream->reply;
    }
  }
  // Wakes wait_requests(), and wait_stream() for changes made directly in stream_answer, such as a
  // delete.
  changed_.notify_all();
  // Outside the lock: a handler may take its time (a test decodes the audio).
  if (handler) reply = handler(recorded);
  if (stream && stream->make) {
    CloudReply made = stream->make();
    // The scripted delay replaces any delay set by the end handler, so timing stays with the
    // stream script.
    made.delay = reply->delay;
    reply = std::move(made);
  }
  if (!reply) return RawReply::bytes("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // Waits for stop() alone; moving the clock does not release this answer.
  if (stream && stream->never) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_; });
    return RawReply::hang_up();
  }
  if (reply->delay > base::Nanos(0)) {
    std::unique_lock lock(mutex_);
    // The deadline runs from arrival: a request that arrived at 10 s with a delay of 5 s is due at
    // 15 s, however long a handler took. The wait also ends on stop, hence the check after it.
    clock_.wait_until(lock, changed_, arrived + reply->delay, [&] { return stopping_; });
    // Returns before keep runs, so a piece or start cut off by stop() is not stored.
    if (stopping_) return RawReply::hang_up();
  }
  // Stored before the answer is sent, so a client that has its reply will find the session already
  // updated. It also happens if the client gave up during the delay.
  if (stream && stream->keep) {
    {
      std::lock_guard lock(mutex_);
      stream->keep();
    }
    changed_.notify_all();
  }
  if (reply->hang_up) return RawReply::hang_up();
  std::string head = "HTTP/1.1 " + std::to_string(reply->status) + " " + reason_of(reply->status) + "\r\n";
  head += "Content-Type: " + reply->content_type + "\r\n";
  if (reply->retry_after) head += "Retry-After: " + *reply->retry_after + "\r\n";
  head += "Content-Length: " + std::to_string(reply->body.size()) + "\r\nConnection: close\r\n\r\n";
  return RawReply::bytes(head + reply->body);
}

std::vector<CloudRequest> FakeCloud::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<CloudRequest> FakeCloud::received(const std::string& path) const {
  std::vector<CloudRequest> out;
  // received() takes mutex_ itself and returns a copy, so this overload must not hold the lock.
  // Queries are ignored in the match, so path is given without one.
  for (auto& r : received())
    if (path_of(r.request.target) == path) out.push_back(r);
  return out;
}

std::size_t FakeCloud::count() const {
  std::lock_guard lock(mutex_);
  return received_.size();
}

// Has no time limit, and clear() sets the count back to zero.
void FakeCloud::wait_requests(std::size_t n) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return received_.size() >= n; });
}

void FakeCloud::clear() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
  next_.clear();
  received_.clear();
  handlers_.clear();
  starts_.clear();
  // Pieces and ends fall back to ok(), whereas the emptied starts_ makes stream starts answer 404
  // until scripted again. With started_ at 0, generated ids begin again at "okt-1".
  pieces_ = {StreamReply::ok()};
  ends_ = {StreamReply::ok()};
  next_start_ = next_piece_ = next_end_ = started_ = 0;
  end_handler_ = nullptr;
  sessions_.clear();
  faults_.clear();
}

void FakeCloud::answer_with(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(handler);
}

void FakeCloud::script_stream_starts(std::vector<StreamReply> replies) {
  std::lock_guard lock(mutex_);
  starts_ = std::move(replies);
  next_start_ = 0;
}

void FakeCloud::script_stream_pieces(std::vector<StreamReply> replies) {
  std::lock_guard lock(mutex_);
  pieces_ = std::move(replies);
  next_piece_ = 0;
}

void FakeCloud::script_stream_ends(std::vector<StreamReply> replies) {
  std::lock_guard lock(mutex_);
  ends_ = std::move(replies);
  next_end_ = 0;
}

void FakeCloud::set_stream_end_handler(EndHandler handler) {
  std::lock_guard lock(mutex_);
  end_handler_ = std::move(handler);
}

std::vector<CloudStreamSession> FakeCloud::stream_sessions() const {
  std::lock_guard lock(mutex_);
  return sessions_;
}

std::vector<std::string> FakeCloud::stream_faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

// The predicate runs with mutex_ held, so it must judge by its argument and not call the fake's
// locking methods.
bool FakeCloud::wait_stream(const std::function<bool(const std::vector<CloudStreamSession>&)>& holds,
                            std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return holds(sessions_); });
}

// The caller must hold mutex_. The pointer goes into sessions_, so adding a session may invalidate
// it. If two sessions share an id, the first opened is found.
CloudStreamSession* FakeCloud::stream_session(const std::string& okt) {
  auto found = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.okt == okt; });
  return found == sessions_.end() ? nullptr : &*found;
}

StreamReply FakeCloud::next_of(std::vector<StreamReply>& replies, std::size_t& next) {
  if (replies.empty()) return StreamReply::ok();
  StreamReply r = replies[std::min(next, replies.size() - 1)];
  ++next;
  return r;
}

// Runs under the caller's lock. nullopt means the route or session is unknown and becomes a 404; a
// request that breaks the protocol becomes a recorded 409.
std::optional<FakeCloud::StreamStep> FakeCloud::stream_answer(const CloudRequest& recorded) {
  const RawRequest& request = recorded.request;
  const std::string path = path_of(request.target);
  if (!path.starts_with(kStreamRoot)) return std::nullopt;
  const auto fault = [&](std::string what) {
    faults_.push_back(request.method + " " + request.target + ": " + what);
    return StreamStep{CloudReply::busy(409), nullptr, nullptr, false};
  };
  // Turns the scripted kind into a step. TimeOut and Scripted drop both the computed answer and
  // keep, so nothing is stored later; the other kinds send the computed answer after the scripted
  // delay.
  const auto by_step = [](const StreamReply& r, CloudReply answer, std::function<void()> keep) {
    if (r.kind == StreamReply::Kind::TimeOut) return StreamStep{CloudReply{}, nullptr, nullptr, true};
    if (r.kind == StreamReply::Kind::Scripted) return StreamStep{r.reply, nullptr, nullptr, false};
    answer.delay = r.reply.delay;
    return StreamStep{std::move(answer), nullptr, std::move(keep), false};
  };

  if (path == kStreamRoot) {
    if (request.method != "POST" || starts_.empty()) return std::nullopt;
    const StreamReply r = next_of(starts_, next_start_);
    CloudStreamSession session;
    // value_or evaluates its argument even when an id is given, so the number advances on each
    // scripted start: open("x") followed by ok() opens "x" and then "okt-2".
    session.okt = r.okt.value_or("okt-" + std::to_string(++started_));
    session.ordliste = request.header("x-kvisla-ordliste");
    session.niva = request.header("x-kvisla-niva");
    CloudReply answer = CloudReply::json(200, "{\"okt\":" + base::json::quote(session.okt) + "}");
    // The session is captured by value and added when the answer is due, so a delayed start is not
    // listed in stream_sessions() before then.
    return by_step(r, std::move(answer), [this, session] { sessions_.push_back(session); });
  }

  // "/v1/diktat/strom/{id}" and what follows it.
  std::string rest = path.substr(kStreamRoot.size());
  // The prefix test above also lets through longer names such as "/v1/diktat/stromx"; requiring
  // the slash turns those into a 404.
  if (!rest.starts_with("/")) return std::nullopt;
  rest.erase(0, 1);
  // "okt-1/bit" splits into id "okt-1" and route "bit"; with no slash the route is empty, which is
  // the form a delete uses.
  const std::size_t slash = rest.find('/');
  const std::string okt = rest.substr(0, slash);
  const std::string route = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
  CloudStreamSession* session = stream_session(okt);
  if (session == nullptr) return std::nullopt;  // answered 404, as the service does
  const std::uint64_t held = session->held();

  if (route.empty() && request.method == "DELETE") {
    // Set at once, not when the answer goes out. The session stays in the list, so tests can still
    // read it and later requests still find it.
    session->deleted = true;
    session->grunn = grunn_of(request.target);
    return StreamStep{CloudReply::json(200, "{}"), nullptr, nullptr, false};
  }
  if (request.method != "POST") return fault("method");
  if (route == "bit") {
    const StreamReply r = next_of(pieces_, next_piece_);
    // Scripted and TimeOut skip these checks, so they answer a piece at any position. The script
    // entry is already used up by then, even if a check fails.
    if (r.kind == StreamReply::Kind::Answer || r.kind == StreamReply::Kind::WrongHar) {
      // Compared as text against the samples held; a missing header never matches.
      if (request.header("x-kvisla-fra") != std::to_string(held))
        return fault("x-kvisla-fra, holds " + std::to_string(held));
      // A sample takes two bytes, so a piece must be exactly 160,000 bytes; shorter audio belongs
      // in the end request.
      if (request.body.size() != 2 * kPieceSamples)
        return fault("a piece of " + std::to_string(request.body.size()) + " bytes");
    }
    // For the first piece this reports 79,999 where 80,000 would be right.
    if (r.kind == StreamReply::Kind::WrongHar)
      return by_step(r, CloudReply::json(200, har_json(held + kPieceSamples - 1)), nullptr);
    std::string body = request.body;
    return by_step(r, CloudReply::json(200, har_json(held + kPieceSamples)), [this, okt, held, body] {
      // A piece kept twice (an answer that came after its client gave up) is not joined again.
      CloudStreamSession* s = stream_session(okt);
      // The session is looked up again by id, since sessions_ may have grown or been cleared
      // during the delay. If two requests both saw held = 0, the first to finish raises it to
      // 80,000 and the second returns here.
      if (s == nullptr || s->held() != held) return;
      s->pieces.push_back(held);
      s->audio += body;
    });
  }
  if (route == "slutt") {
    const StreamReply r = next_of(ends_, next_end_);
    // Recorded before the checks, so a refused or failed end shows up in the session too. A
    // repeated end overwrites these fields rather than adding to the tail.
    session->tail = request.body;
    session->end_fra = request.header("x-kvisla-fra");
    session->end_prover = request.header("x-kvisla-prover");
    if (r.kind != StreamReply::Kind::Answer) return by_step(r, CloudReply{}, nullptr);
    if (session->end_fra != std::to_string(held)) return fault("x-kvisla-fra, holds " + std::to_string(held));
    // The total must count the tail: with 160,000 samples held and a 6,000-byte tail, it is
    // 163,000. An empty tail makes it equal to the position.
    if (session->end_prover != std::to_string(held + request.body.size() / 2))
      return fault("x-kvisla-prover, holds " + std::to_string(held) + " and a tail of " +
                   std::to_string(request.body.size() / 2));
    StreamStep step = by_step(r, CloudReply{}, nullptr);
    // The handler and the joined audio are copied because make runs without the lock, when the
    // session pointer may no longer be valid. The joined audio includes the tail stored above.
    step.make = [handler = end_handler_, joined = session->joined()] {
      return handler ? handler(joined) : CloudReply::text("strøm");
    };
    return step;
  }
  // Also reached by a POST to the bare session path, whose route is empty.
  return fault("route");
}

void FakeCloud::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so that a waiting answer cannot check the flag and then miss the signal.
    // Held and delayed answers are woken before the server is stopped. The flag is not reset, not
    // even by clear().
    stopping_ = true;
  }
  changed_.notify_all();
  if (server_) server_->stop();
}

}  // namespace fakes
