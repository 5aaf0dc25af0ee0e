#pragma once
// The client of remote language-model providers: the HTTP client every provider request uses
// (headers that identify the application and carry the user's key), the two wire formats
// (OpenAI-compatible chat completions and Anthropic Messages), the cleaners of a model's answer,
// and the failure texts of these requests.
//
// A provider's address is the user's choice, so no host list applies to it; the rest of the
// address rules do: no user information, plain http only to loopback, redirects only to the same
// scheme, host and port (at most five), so a key never travels to another host. Every request
// has a connect limit of 5 s and a total limit (30 s for chat, 15 s for the model list).
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "1_ground/net/http.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"
#include "1_ground/settings/settings.hpp"

namespace vimse::llm {

inline constexpr std::string_view kLlmTarget = "vimse_app_lib::llm_client";

inline constexpr std::chrono::seconds kConnectLimit{5};
inline constexpr std::chrono::seconds kChatLimit{30};
inline constexpr std::chrono::seconds kModelListLimit{15};
inline constexpr std::uint32_t kAnthropicMaxTokens = 4096;

// The project's web address (a build setting), sent as Referer and inside User-Agent.
std::string_view project_web_address();

// A failed HTTP operation, as describe_http_error reads it.
struct HttpFailure {
  enum Kind : unsigned {
    Builder = 1u << 0,
    Connect = 1u << 1,
    Request = 1u << 2,
    Redirect = 1u << 3,
    Timeout = 1u << 4,
    Status = 1u << 5,
    Body = 1u << 6,
    Decode = 1u << 7,
    Upgrade = 1u << 8,
  };
  unsigned kinds = 0;
  std::optional<std::string> url;   // as the request named it; shown through url_for_log
  std::vector<std::string> causes;  // from the direct cause outwards
  std::string description;          // the client's own one-line text of the failure

  // The kinds of a transport failure of the HTTP layer; its message is the one cause.
  static HttpFailure from(const net::HttpError& error, std::string_view url);
  // A body that is not the expected JSON record.
  static HttpFailure decode(std::string reason, std::string_view url);
};

// "{context} (kind: {kinds}{, url: ...}){cause part}", logged at error level and returned.
std::string describe_http_error(std::string_view context, const HttpFailure& error);

// The address as logs and error texts show it (no user information, query or fragment), or
// "<invalid URL>".
std::string url_for_log(std::string_view url);

// Every "${output}" removed, white space trimmed at both ends.
std::string strip_output_placeholder(std::string_view prompt);
// A leading "<think>...</think>" removed (exactly at the start; nothing trimmed).
std::string strip_think_block(std::string_view text);
// Without U+200B, U+200C, U+200D and U+FEFF.
std::string strip_zero_width(std::string_view text);

// The base address without its trailing "/" characters.
std::string trim_trailing_slashes(std::string_view base_url);

// The HTTP client of one provider request and its default headers.
struct LlmClient {
  net::HttpClient http;
  net::HeaderFields headers;
  // Deadlines are read on this clock (tests move a manual one); null: the system's.
  const base::Clock* clock = nullptr;

  // A request to `url` with the default headers and the limits; the address rules are checked
  // here, so a refused address sends nothing.
  base::Result<net::HttpRequest, HttpFailure> request(std::string method, std::string url, base::Nanos total) const;
};

// The HTTP client under every provider request: plain http passes the client (request() holds it
// to loopback), redirects are followed only to the same scheme, host and port, at most five.
base::Result<net::HttpClient, std::string> provider_http_client(const base::Clock* clock = nullptr);

// The client with the default headers for the format and key. An empty key sends no
// authentication header at all. A key that cannot be a header value fails with a text that
// names the header, never the key.
base::Result<LlmClient, std::string> build_llm_request(PostProcessApiFormat api_format, std::string_view api_key,
                                                       const base::Clock* clock = nullptr);

// The three optional reasoning fields of a chat request.
struct ReasoningOptions {
  std::optional<std::string> effort;
  std::optional<bool> exclude;
  friend bool operator==(const ReasoningOptions&, const ReasoningOptions&) = default;
};
struct ReasoningFields {
  std::optional<std::string> reasoning_effort;
  std::optional<ReasoningOptions> reasoning;
  std::optional<base::json::Value> thinking;
  bool any() const { return reasoning_effort || reasoning || thinking; }
};

// The fields that switch reasoning off for this provider.
ReasoningFields reasoning_fields_for_provider(const PostProcessProvider& provider);

// "{base_url without trailing /}|{model}"; whether the endpoint and model once refused the
// reasoning fields and accepted the request without them.
std::string reasoning_skip_key(const PostProcessProvider& provider, std::string_view model);
bool reasoning_skip_known(const std::string& key);

// Success: the answer text, or none when the answer holds none. Failure: the error text.
using LlmAnswer = base::Result<std::optional<std::string>, std::string>;

struct ChatOptions {
  const base::Clock* clock = nullptr;
  base::Nanos total_limit = kChatLimit;
};

// Runs its transfers on the blocking pool of the runtime the awaiting task runs on.
base::Task<LlmAnswer> send_chat_completion(PostProcessProvider provider, std::string api_key, std::string model,
                                           std::optional<std::string> system_prompt, std::string user_content,
                                           std::optional<base::json::Value> json_schema, bool disable_reasoning,
                                           ChatOptions options = {});

base::Task<LlmAnswer> send_anthropic_messages(PostProcessProvider provider, std::string api_key, std::string model,
                                              std::string content, ChatOptions options = {});

// The JSON bodies, compact and with the fields in wire order (exposed for tests).
std::string chat_request_body(std::string_view model, const std::optional<std::string>& system_prompt,
                              std::string_view user_content, const std::optional<base::json::Value>& json_schema,
                              const ReasoningFields& reasoning);
std::string anthropic_request_body(std::string_view model, std::string_view content);

}  // namespace vimse::llm
