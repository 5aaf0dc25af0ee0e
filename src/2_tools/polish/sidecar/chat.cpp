/*
 * Builds the JSON body, posts it and reads the first choice of the answer. On the way it puts a
 * one-line timing summary into a process-wide slot behind a lock, from which last_timings copies
 * it, so the summary belongs to whichever request stored one last. Missing or wrongly typed
 * members of the answer leave fields empty and are not errors.
 */
#include "2_tools/polish/sidecar/chat.hpp"

#include <fmt/core.h>

#include "base/json.hpp"
#include "base/poison.hpp"

namespace kvisl {

namespace {

namespace json = base::json;

base::PoisonMutex<std::string>& timings_slot() {
  static base::PoisonMutex<std::string> slot;
  return slot;
}

// A dash stands for a figure that is absent or not an unsigned integer: timings with only
// "prompt_n" at 12 give "prompt 12 gen - draft -/-".
std::string figure(const json::Value* timings, std::string_view name) {
  if (timings == nullptr || !timings->is_object()) return "-";
  const json::Value* v = timings->find(name);
  if (v == nullptr || v->kind() != json::Value::Kind::UInt) return "-";
  return fmt::format("{}", v->as_u64());
}

}  // namespace

std::string build_chat_body(const std::vector<ChatMessage>& messages, std::uint32_t max_tokens,
                            const json::Value* extra) {
  json::Array list;
  list.reserve(messages.size());
  for (const ChatMessage& m : messages) {
    json::Value msg;
    msg.set("role", m.role);
    msg.set("content", m.content);
    list.emplace_back(std::move(msg));
  }
  json::Value body;
  body.set("messages", json::Value(std::move(list)));
  body.set("temperature", 0);
  body.set("top_p", 1);
  body.set("max_tokens", max_tokens);
  body.set("cache_prompt", true);
  body.set("seed", 0);
  body.set("stream", false);
  // Must come before the sort, or the added members would stand outside the alphabetical order.
  if (extra != nullptr && extra->is_object())
    for (const json::Member& m : extra->as_object()) body.set(m.key, m.value);
  body.sort_keys();
  return json::to_string(body);
}

base::Result<ChatReply, HttpError> sidecar_chat(std::uint16_t port, const std::vector<ChatMessage>& messages,
                                                std::uint32_t max_tokens, std::chrono::nanoseconds timeout,
                                                const json::Value* extra) {
  const std::string body = build_chat_body(messages, max_tokens, extra);
  HttpReply reply = TRY(sidecar_http_request(port, "POST", "/v1/chat/completions", body, timeout));
  // Checked before parsing, so an error reply that is not JSON is reported by its status.
  if (reply.status != 200) return base::err(HttpError::text(fmt::format("http {}", reply.status)));
  auto parsed = json::parse(reply.body, json::RepeatedKeys::Keep);
  if (!parsed) return base::err(HttpError::text("bad json"));
  const json::Value& answer = *parsed;

  if (answer.is_object()) {
    // An answer without timings leaves the earlier summary in place.
    if (const json::Value* timings = answer.find("timings")) {
      std::string line = fmt::format("prompt {} gen {} draft {}/{}", figure(timings, "prompt_n"),
                                     figure(timings, "predicted_n"), figure(timings, "draft_n_accepted"),
                                     figure(timings, "draft_n"));
      // The line is formatted before the lock is taken, so the lock covers only the move.
      auto slot = timings_slot().lock();
      *slot = std::move(line);
    }
  }

  ChatReply out;
  const json::Value* choices = answer.is_object() ? answer.find("choices") : nullptr;
  // The emptiness test must come before front(), which is undefined on an empty array.
  if (choices != nullptr && choices->is_array() && !choices->as_array().empty()) {
    const json::Value& first = choices->as_array().front();
    if (first.is_object()) {
      if (const json::Value* message = first.find("message"); message != nullptr && message->is_object())
        if (const json::Value* content = message->find("content"); content != nullptr && content->is_string())
          out.content = content->as_string();
      if (const json::Value* reason = first.find("finish_reason"); reason != nullptr && reason->is_string())
        out.finish_reason = reason->as_string();
    }
  }
  return out;
}

std::string last_timings() {
  auto slot = timings_slot().lock();
  if (slot.was_poisoned()) return {};
  // The copy is made while the lock is still held.
  return *slot;
}

}  // namespace kvisl
