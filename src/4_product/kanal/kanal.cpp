#include "4_product/kanal/kanal.hpp"

#include <curl/curl.h>

#include <memory>

#include "base/json.hpp"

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

base::Task<std::optional<KanalStatus>> kanal_status_steps(konto::AccountState& state) {
  auto token = co_await held_access_token(state);
  if (!token || !*token) co_return std::nullopt;
  auto answer = co_await konto::backend_rpc(state.backend(), epostreise_url(state.backend(), "kanal"),
                                            base::json::Value::object(), **token);
  if (!answer) co_return std::nullopt;
  auto read = base::json::from_str<KanalStatus>(*answer);
  if (!read) co_return std::nullopt;
  co_return *read;
}

base::Task<base::Result<KanalLagret, std::string>> kanal_answer_steps(konto::AccountState& state, KanalSvar svar) {
  auto token = co_await held_access_token(state);
  if (!token || !*token) co_return base::err(std::string("signed_out"));
  base::json::Value body = base::json::Value::object();
  body.set("flate", "windows");
  body.set("svar", std::string(base::json::enum_name(svar)));
  co_return read_epostreise_answer<KanalLagret>(
      co_await konto::backend_rpc(state.backend(), epostreise_url(state.backend(), "kanal"), body, **token));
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

base::Task<std::optional<KanalStatus>> kanal_status(konto::AccountState& state) { return kanal_status_steps(state); }

base::Task<base::Result<KanalLagret, std::string>> kanal_svar(konto::AccountState& state, KanalSvar svar) {
  return kanal_answer_steps(state, svar);
}

base::Task<std::optional<KanalStatus>> kvisl_kanal() { return kanal_status(konto::account_state()); }

base::Task<base::Result<KanalLagret, std::string>> kvisl_kanal_svar(KanalSvar svar) {
  return kanal_svar(konto::account_state(), svar);
}

}  // namespace kvisl
