#include "fake_backend.hpp"

#include <fmt/core.h>

#include "ascii.hpp"
#include "json.hpp"

namespace fakes {

namespace {

std::string query_param(std::string_view query, std::string_view name) {
  std::size_t at = 0;
  while (at <= query.size()) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string_view pair = query.substr(at, end - at);
    const std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    at = end + 1;
  }
  return {};
}

}  // namespace

BackendReply BackendReply::json(int status, std::string body) {
  BackendReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

BackendReply& BackendReply::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

BackendReply& BackendReply::with_delay(std::chrono::milliseconds d) {
  delay = d;
  return *this;
}

BackendReply& BackendReply::with_head_held(std::shared_ptr<Gate> gate) {
  hold_head = std::move(gate);
  return *this;
}

std::string token_json(const TokenFields& f) {
  using base::json::quote;
  std::string out = "{\"access_token\":" + quote(f.access_token);
  if (f.expires_in) out += fmt::format(",\"expires_in\":{}", *f.expires_in);
  if (f.expires_at) out += fmt::format(",\"expires_at\":{}", *f.expires_at);
  out += ",\"refresh_token\":" + quote(f.refresh_token) + ",\"token_type\":\"bearer\"";
  if (f.with_user) {
    out += ",\"user\":{\"id\":" + quote(f.user_id);
    if (f.email) out += ",\"email\":" + quote(*f.email);
    if (!f.metadata.empty()) out += ",\"user_metadata\":" + f.metadata;
    out += "}";
  }
  return out + "}";
}

FakeBackend::FakeBackend(std::string key) : key_(std::move(key)) {
  ensure_route("POST", "/auth/v1/token");
  ensure_route("POST", "/auth/v1/verify");
}

FakeBackend::~FakeBackend() { stop(); }

void FakeBackend::stop() { server_.stop(); }

std::string FakeBackend::base_url() const {
  std::string url = server_.url("/");
  url.pop_back();
  return url;
}

void FakeBackend::ensure_route(const std::string& method, const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    if (routed_[method + " " + path]) return;
    routed_[method + " " + path] = true;
  }
  server_.route(method, path, [this, method, path](const RecordedRequest& request) {
    std::string key = method + " " + path;
    if (path == "/auth/v1/token") key += "?" + query_param(request.query, "grant_type");
    return answer(key, request);
  });
}

Reply FakeBackend::answer(const std::string& key, const RecordedRequest& request) {
  std::vector<std::string> wrong;
  if (request.header("apikey") != key_) wrong.push_back("apikey");
  if (request.header("accept") != "application/json") wrong.push_back("Accept");
  if (request.body.empty() && request.header("content-length") != "0") wrong.push_back("Content-Length: 0");
  if (!request.body.empty() && request.header("content-type") != "application/json") wrong.push_back("Content-Type");
  BackendReply chosen = BackendReply::json(404, R"({"error_code":"not_found","msg":"no such route"})");
  {
    std::lock_guard lock(mutex_);
    if (!wrong.empty()) {
      std::string all;
      for (const auto& w : wrong) all += (all.empty() ? "" : ", ") + w;
      faults_.push_back(fmt::format("{} {}: {}", request.method, request.target, all));
      return Reply::bytes(400, R"({"error_code":"bad_frame"})", {{"Content-Type", "application/json"}});
    }
    auto it = scripts_.find(key);
    if (it != scripts_.end() && !it->second.replies.empty()) {
      Script& s = it->second;
      chosen = s.replies[std::min(s.next, s.replies.size() - 1)];
      ++s.next;
    }
  }
  Reply reply = Reply::bytes(chosen.status, chosen.body, chosen.headers);
  bool typed = false;
  for (const auto& [name, value] : chosen.headers) typed = typed || base::ascii_equal_ignoring_case(name, "content-type");
  if (!typed) reply.with_header("Content-Type", "application/json");
  if (chosen.delay.count() > 0) reply.with_delay(chosen.delay);
  if (chosen.hold_head) reply.with_head_held(chosen.hold_head);
  return reply;
}

void FakeBackend::script_token(std::string grant_type, std::vector<BackendReply> replies) {
  std::lock_guard lock(mutex_);
  scripts_["POST /auth/v1/token?" + grant_type] = Script{std::move(replies), 0};
}

void FakeBackend::script_verify(std::vector<BackendReply> replies) {
  std::lock_guard lock(mutex_);
  scripts_["POST /auth/v1/verify"] = Script{std::move(replies), 0};
}

void FakeBackend::script(std::string method, std::string path, std::vector<BackendReply> replies) {
  ensure_route(method, path);
  std::lock_guard lock(mutex_);
  scripts_[method + " " + path] = Script{std::move(replies), 0};
}

std::vector<RecordedRequest> FakeBackend::requests() const { return server_.requests(); }

std::size_t FakeBackend::count(std::string_view path, std::string_view grant_type) const {
  std::size_t n = 0;
  for (const auto& r : server_.requests()) {
    if (r.target.substr(0, r.target.find('?')) != path) continue;
    if (!grant_type.empty() && query_param(r.query, "grant_type") != grant_type) continue;
    ++n;
  }
  return n;
}

void FakeBackend::wait_requests(std::size_t n) const { server_.wait_requests(n); }

std::vector<std::string> FakeBackend::faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

}  // namespace fakes
