/*
 * Fetches the newsletter state from the back end and sends the user's consent answer to it. Both
 * paths begin with held_access_token: the status request goes through backend_rpc when there is a
 * token and through a hand-built request when there is none, while the consent answer requires a
 * token. A status text is first read into a record with optional fields and then flattened to
 * plain booleans, so a caller gets either a complete status or none.
 */
#include "4_product/nyheter/nyheter.hpp"

#include "4_product/epostreise/epostreise.hpp"
#include "2_tools/net_policy/net.hpp"

namespace kvisl {

namespace {

using namespace std::chrono_literals;

// Serves as both the connect limit and the total limit, so time spent connecting is taken from the
// same ten seconds.
constexpr auto kSignedOutLimit = 10s;

// The back end's status answer as it reads.
struct NyheterAnswer {
  bool vis = false;
  std::optional<bool> nyheter;
  std::optional<bool> reservert;
  std::optional<bool> spurt;
  std::optional<bool> sporsmal;
};

}  // namespace
}  // namespace kvisl

template <>
struct base::json::RecordDesc<kvisl::NyheterAnswer> {
  using T = kvisl::NyheterAnswer;
  static constexpr std::string_view name = "NyheterAnswer";
  static constexpr auto fields =
      field_list(field("vis", &T::vis), field("nyheter", &T::nyheter), field("reservert", &T::reservert),
                      field("spurt", &T::spurt), field("sporsmal", &T::sporsmal));
};

namespace kvisl {

namespace {

// Prefers the runtime the caller is already running on and falls back to the account state's own
// when there is none.
base::Runtime& nyheter_runtime(konto::AccountState& state) {
  base::Runtime* rt = base::detail::current_runtime();
  return rt != nullptr ? *rt : state.runtime();
}

// Signed out: exactly "apikey" and "Content-Type" with the body {}; none when no answer came.
base::Task<std::optional<std::string>> nyheter_signed_out_request(konto::AccountState& state, std::string url) {
  // Checked before the client is built, so a refused address sends nothing and looks to the caller
  // like any other failure.
  if (!check_address(NetPurpose::Account, url)) co_return std::nullopt;
  vimse::net::HttpClient client = net_client(NetPurpose::Account, url, state.backend().clock);
  vimse::net::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.connect_timeout = kSignedOutLimit;
  request.total_timeout = kSignedOutLimit;
  request.headers.push_back({"apikey", state.backend().key, false});
  request.headers.push_back({"Content-Type", "application/json", false});
  request.headers.push_back({"Accept", "", false, true});
  request.body = "{}";
  auto answer = co_await client.fetch_async(nyheter_runtime(state), std::move(request));
  if (!answer || !konto::is_success(static_cast<std::uint16_t>(answer->status))) co_return std::nullopt;
  co_return konto::decode_answer_text(answer->body, answer->header("content-type"));
}

// The token has two layers: a false `token` is a failed lookup, an empty `*token` means nobody is
// signed in. Both take the signed-out request here, whereas consent_steps reports them as
// different errors.
base::Task<std::optional<NyheterStatus>> nyheter_status_steps(konto::AccountState& state) {
  const std::string url = epostreise_url(state.backend(), "nyheter");
  auto token = co_await held_access_token(state);
  std::optional<std::string> text;
  if (token && *token) {
    auto answer = co_await konto::backend_rpc(state.backend(), url, base::json::Value::object(), **token);
    // A failed signed-in request is not repeated as a signed-out one, whose answer would lack the
    // user's own part.
    if (!answer) co_return std::nullopt;
    text = std::move(*answer);
  } else {
    text = co_await nyheter_signed_out_request(state, url);
    if (!text) co_return std::nullopt;
  }
  co_return read_nyheter_answer(*text);
}

base::Task<base::Result<SamtykkeLagret, std::string>> consent_steps(konto::AccountState& state, SamtykkeSvar svar,
                                                                    SamtykkeKilde kilde) {
  auto token = co_await held_access_token(state);
  if (!token) co_return base::err(std::string("internal"));
  // Decided before a body is built: an answer without an account is never sent.
  if (!*token) co_return base::err(std::string("signed_out"));
  base::json::Value body = base::json::Value::object();
  body.set("flate", "windows");
  // The names come from the EnumDesc variants in the header, so changing a string there changes
  // the request.
  body.set("kilde", std::string(base::json::enum_name(kilde)));
  body.set("svar", std::string(base::json::enum_name(svar)));
  body.set("tekst", std::string(kSamtykkeTekst));
  co_return read_epostreise_answer<SamtykkeLagret>(
      co_await konto::backend_rpc(state.backend(), epostreise_url(state.backend(), "samtykke"), body, **token));
}

}  // namespace

std::optional<NyheterStatus> read_nyheter_answer(std::string_view text) {
  auto read = base::json::from_str<NyheterAnswer>(text);
  if (!read) return std::nullopt;
  // For example, {"vis":true,"nyheter":null} gives vis true and the other four false.
  return NyheterStatus{read->vis, read->nyheter.value_or(false), read->reservert.value_or(false),
                       read->spurt.value_or(false), read->sporsmal.value_or(false)};
}

base::Task<std::optional<NyheterStatus>> nyheter_status(konto::AccountState& state) { return nyheter_status_steps(state); }

// `state` travels by reference into the coroutine and must outlive the returned task.
base::Task<base::Result<SamtykkeLagret, std::string>> epost_samtykke(konto::AccountState& state, SamtykkeSvar svar,
                                                                     SamtykkeKilde kilde) {
  return consent_steps(state, svar, kilde);
}

base::Task<std::optional<NyheterStatus>> kvisl_nyheter() { return nyheter_status(konto::account_state()); }

base::Task<base::Result<SamtykkeLagret, std::string>> kvisl_epost_samtykke(SamtykkeSvar svar, SamtykkeKilde kilde) {
  return epost_samtykke(konto::account_state(), svar, kilde);
}

}  // namespace kvisl
