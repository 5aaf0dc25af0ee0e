/*
 * Asks the back end whether to show the channel question and sends the user's answer, both to the
 * same address: an empty object asks, one with flate and svar answers. The page commands pass the
 * process's account state to the functions that take a state, and these start the coroutines. Both
 * paths need an access token before any request is made.
 */
#include "4_product/kanal/kanal.hpp"

#include "base/json.hpp"

namespace kvisl {

namespace {

base::Task<std::optional<KanalStatus>> kanal_status_steps(konto::AccountState& state) {
  auto token = co_await held_access_token(state);
  // The token can be missing at two levels, a failed lookup or no token held, hence the double
  // test and the double dereference below.
  if (!token || !*token) co_return std::nullopt;
  auto answer = co_await konto::backend_rpc(state.backend(), epostreise_url(state.backend(), "kanal"),
                                            base::json::Value::object(), **token);
  // Every failure ends as nullopt, so the page cannot tell a network error from being signed out.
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
  // The word sent is the one listed in EnumDesc<KanalSvar>: KanalSvar::ki goes out as "ki".
  body.set("svar", std::string(base::json::enum_name(svar)));
  co_return read_epostreise_answer<KanalLagret>(
      co_await konto::backend_rpc(state.backend(), epostreise_url(state.backend(), "kanal"), body, **token));
}

}  // namespace

base::Task<std::optional<KanalStatus>> kanal_status(konto::AccountState& state) { return kanal_status_steps(state); }

base::Task<base::Result<KanalLagret, std::string>> kanal_svar(konto::AccountState& state, KanalSvar svar) {
  return kanal_answer_steps(state, svar);
}

base::Task<std::optional<KanalStatus>> kvisl_kanal() { return kanal_status(konto::account_state()); }

base::Task<base::Result<KanalLagret, std::string>> kvisl_kanal_svar(KanalSvar svar) {
  return kanal_svar(konto::account_state(), svar);
}

}  // namespace kvisl
