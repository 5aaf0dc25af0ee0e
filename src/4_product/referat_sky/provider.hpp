#pragma once
// The minutes request sent straight to a language-model provider that speaks the Messages form,
// with the user's own key: the body and headers, the exchange under the provider address rules
// (no host list, no user information, https or http to loopback, connect within 5 s, redirects
// only within the origin, at most five), and the reply read into the remote minutes answer.
//
// The meeting job never makes one (it goes through the back end); only tests build a config. The
// key lives in the credential store beside the post-processing keys and never reaches settings, a
// log line or an error text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "4_product/referat_sky/call.hpp"
#include "base/result.hpp"

namespace base {
class Runtime;
}
namespace platform {
class CredentialStore;
}

namespace kvisl::referat::sky {

inline constexpr std::string_view kDirectModel = "claude-sonnet-5-5";
inline constexpr std::string_view kDirectApiVersion = "2026-10-21";
// A reply beyond this is not read on: no minutes answer is that long.
inline constexpr std::uint64_t kMaxProviderReplyBytes = 8ull << 20;

struct DirectProviderConfig {
  std::string api_key;   // sent only in `x-api-key`
  std::string endpoint;  // the Messages endpoint, posted to exactly
  base::Nanos time_limit = std::chrono::seconds(200);  // the whole exchange
};

// «DirectProviderConfig { api_key: set, endpoint: "https://host/v1/messages", time_limit: 200s }»:
// whether a key is set, never the key.
std::string debug_text(const DirectProviderConfig& config);

// The request body, byte for byte: the fixed model, thinking and effort, the texts escaped and the
// schema pasted in unchanged.
std::string direct_request_body(const RemoteMinutesRequest& request);

// The exchange: the reply parsed as JSON, or code 1 (time-out), 2 (refused address, network), 3
// with the status (anything but 200), 6 (a reply that is not JSON or is over 8 MiB). Blocks while
// it runs on `runtime`.
base::Result<base::json::Value, RemoteMinutesError> post_provider_request(const DirectProviderConfig& config,
                                                                          std::string body, base::Runtime& runtime);

// The remote minutes call over a provider: 0 without a key (nothing sent), the exchange's codes,
// then 5 for an answer that stopped short or has no recognised form, 4 for a refusal, 6 without a
// text block of JSON.
RemoteMinutesResult direct_minutes_request(const DirectProviderConfig& config, const RemoteMinutesRequest& request,
                                           base::Runtime& runtime);

class DirectMinutesCall final : public RemoteMinutesCall {
 public:
  DirectMinutesCall(DirectProviderConfig config, base::Runtime& runtime);
  RemoteMinutesResult call(const RemoteMinutesRequest& request) override {
    return direct_minutes_request(config_, request, *runtime_);
  }

 private:
  DirectProviderConfig config_;
  base::Runtime* runtime_;
};

// Where the user's provider key for minutes lives.
std::string minutes_provider_key_target();
// The stored key; none when there is none or the store cannot be read.
std::optional<std::string> read_minutes_provider_key(platform::CredentialStore& store);
// Keeps the key; an empty one removes it. The store's error number on failure.
base::Result<void, std::uint32_t> store_minutes_provider_key(platform::CredentialStore& store, std::string_view key);

}  // namespace kvisl::referat::sky
