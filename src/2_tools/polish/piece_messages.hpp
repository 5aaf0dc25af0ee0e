#pragma once
// The messages of the piece-wise chain: a fixed system prompt and seven fixed example pairs (so
// the server can reuse their processed form), the earlier pieces of this dictation, and the piece.
#include <string>
#include <string_view>
#include <vector>

#include "2_tools/polish/sidecar/chat_message.hpp"

namespace kvisl {

// An earlier piece of the same dictation and the answer kept for it.
struct ContextPair {
  std::string dictated;
  std::string answer;
};

std::string piece_system_prompt();
// "<tekst>", a line feed, the text, a line feed, "</tekst>".
std::string wrap_user_content(std::string_view text);

// Context pairs oldest first; 16 messages without context.
std::vector<ChatMessage> build_piece_messages(const std::vector<ContextPair>& context, std::string_view piece);

}  // namespace kvisl
