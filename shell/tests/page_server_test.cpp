#include "page_server.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include <fmt/core.h>

#include "json.hpp"

namespace shell {
namespace {

constexpr std::string_view kSecret = "0123456789abcdef0123456789abcdef";

// An application with a main window, its page server on a real loopback port, a page and one
// command.
class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppBuilder builder;
    builder.invoke_handler([this](App&, InvokeRecord r) {
      const std::string& name = r.message.command;
      if (name == "echo") {
        std::move(r.resolver).resolve(r.message.payload.kind == InvokeBody::Kind::Raw ? "\"raw\"" : r.message.payload.bytes);
      } else if (name == "fail") {
        std::move(r.resolver).reject("\"it failed\"");
      } else if (name == "headers") {
        std::string seen;
        for (const auto& [k, v] : r.message.headers) seen += k + ";";
        std::move(r.resolver).resolve(base::json::quote(seen));
      } else if (name == "later") {
        // Answered once the test lets it, long after the handler returned.
        std::lock_guard lock(later_mutex);
        later.push_back(std::move(r.resolver));
      } else {
        return false;
      }
      return true;
    });
    builder.plugin(Plugin{"languages", {}, "window.__LANGS__ = [];"});
    AppConfig config;
    config.page_secret = std::string(kSecret);
    config.content_security_policy = "default-src 'self'";
    config.assets = [](std::string_view path) -> std::optional<Asset> {
      if (path == "/index.html") return Asset{"<!doctype html><html><head><title>t</title></head></html>", ""};
      return std::nullopt;
    };
    auto built = builder.build(std::move(config));
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
    ASSERT_TRUE(app->create_window({.label = "main"}));
    port = app->page_server()->port();
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(std::chrono::seconds(10));
    return c;
  }
  httplib::Headers with_secret(httplib::Headers extra = {}) {
    extra.emplace(std::string(kSecretHeader), std::string(kSecret));
    return extra;
  }

  std::mutex later_mutex;
  std::vector<InvokeResolver> later;
  std::unique_ptr<App> app;
  int port = 0;
};

TEST_F(PageServerTest, RequestsWithoutTheSecretOrFromElsewhereAreRefused) {
  const std::string host = fmt::format("127.0.0.1:{}", port);
  struct Case {
    std::string name;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"no secret", {}, 403},
      {"a wrong secret", {{std::string(kSecretHeader), "0123456789abcdef0123456789abcdeX"}}, 403},
      {"another host", with_secret({{"Host", "evil.example"}}), 403},
      {"the right host on another port", with_secret({{"Host", "127.0.0.1:1"}}), 403},
      {"another origin", with_secret({{"Origin", "http://evil.example"}}), 403},
      {"a cross-site fetch", with_secret({{"Sec-Fetch-Site", "cross-site"}}), 403},
      {"the secret", with_secret(), 200},
      {"localhost with our port", with_secret({{"Host", fmt::format("localhost:{}", port)}}), 200},
      {"our own origin", with_secret({{"Origin", "http://" + host}, {"Sec-Fetch-Site", "same-origin"}}), 200},
  };
  auto c = client();
  for (const auto& k : cases) {
    auto res = c.Get("/", k.headers);
    ASSERT_TRUE(res) << k.name;
    EXPECT_EQ(res->status, k.status) << k.name;
  }
  auto post = c.Post("/__kvisla/invoke/echo", {{std::string(kWindowHeader), "main"}}, "{}", "application/json");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 403) << "a command call without the secret";
}

TEST_F(PageServerTest, TheEntryAddressTradesTheSecretForACookie) {
  auto c = client();
  const std::string entry = app->window_address("main").value();
  const std::string path = entry.substr(entry.find('/', std::string("http://").size()));
  auto res = c.Get(path);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 303);
  EXPECT_EQ(res->get_header_value("Location"), "/?window=main");
  const std::string cookie = res->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);

  auto page = c.Get("/?window=main", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"), "default-src 'self'");
  // The plugins' page script comes before anything of the page's own.
  EXPECT_NE(page->body.find("<head><script src=\"/__kvisla/init.js\"></script><title>"), std::string::npos) << page->body;

  auto init = c.Get("/__kvisla/init.js", with_secret());
  ASSERT_TRUE(init);
  EXPECT_EQ(init->body, "window.__LANGS__ = [];\n");
  auto missing = c.Get("/nothing.js", with_secret());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(PageServerTest, CommandCallsAnswerOkOrErr) {
  auto c = client();
  auto call = [&](std::string name, std::string body, std::string window = "main") {
    auto res = c.Post("/__kvisla/invoke/" + name, with_secret({{std::string(kWindowHeader), window}}), body,
                      "application/json");
    EXPECT_TRUE(res);
    return res ? res->body : std::string();
  };
  EXPECT_EQ(call("echo", "{\"a\":1}"), "{\"ok\":{\"a\":1}}");
  EXPECT_EQ(call("echo", ""), "{\"ok\":{}}");
  EXPECT_EQ(call("fail", "{}"), "{\"err\":\"it failed\"}");
  EXPECT_EQ(call("Nope", "{}"), "{\"err\":\"Command Nope not found\"}");
  EXPECT_EQ(call("echo", "{}", "no-such-window"), "{\"err\":\"the request names no open window\"}");
  auto raw = c.Post("/__kvisla/invoke/echo", with_secret({{std::string(kWindowHeader), "main"}}), std::string("\xff\x00", 2),
                    "application/octet-stream");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->body, "{\"ok\":\"raw\"}");
  const std::string headers = call("headers", "{}");
  EXPECT_NE(headers.find("X-Kvisla-Window;"), std::string::npos) << headers;
  EXPECT_EQ(headers.find(std::string(kSecretHeader)), std::string::npos) << "the secret stays in the server";
}

TEST_F(PageServerTest, AnAnswerAfterTheHandlerReturnedFollowsOnTheWindowsStream) {
  ASSERT_TRUE(app->create_window({.label = "pill"}));
  std::mutex mutex;
  std::condition_variable arrived;
  std::string main_events, pill_events;
  auto read = [&](std::string label, std::string& into) {
    return std::thread([&, label] {
      auto c = client();
      c.Get("/__kvisla/events?window=" + label, with_secret(), [&](const char* data, std::size_t n) {
        std::lock_guard lock(mutex);
        into.append(data, n);
        arrived.notify_all();
        return into.find("the end") == std::string::npos;
      });
    });
  };
  std::thread main_reader = read("main", main_events);
  std::thread pill_reader = read("pill", pill_events);
  ASSERT_TRUE(app->page_server()->wait_for_stream("main", std::chrono::seconds(10)));
  ASSERT_TRUE(app->page_server()->wait_for_stream("pill", std::chrono::seconds(10)));

  auto c = client();
  auto res = c.Post("/__kvisla/invoke/later", with_secret({{std::string(kWindowHeader), "main"}}), "{}", "application/json");
  ASSERT_TRUE(res);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(res->body, m, std::regex("\\{\"pending\":([0-9]+)\\}"))) << res->body;
  const std::string id = m[1];
  {
    std::lock_guard lock(later_mutex);
    ASSERT_EQ(later.size(), 1u);
    std::move(later.front()).resolve("[1,2]");
  }
  const std::string expected = fmt::format("event: kvisla://answer\ndata: {{\"id\":{},\"ok\":[1,2]}}\n\n", id);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return main_events.find(expected) != std::string::npos; }))
        << main_events;
  }
  app->emit("the end", "null");
  main_reader.join();
  pill_reader.join();
  EXPECT_EQ(pill_events.find("kvisla://answer"), std::string::npos) << "only the calling window hears its answer";
}

TEST_F(PageServerTest, EventsReachTheStreamOfTheirWindow) {
  ASSERT_TRUE(app->create_window({.label = "pill"}));
  std::mutex mutex;
  std::condition_variable arrived;
  std::string received;
  std::thread reader([&] {
    auto c = client();
    c.Get("/__kvisla/events?window=main", with_secret(), [&](const char* data, std::size_t n) {
      std::lock_guard lock(mutex);
      received.append(data, n);
      arrived.notify_all();
      return received.find("store://change") == std::string::npos;  // stop after the second event
    });
  });
  ASSERT_TRUE(app->page_server()->wait_for_stream("main", std::chrono::seconds(10)));
  ASSERT_TRUE(app->emit_to("pill", "only-pill", "1"));
  ASSERT_TRUE(app->emit_to("main", "hello", "{\"n\":1}"));
  app->emit("store://change", "[\"x\"]");
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return received.find("store://change") != std::string::npos; }));
  }
  reader.join();
  EXPECT_NE(received.find("event: hello\ndata: {\"n\":1}\n\n"), std::string::npos) << received;
  EXPECT_NE(received.find("event: store://change\ndata: [\"x\"]\n\n"), std::string::npos);
  EXPECT_EQ(received.find("only-pill"), std::string::npos);
  EXPECT_FALSE(app->emit_to("gone", "x", "1"));
}

TEST_F(PageServerTest, TheWindowHearsWhenItGainsTheForeground) {
  auto main = app->window("main");
  ASSERT_TRUE(main->hide());
  std::mutex mutex;
  std::condition_variable arrived;
  std::string received;
  std::thread reader([&] {
    auto c = client();
    c.Get("/__kvisla/events?window=main", with_secret(), [&](const char* data, std::size_t n) {
      std::lock_guard lock(mutex);
      received.append(data, n);
      arrived.notify_all();
      return received.find("window://focus") == std::string::npos;
    });
  });
  ASSERT_TRUE(app->page_server()->wait_for_stream("main", std::chrono::seconds(10)));
  ASSERT_TRUE(main->show());
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return received.find("window://focus") != std::string::npos; }));
  }
  reader.join();
  EXPECT_NE(received.find("event: window://focus\ndata: true\n"), std::string::npos);
}

}  // namespace
}  // namespace shell
