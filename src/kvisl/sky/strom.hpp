#pragma once
// The live stream's wire format: the start, piece, end and delete requests of a stream session on
// the cloud service, the readers of the start and piece answers, the session-id check that comes
// before any use of an id in a path, and the check value over the audio a session holds.
//
// Positions and counts are samples from the take's first sample, sent in plain decimal. Audio
// bodies are `pcm16_bytes` of the samples, without a header.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kvisl/sky/klient.hpp"
#include "result.hpp"
#include "runtime.hpp"

namespace kvisl::sky {

inline constexpr std::string_view kStromLogTarget = "vimse_app_lib::kvisl::sky::strom";

// One piece of a stream: 5 s.
inline constexpr std::uint64_t kStreamPieceSamples = 80'000;
// A session carries at most 120 pieces (600 s).
inline constexpr std::uint64_t kStreamLimitSamples = 9'600'000;

// 1 to 128 ASCII letters, digits, "-" or "_": such an id goes into a path as it is.
bool valid_stream_id(std::string_view id);

// The start answer's `okt` when the body is a readable start record and the id is valid.
std::optional<std::string> read_stream_start(std::string_view body);
// The piece answer's `har`: an unsigned 64-bit integer, nothing else.
std::optional<std::uint64_t> read_stream_har(std::string_view body);

// What a start request's outcome says.
struct StreamStartRead {
  enum class Kind : std::uint8_t { Open, NoStream, Failed };
  Kind kind = Kind::Failed;
  std::string okt;  // Open only
};
// 200 with a valid id opens; 404 and 405 say the service does not stream; anything else fails.
StreamStartRead read_stream_start_answer(const SkyStreamAnswer& answer);

// FNV-1a 64 over the samples' 16-bit little-endian encoding, low byte first, continued from `seed`
// (the offset basis for the first samples of a take).
inline constexpr std::uint64_t kStreamHashBasis = 14695981039346656037ull;
std::uint64_t stream_check_value(std::span<const float> samples, std::uint64_t seed = kStreamHashBasis);
// The same over an encoding already made (`pcm16_bytes`).
std::uint64_t stream_check_value_of_bytes(std::string_view pcm16, std::uint64_t seed = kStreamHashBasis);

// POST "/v1/diktat/strom" with an empty body, the word-list and level headers when given; 10 s.
base::Task<base::Result<SkyStreamAnswer, SkyError>> sky_stream_start_request(SkyClient client,
                                                                            std::optional<std::string> list_header,
                                                                            std::optional<std::string> level);
// POST "/v1/diktat/strom/{id}/bit" with the piece's encoding and "x-kvisla-fra"; 10 s.
base::Task<base::Result<SkyStreamAnswer, SkyError>> sky_stream_piece_request(SkyClient client, std::string id,
                                                                            std::string pcm16, std::uint64_t fra);
// POST "/v1/diktat/strom/{id}/slutt" with the take's samples from `sendt` on (none when the
// service holds them all), "x-kvisla-fra" `sendt` and "x-kvisla-prover" the take's count, as one
// whole-take attempt; the limit is never under 6 s. The body is made before this returns, so the
// take need not outlive the call.
base::Task<base::Result<SkyAnswer, SkyAttemptError>> sky_stream_end_request(SkyClient client, std::string id,
                                                                           std::span<const float> take,
                                                                           std::uint64_t sendt,
                                                                           base::Nanos time_limit);
// DELETE "/v1/diktat/strom/{id}", with "?grunn=reserve" when the take goes to the service whole;
// 10 s. The answer means nothing.
base::Task<base::Result<SkyStreamAnswer, SkyError>> sky_stream_delete_request(SkyClient client, std::string id,
                                                                             bool reserve);

}  // namespace kvisl::sky
