#pragma once
#include <string>

namespace kvisl {

// One chat message to a language model: role "system", "user" or "assistant".
struct ChatMessage {
  std::string role;
  std::string content;
  bool operator==(const ChatMessage&) const = default;
};

}  // namespace kvisl
