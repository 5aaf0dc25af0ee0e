#pragma once
// The chat request to a local model server: a deterministic, non-streaming completion whose body
// is always written the same way (compact, members in alphabetical order) so the server can reuse
// its processed prompt from one request to the next.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "2_tools/polish/sidecar/chat_message.hpp"
#include "2_tools/polish/sidecar/request.hpp"
#include "base/result.hpp"

namespace base::json {
class Value;
}

namespace kvisl {

struct ChatReply {
  std::string content;  // empty when the answer has none
  std::optional<std::string> finish_reason;
  bool operator==(const ChatReply&) const = default;
};

// The request body; the members of an `extra` object are added last and replace any of the same
// name. An `extra` that is absent or not an object adds nothing.
std::string build_chat_body(const std::vector<ChatMessage>& messages, std::uint32_t max_tokens,
                            const base::json::Value* extra);

// POST "/v1/chat/completions" within `timeout`. Fails with "http {status}" for a status other than
// 200 and "bad json" for a body that is not JSON; a 200 with JSON is never a failure.
base::Result<ChatReply, HttpError> sidecar_chat(std::uint16_t port, const std::vector<ChatMessage>& messages,
                                                std::uint32_t max_tokens, std::chrono::nanoseconds timeout,
                                                const base::json::Value* extra = nullptr);

// The timing summary of the last answer that carried one: "prompt {} gen {} draft {}/{}"; empty
// before the first. A poisoned lock gives an empty text.
std::string last_timings();

}  // namespace kvisl
