/*
 * Answers a fixed set of provider paths from per-path scripts on top of the HTTP fake. The
 * constructor routes each path to answer(), which picks the next scripted entry under the mutex
 * and turns it into a server reply, with a redirect, delay or held head where the entry asks for
 * one. Requests are not stored here: received() filters what the server recorded.
 */
#include "llm_provider.hpp"

namespace fakes {
namespace {

constexpr std::string_view kBase = "/v1";

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

ProviderReply ProviderReply::json(int status, std::string body) {
  ProviderReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

ProviderReply ProviderReply::chat(std::string_view content) {
  return json(200, R"({"choices":[{"message":{"role":"assistant","content":)" + json_string(content) +
                       R"(},"finish_reason":"stop"}]})");
}

ProviderReply ProviderReply::redirect(std::string location) {
  ProviderReply r;
  r.status = 307;
  r.redirect_to = std::move(location);
  return r;
}

ProviderReply ProviderReply::held(std::shared_ptr<Gate> gate) {
  ProviderReply r = chat("late");
  r.hold = std::move(gate);
  return r;
}

FakeLlmProvider::FakeLlmProvider() {
  for (const char* path : {"/messages", "/models", "/chat/completions"}) {
    const std::string p = path;
    // The routes capture `this`; server_ is declared last, so it is destroyed before the scripts
    // and mutex they use.
    server_.route("*", std::string(kBase) + p, [this, p](const RecordedRequest&) { return answer(p); });
  }
}

std::string FakeLlmProvider::base_url() const { return server_.url(kBase); }

void FakeLlmProvider::script(const std::string& path, std::vector<ProviderReply> replies) {
  std::lock_guard lock(mutex_);
  // Scripting a path again replaces its entries and starts from the first.
  scripts_[path] = Script{std::move(replies), 0};
}

std::vector<RecordedRequest> FakeLlmProvider::received(const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : server_.requests())
    if (r.target == std::string(kBase) + path) out.push_back(std::move(r));
  return out;
}

Reply FakeLlmProvider::answer(const std::string& path) {
  ProviderReply scripted;
  {
    std::lock_guard lock(mutex_);
    auto it = scripts_.find(path);
    if (it == scripts_.end() || it->second.replies.empty()) return Reply::bytes(404, "{}");
    Script& s = it->second;
    // The index stops at the last entry: with two replies, requests take 0, 1, 1 and so on. The
    // copy lets the reply be built after the lock is released.
    scripted = s.replies[std::min(s.next, s.replies.size() - 1)];
    ++s.next;
  }
  Reply reply = scripted.redirect_to.empty()
                    ? Reply::bytes(scripted.status, scripted.body, {{"Content-Type", "application/json"}})
                    : Reply::redirect(scripted.status, scripted.redirect_to);
  if (scripted.delay.count() > 0) reply.with_delay(scripted.delay);
  if (scripted.hold) reply.with_head_held(scripted.hold);
  return reply;
}

}  // namespace fakes
