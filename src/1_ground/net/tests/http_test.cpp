#include "1_ground/net/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <initializer_list>
#include <optional>
#include <thread>
#include <vector>

#include "fake_http.hpp"
#include "fake_raw.hpp"
#include "test_certificates.hpp"

namespace vimse::net {
namespace {

using namespace std::chrono_literals;
using fakes::FakeHttpServer;
using fakes::Gate;
using fakes::Reply;

HttpClient loopback_client(Redirects redirects = Redirects::None, const base::Clock* clock = nullptr) {
  return MUST(HttpClient::build({.allow_plain_http = true, .redirects = redirects, .clock = clock}));
}

// Environment variables set for one test and put back as they were.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      if (value) ::setenv(name, value, 1);
      else ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old) ::setenv(name.c_str(), old->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(HttpTexts, AddressesForLogsAndStatusLines) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:secret@host.example:8443/a/b?token=abc#frag", "https://host.example:8443/a/b"},
      {"https://host.example?key=1", "https://host.example"},
      {"http://127.0.0.1:9/x#y", "http://127.0.0.1:9/x"},
      {"https://a@b@host/p", "https://host/p"},
      {"not an address?q", "not an address"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(url_for_log(in), out) << in;
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(206), "206 Partial Content");
  EXPECT_EQ(status_text(599), "599");
}

TEST(HttpClient, GetAndPostCarryHeadersBodiesAndTheAnswersFacts) {
  FakeHttpServer server;
  server.route("GET", "/hello", Reply::bytes(200, "hi there", {{"X-Reply", "yes"}, {"Content-Type", "text/plain"}}));
  server.route("POST", "/echo", [](const fakes::RecordedRequest& r) { return Reply::bytes(201, "got " + r.body); });
  const HttpClient client = loopback_client();

  auto got = client.fetch({.url = server.url("/hello?q=1"), .headers = {{"X-Ask", "please"}}});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->status_line(), "200 OK");
  EXPECT_EQ(got->http_version, "HTTP/1.1");
  EXPECT_EQ(got->header("x-reply"), "yes");
  EXPECT_EQ(got->body, "hi there");
  EXPECT_EQ(got->remote_address, "127.0.0.1:" + std::to_string(server.port()));

  auto posted = client.fetch({.method = "POST", .url = server.url("/echo"), .body = "payload"});
  ASSERT_TRUE(posted) << posted.error().message;
  EXPECT_EQ(posted->status, 201);
  EXPECT_EQ(posted->body, "got payload");
  // A body on the heap (past the short-string buffer) arrives intact.
  const std::string long_body(300, 'x');
  auto long_post = client.fetch({.method = "POST", .url = server.url("/echo"), .body = long_body});
  ASSERT_TRUE(long_post) << long_post.error().message;
  EXPECT_EQ(long_post->body, "got " + long_body);

  // A body the caller feeds while the request runs, of unknown length (chunked) and of a known one.
  for (const bool known : {false, true}) {
    auto stream = std::make_shared<BodyStream>();
    HttpRequest req{.method = "POST", .url = server.url("/echo"), .body_stream = stream};
    if (known) req.body_size = 10;
    auto pending = std::async(std::launch::async, [&] { return client.fetch(std::move(req)); });
    stream->write("01234");
    stream->write("56789");
    stream->finish();
    auto fed = pending.get();
    ASSERT_TRUE(fed) << fed.error().message;
    EXPECT_EQ(fed->body, "got 0123456789");
  }

  server.route("DELETE", "/thing", Reply::bytes(204, ""));
  auto deleted = client.fetch({.method = "DELETE", .url = server.url("/thing")});
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_EQ(deleted->status, 204);

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].header("x-ask"), "please");
  EXPECT_EQ(seen[0].query, "q=1");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[2].header("content-length"), "300");
  EXPECT_EQ(seen[3].header("transfer-encoding"), "chunked");
  EXPECT_EQ(seen[4].header("content-length"), "10");
  // A request without a body carries no content type.
  EXPECT_EQ(seen[5].method, "DELETE");
  EXPECT_EQ(seen[5].header("content-type"), std::nullopt);
  EXPECT_EQ(seen[5].body, "");
}

TEST(HttpClient, BodyArrivesInPiecesAndTheReceiverCanStopIt) {
  FakeHttpServer server;
  server.route("GET", "/big", Reply::generated(3 << 20).with_chunked());
  const HttpClient client = loopback_client();
  std::string head_status;
  std::uint64_t received = 0;
  bool in_order = true;
  auto done = client.send({.url = server.url("/big")},
                          {.on_head =
                               [&](const HttpResponse& h) {
                                 head_status = h.status_line();
                                 return true;
                               },
                           .on_body =
                               [&](std::string_view piece) {
                                 for (char c : piece) in_order &= c == fakes::pattern_byte(received++);
                                 return true;
                               }});
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(head_status, "200 OK");
  EXPECT_EQ(received, 3u << 20);
  EXPECT_TRUE(in_order);

  auto stopped = client.send({.url = server.url("/big")}, {.on_body = [](std::string_view) { return false; }});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, HttpErrorKind::Stopped);
}

TEST(HttpClient, RedirectsDropCredentialsOnlyWhenTheyLeaveTheOrigin) {
  FakeHttpServer origin;
  FakeHttpServer elsewhere;
  origin.route("GET", "/same", Reply::redirect(302, "/final"));
  origin.route("GET", "/cross", Reply::redirect(307, elsewhere.url("/final")));
  origin.route("GET", "/final", Reply::bytes(200, "here"));
  elsewhere.route("GET", "/final", Reply::bytes(200, "there"));
  const HttpClient client = loopback_client(Redirects::Follow);
  const HeaderFields secrets = {{"Authorization", "Bearer tok"},
                                {"x-api-key", "key"},
                                {"Cookie", "c=1"},
                                {"Proxy-Authorization", "Basic cHg6cHc="},
                                {"X-Session", "s", true},
                                {"X-Plain", "p"}};

  auto same = client.fetch({.url = origin.url("/same"), .headers = secrets});
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_EQ(same->body, "here");
  EXPECT_EQ(same->url, origin.url("/final"));
  auto cross = client.fetch({.url = origin.url("/cross"), .headers = secrets});
  ASSERT_TRUE(cross) << cross.error().message;
  EXPECT_EQ(cross->body, "there");

  const auto kept = origin.requests().at(1);
  EXPECT_EQ(kept.target, "/final");
  for (const char* name : {"authorization", "x-api-key", "cookie", "proxy-authorization", "x-session", "x-plain"})
    EXPECT_TRUE(kept.header(name)) << name;
  const auto dropped = elsewhere.requests().at(0);
  for (const char* name : {"authorization", "x-api-key", "cookie", "proxy-authorization", "x-session"})
    EXPECT_FALSE(dropped.header(name)) << name;
  EXPECT_EQ(dropped.header("x-plain"), "p");

  // Without redirects the 3xx comes back as it came.
  auto unchanged = loopback_client().fetch({.url = origin.url("/same")});
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->status, 302);
  EXPECT_EQ(unchanged->header("location"), "/final");
}

TEST(HttpClient, RedirectCheckSeesTheChainAndCanRefuse) {
  FakeHttpServer server;
  server.route("POST", "/a", Reply::redirect(303, "/b"));
  server.route("GET", "/b", Reply::redirect(302, "/c"));
  server.route("GET", "/c", Reply::bytes(200, "end"));
  std::vector<std::size_t> chain_sizes;
  auto client = MUST(HttpClient::build({.allow_plain_http = true,
                                        .redirects = Redirects::Follow,
                                        .redirect_check = [&](const std::vector<std::string>& chain,
                                                              const std::string& target) -> std::optional<std::string> {
                                          chain_sizes.push_back(chain.size());
                                          if (target.ends_with("/c") && chain.size() > 5) return "never";
                                          return std::nullopt;
                                        }}));
  auto ok = client.fetch({.method = "POST", .url = server.url("/a"), .body = "x"});
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->body, "end");
  EXPECT_EQ(chain_sizes, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(server.requests().at(1).method, "GET");  // 303 continues without the body

  auto refusing = MUST(HttpClient::build({.allow_plain_http = true,
                                          .redirects = Redirects::Follow,
                                          .redirect_check = [](const auto&, const auto&) {
                                            return std::optional<std::string>("host not allowed: x");
                                          }}));
  auto refused = refusing.fetch({.url = server.url("/b")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpErrorKind::Redirect);
  EXPECT_NE(refused.error().message.find("host not allowed: x"), std::string::npos);
}

TEST(HttpClient, StallLimitFiresOnTheManualClockWhileTheBodyIsHeld) {
  FakeHttpServer server;
  auto hold = std::make_shared<Gate>();
  server.route("GET", "/slow", Reply::generated(1000).with_body_stall(10, hold));
  base::ManualClock clock;
  const HttpClient client = loopback_client(Redirects::None, &clock);
  std::promise<void> first_bytes;
  bool signalled = false;
  auto pending = std::async(std::launch::async, [&] {
    return client.send({.url = server.url("/slow"), .stall_timeout = 60s}, {.on_body = [&](std::string_view) {
                         if (!std::exchange(signalled, true)) first_bytes.set_value();
                         return true;
                       }});
  });
  // Should the limit never fire, the held body is let go so the transfer (which the future's
  // end waits for) can finish and the test fail instead of hanging.
  struct Release {
    std::shared_ptr<Gate> gate;
    ~Release() { gate->open(); }
  } release{hold};
  first_bytes.get_future().wait();
  hold->wait_reached();
  clock.advance(59s);
  EXPECT_EQ(pending.wait_for(300ms), std::future_status::timeout);  // not yet: 59 s without a byte
  clock.advance(2s);
  // The transfer looks at the clock every few tens of milliseconds; the bound allows a loaded machine.
  ASSERT_EQ(pending.wait_for(20s), std::future_status::ready) << "no stall seen 61 s after the last byte";
  auto result = pending.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpErrorKind::Stalled);
  EXPECT_TRUE(result.error().is_timeout());
  EXPECT_NE(result.error().message.find("no data for 60 s"), std::string::npos) << result.error().message;
}

// A receiver's own timers: the wake callback runs while nothing arrives, and its false ends the call.
TEST(HttpClient, WakeCallbackRunsWhileTheBodyIsHeldAndCanStopIt) {
  FakeHttpServer server;
  auto hold = std::make_shared<Gate>();
  server.route("GET", "/slow", Reply::generated(1000).with_body_stall(10, hold));
  base::ManualClock clock;
  const HttpClient client = loopback_client(Redirects::None, &clock);
  std::atomic<bool> stop{false};
  std::atomic<int> wakes_after_stop{0};
  auto pending = std::async(std::launch::async, [&] {
    return client.send({.url = server.url("/slow")}, {.on_wake = [&] {
                         if (!stop) return true;
                         ++wakes_after_stop;
                         return false;
                       }});
  });
  hold->wait_reached();
  stop = true;  // nothing arrives from now on: only a wake can see this
  auto result = pending.get();
  hold->open();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpErrorKind::Stopped);
  EXPECT_EQ(wakes_after_stop.load(), 1);
}

TEST(HttpClient, TotalLimitCoversTheWaitForTheHead) {
  FakeHttpServer server;
  auto hold = std::make_shared<Gate>();
  server.route("GET", "/held", Reply::bytes(200, "x").with_head_held(hold));
  base::ManualClock clock;
  const HttpClient client = loopback_client(Redirects::None, &clock);
  auto pending = std::async(std::launch::async, [&] { return client.fetch({.url = server.url("/held"), .total_timeout = 5s}); });
  hold->wait_reached();
  clock.advance(6s);
  auto result = pending.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpErrorKind::Timeout);
}

// Cancellation is looked at every few tens of milliseconds; the bound here is generous because
// the machine runs many builds at once.
TEST(HttpClient, CancelEndsTheCallDuringTheHeadAndDuringTheBody) {
  FakeHttpServer server;
  auto head_gate = std::make_shared<Gate>();
  auto body_gate = std::make_shared<Gate>();
  server.route("GET", "/head", Reply::bytes(200, "x").with_head_held(head_gate));
  server.route("GET", "/body", Reply::generated(1000).with_body_stall(100, body_gate));
  const HttpClient client = loopback_client();
  for (auto [path, gate] : {std::pair{"/head", head_gate}, std::pair{"/body", body_gate}}) {
    base::CancelToken token;
    auto pending = std::async(std::launch::async, [&, path = path] {
      return client.fetch({.url = server.url(path), .cancel = token});
    });
    gate->wait_reached();
    const auto cancelled_at = std::chrono::steady_clock::now();
    token.trigger();
    auto result = pending.get();
    const auto took = std::chrono::steady_clock::now() - cancelled_at;
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error().kind, HttpErrorKind::Cancelled) << path;
    EXPECT_LT(took, 1s) << path;
  }
}

TEST(HttpClient, SizeCapEndsAnOverlongBody) {
  FakeHttpServer server;
  server.route("GET", "/sized", Reply::generated(5000));
  server.route("GET", "/chunked", Reply::generated(5000).with_chunked());
  server.route("GET", "/fits", Reply::generated(1000).with_chunked());
  const HttpClient client = loopback_client();
  for (const char* path : {"/sized", "/chunked"}) {
    auto result = client.fetch({.url = server.url(path), .max_body = 1000});
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error().kind, HttpErrorKind::TooLarge) << path;
    EXPECT_NE(result.error().message.find("larger than 1000 bytes"), std::string::npos);
  }
  auto fits = client.fetch({.url = server.url("/fits"), .max_body = 1000});
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->body.size(), 1000u);
}

// A proxy from the environment carries requests to other hosts, but a request to this machine
// never reaches it, whichever variable names it and however the address writes loopback.
TEST(HttpClient, ProxiesCarryOutsideRequestsButNeverLoopbackOnes) {
  FakeHttpServer proxy;
  proxy.fallback([](const fakes::RecordedRequest& r) {
    if (r.target.ends_with("/to-loopback")) return Reply::redirect(302, r.header("x-back").value_or(""));
    return Reply::bytes(200, "via proxy");
  });
  FakeHttpServer local;
  local.route("GET", "/here", Reply::bytes(200, "direct"));
  const fakes::TestCertificates certs;
  FakeHttpServer local_tls(certs);
  local_tls.route("GET", "/here", Reply::bytes(200, "direct over tls"));
  const std::string proxy_url = proxy.url("");
  const std::string port = std::to_string(local.port());

  struct Case {
    const char* variable;
    std::string url;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"http_proxy", local.url("/here"), "direct"},
      {"http_proxy", "http://localhost:" + port + "/here", "direct"},
      {"http_proxy", "http://LocalHost:" + port + "/here", "direct"},
      {"all_proxy", local.url("/here"), "direct"},
      {"ALL_PROXY", local.url("/here"), "direct"},
      {"https_proxy", local_tls.url("/here"), "direct over tls"},
      {"all_proxy", local_tls.url("/here"), "direct over tls"},
  };
  const HttpClient client =
      MUST(HttpClient::build({.allow_plain_http = true, .redirects = Redirects::Follow, .trust_roots_file = certs.root_file()}));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + " " + c.url);
    const ScopedEnv env{{"no_proxy", nullptr}, {"NO_PROXY", nullptr}, {c.variable, proxy_url.c_str()}};
    auto result = client.fetch({.url = c.url, .headers = {{"Authorization", "Bearer local"}}});
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->body, c.body);
  }
  EXPECT_TRUE(proxy.requests().empty());
  ASSERT_EQ(local.requests().size(), 5u);
  EXPECT_EQ(local.requests()[0].header("authorization"), "Bearer local");

  // The proxy is in force for any other host, and a redirect from there to loopback leaves it.
  const ScopedEnv env{{"no_proxy", nullptr}, {"NO_PROXY", nullptr}, {"http_proxy", proxy_url.c_str()}};
  auto outside = client.fetch({.url = "http://remote.invalid/through?x=1"});
  ASSERT_TRUE(outside) << outside.error().message;
  EXPECT_EQ(outside->body, "via proxy");
  auto back = client.fetch({.url = "http://remote.invalid/to-loopback", .headers = {{"X-Back", local.url("/here")}}});
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->body, "direct");
  const auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 2u) << "the loopback hop of the redirect went through the proxy";
  EXPECT_EQ(seen[0].target, "http://remote.invalid/through");
  EXPECT_EQ(local.requests().size(), 6u);
}

// The https fake's certificate comes from a root made by the test: refused with the system's
// roots, taken with that root, and refused for a name the certificate does not carry.
TEST(HttpClient, TlsTakesOnlyACertificateItsRootsVouchFor) {
  const fakes::TestCertificates certs("IP:127.0.0.1");
  const fakes::TestCertificates other;
  FakeHttpServer server(certs);
  server.route("GET", "/secure", Reply::bytes(200, "sealed"));
  const std::string localhost = "https://localhost:" + std::to_string(server.port()) + "/secure";

  const HttpClient trusting = MUST(HttpClient::build({.trust_roots_file = certs.root_file()}));
  auto taken = trusting.fetch({.url = server.url("/secure")});
  ASSERT_TRUE(taken) << taken.error().message;
  EXPECT_EQ(taken->body, "sealed");

  struct Case {
    const char* name;
    HttpClient client;
    std::string url;
  };
  const Case refused[] = {
      {"the system's roots", MUST(HttpClient::build({})), server.url("/secure")},
      {"another test root", MUST(HttpClient::build({.trust_roots_file = other.root_file()})), server.url("/secure")},
      {"a name the certificate lacks", trusting, localhost},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    auto result = c.client.fetch({.url = c.url});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::Transport);
    EXPECT_NE(result.error().message.find("certificate"), std::string::npos) << result.error().message;
  }
  EXPECT_EQ(server.requests().size(), 1u) << "no request crossed a refused connection";
}

TEST(HttpClient, BrokenAnswersAreTransportErrors) {
  {
    // A server that hangs up without a word is told apart: a local server that died does that.
    fakes::FakeRawServer server([](const fakes::RawRequest&) { return fakes::RawReply::hang_up(); });
    auto result = loopback_client().fetch({.url = server.url("/x")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::Closed) << result.error().message;
  }
  const std::pair<const char*, fakes::RawReply> cases[] = {
      {"bad status line", fakes::RawReply::bytes("HTTX/1.1 two hundred\r\n\r\n")},
      {"length that lies", fakes::RawReply::bytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this")},
      {"head cut short", fakes::RawReply::bytes("HTTP/1.1 200 OK\r\nContent-Len")},
  };
  const HttpClient client = loopback_client();
  for (const auto& [name, reply] : cases) {
    fakes::FakeRawServer server([reply = reply](const fakes::RawRequest&) { return reply; });
    auto result = client.fetch({.url = server.url("/x?secret=1")});
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().kind, HttpErrorKind::Transport) << name << ": " << result.error().message;
    EXPECT_EQ(result.error().message.find("secret"), std::string::npos) << result.error().message;
  }
}

TEST(HttpClient, RefusesWhatItMayNotSendAndReportsNoConnection) {
  FakeHttpServer server;
  server.route("GET", "/", Reply::bytes(200, "x"));
  auto https_only = HttpClient().fetch({.url = server.url("/")});
  ASSERT_FALSE(https_only);
  EXPECT_EQ(https_only.error().kind, HttpErrorKind::NotAllowed);
  EXPECT_TRUE(server.requests().empty());

  const std::uint16_t port = server.port();
  server.stop();
  auto refused = loopback_client().fetch({.url = "http://127.0.0.1:" + std::to_string(port) + "/"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpErrorKind::Connect) << refused.error().message;
  auto invalid = loopback_client().fetch({.url = "nonsense"});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind, HttpErrorKind::InvalidRequest);
}

TEST(HttpClient, CopiesShareOneConnection) {
  FakeHttpServer server;
  server.route("GET", "/ping", Reply::bytes(200, "pong"));
  const HttpClient client = loopback_client();
  for (int i = 0; i < 100; ++i) {
    const HttpClient copy = client;
    auto r = copy.fetch({.url = server.url("/ping")});
    ASSERT_TRUE(r) << r.error().message;
  }
  EXPECT_EQ(server.requests().size(), 100u);
  EXPECT_EQ(server.connections(), 1u);
  EXPECT_TRUE(client.shares_connections_with(HttpClient(client)));
  EXPECT_FALSE(client.shares_connections_with(loopback_client()));
}

TEST(HttpClient, AsyncTransfersRunOnTheBlockingPoolAndAbortCancelsThem) {
  FakeHttpServer server;
  auto hold = std::make_shared<Gate>();
  server.route("GET", "/ok", Reply::bytes(200, "fine"));
  server.route("GET", "/held", Reply::bytes(200, "x").with_head_held(hold));
  base::Runtime runtime({.workers = 2});
  const HttpClient client = loopback_client();
  auto ok = std::move(runtime.spawn(client.fetch_async(runtime, {.url = server.url("/ok")}))).wait();
  ASSERT_TRUE(ok && *ok);
  EXPECT_EQ((*ok)->body, "fine");

  base::CancelToken outer;
  auto handle = runtime.spawn(client.fetch_async(runtime, {.url = server.url("/held"), .cancel = outer}));
  hold->wait_reached();
  handle.abort();
  auto aborted = std::move(handle).wait();
  ASSERT_FALSE(aborted);
  EXPECT_EQ(aborted.error().kind, base::JoinError::Kind::Aborted);
  EXPECT_FALSE(outer.is_triggered());  // only the transfer's own token
  runtime.shutdown();  // waits for the blocking job: it ends because its token was triggered
}

}  // namespace
}  // namespace vimse::net
