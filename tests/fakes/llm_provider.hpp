#pragma once
// A loopback stand-in for a remote language-model provider. It serves "/messages", "/models" and
// "/chat/completions" under its base address with scripted answers (status, body, delay, a held
// head, a redirect) and records the headers and bodies it received.
//
//   fakes::FakeLlmProvider provider;
//   provider.script("/chat/completions", {fakes::ProviderReply::json(400, "{}"), fakes::ProviderReply::chat("hi")});
//   ... send to provider.base_url() ...
//   EXPECT_EQ(provider.received("/chat/completions").size(), 2u);
//
// Each path answers its script in order; the last entry repeats. An unscripted path answers 404.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_http.hpp"
#include "gate.hpp"

namespace fakes {

struct ProviderReply {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
  // The head waits for this gate (a provider that never answers until the test says so).
  std::shared_ptr<Gate> hold;
  // Answered as a 307 redirect to this address instead.
  std::string redirect_to;

  static ProviderReply json(int status, std::string body);
  // A chat-completions answer whose first choice holds `content`.
  static ProviderReply chat(std::string_view content);
  static ProviderReply redirect(std::string location);
  static ProviderReply held(std::shared_ptr<Gate> gate);
};

class FakeLlmProvider {
 public:
  FakeLlmProvider();

  // "http://127.0.0.1:{port}/v1": the address a provider record names.
  std::string base_url() const;
  std::string url(std::string_view path) const { return server_.url(path); }

  // The answers of one path under the base ("/chat/completions", "/messages", "/models").
  void script(const std::string& path, std::vector<ProviderReply> replies);

  // The requests every path received, in order; and those of one path under the base.
  std::vector<RecordedRequest> received() const { return server_.requests(); }
  std::vector<RecordedRequest> received(const std::string& path) const;

  void stop() { server_.stop(); }
  FakeHttpServer& server() { return server_; }

 private:
  struct Script {
    std::vector<ProviderReply> replies;
    std::size_t next = 0;
  };
  Reply answer(const std::string& path);

  std::mutex mutex_;
  std::map<std::string, Script> scripts_;
  FakeHttpServer server_;
};

}  // namespace fakes
