#include "fake_cloud.hpp"

#include <string>

#include "json.hpp"

namespace fakes {

namespace {

std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

std::string reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

}  // namespace

CloudReply CloudReply::text(std::string_view tekst, std::string_view kilde, std::optional<std::string_view> horsel) {
  base::json::Value body = base::json::Value::object();
  body.set("tekst", base::json::Value(tekst));
  body.set("kilde", base::json::Value(kilde));
  body.set("horsel", horsel ? base::json::Value(*horsel) : base::json::Value());
  return json(200, base::json::to_string(body));
}

CloudReply CloudReply::json(int status, std::string body) {
  CloudReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

CloudReply CloudReply::busy(int status, std::optional<std::string> retry_after) {
  CloudReply r = json(status, R"({"feil":"scripted"})");
  r.retry_after = std::move(retry_after);
  return r;
}

CloudReply CloudReply::dropped() {
  CloudReply r;
  r.hang_up = true;
  return r;
}

CloudReply& CloudReply::after(base::Nanos d) {
  delay = d;
  return *this;
}

FakeCloud::FakeCloud(const base::Clock* clock) : clock_(clock ? *clock : base::system_clock()) {
  server_ = std::make_unique<FakeRawServer>([this](const RawRequest& request) { return answer(request); });
}

FakeCloud::~FakeCloud() { stop(); }

std::string FakeCloud::base_url() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

void FakeCloud::script(const std::string& path, std::vector<CloudReply> replies) {
  std::lock_guard lock(mutex_);
  scripts_[path] = std::move(replies);
  next_[path] = 0;
}

RawReply FakeCloud::answer(const RawRequest& request) {
  // The arrival is read before the request is recorded: a test that saw the request may move the
  // clock at once, and the delay still counts from here.
  const base::Instant arrived = clock_.monotonic();
  const std::string path = path_of(request.target);
  std::optional<CloudReply> reply;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(CloudRequest{request, arrived});
    auto script = scripts_.find(path);
    if (request.method == "POST" && script != scripts_.end() && !script->second.empty()) {
      std::size_t& i = next_[path];
      reply = script->second[std::min(i, script->second.size() - 1)];
      ++i;
    }
  }
  changed_.notify_all();
  if (!reply) return RawReply::bytes("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  if (reply->delay > base::Nanos(0)) {
    std::unique_lock lock(mutex_);
    clock_.wait_until(lock, changed_, arrived + reply->delay, [&] { return stopping_; });
    if (stopping_) return RawReply::hang_up();
  }
  if (reply->hang_up) return RawReply::hang_up();
  std::string head = "HTTP/1.1 " + std::to_string(reply->status) + " " + reason_of(reply->status) + "\r\n";
  head += "Content-Type: " + reply->content_type + "\r\n";
  if (reply->retry_after) head += "Retry-After: " + *reply->retry_after + "\r\n";
  head += "Content-Length: " + std::to_string(reply->body.size()) + "\r\nConnection: close\r\n\r\n";
  return RawReply::bytes(head + reply->body);
}

std::vector<CloudRequest> FakeCloud::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<CloudRequest> FakeCloud::received(const std::string& path) const {
  std::vector<CloudRequest> out;
  for (auto& r : received())
    if (path_of(r.request.target) == path) out.push_back(r);
  return out;
}

std::size_t FakeCloud::count() const {
  std::lock_guard lock(mutex_);
  return received_.size();
}

void FakeCloud::wait_requests(std::size_t n) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return received_.size() >= n; });
}

void FakeCloud::clear() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
  next_.clear();
  received_.clear();
}

void FakeCloud::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (server_) server_->stop();
}

}  // namespace fakes
