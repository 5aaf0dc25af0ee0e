/*
 * Turns the steps of a live dictation stream into calls to the service and reads what comes back.
 * An id enters through the start answer, is checked there, and is checked again by each request
 * that puts it in a path, so a bad one costs no call. Start, piece and delete wait on the same
 * stream call under one fixed limit, while the end goes out as an audio attempt under the caller's
 * own limit. Nothing is kept between calls: position, id and running hash all come from the
 * caller.
 */
#include "kvisl/sky/strom.hpp"

#include <algorithm>
#include <chrono>

#include "json.hpp"
#include "kvisl/sky/mod.hpp"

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

// Both descriptions stand outside kvisl::sky because a specialisation must be declared in a
// namespace that encloses its template, and before the readers below first use it.
template <>
struct base::json::RecordDesc<kvisl::sky::Start> {
  using T = kvisl::sky::Start;
  static constexpr std::string_view name = "Start";
  static constexpr auto fields = std::make_tuple(field("okt", &T::okt));
};

template <>
struct base::json::RecordDesc<kvisl::sky::Har> {
  using T = kvisl::sky::Har;
  static constexpr std::string_view name = "Har";
  static constexpr auto fields = std::make_tuple(field("har", &T::har));
};

namespace kvisl::sky {

namespace {

using namespace std::chrono_literals;

constexpr base::Nanos kStreamRequestLimit = 10s;
constexpr base::Nanos kEndLimitFloor = 6s;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::string stream_path(std::string_view id, std::string_view tail) {
  std::string path = "/v1/diktat/strom/";
  path += id;
  path += tail;
  return path;
}

}  // namespace

bool valid_stream_id(std::string_view id) {
  // The length is counted in bytes: 128 passes, 129 does not.
  if (id.empty() || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    // Spelled-out ranges do not depend on the locale. "/", "?", "%" and "." all fail, so "a/b"
    // cannot add a path segment.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::optional<std::string> read_stream_start(std::string_view body) {
  auto start = base::json::from_str<Start>(body);
  if (!start || !valid_stream_id(start->okt)) return std::nullopt;
  return std::move(start->okt);
}

std::optional<std::uint64_t> read_stream_har(std::string_view body) {
  auto har = base::json::from_str<Har>(body);
  if (!har) return std::nullopt;
  return har->har;
}

StreamStartRead read_stream_start_answer(const SkyStreamAnswer& answer) {
  if (answer.status == 404 || answer.status == 405) return {StreamStartRead::Kind::NoStream, {}};
  if (answer.status == 200) {
    // A 200 whose body gives no valid id leaves this block and ends as Failed, not as NoStream.
    if (auto okt = read_stream_start(answer.body)) return {StreamStartRead::Kind::Open, std::move(*okt)};
  }
  return {StreamStartRead::Kind::Failed, {}};
}

std::uint64_t stream_check_value_of_bytes(std::string_view pcm16, std::uint64_t seed) {
  std::uint64_t h = seed;
  for (char c : pcm16) {
    // Without the cast a signed char of 0x80 would widen to 0xFFFFFFFFFFFFFF80 and flip the upper
    // bits too.
    h ^= static_cast<unsigned char>(c);
    // The product wraps at 64 bits, as the hash needs. An empty input never gets here and gives
    // back the seed.
    h *= kFnvPrime;
  }
  return h;
}

std::uint64_t stream_check_value(std::span<const float> samples, std::uint64_t seed) {
  // In blocks, so a long take is never encoded whole just to be hashed.
  constexpr std::size_t kBlock = 16384;
  std::uint64_t h = seed;
  // Each block's result seeds the next, which equals one pass over the whole: 40,000 samples go as
  // 16,384, 16,384 and 7,232.
  for (std::size_t at = 0; at < samples.size(); at += kBlock)
    h = stream_check_value_of_bytes(pcm16_bytes(samples.subspan(at, std::min(kBlock, samples.size() - at))), h);
  return h;
}

// The parameters are taken by value so that they live in the coroutine until the call is done. A
// header is left out only when its optional is empty; an empty string is still added.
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
  if (!valid_stream_id(id)) co_return base::err(SkyError::of(SkyError::Kind::Adresse));
  SkyHeaders headers;
  headers.emplace_back("x-kvisla-fra", std::to_string(fra));
  co_return co_await sky_stream_call(std::move(client), stream_path(id, "/bit"), SkyMethod::Post, std::move(pcm16),
                                     std::move(headers), kStreamRequestLimit);
}

namespace {

// The end request is no coroutine and cannot co_return an error itself, so this one wraps the
// refusal in a task.
base::Task<base::Result<SkyAnswer, SkyAttemptError>> refused_end() {
  co_return base::err(SkyAttemptError{SkyError::of(SkyError::Kind::Adresse), std::nullopt});
}

}  // namespace

base::Task<base::Result<SkyAnswer, SkyAttemptError>> sky_stream_end_request(SkyClient client, std::string id,
                                                                           std::span<const float> take,
                                                                           std::uint64_t sendt,
                                                                           base::Nanos time_limit) {
  // A `sendt` past the end would make the subspan below undefined. Equal to the size is allowed
  // and sends an empty body.
  if (!valid_stream_id(id) || sendt > take.size()) return refused_end();
  // Made in its own statement, since the call below moves `client` and the order of its arguments
  // is not fixed.
  std::string address = sky_endpoint(client.base, stream_path(id, "/slutt"));
  SkyHeaders headers;
  headers.emplace_back("x-kvisla-fra", std::to_string(sendt));
  headers.emplace_back("x-kvisla-prover", std::to_string(take.size()));
  // A limit of 3 s becomes 6 s here, and 20 s stays 20 s.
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

}  // namespace kvisl::sky
