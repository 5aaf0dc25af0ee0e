#include "4_product/epostreise/epostreise.hpp"

#include <curl/curl.h>

#include <memory>

namespace kvisl {

namespace {

base::Task<base::Result<std::optional<std::string>, base::JoinError>> read_held_token(konto::AccountState& state) {
  co_return co_await state.runtime().spawn_blocking([&state]() -> std::optional<std::string> {
    state.ensure_session_loaded(state.now());
    auto account = state.current_account();
    if (!account) return std::nullopt;
    return account->access_token;
  });
}

}  // namespace

std::string epostreise_url(const konto::BackendConfig& config, std::string_view name) {
  const std::string reference = "/functions/v1/epostreise/" + std::string(name);
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  char* joined = nullptr;
  // The base address is the build's and valid; a reference that starts with "/" replaces its path.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, config.base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_URL, &joined, 0) != CURLUE_OK)
    return konto::project_url(config, reference);
  std::string out(joined);
  curl_free(joined);
  return out;
}

base::Task<base::Result<std::optional<std::string>, base::JoinError>> held_access_token(konto::AccountState& state) {
  return read_held_token(state);
}

}  // namespace kvisl
