#pragma once
// The frame every request to the cloud service shares: its base address and client context, the
// endpoint addresses, the JSON request and the raw-body call, the service's error body and the
// failure kinds with their short codes; and the requests built on it: the whole take (one attempt
// and the upload with repeated attempts), the minutes and the meeting parts.
//
// Requests are tasks: they run on the task runtime that awaits them, and pauses and time limits
// read that runtime's clock, so a test on a manual clock runs them in test time. Dropping (aborting)
// a task stops the attempt in flight and any pause. The access token travels only in the bearer
// header, marked secret; it never reaches a log or an error text.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "2_tools/net_policy/net.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace shell {
class App;
}

namespace kvisl::sky {

inline constexpr std::string_view kKlientLogTarget = "vimse_app_lib::kvisl::sky::klient";

// The failure of a cloud request.
struct SkyError {
  enum class Kind : std::uint8_t { IngenKonto, Adresse, ForLang, Tidsavbrudd, Nett, Http, Format };
  Kind kind = Kind::Nett;
  std::uint16_t status = 0;  // Http only

  static SkyError of(Kind kind) { return SkyError{kind, 0}; }
  static SkyError http(std::uint16_t status) { return SkyError{Kind::Http, status}; }
  friend bool operator==(const SkyError&, const SkyError&) = default;
};

// "ingen_konto", "adresse", "for_lang", "tidsavbrudd", "nett", "http_{status}", "format".
std::string sky_error_code(const SkyError& error);

// The client context of one dictation, stream or job: an immutable value, copied freely.
struct SkyClient {
  std::string base;   // the normalised base address, whose path ends with "/v1/diktat"
  std::string token;  // the access token, sent as a bearer token
  base::Nanos retry_pause = std::chrono::milliseconds(300);
  base::Nanos time_reserve = std::chrono::seconds(3);
};

// The built-in address: "https://" and the build's cloud host.
std::string sky_default_address();

// Whether plain http to a loopback address may be used: with debug mode on, or where the test
// build allows it everywhere (loopback_http_everywhere).
// Everywhere else it would carry the bearer token and the audio in clear to whatever listens on
// that port, so it is refused like any other unusable address.
bool sky_allows_loopback_http(bool debug_mode);

// The base address for the setting (blank or absent: the built-in one), or a refusal (`Adresse`).
base::Result<std::string, SkyError> sky_base_address(const std::optional<std::string>& setting,
                                                     bool allow_loopback_http);
// From the stored settings: `Adresse` when the address is refused (tested first), `IngenKonto`
// without a token. The caller passes a token it has trimmed, an empty one counting as none.
base::Result<SkyClient, SkyError> sky_client_from_settings(shell::App& app, const std::optional<std::string>& token);
// The same on a given settings block, for callers that already hold it.
base::Result<SkyClient, SkyError> sky_client_for(const std::optional<std::string>& adresse, bool debug_mode,
                                                 const std::optional<std::string>& token);

// The endpoint `path` (absolute, such as "/v1/referat"; a "?" in it starts the query) beside the
// base's "/v1/diktat".
std::string sky_endpoint(std::string_view base, std::string_view path);

enum class SkyMethod : std::uint8_t { Get, Post, Delete };

// A JSON request on a client of its own: the body of a 200 answer, or the failure. 403 and every
// status but 200 give `Http`; a 502 or 504 without the service's error body (a gateway's page)
// gives `Nett`. Never repeated here.
base::Task<base::Result<std::string, SkyError>> sky_request(SkyClient client, std::string path, SkyMethod method,
                                                            std::optional<std::string> json_body,
                                                            std::optional<std::string> meeting_id,
                                                            base::Nanos time_limit, NetPurpose purpose);

using SkyHeaders = std::vector<std::pair<std::string, std::string>>;

struct SkyStreamAnswer {
  std::uint16_t status = 0;
  std::string body;
};

// A raw-body call on the shared dictation client (POST with an octet-stream body, or DELETE):
// the status and body of every answer; the failures are `Adresse`, `Tidsavbrudd` and `Nett` only.
base::Task<base::Result<SkyStreamAnswer, SkyError>> sky_stream_call(SkyClient client, std::string path,
                                                                    SkyMethod method, std::string body,
                                                                    SkyHeaders extra_headers, base::Nanos time_limit);

// The service's error body {"feil": word} (or ["word"]); only tells its answers from a gateway's.
struct RaaFeil {
  std::string feil;
};

// A successful attempt's answer as the service writes it.
struct Raa {
  std::string tekst;
  std::string kilde;
  std::optional<std::string> horsel;
};

// Where the service's text came from: nothing heard, its second hearing, its ordinary path.
enum class SkyKilde : std::uint8_t { Tom, Horsel, Vanlig };

// A cloud text answer: `tekst` trimmed (empty exactly when Tom), `horsel` trimmed and never empty.
struct SkyAnswer {
  std::string tekst;
  SkyKilde kilde = SkyKilde::Vanlig;
  std::optional<std::string> horsel;
  friend bool operator==(const SkyAnswer&, const SkyAnswer&) = default;
};

// A failed attempt with its answer's `retry-after` in whole seconds (none for transport failures
// and 403).
struct SkyAttemptError {
  SkyError error;
  std::optional<std::uint64_t> retry_after_s;
};

// The `retry-after` value in whole seconds: visible ASCII or tab only, trimmed, digits only.
std::optional<std::uint64_t> parse_retry_after(std::string_view value);

// Reads a 200 body as `Raa` and checks it (`Format` when it is not that record or its text
// contradicts its `kilde`).
base::Result<SkyAnswer, SkyError> read_sky_answer(std::string_view body);

// One attempt: POST `body` to `address` with the bearer token, the content type, the list header
// and the extra headers, within `time_limit`.
base::Task<base::Result<SkyAnswer, SkyAttemptError>> sky_audio_attempt(std::string address, SkyClient client,
                                                                       std::string content_type, std::string body,
                                                                       std::optional<std::string> list_header,
                                                                       SkyHeaders extra_headers,
                                                                       base::Nanos time_limit);

// The upload of a WAV body to the client's base address with repeated attempts inside the time
// limit: the first success, or the last attempt's failure.
base::Task<base::Result<SkyAnswer, SkyError>> sky_post_take(SkyClient client, std::string wav,
                                                            std::optional<std::string> list_header,
                                                            SkyHeaders extra_headers, base::Nanos time_limit);

// A dictation's take or piece: the upload with `x-kvisla-niva` when a level ("l1", "l2") is given.
base::Task<base::Result<SkyAnswer, SkyError>> sky_transcribe_take(SkyClient client, std::string wav,
                                                                  std::optional<std::string> list_header,
                                                                  base::Nanos time_limit,
                                                                  std::optional<std::string> level);

// The minutes answer; `referat` is a JSON object, kept as its compact text.
struct SkyMinutes {
  std::string referat;
  std::uint64_t inn = 0;
  std::uint64_t ut = 0;
  std::string prompt;
};

// The minutes of a transcript, made once (200 s, purpose MeetingNotes).
base::Task<base::Result<SkyMinutes, SkyError>> sky_minutes_request(SkyClient client, std::string meeting_id,
                                                                   std::string transcript);
// Reads a 200 minutes body (`Format` when it is not the record or `referat` is not an object).
base::Result<SkyMinutes, SkyError> read_sky_minutes(std::string_view body);

// One recorded part of a meeting, uploaded as a whole take with `x-kvisla-modus` "mote" and the
// meeting's id when given.
base::Task<base::Result<SkyAnswer, SkyError>> sky_meeting_part_request(SkyClient client, std::string wav,
                                                                       std::optional<std::string> list_header,
                                                                       base::Nanos time_limit,
                                                                       std::optional<std::string> meeting_id);

}  // namespace kvisl::sky
