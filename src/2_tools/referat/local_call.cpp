/*
 * Builds one chat request, sends it to the local model server and unwraps the reply down to the
 * JSON value the model wrote. The caller's stop signal is asked first, then the ready port, and
 * then the request lock is polled until it is free, so requests made here take turns. One deadline
 * spans the wait and the exchange. A failure ends the call with a short error text; nothing is
 * sent twice.
 */
#include "2_tools/referat/local_call.hpp"

#include <fmt/format.h>

#include <chrono>
#include <optional>

#include "2_tools/polish/sidecar/request.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"

namespace kvisl::referat {

namespace {

using namespace std::chrono_literals;

constexpr auto kCallDeadline = std::chrono::seconds(900);
constexpr auto kLockPoll = 20ms;

// The carried texts are plain ASCII, so only a quotation mark and a backslash need escaping.
std::string request_error(std::string_view text) {
  std::string out = "Request(\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\")";
  return out;
}

std::string exchange_error(const HttpError& e) { return e.is_timeout() ? "Timeout" : request_error(e.message); }

// choices[0].message.content when it is a string.
const std::string* answer_content(const base::json::Value& reply) {
  if (!reply.is_object()) return nullptr;
  const base::json::Value* choices = reply.find("choices");
  if (choices == nullptr || !choices->is_array() || choices->as_array().empty()) return nullptr;
  const base::json::Value& first = choices->as_array().front();
  if (!first.is_object()) return nullptr;
  const base::json::Value* message = first.find("message");
  if (message == nullptr || !message->is_object()) return nullptr;
  const base::json::Value* content = message->find("content");
  if (content == nullptr || !content->is_string()) return nullptr;
  // Points into the reply, so the reply must outlive its use.
  return &content->as_string();
}

}  // namespace

// The schema must be valid JSON text as it stands, since it is neither quoted nor checked, while
// both texts go through quote. Doubled braces are how fmt writes a literal one.
std::string chat_request_body(std::string_view system, std::string_view user, std::string_view schema,
                              std::uint32_t max_tokens) {
  return fmt::format(
      R"({{"messages": [{{"role": "system", "content": {}}}, {{"role": "user", "content": {}}}], "temperature": 0, )"
      R"("max_tokens": {}, "stream": false, "chat_template_kwargs": {{"enable_thinking": false}}, )"
      R"("response_format": {{"type": "json_schema", "json_schema": {{"name": "referat", "schema": {}}}}}}})",
      base::json::quote(system), base::json::quote(user), max_tokens, schema);
}

base::Result<base::json::Value, std::string> sidecar_chat_raw_json(const LocalModelContext& context,
                                                                   std::string_view system, std::string_view user,
                                                                   std::string_view schema, std::uint32_t max_tokens) {
  // Asked once, before the body is built; a request already under way is not cut short by it. An
  // empty function counts as permission.
  if (context.keep_going && !context.keep_going()) return base::err(std::string("stopped"));
  const std::string body = chat_request_body(system, user, schema, max_tokens);
  Sidecar& server = *context.server;
  const base::Clock& clock = *server.env.clock;
  // Counts from before the wait for the lock: 300 s spent waiting leaves 600 s for the exchange.
  const base::Instant deadline = clock.monotonic() + kCallDeadline;

  const std::optional<std::uint16_t> port = sidecar_ready_port(server);
  if (!port) return base::err(request_error("not ready"));

  base::Result<HttpReply, HttpError> exchange = base::err(HttpError::timeout());
  for (;;) {
    // The request lock guards nothing that can be left half-changed, so a poisoned one is taken
    // like a free one. It is polled, so the deadline applies to the wait.
    auto guard = server.request_lock.try_lock();
    if (!guard) {
      if (clock.monotonic() >= deadline) return base::err(std::string("Timeout"));
      clock.sleep_for(kLockPoll);
      continue;
    }
    // The clock is read anew once the lock is held, so the time handed on is above zero.
    const base::Instant now = clock.monotonic();
    if (now >= deadline) return base::err(std::string("Timeout"));
    exchange = sidecar_http_request(*port, "POST", "/v1/chat/completions", body, deadline - now);
    break;  // the lock goes before the answer is looked at
  }

  if (!exchange) return base::err(exchange_error(exchange.error()));
  if (exchange->status != 200) return base::err(request_error(fmt::format("http {}", exchange->status)));
  auto reply = base::json::parse(exchange->body, base::json::RepeatedKeys::Keep);
  if (!reply) return base::err(request_error("bad json"));
  const std::string* content = answer_content(*reply);
  if (content == nullptr) return base::err(std::string("no content"));
  // The model's answer is itself JSON inside a string, hence a second parse; a broken envelope
  // gives Request("bad json"), a broken answer parse_error.
  auto value = base::json::parse(*content, base::json::RepeatedKeys::Keep);
  if (!value) return base::err(std::string("parse_error"));
  return std::move(*value);
}

}  // namespace kvisl::referat
