#include "8_startup/startup/test_desktop/page_test.hpp"

#include "base/json.hpp"

namespace vimse::test_desktop {

namespace json = base::json;

shell::TestRouteAnswer route_error(int status, std::string_view text) {
  json::Value body = json::Value::object();
  body.set("error", json::Value(text));
  return {status, "application/json", json::to_string(body)};
}

shell::TestRouteAnswer route_ok() { return {200, "application/json", "{\"ok\":true}"}; }

PageTestDesk& page_test_desk() {
  static auto* desk = new PageTestDesk();  // detached threads may still call in at exit
  return *desk;
}

void PageTestDesk::set_registered(std::function<bool(std::string_view)> registered) {
  std::lock_guard lock(mutex_);
  registered_ = std::move(registered);
}

void PageTestDesk::record(const shell::InvokeMessage& message) {
  Call call{message.command, message.window, "null"};
  if (message.payload.kind == shell::InvokeBody::Kind::Json) {
    auto parsed = json::parse(message.payload.bytes, json::RepeatedKeys::Keep);
    call.args_json = parsed ? json::to_string(parsed.value()) : json::quote(message.payload.bytes);
  }
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

bool PageTestDesk::answer_canned(shell::InvokeRecord& record) {
  std::optional<shell::CommandReply> reply;
  {
    std::lock_guard lock(mutex_);
    if (auto it = canned_.find(record.message.command); it != canned_.end()) reply = it->second;
  }
  if (!reply) return false;
  std::move(record.resolver).answer(std::move(*reply));
  return true;
}

std::optional<shell::TestRouteAnswer> PageTestDesk::route(shell::App& app, const shell::TestRouteRequest& request) {
  const bool post = request.method == "POST";
  if (request.path == "/test/emit") return post ? emit(app, request) : route_error(405, "use POST");
  if (request.path == "/test/canned") return post ? canned(request) : route_error(405, "use POST");
  if (request.path == "/test/calls") return request.method == "GET" ? calls() : route_error(405, "use GET");
  return std::nullopt;
}

namespace {

base::Result<json::Value, std::string> page_test_object_body(const std::string& body) {
  auto parsed = json::parse(body);
  if (!parsed) return base::err("the body is not JSON: " + parsed.error().to_string());
  if (!parsed.value().is_object()) return base::err(std::string("the body is not a JSON object"));
  return std::move(parsed.value());
}

}  // namespace

shell::TestRouteAnswer PageTestDesk::emit(shell::App& app, const shell::TestRouteRequest& request) {
  auto body = page_test_object_body(request.body);
  if (!body) return route_error(400, body.error());
  const json::Value* event = body->find("event");
  if (event == nullptr || !event->is_string() || event->as_string().empty())
    return route_error(400, "\"event\" must be a name");
  const json::Value* payload = body->find("payload");
  const json::Value* payloads = body->find("payloads");
  if (payload != nullptr && payloads != nullptr) return route_error(400, "give \"payload\" or \"payloads\", not both");
  if (payloads != nullptr && !payloads->is_array()) return route_error(400, "\"payloads\" must be a list");
  // One event per payload, in order; a burst in one request arrives as fast as the page takes it.
  std::vector<std::string> sent_payloads;
  if (payloads != nullptr) {
    for (const json::Value& one : payloads->as_array()) sent_payloads.push_back(json::to_string(one));
  } else {
    sent_payloads.push_back(payload == nullptr ? "null" : json::to_string(*payload));
  }
  const json::Value* window = body->find("window");
  if (window == nullptr || window->is_null()) {
    for (const std::string& one : sent_payloads) app.emit(event->as_string(), one);
    return route_ok();
  }
  if (!window->is_string()) return route_error(400, "\"window\" must be a label or null");
  for (const std::string& one : sent_payloads) {
    auto sent = app.emit_to(window->as_string(), event->as_string(), one);
    if (!sent) return route_error(404, sent.error());
  }
  return route_ok();
}

shell::TestRouteAnswer PageTestDesk::canned(const shell::TestRouteRequest& request) {
  auto body = page_test_object_body(request.body);
  if (!body) return route_error(400, body.error());
  const json::Value* command = body->find("command");
  if (command == nullptr || !command->is_string() || command->as_string().empty())
    return route_error(400, "\"command\" must be a name");
  const json::Value* ok = body->find("ok");
  const json::Value* err = body->find("err");
  if ((ok == nullptr) == (err == nullptr)) return route_error(400, "give exactly one of \"ok\" and \"err\"");
  const std::string& name = command->as_string();
  std::lock_guard lock(mutex_);
  if (registered_ && registered_(name))
    return route_error(409, "the command " + name + " is registered; a canned answer cannot replace it");
  canned_[name] = shell::CommandReply{ok != nullptr, json::to_string(ok != nullptr ? *ok : *err)};
  return route_ok();
}

shell::TestRouteAnswer PageTestDesk::calls() {
  std::string out = "[";
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    const Call& c = calls_[i];
    if (i > 0) out += ',';
    out += "{\"command\":" + json::quote(c.command) + ",\"window\":" + json::quote(c.window) + ",\"args\":" +
           c.args_json + "}";
  }
  out += "]";
  return {200, "application/json", std::move(out)};
}

}  // namespace vimse::test_desktop
