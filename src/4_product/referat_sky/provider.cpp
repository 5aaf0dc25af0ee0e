/*
 * Sends one minutes request straight to a model provider and turns the reply into an answer or an
 * error code. direct_minutes_request leads: it checks the key, builds the body, lets
 * post_provider_request run the exchange and wait for it, then reads the stop reason, the first
 * text block and the token counts. The HTTP handlers share one Received record with the waiting
 * thread, and what they noted there decides the code. The key functions at the end work on one
 * credential entry; the request path takes its key from the config and does not read the store.
 */
#include "4_product/referat_sky/provider.hpp"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "platform/credentials.hpp"
#include "base/debug_fmt.hpp"
#include "1_ground/env/portable.hpp"
#include "2_tools/llm_client/llm_client.hpp"
#include "1_ground/net/http.hpp"
#include "base/runtime.hpp"

namespace kvisl::referat::sky {
namespace {

using Code = RemoteMinutesError::Code;

// Typed for the JSON result, so direct_minutes_request, which returns another type, has a lambda
// of its own for the same job.
base::Result<base::json::Value, RemoteMinutesError> fail(Code code) { return base::err(RemoteMinutesError::of(code)); }

// A token count: a non-negative integer, else 0.
std::uint64_t count_of(const base::json::Value* usage, std::string_view key) {
  if (usage == nullptr || !usage->is_object()) return 0;
  const base::json::Value* v = usage->find(key);
  if (v == nullptr || !v->is_integer()) return 0;
  // Only a value of kind Int is read as signed, to catch the negative ones: -5 gives 0, 1200 gives
  // 1200.
  if (v->kind() == base::json::Value::Kind::Int && v->as_i64() < 0) return 0;
  return v->as_u64();
}

// What the exchange saw of the final answer.
struct Received {
  // Stays 0 until a head arrives, which post_provider_request uses to tell a missing reply from a
  // refused status.
  int status = 0;
  std::string body;
  // Set just before the handler stops the exchange, so that stop is not taken for a network
  // failure.
  bool too_large = false;
};

}  // namespace

std::string debug_text(const DirectProviderConfig& config) {
  return fmt::format("DirectProviderConfig {{ api_key: {}, endpoint: {}, time_limit: {} }}",
                     config.api_key.empty() ? "none" : "set", base::debug_str(vimse::net::url_for_log(config.endpoint)),
                     base::format_duration(config.time_limit));
}

// The schema goes in unquoted and must be valid JSON itself; the model name, prompt and message
// pass through quote. The braces after the schema close format, output_config and the whole body.
std::string direct_request_body(const RemoteMinutesRequest& request) {
  return fmt::format(
      R"({{"model": {}, "max_tokens": {}, "system": {}, "messages": [{{"role": "user", "content": {}}}], )"
      R"("thinking": {{"type": "between_tools"}}, "output_config": {{"effort": "low", "format": {{"type": )"
      R"("json_schema", "schema": {}}}}}}})",
      base::json::quote(kDirectModel), request.answer_budget, base::json::quote(request.system_prompt),
      base::json::quote(request.user_message), request.schema);
}

base::Result<base::json::Value, RemoteMinutesError> post_provider_request(const DirectProviderConfig& config,
                                                                          std::string body, base::Runtime& runtime) {
  auto http = vimse::llm::provider_http_client();
  if (!http) return fail(Code::nett);
  vimse::net::HeaderFields headers;
  headers.push_back({"content-type", "application/json"});
  headers.push_back({"x-api-key", config.api_key, true});
  headers.push_back({"anthropic-version", std::string(kDirectApiVersion)});
  const vimse::llm::LlmClient client{std::move(*http), std::move(headers), nullptr};
  // The provider address rules: a refused address sends nothing.
  auto request = client.request("POST", config.endpoint, config.time_limit);
  if (!request) return fail(Code::nett);
  request->body = std::move(body);

  // Shared ownership: each handler holds its own reference, so the record lives as long as the
  // handlers do, whatever becomes of this frame.
  auto received = std::make_shared<Received>();
  vimse::net::ResponseHandlers handlers;
  handlers.on_head = [received](const vimse::net::HttpResponse& head) {
    received->status = head.status;
    return head.status == 200;  // the body of another status is not read
  };
  handlers.on_body = [received](std::string_view piece) {
    // Tested before the append, so the buffer never passes the limit of 8,388,608 bytes. With
    // 8,388,600 held, a piece of 8 bytes is taken and one of 9 is refused whole.
    if (received->body.size() + piece.size() > kMaxProviderReplyBytes) {
      received->too_large = true;
      return false;
    }
    received->body.append(piece);
    return true;
  };
  auto exchange = client.http.send_async(runtime, std::move(*request), std::move(handlers));
  // Blocks until the spawned exchange is done; the record is read only after that.
  auto joined = runtime.spawn(std::move(exchange)).wait();
  if (!joined) return fail(Code::nett);
  // Asked before the exchange's own result, because on_head ends the exchange early for these
  // statuses and the caller should get the number, not a general network code.
  if (received->status != 0 && received->status != 200)
    return base::err(RemoteMinutesError::http_status(static_cast<std::uint16_t>(received->status)));
  // Likewise ahead of the exchange's result, since on_body itself broke off the reading.
  if (received->too_large) return fail(Code::format);
  if (!*joined) {
    // A time-out keeps its own code even when the head had already arrived.
    if (joined->error().is_timeout()) return fail(Code::tidsavbrudd);
    // With the head in, what failed was the reading of the body.
    return fail(received->status == 200 ? Code::format : Code::nett);
  }
  auto reply = base::json::parse(received->body);
  if (!reply) return fail(Code::format);
  return std::move(*reply);
}

RemoteMinutesResult direct_minutes_request(const DirectProviderConfig& config, const RemoteMinutesRequest& request,
                                           base::Runtime& runtime) {
  if (config.api_key.empty()) return base::err(RemoteMinutesError::of(Code::ingen_nokkel));
  // Comes before the blocking wait in post_provider_request; a call without a key has returned by
  // now.
  detail::require_outside_runtime();
  auto reply = post_provider_request(config, direct_request_body(request), runtime);
  if (!reply) return base::err(reply.error());

  const auto code = [](Code c) { return base::err(RemoteMinutesError::of(c)); };
  // A reply that is not an object ends here as well, with the code for a cut-off answer. Past
  // these tests the reply is known to be an object, so the later lookups on it need no test of
  // their own.
  const base::json::Value* stop = reply->is_object() ? reply->find("stop_reason") : nullptr;
  if (stop == nullptr) return code(Code::avkuttet);
  if (!stop->is_string()) return code(Code::avkuttet);
  if (stop->as_string() == "refusal") return code(Code::avslag);
  // Any other reason counts as cut off, "max_tokens" for one, even if the text so far happens to
  // be valid JSON.
  if (stop->as_string() != "end_turn" && stop->as_string() != "stop_sequence") return code(Code::avkuttet);

  const base::json::Value* content = reply->find("content");
  if (content == nullptr || !content->is_array()) return code(Code::format);
  // Points into the parsed reply, which must stay alive until the text is parsed below. Blocks of
  // other types, such as thinking ahead of the answer, are passed over, and the first text block
  // wins.
  const std::string* text = nullptr;
  for (const base::json::Value& block : content->as_array()) {
    if (!block.is_object()) continue;
    const base::json::Value* type = block.find("type");
    const base::json::Value* t = block.find("text");
    if (type != nullptr && type->is_string() && type->as_string() == "text" && t != nullptr && t->is_string()) {
      text = &t->as_string();
      break;
    }
  }
  if (text == nullptr) return code(Code::format);
  // Repeats are kept so that the answer's reader refuses them as a schema fault.
  auto answer = base::json::parse(*text, base::json::RepeatedKeys::Keep);
  if (!answer) return code(Code::format);

  const base::json::Value* usage = reply->find("usage");
  RemoteMinutesAnswer out;
  out.answer = std::move(*answer);
  // Cached input is reported apart from the plain count, so the three are added: 200 + 3000 + 0 =
  // 3200. A reply without usage still succeeds, with zeros.
  out.input_tokens = count_of(usage, "input_tokens") + count_of(usage, "cache_read_input_tokens") +
                     count_of(usage, "cache_creation_input_tokens");
  out.output_tokens = count_of(usage, "output_tokens");
  return out;
}

// Keeps only a pointer to the runtime, which must outlive this object.
DirectMinutesCall::DirectMinutesCall(DirectProviderConfig config, base::Runtime& runtime)
    : config_(std::move(config)), runtime_(&runtime) {}

// Reading, writing and removing all take the target from here, so they meet at the same entry; a
// changed string would leave stored keys unfound.
std::string minutes_provider_key_target() {
  return fmt::format("{}/minutes_provider_api_key", vimse::kAppIdentifier);
}

std::optional<std::string> read_minutes_provider_key(platform::CredentialStore& store) {
  auto key = store.read(minutes_provider_key_target());
  // A failed read and an empty stored key look the same to the caller.
  if (!key || key->empty()) return std::nullopt;
  return std::move(*key);
}

base::Result<void, std::uint32_t> store_minutes_provider_key(platform::CredentialStore& store, std::string_view key) {
  if (key.empty()) {
    auto removed = store.remove(minutes_provider_key_target());
    // Nothing to remove counts as success, so clearing the key twice gives no error.
    if (!removed && removed.error() != platform::kErrorNotFound) return base::err(removed.error());
    return {};
  }
  return store.write(platform::Credential{minutes_provider_key_target(), "minutes", "Kvisla meeting notes API key",
                                          std::string(key)});
}

}  // namespace kvisl::referat::sky
