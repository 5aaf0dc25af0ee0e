#include "4_product/sky/jobs_cloud.hpp"

#include <algorithm>

#include "2_tools/dict_store/dictionary_terms.hpp"
#include "2_tools/konto/mod.hpp"
#include "4_product/sky/mod.hpp"
#include "2_tools/text_options/text_options.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "tokens.hpp"
#include "base/unicode.hpp"

namespace kvisl::sky {

void refresh_access_token_blocking(shell::App& app) { konto::refresh_access_token_blocking(app); }

std::optional<std::string> usable_token(std::optional<std::string> token) {
  if (!token) return std::nullopt;
  const std::string_view trimmed = base::unicode::trim(*token);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

namespace {

// The access token of the signed-in account when it is `owner` (none: any account); the account
// and its token are read together, so a sign-in in between cannot pair one with the other.
std::optional<std::string> access_token_of(const std::optional<std::string>& owner) {
  konto::AccountState& account = konto::account_state();
  account.ensure_session_loaded(base::system_clock().wall());
  // While the account is being deleted nobody is signed in for the cloud.
  if (account.deleting()) return std::nullopt;
  auto current = account.current_account();
  if (!current || (owner && current->user_id != *owner)) return std::nullopt;
  return usable_token(current->access_token);
}

}  // namespace

std::optional<std::string> stored_access_token() { return access_token_of(std::nullopt); }

std::optional<std::string> current_level_value(vimse::AppKind kind) {
  const TextLevel level = text_options_for(vimse::read_app_settings().kvisl.text, kind).level;
  if (level == TextLevel::L1) return "l1";
  if (level == TextLevel::L2) return "l2";
  return std::nullopt;
}

base::Result<SkyClient, SkyError> signed_in_sky_client(shell::App& app) {
  // No renewal here: the caller asked for one first.
  return sky_client_from_settings(app, stored_access_token());
}

base::Result<SkyClient, SkyError> owner_sky_client(shell::App& app, const std::optional<std::string>& owner) {
  return sky_client_from_settings(app, access_token_of(owner));
}

base::Nanos sky_audio_time_limit(double seconds) {
  const double d = std::max(seconds, 0.0);
  return std::chrono::milliseconds(12'000) +
         std::chrono::duration_cast<base::Nanos>(std::chrono::duration<double>(0.2 * d));
}

base::Task<base::Result<std::optional<SkyAnswer>, SkyError>> sky_whole_take(SkyClient client,
                                                                            std::span<const float> samples,
                                                                            std::optional<std::string> list_header,
                                                                            std::optional<std::string> level) {
  const double seconds = static_cast<double>(samples.size()) / static_cast<double>(kSkySampleRate);
  if (samples.size() > kMaxUploadSamples) co_return base::err(SkyError::of(SkyError::Kind::ForLang));
  if (samples.size() < kSkySampleRate * 3 / 10) co_return std::optional<SkyAnswer>();
  auto answer = co_await sky_transcribe_take(std::move(client), wav_bytes(samples), std::move(list_header),
                                             sky_audio_time_limit(seconds), std::move(level));
  if (!answer) co_return base::err(answer.error());
  co_return std::optional<SkyAnswer>(std::move(*answer));
}

base::Result<std::string, SkyError> sky_job_text(const SkyClient& client, std::span<const float> samples,
                                                 base::Runtime& runtime) {
  const std::optional<std::string> header = encode_list_header(dictionary_terms_snapshot());
  // A file's text goes into no application: it gets the defaults' level and steps.
  const std::optional<std::string> level_value = current_level_value(vimse::AppKind::Annet);
  std::string joined;
  for (const UploadPiece& piece : split_take_for_upload(samples)) {
    auto request = sky_whole_take(client, samples.subspan(piece.start, piece.length), header, level_value);
    auto ran = runtime.spawn(std::move(request)).wait();
    // The request task itself failed: the network layer threw, which counts as a network fault.
    if (!ran) return base::err(SkyError::of(SkyError::Kind::Nett));
    if (!*ran) return base::err(ran->error());
    const std::optional<SkyAnswer>& answer = **ran;
    if (!answer || answer->kilde == SkyKilde::Tom || answer->tekst.empty() ||
        kvisl_text::is_silence_phrase(answer->tekst))
      continue;
    const std::string text = after_sky_text(*answer, vimse::AppKind::Annet).text;
    if (!joined.empty()) joined += ' ';
    joined += text;
  }
  return joined;
}

}  // namespace kvisl::sky
