/*
 * Sends dictations, meeting parts and other calls to the cloud service and turns the outcomes into
 * values or a `SkyError`. A `SkyClient` holds the token and a base address that ends in the
 * dictation path; `sky_endpoint` derives the addresses of the other calls from it. Recorded takes
 * go through `sky_post_take`, which repeats `sky_audio_attempt` within one time limit and lets
 * `pause_after` decide whether to go on, while `sky_request` and `sky_stream_call` send once. Each
 * of the three senders checks its address before it attaches the token. The coroutines take their
 * arguments by value, so that nothing dangles while they are suspended.
 */
#include "4_product/sky/client.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "base/json.hpp"
#include "2_tools/net_policy/hosts.hpp"
#include "2_tools/net_policy/net.hpp"
#include "base/log.hpp"
#include "1_ground/net/url.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl::sky {
// The minutes answer as it is on the wire. `referat` stays a raw JSON value, so its inner fields
// can change without a change here; `read_sky_minutes` only requires it to be an object.
struct RaaRef {
  base::json::Value referat;
  std::uint64_t inn = 0;
  std::uint64_t ut = 0;
  std::string prompt;
};
}  // namespace kvisl::sky

// The descriptions stand outside `kvisl::sky` because a specialisation must be declared in a
// namespace that encloses its template, and before the first `from_str` that uses it.
template <>
struct base::json::RecordDesc<kvisl::sky::RaaFeil> {
  using T = kvisl::sky::RaaFeil;
  static constexpr std::string_view name = "RaaFeil";
  static constexpr auto fields = field_list(field("feil", &T::feil));
};

template <>
struct base::json::RecordDesc<kvisl::sky::Raa> {
  using T = kvisl::sky::Raa;
  static constexpr std::string_view name = "Raa";
  static constexpr auto fields =
      field_list(field("tekst", &T::tekst), field("kilde", &T::kilde), field("horsel", &T::horsel));
};

// The two counts and the prompt are marked `Presence::Default`, so an answer without them still
// reads, with 0 and an empty text. `referat` has no such mark.
template <>
struct base::json::RecordDesc<kvisl::sky::RaaRef> {
  using T = kvisl::sky::RaaRef;
  static constexpr std::string_view name = "RaaRef";
  static constexpr auto fields =
      field_list(field("referat", &T::referat), field("inn", &T::inn, Presence::Default),
                      field("ut", &T::ut, Presence::Default), field("prompt", &T::prompt, Presence::Default));
};

namespace kvisl::sky {

namespace {

using namespace std::chrono_literals;
using vimse::net::HttpError;
using vimse::net::HttpRequest;
using vimse::net::HttpResponse;

// `sky_base_address` appends this and `sky_endpoint` strips it again, so both must use the same
// text.
constexpr std::string_view kDiktatPath = "/v1/diktat";
// A text answer holds a take's words, a few kilobytes; one past this is not the service's answer.
constexpr std::uint64_t kMaxTextAnswer = 1u << 20;

// Prefers the runtime the caller already runs on, so that waits and deadlines follow its clock,
// and falls back to the shared one outside any runtime.
base::Runtime& running_runtime() {
  base::Runtime* runtime = base::detail::current_runtime();
  return runtime ? *runtime : base::shared_runtime();
}

// Only a timeout keeps a kind of its own; every other transport failure becomes `Nett`.
// `pause_after` allows another attempt for both.
SkyError transport_error(const HttpError& error) {
  return SkyError::of(error.is_timeout() ? SkyError::Kind::Tidsavbrudd : SkyError::Kind::Nett);
}

std::string_view method_text(SkyMethod method) {
  switch (method) {
    case SkyMethod::Get: return "GET";
    case SkyMethod::Post: return "POST";
    case SkyMethod::Delete: break;
  }
  return "DELETE";
}

void add_bearer(HttpRequest& request, const SkyClient& client) {
  request.headers.push_back({"authorization", "Bearer " + client.token, true});
}

// The shared dictation client. A loopback client is never pooled (pooled_client builds a new one
// for it too); built here it reads the runtime's clock, so its deadlines run in a test's time.
vimse::net::HttpClient dictation_client(const std::string& address, const base::Runtime& runtime) {
  if (is_loopback_address(address)) return net_client(NetPurpose::Dictation, address, &runtime.clock());
  return pooled_client(address);
}

// Clamped at zero, so an overrun never becomes a negative time limit.
base::Nanos remaining(base::Nanos limit, base::Nanos used) { return used >= limit ? base::Nanos(0) : limit - used; }

}  // namespace

// Gives a stable text for each kind; an HTTP error carries its status, so 503 becomes "http_503".
// `Format` leaves the switch and shares the final return, which also gives the function a value on
// every path.
std::string sky_error_code(const SkyError& error) {
  switch (error.kind) {
    case SkyError::Kind::IngenKonto: return "ingen_konto";
    case SkyError::Kind::Adresse: return "adresse";
    case SkyError::Kind::ForLang: return "for_lang";
    case SkyError::Kind::Tidsavbrudd: return "tidsavbrudd";
    case SkyError::Kind::Nett: return "nett";
    case SkyError::Kind::Http: return fmt::format("http_{}", error.status);
    case SkyError::Kind::Format: break;
  }
  return "format";
}

std::string sky_default_address() { return "https://" + std::string(net_host_settings().cloud); }

bool sky_allows_loopback_http(bool debug_mode) { return debug_mode || loopback_http_everywhere(); }

// Turns the address setting into the full dictation address, or refuses it with `Adresse`. The
// result is rebuilt from scheme, host, port and path, so a setting with the path "/proxy/" ends in
// "/proxy/v1/diktat".
base::Result<std::string, SkyError> sky_base_address(const std::optional<std::string>& setting,
                                                     bool allow_loopback_http) {
  const SkyError refused = SkyError::of(SkyError::Kind::Adresse);
  std::string text = setting ? std::string(base::unicode::trim(*setting)) : std::string();
  // A missing or blank setting means the default address, which then passes the same check as a
  // typed one.
  if (text.empty()) text = sky_default_address();
  auto url = vimse::net::parse_url(text);
  if (!url || !vimse::net::is_https_or_loopback_http(*url, allow_loopback_http)) return base::err(refused);
  // Trailing slashes go first, since the appended path begins with one; a bare "/" becomes empty.
  std::string path = url->path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::string out = url->scheme + "://" + url->host;
  if (url->port) out += fmt::format(":{}", *url->port);
  return out + path + std::string(kDiktatPath);
}

// The address is judged before the token, so a bad address is reported as `Adresse` even when
// nobody is signed in. An empty token counts as none.
base::Result<SkyClient, SkyError> sky_client_for(const std::optional<std::string>& adresse, bool debug_mode,
                                                 const std::optional<std::string>& token) {
  auto base = sky_base_address(adresse, sky_allows_loopback_http(debug_mode));
  if (!base) return base::err(base.error());
  if (!token || token->empty()) return base::err(SkyError::of(SkyError::Kind::IngenKonto));
  SkyClient client;
  client.base = std::move(*base);
  client.token = *token;
  return client;
}

// Reads the settings anew on each call, so a changed address applies from the next client built;
// clients already built keep theirs.
base::Result<SkyClient, SkyError> sky_client_from_settings(shell::App&, const std::optional<std::string>& token) {
  const vimse::AppSettings settings = vimse::read_app_settings();
  return sky_client_for(settings.kvisl.sky.adresse, settings.debug_mode, token);
}

// Puts another service path on the client's base and keeps any prefix in front of the dictation
// path: a base path "/proxy/v1/diktat" with "/v1/referat" gives "/proxy/v1/referat". A base that
// does not end in the dictation path contributes only its origin.
std::string sky_endpoint(std::string_view base, std::string_view path) {
  // The search for the path starts behind "://", whose own slashes would otherwise be taken for
  // it. Without a path `path_start` is npos, and the origin is then the whole base.
  const std::size_t scheme_end = base.find("://");
  const std::size_t path_start =
      scheme_end == std::string_view::npos ? std::string_view::npos : base.find('/', scheme_end + 3);
  const std::string_view origin = base.substr(0, path_start);
  std::string_view prefix = path_start == std::string_view::npos ? std::string_view() : base.substr(path_start);
  if (prefix.ends_with(kDiktatPath)) prefix.remove_suffix(kDiktatPath.size());
  else prefix = {};
  std::string_view query;
  // The query is split off and joined on again at the end; a "?" with nothing behind it is
  // dropped.
  if (const std::size_t q = path.find('?'); q != std::string_view::npos) {
    query = path.substr(q + 1);
    path = path.substr(0, q);
  }
  std::string out = std::string(origin) + std::string(prefix) + std::string(path);
  if (!query.empty()) out += "?" + std::string(query);
  return out;
}

// Sends one request without retries and returns the body for status 200 only. Any other status,
// including other successes such as 204, becomes an error.
base::Task<base::Result<std::string, SkyError>> sky_request(SkyClient client, std::string path, SkyMethod method,
                                                            std::optional<std::string> json_body,
                                                            std::optional<std::string> meeting_id,
                                                            base::Nanos time_limit, NetPurpose purpose) {
  const std::string address = sky_endpoint(client.base, path);
  if (!check_address(purpose, address)) co_return base::err(SkyError::of(SkyError::Kind::Adresse));
  base::Runtime& runtime = running_runtime();
  const vimse::net::HttpClient http = net_client(purpose, address, &runtime.clock());
  HttpRequest request;
  request.method = std::string(method_text(method));
  request.url = address;
  request.total_timeout = time_limit;
  add_bearer(request, client);
  if (json_body) {
    request.headers.push_back({"content-type", "application/json"});
    request.body = std::move(*json_body);
  }
  if (meeting_id) request.headers.push_back({"x-kvisla-mote", *meeting_id});
  auto answer = co_await http.fetch_async(runtime, std::move(request));
  if (!answer) co_return base::err(transport_error(answer.error()));
  const auto status = static_cast<std::uint16_t>(answer->status);
  if (status == 200) co_return std::move(answer->body);
  // A 502 whose body reads as `RaaFeil` stays "http_502", while a 502 with an HTML page becomes
  // "nett".
  if (status == 502 || status == 504) {
    // A gateway's own page is a network fault; the service's answer says it was reached.
    if (!base::json::from_str<RaaFeil>(answer->body)) co_return base::err(SkyError::of(SkyError::Kind::Nett));
  }
  co_return base::err(SkyError::http(status));
}

// Unlike `sky_request`, this hands back status and body whatever the status is, and the caller
// must judge them. Errors are left for a refused address and for transport failures.
base::Task<base::Result<SkyStreamAnswer, SkyError>> sky_stream_call(SkyClient client, std::string path,
                                                                    SkyMethod method, std::string body,
                                                                    SkyHeaders extra_headers, base::Nanos time_limit) {
  const std::string address = sky_endpoint(client.base, path);
  if (!check_address(NetPurpose::Dictation, address)) co_return base::err(SkyError::of(SkyError::Kind::Adresse));
  base::Runtime& runtime = running_runtime();
  const vimse::net::HttpClient http = dictation_client(address, runtime);
  HttpRequest request;
  request.method = std::string(method_text(method));
  request.url = address;
  // Only a POST carries the body; for the other methods the argument is ignored.
  if (method == SkyMethod::Post) {
    request.headers.push_back({"content-type", "application/octet-stream"});
    request.body = std::move(body);
  }
  request.total_timeout = time_limit;
  add_bearer(request, client);
  // The headers belong to this coroutine's own copy, so binding by reference lets them be moved
  // out.
  for (auto& [name, value] : extra_headers) request.headers.push_back({std::move(name), std::move(value)});
  auto answer = co_await http.fetch_async(runtime, std::move(request));
  if (!answer) co_return base::err(transport_error(answer.error()));
  co_return SkyStreamAnswer{static_cast<std::uint16_t>(answer->status), std::move(answer->body)};
}

// Reads the header's form in whole seconds. The date form, a sign or a fraction gives none, and
// the caller then treats the answer as if it had no retry time.
std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
  // This runs before the trim, so a line break or a byte outside ASCII at either end refuses the
  // value instead of being stripped away.
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (c != '\t' && (u < 0x20 || u > 0x7e)) return std::nullopt;
  }
  const std::string_view digits = base::unicode::trim(value);
  // Nineteen digits are at most 9,999,999,999,999,999,999, which fits in 64 unsigned bits, so the
  // sum below cannot overflow.
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  std::uint64_t seconds = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return seconds;
}

// Reads a text answer and refuses with `Format` what does not parse or contradicts itself: an
// empty text with the source "horsel" fails, and so does "tom" with words in it.
base::Result<SkyAnswer, SkyError> read_sky_answer(std::string_view body) {
  const SkyError format = SkyError::of(SkyError::Kind::Format);
  auto raa = base::json::from_str<Raa>(body);
  if (!raa) return base::err(format);
  SkyAnswer answer;
  answer.tekst = std::string(base::unicode::trim(raa->tekst));
  // An unknown source counts as `Vanlig`, so a new value from the service does not make the answer
  // unreadable.
  answer.kilde = raa->kilde == "tom" ? SkyKilde::Tom : raa->kilde == "horsel" ? SkyKilde::Horsel : SkyKilde::Vanlig;
  // An empty text is what "heard nothing" means, and nothing else.
  if (answer.tekst.empty() != (answer.kilde == SkyKilde::Tom)) return base::err(format);
  // A blank value is left unset, so a caller that finds `horsel` set has real text.
  if (raa->horsel) {
    std::string horsel(base::unicode::trim(*raa->horsel));
    if (!horsel.empty()) answer.horsel = std::move(horsel);
  }
  return answer;
}

// Makes a single POST and reports a failure together with the service's retry time, if it gave
// one. The address is passed apart from the client, so it need not be `client.base`.
base::Task<base::Result<SkyAnswer, SkyAttemptError>> sky_audio_attempt(std::string address, SkyClient client,
                                                                       std::string content_type, std::string body,
                                                                       std::optional<std::string> list_header,
                                                                       SkyHeaders extra_headers,
                                                                       base::Nanos time_limit) {
  if (!check_address(NetPurpose::Dictation, address))
    co_return base::err(SkyAttemptError{SkyError::of(SkyError::Kind::Adresse), std::nullopt});
  base::Runtime& runtime = running_runtime();
  const vimse::net::HttpClient http = dictation_client(address, runtime);
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(address);
  request.total_timeout = time_limit;
  add_bearer(request, client);
  request.headers.push_back({"content-type", std::move(content_type)});
  request.body = std::move(body);
  if (list_header) request.headers.push_back({"x-kvisla-ordliste", std::move(*list_header)});
  for (auto& [name, value] : extra_headers) request.headers.push_back({std::move(name), std::move(value)});
  // The answer is read only up to the bound; its head is kept, so that a long refusal still
  // counts by its status and retry time.
  struct Collected {
    std::optional<HttpResponse> head;
    // Filled for status 200 only; the bytes of other answers are counted and dropped.
    std::string body;
    std::uint64_t received = 0;
    bool over = false;
  };
  // Shared because the handlers are moved into the send, while this coroutine still reads what
  // they gathered after it ends.
  auto collected = std::make_shared<Collected>();
  vimse::net::ResponseHandlers handlers;
  handlers.on_head = [collected](const HttpResponse& head) {
    collected->head = head;
    return true;
  };
  handlers.on_body = [collected](std::string_view piece) {
    collected->received += piece.size();
    // Counted before the piece is stored, so the kept text never exceeds the bound: 1,048,576
    // bytes pass, and one more stops the transfer.
    if (collected->received > kMaxTextAnswer) {
      collected->over = true;
      return false;
    }
    if (collected->head && collected->head->status == 200) collected->body.append(piece);
    return true;
  };
  auto sent = co_await http.send_async(runtime, std::move(request), std::move(handlers));
  // Tells a stop made by `on_body` from a real transport failure. All three conditions are needed,
  // as a send can also fail for other reasons.
  const bool cut_off = !sent && collected->over && sent.error().kind == vimse::net::HttpErrorKind::Stopped;
  if (!sent && !cut_off) co_return base::err(SkyAttemptError{transport_error(sent.error()), std::nullopt});
  // After a stop there is no response in `sent`, so the head kept by `on_head` stands in. It is
  // set by then, since a response's head comes before its body.
  const HttpResponse& answer = sent ? *sent : *collected->head;
  const auto status = static_cast<std::uint16_t>(answer.status);
  if (status == 200) {
    // Past the bound it is no text answer, whatever it holds: nothing to try again.
    if (cut_off) co_return base::err(SkyAttemptError{SkyError::of(SkyError::Kind::Format), std::nullopt});
    auto read = read_sky_answer(collected->body);
    if (!read) co_return base::err(SkyAttemptError{read.error(), std::nullopt});
    co_return std::move(*read);
  }
  std::optional<std::uint64_t> retry_after;
  // A retry time on a 403 is not passed on, so `sky_post_take` does not log one for it either.
  if (status != 403) {
    if (auto header = answer.header("retry-after")) retry_after = parse_retry_after(*header);
  }
  co_return base::err(SkyAttemptError{SkyError::http(status), retry_after});
}

namespace {

// The pause before another attempt after `failure`, or none when the upload stops.
std::optional<base::Nanos> pause_after(const SkyAttemptError& failure, base::Nanos retry_pause) {
  const SkyError& e = failure.error;
  if (e.kind == SkyError::Kind::Tidsavbrudd || e.kind == SkyError::Kind::Nett) return retry_pause;
  if (e.kind != SkyError::Kind::Http) return std::nullopt;
  const bool gateway = e.status == 500 || e.status == 502 || e.status == 504;
  // Without a retry time the server faults, 503 included, are tried again after the usual pause,
  // but a 429 is final.
  if (!failure.retry_after_s) {
    if (gateway || e.status == 503) return retry_pause;
    return std::nullopt;
  }
  // For 500, 502 and 504 a stated retry time is ignored and the usual pause applies.
  if (gateway) return retry_pause;
  if (e.status == 429 || e.status == 503) {
    // A stated wait over 10 s ends the upload. Up to that, the longer wait wins: with a usual
    // pause of 2 s, a header of 5 gives 5 s and a header of 0 gives 2 s.
    if (*failure.retry_after_s > 10) return std::nullopt;
    return std::max<base::Nanos>(retry_pause, std::chrono::seconds(*failure.retry_after_s));
  }
  return std::nullopt;
}

}  // namespace

// Uploads a take, with all attempts and pauses sharing `time_limit`. There is no count of
// attempts: the loop ends with an answer, a failure that allows no retry, or too little time. The
// audio and the headers are copied into each attempt, because the next one may need them again.
base::Task<base::Result<SkyAnswer, SkyError>> sky_post_take(SkyClient client, std::string wav,
                                                            std::optional<std::string> list_header,
                                                            SkyHeaders extra_headers, base::Nanos time_limit) {
  const base::Clock& clock = running_runtime().clock();
  // Monotonic time, so a change of the wall clock during an upload cannot stretch or shorten the
  // limit.
  const base::Instant start = clock.monotonic();
  base::Nanos attempt_limit = time_limit;
  for (;;) {
    auto attempt =
        co_await sky_audio_attempt(client.base, client, "audio/wav", wav, list_header, extra_headers, attempt_limit);
    if (attempt) co_return std::move(*attempt);
    const SkyAttemptError failure = attempt.error();
    std::optional<base::Nanos> pause = pause_after(failure, client.retry_pause);
    // Another attempt must leave at least `time_reserve` after its pause. With a limit of 60 s, a
    // reserve of 5 s and a pause of 2 s, a failure after 20 s gives 27 s and is retried; one after
    // 54 s gives 61 s and is final.
    if (pause && (clock.monotonic() - start) + *pause + client.time_reserve > time_limit) pause.reset();
    if (!pause) {
      if (failure.retry_after_s)
        base::log::info(kKlientLogTarget, "sky: {}, retry-after {} s, no retry", sky_error_code(failure.error),
                        *failure.retry_after_s);
      co_return base::err(failure.error);
    }
    co_await base::sleep_for(*pause);
    // Measured after the pause, so the pause is paid from the same limit: 20 s of sending and 2 s
    // of waiting leave 38 of 60 s.
    attempt_limit = remaining(time_limit, clock.monotonic() - start);
  }
}

// Sends an ordinary dictation; the level header goes along only when a level is given.
base::Task<base::Result<SkyAnswer, SkyError>> sky_transcribe_take(SkyClient client, std::string wav,
                                                                  std::optional<std::string> list_header,
                                                                  base::Nanos time_limit,
                                                                  std::optional<std::string> level) {
  SkyHeaders extra;
  if (level) extra.emplace_back("x-kvisla-niva", std::move(*level));
  co_return co_await sky_post_take(std::move(client), std::move(wav), std::move(list_header), std::move(extra),
                                   time_limit);
}

// The minutes are written back to JSON text, so callers receive `referat` as a string and not as a
// parsed value. An array, a text or null in its place is refused as `Format`.
base::Result<SkyMinutes, SkyError> read_sky_minutes(std::string_view body) {
  auto read = base::json::from_str<RaaRef>(body);
  if (!read || !read->referat.is_object()) return base::err(SkyError::of(SkyError::Kind::Format));
  return SkyMinutes{base::json::to_string(read->referat), read->inn, read->ut, std::move(read->prompt)};
}

// Asks once for the minutes, with a fixed limit of 200 s and no retry. The body is built as a JSON
// value, so quotes and line breaks in the transcript are escaped.
base::Task<base::Result<SkyMinutes, SkyError>> sky_minutes_request(SkyClient client, std::string meeting_id,
                                                                   std::string transcript) {
  base::json::Value body = base::json::Value::object();
  body.set("tekst", base::json::Value(std::move(transcript)));
  auto answer = co_await sky_request(std::move(client), "/v1/referat", SkyMethod::Post, base::json::to_string(body),
                                     std::move(meeting_id), std::chrono::seconds(200), NetPurpose::MeetingNotes);
  if (!answer) co_return base::err(answer.error());
  co_return read_sky_minutes(*answer);
}

// Sends a part of a meeting by the same route as a dictation, with the same retries and address
// check. The mode header is what marks it as a meeting, and it is sent even when there is no
// meeting id.
base::Task<base::Result<SkyAnswer, SkyError>> sky_meeting_part_request(SkyClient client, std::string wav,
                                                                       std::optional<std::string> list_header,
                                                                       base::Nanos time_limit,
                                                                       std::optional<std::string> meeting_id) {
  SkyHeaders extra{{"x-kvisla-modus", "mote"}};
  if (meeting_id) extra.emplace_back("x-kvisla-mote", std::move(*meeting_id));
  co_return co_await sky_post_take(std::move(client), std::move(wav), std::move(list_header), std::move(extra),
                                   time_limit);
}

}  // namespace kvisl::sky
