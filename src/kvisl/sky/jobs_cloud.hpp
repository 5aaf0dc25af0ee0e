#pragma once
// What a background transcription job uses of the cloud and the account: the signed-in client,
// the term header, the upload split and the whole-take request. Until the cloud client lands,
// every request answers with the code "konto" (nobody can be signed in), so a job that chose the
// cloud falls back to the local engine or fails with that code.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace shell {
class App;
}

namespace kvisl::sky {

inline constexpr std::string_view kSignedOutCode = "konto";

struct SkyError {
  std::string code;     // the short code: "konto", "nett", "format", "adresse", ...
  std::string message;  // for the log
};

// The cloud client of the signed-in account.
struct SkyClient {
  std::string access_token;
};

// A whole-take answer; no text when the cloud heard nothing.
struct SkyAnswer {
  std::optional<std::string> text;
};

// Refreshes the stored sign-in's access token when it is due; the caller ignores the outcome.
void refresh_access_token_blocking(shell::App& app);
base::Result<SkyClient, SkyError> signed_in_sky_client(shell::App& app);

// The strings as a JSON list, Base64-encoded for a request header.
std::string encode_list_header(const std::vector<std::string>& values);

// 16 kHz samples unchanged when at most 600 s long, else pieces of at most 600 s, each cut in the
// quietest 100 ms window of its last minute.
std::vector<std::vector<float>> split_take_for_upload(std::span<const float> samples);

base::Result<SkyAnswer, SkyError> sky_whole_take(const SkyClient& client, std::span<const float> samples,
                                                 const std::string& terms_header, std::string_view level);

// The local text steps for cloud text.
std::string after_sky_text(std::string text);

std::string sky_error_code(const SkyError& error);

}  // namespace kvisl::sky
