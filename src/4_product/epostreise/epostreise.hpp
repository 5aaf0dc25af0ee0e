#pragma once
// The back end's e-mail journey functions ("epostreise"), which the newsletter consent and the
// channel question call: their address, the access token the account holds, and how an answer
// reads.
#include <optional>
#include <string>
#include <string_view>

#include "2_tools/konto/mod.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace kvisl {

// The back end's base address resolved against "/functions/v1/epostreise/" + name.
std::string epostreise_url(const konto::BackendConfig& config, std::string_view name);

// The token the account state holds now (never renewed here); none when signed out or none is
// held. The blocking read's own failure is the JoinError.
base::Task<base::Result<std::optional<std::string>, base::JoinError>> held_access_token(konto::AccountState& state);

// The answer of an "epostreise" function that keeps what it was sent, read as `T`; otherwise the
// command's error: "network" when no answer came, "server" for any other failure.
template <class T>
base::Result<T, std::string> read_epostreise_answer(const base::Result<std::string, konto::BackendError>& answer) {
  if (!answer)
    return base::err(std::string(answer.error().kind == konto::BackendError::Kind::Network ? "network" : "server"));
  auto read = base::json::from_str<T>(*answer);
  if (!read) return base::err(std::string("server"));
  return *read;
}

}  // namespace kvisl
