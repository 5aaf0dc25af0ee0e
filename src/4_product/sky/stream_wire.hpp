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

#include <functional>
#include <memory>
#include <vector>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "4_product/sky/client.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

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

// ---- The live stream of one take ----

// What one stream shares with the program, under its own lock; copied whole at key-up.
struct SkyStreamSession {
  std::optional<std::string> okt;       // the session id the service gave
  std::optional<std::string> ordliste;  // the word-list header the start carried
  std::optional<std::string> adresse;   // the base address of the client that opened it
  std::optional<std::string> token;     // the bearer token that opened it
  std::uint64_t sendt = 0;              // samples the service confirmed
  std::uint64_t hash = kStreamHashBasis;  // check value of the take's first `sendt` samples
  std::optional<std::string> niva;      // the level value the start carried
  bool brutt = false;                   // the stream cannot be used for this take
};
using SharedSkyStreamSession = std::shared_ptr<base::PoisonMutex<SkyStreamSession>>;

// A started server session. Whoever holds it takes its contents over or lets it go; one let go
// unclaimed deletes its server session (drop_sky_stream).
class SkyStreamOpen {
 public:
  struct Parts {
    SkyClient client;
    std::string okt;
    std::optional<std::string> ordliste;
    std::optional<std::string> niva;
  };
  explicit SkyStreamOpen(Parts parts) : parts_(std::move(parts)) {}
  SkyStreamOpen(SkyStreamOpen&& o) noexcept : parts_(std::exchange(o.parts_, std::nullopt)) {}
  SkyStreamOpen& operator=(SkyStreamOpen&&) = delete;
  SkyStreamOpen(const SkyStreamOpen&) = delete;
  ~SkyStreamOpen();
  const Parts& parts() const { return *parts_; }
  // Claims the session: from here nothing deletes it on this value's behalf.
  Parts take() { return *std::exchange(parts_, std::nullopt); }

 private:
  std::optional<Parts> parts_;
};

// Logs "opened after the take ended, dropped" and deletes the session without a reason.
void drop_sky_stream(SkyStreamOpen::Parts parts);

// Deletes the server session the copy names (when it has `okt`, `adresse` and `token`), with
// "grunn=reserve" when `reserve`, as a detached task nobody waits for.
void delete_sky_stream(const SkyStreamSession& copy, bool reserve);

// The refusal memory: nothing, or whether the service streams and when it said so.
struct CloudStreamSupport {
  bool streams = false;
  base::Instant moment{};
};
base::PoisonMutex<std::optional<CloudStreamSupport>>& sky_stream_support();
void note_stream_support(bool supported, base::Instant now);
// True unless the service refused streaming less than 1,800 s before `now`.
bool stream_allowed(base::Instant now);

// What a stream task needs of the application; stream_env_of_app fills it with the real steps,
// a test with its own.
struct SkyStreamEnv {
  base::Runtime* runtime = nullptr;
  // Blocking: whether cloud dictation is in use (a throw counts as a failed step).
  std::function<bool()> in_use;
  // The start task: the result, or none (the start failed or the service does not stream).
  std::function<base::Task<std::optional<SkyStreamOpen>>()> start;
  // Removes the recorder's sender of the stream with this number.
  std::function<void(std::uint64_t)> close_feed;
};

// The start request on a ready client and the reading of its outcome, with its log lines and the
// refusal memory.
base::Task<std::optional<SkyStreamOpen>> start_sky_stream_with(SkyClient client,
                                                             std::optional<std::string> list_header,
                                                             std::optional<std::string> level);
// One piece (its `pcm16_bytes`, encoded once by the caller, who also hashes it), sent at most
// twice: the answer's `har`, or none.
base::Task<std::optional<std::uint64_t>> send_stream_piece(SkyClient client, std::string id, std::string body,
                                                           std::uint64_t fra);
// Waits for the start in a detached task of its own, so a start that answers after this task was
// aborted is released (and its server session deleted).
base::Task<std::optional<SkyStreamOpen>> open_sky_stream(const SkyStreamEnv& env);
// The audio loop: true when the queue closed, false when the stream broke.
base::Task<bool> stream_session(const SkyStreamEnv& env, std::shared_ptr<base::Receiver<std::vector<float>>> audio,
                                SharedSkyStreamSession session);
// The stream task of one take.
base::Task<void> run_sky_stream(SkyStreamEnv env, std::uint64_t number, base::Receiver<std::vector<float>> audio,
                                SharedSkyStreamSession session);

}  // namespace kvisl::sky
