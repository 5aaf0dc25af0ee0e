#pragma once
// One request to a table of the hosted back end for the user's data (the word list, the company
// list, the notes): the publishable key, the token as a secret bearer, a total limit of 20 s, the
// whole body read before the status, and each failure as one short code. It blocks its plain
// thread (never a task of a runtime) and logs nothing.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kvisl::konto {
struct BackendConfig;
}

namespace vimse::net {
struct HttpRequest;
}

namespace kvisl {

using TableError = std::string_view;

struct BackendTextAnswer {
  int status = 0;
  std::string body;
};

// The request and its whole answer. Fails with "server" (the address does not parse, or the
// answer is larger than the request takes: the server's fault, not the network's) or "nett" (the
// policy refused the address and nothing was sent; or sending or reading failed).
base::Result<BackendTextAnswer, TableError> send_backend_request(const konto::BackendConfig& config,
                                                                 std::string_view token,
                                                                 vimse::net::HttpRequest request);

// send_backend_request, then the status: the body of a 2xx answer, else "innlogging" (401, 403),
// "ingen_tabell" (404) or "server".
base::Result<std::string, TableError> send_table_request(const konto::BackendConfig& config, std::string_view token,
                                                         vimse::net::HttpRequest request);

}  // namespace kvisl
