#pragma once
// What a background transcription job and the meeting job use of the cloud and the account: the
// signed-in client, the token refresh of a plain thread, and the one-piece whole-take request.
// Both account calls read the process's account state (2_tools/konto/mod.hpp).
#include <optional>
#include <span>
#include <string>

#include "1_ground/env/app_kind.hpp"
#include "4_product/sky/client.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace shell {
class App;
}

namespace kvisl::sky {

// Renews the stored sign-in's access token when it is due; the caller ignores the outcome.
void refresh_access_token_blocking(shell::App& app);
// The client of the signed-in account's current access token (trimmed; empty counts as none).
base::Result<SkyClient, SkyError> signed_in_sky_client(shell::App& app);
// The same for work that belongs to `owner` (none: to whoever is signed in): `IngenKonto` while
// another account is signed in, so that nothing of one account's goes out under another's.
base::Result<SkyClient, SkyError> owner_sky_client(shell::App& app, const std::optional<std::string>& owner);
// The signed-in account's access token held in memory after the stored session is loaded,
// trimmed; none when signed out, when it is empty, or while the account is being deleted.
// Blocking (the first call reads the credential store).
std::optional<std::string> stored_access_token();
// A token trimmed, an empty one counting as none.
std::optional<std::string> usable_token(std::optional<std::string> token);
// The level header's value of the text level for the application of `kind`: "l1", "l2", or none.
std::optional<std::string> current_level_value(vimse::AppKind kind);

// The time limit of a request for `seconds` of audio: 12 s + 0.2 s a second.
base::Nanos sky_audio_time_limit(double seconds);

// One piece of a take as a whole take, sent once: `ForLang` over 600 s (nothing sent), nothing
// under 0.3 s, else the service's answer or failure. No token refresh on 401.
base::Task<base::Result<std::optional<SkyAnswer>, SkyError>> sky_whole_take(SkyClient client,
                                                                            std::span<const float> samples,
                                                                            std::optional<std::string> list_header,
                                                                            std::optional<std::string> level);

// A background job's audio through the cloud: each upload piece as a whole take with the word list
// and the text level; the texts of the pieces that heard something (not nothing, not blank, not a
// known hallucination) after the text steps, joined with single spaces. The first failing piece
// ends it with its failure. Blocks the calling thread (the job thread) while the requests run on
// `runtime` (the shared one in the application).
base::Result<std::string, SkyError> sky_job_text(const SkyClient& client, std::span<const float> samples,
                                                 base::Runtime& runtime);

}  // namespace kvisl::sky
