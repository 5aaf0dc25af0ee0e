/*
 * Turns a line of JSON into the JSON-RPC line that answers it. The text is parsed, repeated keys
 * are settled, and each message is then dispatched on its method name; a batch goes through the
 * same dispatch one message at a time. An empty optional means silence and is passed up unchanged,
 * so the caller writes nothing. Keys are sorted once, on the finished answer, just before it
 * becomes text.
 */
#include "4_product/mcp/server/messages.hpp"

#include <algorithm>
#include <array>

#include "4_product/mcp/server/catalogue.hpp"
#include "4_product/mcp/server/tools.hpp"

namespace kvisl::mcp {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

// Versions that are agreed to when a client asks for them. kLatestProtocol must be among them,
// since it is also the reply to an unknown version.
constexpr std::array<std::string_view, 4> kProtocols = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

Value success(Value id, Value result) {
  Value answer = Value::object();
  answer.set("id", std::move(id));
  answer.set("jsonrpc", Value("2.0"));
  answer.set("result", std::move(result));
  return answer;
}

// Sets the keys in byte order at both levels, which lets error_line write the value without
// sorting it.
Value error(Value id, int code, std::string message) {
  Value e = Value::object();
  e.set("code", Value(code));
  e.set("message", Value(std::move(message)));
  Value answer = Value::object();
  answer.set("error", std::move(e));
  answer.set("id", std::move(id));
  answer.set("jsonrpc", Value("2.0"));
  return answer;
}

// A known version is echoed: "2024-11-05" gets "2024-11-05". An unknown, missing or non-string one
// gets kLatestProtocol, and the request still succeeds.
Value initialize_result(const Value& params) {
  std::string_view version = kLatestProtocol;
  if (const Value* asked = params.is_object() ? params.find("protocolVersion") : nullptr; asked && asked->is_string())
    for (std::string_view known : kProtocols)
      if (asked->as_string() == known) version = known;
  Value tools = Value::object();
  tools.set("listChanged", Value(false));
  Value capabilities = Value::object();
  capabilities.set("tools", std::move(tools));
  Value info = Value::object();
  info.set("name", Value(kServerName));
  info.set("title", Value(kServerTitle));
  info.set("version", Value(kServerVersion));
  Value result = Value::object();
  result.set("capabilities", std::move(capabilities));
  result.set("instructions", Value(kServerInstructions));
  result.set("protocolVersion", Value(version));
  result.set("serverInfo", std::move(info));
  return result;
}

Value empty_list(const char* key) {
  Value result = Value::object();
  result.set(key, Value::array());
  return result;
}

// A key an object gives twice keeps its later value, as a plain JSON map reads it.
void keep_later_keys(Value& v) {
  // The walk stops here for a value without repeats, so this test has to cover nested values as
  // well: an array is entered only when it answers true.
  if (!v.has_repeated_keys()) return;
  if (v.is_array()) {
    for (Value& item : v.as_array()) keep_later_keys(item);
    return;
  }
  if (!v.is_object()) return;
  base::json::Object kept;
  for (auto& member : v.as_object()) {
    keep_later_keys(member.value);
    // The later value takes the place of the first: {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}. The
    // member's value was settled just before, so nested repeats are gone when it moves.
    auto same = std::find_if(kept.begin(), kept.end(), [&](const base::json::Member& m) { return m.key == member.key; });
    if (same != kept.end()) same->value = std::move(member.value);
    else kept.push_back(std::move(member));
  }
  v = Value(std::move(kept));
}

}  // namespace

std::optional<Value> answer_message(const fs::path& data_dir, const Value& message) {
  if (!message.is_object()) return std::nullopt;
  const Value* id = message.find("id");
  const Value* method = message.find("method");
  // A method that is not a string counts as missing, so with an id it ends as an invalid request
  // below.
  if (method && !method->is_string()) method = nullptr;
  // Tested before the method is looked at, so even an unknown method gets no error when the
  // message has no id.
  if (!id) return std::nullopt;  // a notification, or nothing to answer
  if (!method) {
    if (message.find("result") || message.find("error")) return std::nullopt;  // the client's answer
    return error(*id, -32600, "invalid request");
  }
  // Static, so that the reference below can bind to it without copying the params that were given.
  static const Value kNoParams = Value::object();
  const Value* given = message.find("params");
  const Value& params = given ? *given : kNoParams;
  const std::string& name = method->as_string();
  if (name == "initialize") return success(*id, initialize_result(params));
  if (name == "ping") return success(*id, Value::object());
  if (name == "tools/list") {
    Value result = Value::object();
    result.set("tools", mcp_tool_catalogue());
    return success(*id, std::move(result));
  }
  if (name == "tools/call") {
    // A missing or non-string name leaves this empty and still goes to call_tool, as do arguments
    // of any JSON type.
    std::string tool;
    Value arguments = Value::object();
    if (params.is_object()) {
      if (const Value* n = params.find("name"); n && n->is_string()) tool = n->as_string();
      if (const Value* a = params.find("arguments")) arguments = *a;
    }
    auto result = call_tool(data_dir, tool, arguments);
    // Every failure of call_tool is worded as an unknown tool, so a failure inside a known tool
    // has to travel in the result instead.
    if (!result) return error(*id, -32602, "unknown tool: " + tool);
    return success(*id, std::move(*result));
  }
  if (name == "prompts/list") return success(*id, empty_list("prompts"));
  if (name == "resources/list") return success(*id, empty_list("resources"));
  if (name == "resources/templates/list") return success(*id, empty_list("resourceTemplates"));
  return error(*id, -32601, "method not found");
}

std::optional<std::string> answer_line(const fs::path& data_dir, std::string_view line) {
  // Repeats are kept by the parser and merged on the next line, before any find, so that a lookup
  // sees the later value.
  auto parsed = base::json::parse(line, base::json::RepeatedKeys::Keep);
  if (!parsed) return error_line(-32700, "parse error");
  keep_later_keys(*parsed);
  Value answer;
  if (parsed->is_array()) {
    Value answers = Value::array();
    for (const Value& message : parsed->as_array())
      if (auto a = answer_message(data_dir, message)) answers.as_array().push_back(std::move(*a));
    // A batch of notifications alone gets no line at all, not an empty array. Otherwise the
    // answers stand in the order of their requests.
    if (answers.size() == 0) return std::nullopt;
    answer = std::move(answers);
  } else {
    auto a = answer_message(data_dir, *parsed);
    if (!a) return std::nullopt;
    answer = std::move(*a);
  }
  answer.sort_keys();
  return base::json::to_string(answer);
}

std::string error_line(int code, std::string_view message) {
  // The default Value serves as the null id, for text from which no id could be read.
  Value answer = error(Value(), code, std::string(message));
  return base::json::to_string(answer);
}

}  // namespace kvisl::mcp
