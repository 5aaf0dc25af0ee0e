/*
 * Sends one HTTP request to the back end and turns the outcome into a body or a short error code.
 * send_backend_request vets the address, sets limits and headers and returns status and body
 * unjudged; send_table_request calls it and maps the status. Both take the request by value,
 * because it is extended here and then moved into the client.
 */
#include "2_tools/backend_table/table_request.hpp"

#include <chrono>

#include "2_tools/konto/backend.hpp"
#include "2_tools/net_policy/net.hpp"
#include "1_ground/net/http.hpp"
#include "1_ground/net/url.hpp"

namespace kvisl {

namespace {

using namespace std::chrono_literals;

constexpr auto kRequestLimit = 20s;

}  // namespace

base::Result<BackendTextAnswer, TableError> send_backend_request(const konto::BackendConfig& config,
                                                                 std::string_view token,
                                                                 vimse::net::HttpRequest request) {
  // Parsing comes first, so an unreadable address is told as "server" and not as a refusal by the
  // policy.
  if (!vimse::net::parse_url(request.url)) return base::err(TableError("server"));
  if (!check_address(NetPurpose::NoteSync, request.url)) return base::err(TableError("nett"));
  const vimse::net::HttpClient client = net_client(NetPurpose::NoteSync, request.url, config.clock);
  // Overwrites whatever limits the caller had set in the request.
  request.connect_timeout = kRequestLimit;
  request.total_timeout = kRequestLimit;
  request.headers.push_back({"apikey", config.key, false});
  request.headers.push_back({"Accept", "application/json", false});
  request.headers.push_back({"Authorization", "Bearer " + std::string(token), true});
  // A server may refuse a bodiless POST that states no length (411), so the zero is written out.
  if (request.body.empty()) request.headers.push_back({"Content-Length", "0", false});
  // The whole body is read before the status is looked at, so a cut answer is "nett" whatever
  // its status; one past the body's cap arrived whole enough to be the server's.
  auto answer = client.fetch(std::move(request));
  if (!answer) {
    return base::err(TableError(answer.error().kind == vimse::net::HttpErrorKind::TooLarge ? "server" : "nett"));
  }
  return BackendTextAnswer{answer->status, std::move(answer->body)};
}

base::Result<std::string, TableError> send_table_request(const konto::BackendConfig& config, std::string_view token,
                                                         vimse::net::HttpRequest request) {
  auto answer = send_backend_request(config, token, std::move(request));
  if (!answer) return base::err(answer.error());
  const int status = answer->status;
  // A 204 succeeds with an empty string; a 302 or a 500 falls through to "server".
  if (status >= 200 && status <= 299) return std::move(answer->body);
  if (status == 401 || status == 403) return base::err(TableError("innlogging"));
  if (status == 404) return base::err(TableError("ingen_tabell"));
  return base::err(TableError("server"));
}

}  // namespace kvisl
