#pragma once
// The one way the local minutes ask the local model server something: a chat request with a
// system text, a user text, an answer schema and a token limit, answered as a parsed JSON value or
// an error text. It never starts, stops or waits for the server; its caller has done that.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace kvisl {
struct Sidecar;
}

namespace kvisl::referat {

struct LocalModelContext {
  std::shared_ptr<Sidecar> server;  // the application passes minutes_sidecar()
  // Asked before every call: false stops the call at once ("stopped").
  std::function<bool()> keep_going = [] { return true; };
};

// The request body, byte for byte one line with the schema pasted in unparsed.
std::string chat_request_body(std::string_view system, std::string_view user, std::string_view schema,
                              std::uint32_t max_tokens);

// One chat exchange under the server's request lock, within 900 s of the call's start on the
// server record's clock. Errors: "stopped", "Timeout", Request("…"), "no content", "parse_error".
base::Result<base::json::Value, std::string> sidecar_chat_raw_json(const LocalModelContext& context,
                                                                   std::string_view system, std::string_view user,
                                                                   std::string_view schema, std::uint32_t max_tokens);

}  // namespace kvisl::referat
