/*
 * Drives the page server over real loopback connections and checks what it lets through, what it
 * refuses and which window's stream gets each event or answer. The first fixture runs a whole
 * application and talks to its server mostly through httplib. The second starts a bare PageServer
 * with small limits or a manual clock and writes raw HTTP through Conn, so a test can send heads
 * no client library would. Handlers and stream readers run beside the test body, so the tests
 * share strings under a mutex and wait for a stream to be open before they emit. Absence is proved
 * by order: a later marker is awaited first, then the text is searched for what must not have
 * come.
 */
#include "shell/page_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include <fmt/core.h>

#include "base/clock.hpp"
#include "base/json.hpp"

namespace shell {
namespace {

// Both fixtures hand this to their server, so a request built by either one's helpers carries the
// right value. It is 32 characters long, as is the wrong one tried below.
constexpr std::string_view kSecret = "0123456789abcdef0123456789abcdef";

// An application with a main window, its page server on a real loopback port, a page and one
// command.
class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppBuilder builder;
    builder.invoke_handler([this](App&, InvokeRecord r) {
      // A reference into the message stays good through the branches because answering moves out
      // the resolver alone.
      const std::string& name = r.message.command;
      if (name == "echo") {
        // The payload goes back unchanged as JSON text, so the test sees exactly what the server
        // passed on. A raw payload need not be JSON, so a fixed string stands for it.
        std::move(r.resolver).resolve(r.message.payload.kind == InvokeBody::Kind::Raw ? "\"raw\"" : r.message.payload.bytes);
      } else if (name == "fail") {
        std::move(r.resolver).reject("\"it failed\"");
      } else if (name == "whoami") {
        // The suffix shows how the server settled on the window: opened means it knew the page by
        // its token, named means it took the label from the request.
        std::move(r.resolver).resolve(base::json::quote(r.message.window + (r.message.own_page ? " (opened)" : " (named)")));
      } else if (name == "headers") {
        std::string seen;
        // Names alone are joined, such as A;B;, so a test can look for a name with its semicolon
        // and not match a longer name that merely begins the same way.
        for (const auto& [k, v] : r.message.headers) seen += k + ";";
        std::move(r.resolver).resolve(base::json::quote(seen));
      } else if (name == "hold") {
        // Its handler runs until the test lets it go.
        held_began.fetch_add(1);
        // Blocks the calling thread until the test fulfils let_go. held_began is raised first, so
        // a test that sees it above zero knows the handler has been entered.
        release.wait();
        std::move(r.resolver).resolve("\"held\"");
      } else if (name == "later") {
        // Answered once the test lets it, long after the handler returned.
        std::lock_guard lock(later_mutex);
        // Keeping the resolver and returning true tells the server the command is known but not
        // yet answered; the caller then gets a pending id instead of a result.
        later.push_back(std::move(r.resolver));
      } else {
        // False means no such command, which the caller sees as the error "Command Nope not found"
        // for a command named Nope.
        return false;
      }
      return true;
    });
    // The plugin's script must turn up at the very end of init.js; the entry test compares that
    // ending byte for byte.
    builder.plugin(Plugin{"languages", {}, "window.__LANGS__ = [];"});
    AppConfig config;
    config.page_secret = std::string(kSecret);
    config.content_security_policy = "default-src 'self'";
    // The single event name a page may emit itself. Any other name posted by a page is answered
    // with 403, though the back end may still send it.
    config.page_events = {"glass"};
    config.assets = [](std::string_view path) -> std::optional<Asset> {
      if (path == "/index.html") return Asset{"<!doctype html><html><head><title>t</title></head></html>", ""};
      return std::nullopt;
    };
    // A fatal failure in SetUp makes gtest skip the test body, so the tests may use app and port
    // without checking them.
    auto built = builder.build(std::move(config));
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
    ASSERT_TRUE(app->create_window({.label = "main"}));
    // The port is known only once the server is running, so it is read back here and not chosen
    // beforehand.
    port = app->page_server()->port();
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port);
    // Bounds how long a test can hang: a call the server never answers gives an empty result after
    // ten seconds without data, and the ASSERT on it fails.
    c.set_read_timeout(std::chrono::seconds(10));
    return c;
  }
  httplib::Headers with_secret(httplib::Headers extra = {}) {
    // Headers is a multimap, so this adds the secret beside whatever the caller passed and
    // replaces nothing.
    extra.emplace(std::string(kSecretHeader), std::string(kSecret));
    return extra;
  }

  // Guards later, which the handler fills on a server thread while the test body reads it.
  std::mutex later_mutex;
  std::vector<InvokeResolver> later;
  std::atomic<int> held_began{0};
  std::promise<void> let_go;
  // A shared future lets any number of held handlers wait on the one promise. It is built from
  // let_go, so it has to be declared after it.
  std::shared_future<void> release = let_go.get_future().share();
  // Members are destroyed in reverse order, so the application goes before the mutex, the
  // resolvers and the future its handlers use through this. Moving it above them would turn that
  // round.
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
  // From the third case on, each request carries the right secret, so a refusal there can come
  // only from the Host, Origin or Sec-Fetch-Site value. The wrong secret differs in its last
  // character alone, so comparing lengths or a prefix would not catch it.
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
    // httplib adds its own Host header only when the caller gives none, so the Host cases reach
    // the server as written.
    auto res = c.Get("/", k.headers);
    ASSERT_TRUE(res) << k.name;
    EXPECT_EQ(res->status, k.status) << k.name;
  }
  auto post = c.Post("/__kvisla/invoke/echo", {{std::string(kWindowHeader), "main"}}, "{}", "application/json");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 403) << "a command call without the secret";
}

TEST_F(PageServerTest, TheEntryAddressTradesItsCodeForTheCookie) {
  auto c = client();
  const std::string entry = app->window_address("main").value();
  EXPECT_EQ(entry.find(kSecret), std::string::npos) << "the secret never leaves the server";
  const std::string path = entry.substr(entry.find('/', std::string("http://").size()));
  auto res = c.Get(path);
  ASSERT_TRUE(res);
  // httplib follows no redirect unless told to, so the 303 itself arrives and its headers can be
  // examined.
  EXPECT_EQ(res->status, 303);
  // The page's token travels in the fragment, which browsers do not send with a request; the
  // page's own script can read it there.
  EXPECT_TRUE(std::regex_match(res->get_header_value("Location"), std::regex("/\\?window=main#kvisla-page=[0-9a-f]{32}")))
      << res->get_header_value("Location");
  const std::string cookie = res->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);

  // Only the name=value part before the first semicolon goes back, as a browser would send it; the
  // attributes after it are meant for the browser.
  auto page = c.Get("/?window=main", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"), "default-src 'self'");
  // The plugins' page script comes before anything of the page's own.
  EXPECT_NE(page->body.find("<head><script src=\"/__kvisla/init.js\"></script><title>"), std::string::npos) << page->body;

  auto init = c.Get("/__kvisla/init.js", with_secret());
  ASSERT_TRUE(init);
  // The server's own script first: it sends the page's token with every bridge request.
  EXPECT_NE(init->body.find("X-Kvisla-Page"), std::string::npos) << init->body;
  EXPECT_TRUE(init->body.ends_with("\nwindow.__LANGS__ = [];\n")) << init->body;
  // Sent with the secret, so the 404 speaks of the asset. Without it the answer would be 403
  // whether the file exists or not.
  auto missing = c.Get("/nothing.js", with_secret());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(PageServerTest, CommandCallsAnswerOkOrErr) {
  auto c = client();
  // Returns the bare body, or an empty string after a failed request, so one broken call marks the
  // test failed without dereferencing an empty result.
  auto call = [&](std::string name, std::string body, std::string window = "main") {
    auto res = c.Post("/__kvisla/invoke/" + name, with_secret({{std::string(kWindowHeader), window}}), body,
                      "application/json");
    EXPECT_TRUE(res);
    return res ? res->body : std::string();
  };
  EXPECT_EQ(call("echo", "{\"a\":1}"), "{\"ok\":{\"a\":1}}");
  // An empty body reaches the command as an empty object, so a call without arguments needs no
  // special handling in a handler.
  EXPECT_EQ(call("echo", ""), "{\"ok\":{}}");
  EXPECT_EQ(call("fail", "{}"), "{\"err\":\"it failed\"}");
  // A failure of the command comes back as a normal body with err in place of ok, whether the
  // handler rejected it, nobody knew it or its window does not exist.
  EXPECT_EQ(call("Nope", "{}"), "{\"err\":\"Command Nope not found\"}");
  EXPECT_EQ(call("echo", "{}", "no-such-window"), "{\"err\":\"the request names no open window\"}");
  // The explicit length of 2 keeps the zero byte; built from the literal alone, the string would
  // end before it. The content type is what makes the server hand the body over as raw.
  auto raw = c.Post("/__kvisla/invoke/echo", with_secret({{std::string(kWindowHeader), "main"}}), std::string("\xff\x00", 2),
                    "application/octet-stream");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->body, "{\"ok\":\"raw\"}");
  const std::string headers = call("headers", "{}");
  EXPECT_NE(headers.find("X-Kvisla-Window;"), std::string::npos) << headers;
  EXPECT_EQ(headers.find(std::string(kSecretHeader)), std::string::npos) << "the secret stays in the server";
}

TEST_F(PageServerTest, APageIsKnownByTheWindowItsEntryWasFor) {
  ASSERT_TRUE(app->create_window({.label = "recording_overlay", .url = "/src/overlay/index.html"}));
  auto c = client();
  auto token_of = [&](std::string_view label) {
    const std::string entry = app->window_address(label).value();
    auto res = c.Get(entry.substr(entry.find('/', std::string("http://").size())));
    EXPECT_TRUE(res && res->status == 303);
    const std::string location = res ? res->get_header_value("Location") : "";
    // 13 is the length of #kvisla-page=, so what remains is the token itself. The size check below
    // confirms that it is 32 characters.
    return location.substr(location.find("#kvisla-page=") + 13);
  };
  const std::string pill = token_of("recording_overlay");
  const std::string main = token_of("main");
  ASSERT_EQ(pill.size(), 32u);
  ASSERT_NE(pill, main);
  auto whoami = [&](httplib::Headers headers) {
    // The caller chooses whether to send a page token, a window label or both; the secret is
    // always added, so only the choice of window is under test.
    auto res = c.Post("/__kvisla/invoke/whoami", with_secret(std::move(headers)), "{}", "application/json");
    EXPECT_TRUE(res);
    return res ? res->body : std::string();
  };
  const std::string page(kPageHeader), window(kWindowHeader);
  // The label a request names decides nothing for a page the server opened.
  EXPECT_EQ(whoami({{page, pill}, {window, "main"}}), "{\"ok\":\"recording_overlay (opened)\"}");
  // The token is enough by itself: no window header is needed when the server knows the page.
  EXPECT_EQ(whoami({{page, pill}}), "{\"ok\":\"recording_overlay (opened)\"}");
  EXPECT_EQ(whoami({{page, main}, {window, "recording_overlay"}}), "{\"ok\":\"main (opened)\"}");
  // Without a token the server gave, the request is no page of the server's.
  EXPECT_EQ(whoami({{window, "main"}}), "{\"ok\":\"main (named)\"}");
  // A token of the right length that was never given out is not an error for a command call. It
  // counts as no token, and the label decides, which the word named in the answer shows.
  EXPECT_EQ(whoami({{page, std::string(32, '0')}, {window, "main"}}), "{\"ok\":\"main (named)\"}");
  // The token stays in the server like the secret.
  auto headers = c.Post("/__kvisla/invoke/headers", with_secret({{page, main}}), "{}", "application/json");
  ASSERT_TRUE(headers);
  EXPECT_EQ(headers->body.find(page), std::string::npos) << headers->body;
}

TEST_F(PageServerTest, AnAnswerAfterTheHandlerReturnedFollowsOnTheWindowsStream) {
  ASSERT_TRUE(app->create_window({.label = "pill"}));
  std::mutex mutex;
  std::condition_variable arrived;
  // Written by the reader threads under the mutex. After both joins at the end they can be read
  // without it.
  std::string main_events, pill_events;
  auto read = [&](std::string label, std::string& into) {
    // label is copied because the thread outlives this call, whose parameter ends with it. The
    // string behind into belongs to the test, so a reference to it stays good.
    return std::thread([&, label] {
      auto c = client();
      c.Get("/__kvisla/events", with_secret({{std::string(kWindowHeader), label}}), [&](const char* data, std::size_t n) {
        std::lock_guard lock(mutex);
        into.append(data, n);
        arrived.notify_all();
        // Returning false makes httplib drop the connection and lets Get return. An event stream
        // has no end of its own, so without a closing marker the thread could not be joined.
        return into.find("the end") == std::string::npos;
      });
    });
  };
  std::thread main_reader = read("main", main_events);
  std::thread pill_reader = read("pill", pill_events);
  // Both streams must be open before the call: the main answer should go out on a live stream, and
  // the pill's silence proves something only if it was listening.
  ASSERT_TRUE(app->page_server()->wait_for_stream("main", std::chrono::seconds(10)));
  ASSERT_TRUE(app->page_server()->wait_for_stream("pill", std::chrono::seconds(10)));

  auto c = client();
  auto res = c.Post("/__kvisla/invoke/later", with_secret({{std::string(kWindowHeader), "main"}}), "{}", "application/json");
  ASSERT_TRUE(res);
  std::smatch m;
  // The handler returned without answering, so the response holds a number in place of a result.
  // The same number comes back in the answer event, which is how a page matches the two.
  ASSERT_TRUE(std::regex_match(res->body, m, std::regex("\\{\"pending\":([0-9]+)\\}"))) << res->body;
  const std::string id = m[1];
  {
    std::lock_guard lock(later_mutex);
    ASSERT_EQ(later.size(), 1u);
    // Resolving from the test's thread, after the HTTP response is complete, leaves the event
    // stream as the only way to the page.
    std::move(later.front()).resolve("[1,2]");
  }
  // Doubled braces are fmt's way to write one literal brace. With id 5 the data line reads
  // {"id":5,"ok":[1,2]}, and the blank line after it ends the event.
  const std::string expected = fmt::format("event: kvisla://answer\ndata: {{\"id\":{},\"ok\":[1,2]}}\n\n", id);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return main_events.find(expected) != std::string::npos; }))
        << main_events;
  }
  // Goes to every window, so it stops both readers. It is sent after the main answer was seen, so
  // an answer wrongly sent to the pill would have reached it first.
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
    c.Get("/__kvisla/events", with_secret({{std::string(kWindowHeader), "main"}}), [&](const char* data, std::size_t n) {
      std::lock_guard lock(mutex);
      received.append(data, n);
      arrived.notify_all();
      return received.find("store://change") == std::string::npos;  // stop after the second event
    });
  });
  ASSERT_TRUE(app->page_server()->wait_for_stream("main", std::chrono::seconds(10)));
  // The pill has no stream open here, yet this succeeds: the window has to exist, not to be
  // listening. The unknown label at the end of the test gives false.
  ASSERT_TRUE(app->emit_to("pill", "only-pill", "1"));
  ASSERT_TRUE(app->emit_to("main", "hello", "{\"n\":1}"));
  // Sent last and to all windows, it serves as the marker: once main has it, a misdirected
  // only-pill would already be in received.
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

TEST_F(PageServerTest, APageEmitsOnlyTheEventsTheApplicationAllows) {
  ASSERT_TRUE(app->create_window({.label = "pill"}));
  std::mutex mutex;
  std::condition_variable arrived;
  std::string received;
  std::vector<std::string> heard;
  // Listens in the back end, beside the page's stream, so the test can tell which page events the
  // application itself gets to hear.
  app->listen("glass", [&](std::string_view json) {
    std::lock_guard lock(mutex);
    heard.emplace_back(json);
  });
  std::thread reader([&] {
    auto c = client();
    c.Get("/__kvisla/events", with_secret({{std::string(kWindowHeader), "main"}}), [&](const char* data, std::size_t n) {
      std::lock_guard lock(mutex);
      received.append(data, n);
      arrived.notify_all();
      // Waits for the payload of the last case, not for the event's name, since the event name is
      // shared with cases that must not reach this window.
      return received.find("\"black\"") == std::string::npos;
    });
  });
  ASSERT_TRUE(app->page_server()->wait_for_stream("main", std::chrono::seconds(10)));
  auto c = client();
  const auto from = [&](std::string window) { return with_secret({{std::string(kWindowHeader), window}}); };
  struct Case {
    std::string name;
    httplib::Headers headers;
    std::string body;
    int status;
  };
  // Order matters: the event for every window comes last, so once it arrives anything wrongly
  // delivered from an earlier case would be there too. 403 marks a well-formed request that is not
  // allowed, 400 one that cannot be understood. A target of null means every window, while the
  // number 7 is no label at all.
  const std::vector<Case> cases = {
      {"an event only the back end sends", from("main"), R"({"event":"recording-error","payload":"x"})", 403},
      {"an allowed event to a window that does not exist", from("main"), R"({"event":"glass","target":"gone"})", 403},
      {"no event name", from("main"), R"({"payload":"x"})", 400},
      {"a target that is no label", from("main"), R"({"event":"glass","target":7})", 400},
      {"not JSON", from("main"), "glass", 400},
      {"no emitting window", with_secret(), R"({"event":"glass"})", 400},
      {"without the secret", {{std::string(kWindowHeader), "main"}}, R"({"event":"glass"})", 403},
      // Aimed at the pill: the main window must not hear it.
      {"an allowed event to one window", from("main"), R"({"event":"glass","payload":"green","target":"pill"})", 200},
      {"an allowed event to every window", from("pill"), R"({"event":"glass","payload":{"c":"black"},"target":null})", 200},
  };
  for (const auto& k : cases) {
    auto res = c.Post("/__kvisla/emit", k.headers, k.body, "application/json");
    ASSERT_TRUE(res) << k.name;
    EXPECT_EQ(res->status, k.status) << k.name << ": " << res->body;
    if (k.status == 200) EXPECT_EQ(res->body, "{\"ok\":null}") << k.name;
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return received.find("\"black\"") != std::string::npos; }));
  }
  reader.join();
  EXPECT_NE(received.find("event: glass\ndata: {\"c\":\"black\"}\n\n"), std::string::npos) << received;
  EXPECT_EQ(received.find("green"), std::string::npos) << received;
  EXPECT_EQ(received.find("recording-error"), std::string::npos) << received;
  std::lock_guard lock(mutex);
  // Exactly one entry: neither the refused events nor the one aimed at the pill reached the back
  // end's listener. The event went out under the pill's name, so the emitter does not limit who
  // hears it.
  EXPECT_EQ(heard, std::vector<std::string>{"{\"c\":\"black\"}"}) << "back-end listeners hear an event to every window";
}

TEST_F(PageServerTest, TheWindowHearsWhenItGainsTheForeground) {
  auto main = app->window("main");
  // Hidden before the stream opens, so the show below takes the window from hidden to shown while
  // the reader is listening.
  ASSERT_TRUE(main->hide());
  std::mutex mutex;
  std::condition_variable arrived;
  std::string received;
  std::thread reader([&] {
    auto c = client();
    c.Get("/__kvisla/events", with_secret({{std::string(kWindowHeader), "main"}}), [&](const char* data, std::size_t n) {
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


// ---------------------------------------------------------------------------------------------
// The server on its own, with limits a test can reach.

using namespace std::chrono_literals;

// A loopback connection that closes with its scope.
class Conn {
 public:
  // A failed connect is only recorded, not reported, so a test that cares asks connected().
  explicit Conn(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  // Lets connections live in a vector, which moves them as it grows. The source is left with -1,
  // so its destructor does not close the descriptor now owned here. Received bytes are not carried
  // over: a moved connection starts with an empty buffer and sees only what arrives from then on.
  Conn(Conn&& o) noexcept : fd_(std::exchange(o.fd_, -1)), connected_(o.connected_) {}
  ~Conn() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Setting -1 makes a second close harmless, so a test may close early and leave the destructor
    // to run as usual.
    fd_ = -1;
  }
  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      // The server often closes while a test is still writing. Without MSG_NOSIGNAL that would
      // raise SIGPIPE and end the whole test program; with it, send just fails and false is
      // returned. A partial write goes round the loop again.
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // What arrives until `until` appears, the peer closes, or the time is up.
  std::string read_until(std::string_view until, std::chrono::milliseconds timeout = 5000ms) {
    // One deadline covers the whole call. Restarting the timeout for each read would let a peer
    // that sends a byte now and then hold the test for ever.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The buffer is kept between calls, so text that came with an earlier read is found at once,
    // and the return value holds everything received by this object, not just the new part.
    while (received_.find(until) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // Zero is an orderly close and a negative value an error such as a reset. Both count as
      // closed by the peer, while a timeout leaves the flag unset.
      if (n <= 0) {
        closed_by_peer_ = true;
        break;
      }
      received_.append(buf, static_cast<std::size_t>(n));
    }
    return received_;
  }
  // True when the server closes the connection within the time.
  bool closed_within(std::chrono::milliseconds timeout) {
    // The text asked for is one no answer contains, so reading goes on, past any response, until
    // the connection closes or the time is up.
    read_until("\x01never\x01", timeout);
    return closed_by_peer_;
  }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_by_peer_ = false;
  std::string received_;
};

std::size_t resident_bytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  // The line looks like VmRSS: 2048 kB. Six characters are skipped, stoul passes over the blanks
  // and stops at the unit, and 2048 becomes 2,097,152 bytes.
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

class DirectServerTest : public ::testing::Test {
 protected:
  void start(PageServerOptions o = {}) {
    // The secret and the callbacks below replace whatever the caller set; limits, clock and test
    // routes are kept. Windows here are simply labels that begin with w, with no application
    // behind them.
    o.secret = std::string(kSecret);
    o.window_exists = [](std::string_view label) { return label.starts_with("w"); };
    // Echoes the payload as a successful reply, so a body of {"n":1} comes back as {"ok":{"n":1}}.
    o.invoke = [](InvokeMessage m) { return InvokeOutcome{CommandReply{true, m.payload.bytes}, 0}; };
    o.assets = [](std::string_view path) -> std::optional<Asset> {
      if (path == "/index.html") return Asset{"<html><head></head></html>", ""};
      return std::nullopt;
    };
    auto started = PageServer::start(std::move(o));
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    port = server->port();
    host = fmt::format("127.0.0.1:{}", port);
  }

  std::string head(std::string_view request_line, std::string_view extra = {}) const {
    // Each extra header line must bring its own line break, because the last break in the format
    // is the blank line that ends the head. A body is appended by the caller, together with a
    // Content-Length in extra.
    return fmt::format("{}\r\nHost: {}\r\n{}\r\n", request_line, host, extra);
  }
  std::string authed(std::string_view request_line, std::string_view extra = {}) const {
    return head(request_line, fmt::format("X-Kvisla-Secret: {}\r\n{}", kSecret, extra));
  }

  // An open event stream of a window, its answer's head read.
  Conn open_stream(std::string_view window) {
    Conn c(port);
    EXPECT_TRUE(c.send(authed("GET /__kvisla/events HTTP/1.1", fmt::format("{}: {}\r\n", kWindowHeader, window))));
    // A line that starts with a colon is a comment in an event stream. Waiting for it means the
    // stream has truly begun, so the caller can emit straight away.
    EXPECT_NE(c.read_until(": connected\n\n").find("HTTP/1.1 200 OK"), std::string::npos);
    return c;
  }

  std::unique_ptr<PageServer> server;
  int port = 0;
  std::string host;
};

TEST_F(PageServerTest, AnAnswerThatFindsNoStreamGoesToTheWindowsNextOne) {
  // The call is made; its page's stream is gone (a reload, or the second before the browser
  // opens it again) when the answer comes.
  auto c = client();
  auto res = c.Post("/__kvisla/invoke/later", with_secret({{std::string(kWindowHeader), "main"}}), "{}", "application/json");
  ASSERT_TRUE(res);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(res->body, m, std::regex("\\{\"pending\":([0-9]+)\\}"))) << res->body;
  {
    std::lock_guard lock(later_mutex);
    ASSERT_EQ(later.size(), 1u);
    // No stream was ever opened for main in this test, so the answer has nowhere to go yet and
    // must be kept.
    std::move(later.front()).resolve("\"done\"");
  }
  // The stream opens after the answer was given, and the answer still arrives, with the id the
  // call returned.
  Conn events(port);
  ASSERT_TRUE(events.send(fmt::format("GET /__kvisla/events HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}: {}\r\n{}: main\r\n\r\n",
                                      port, kSecretHeader, kSecret, kWindowHeader)));
  const std::string expected = fmt::format("event: kvisla://answer\ndata: {{\"id\":{},\"ok\":\"done\"}}\n\n", m[1].str());
  EXPECT_NE(events.read_until(expected).find(expected), std::string::npos);
}

TEST_F(PageServerTest, AStreamIsTheWindowsItsPageWasOpenedForAndCountsAgainstThatPage) {
  ASSERT_TRUE(app->create_window({.label = "recording_overlay", .url = "/src/overlay/index.html"}));
  auto c = client();
  auto token_of = [&](std::string_view label) {
    const std::string entry = app->window_address(label).value();
    auto res = c.Get(entry.substr(entry.find('/', std::string("http://").size())));
    const std::string location = res ? res->get_header_value("Location") : "";
    return location.substr(location.find("#kvisla-page=") + 13);
  };
  const std::string pill = token_of("recording_overlay");
  const std::string main = token_of("main");
  // As a page's EventSource asks: the cookie, and the token in the query.
  auto ask = [&](Conn& conn, const std::string& query) {
    conn.send(fmt::format("GET /__kvisla/events{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nCookie: kvisla-secret-{}={}\r\n\r\n",
                          query, port, port, kSecret));
    return conn.read_until("\r\n\r\n");
  };

  // The pill's page names main in the address seven times: it gets its own window's streams, as
  // many as a page may hold, and main's slots stay free.
  std::vector<Conn> pill_streams;
  // Four streams are accepted and the last three get 429. The refused connections stay in the
  // vector, but the loop further down reads just the first four.
  for (int i = 0; i < 7; ++i) {
    pill_streams.emplace_back(port);
    const std::string head = ask(pill_streams.back(), "?window=main&kvisla-page=" + pill);
    EXPECT_TRUE(head.starts_with(i < 4 ? "HTTP/1.1 200" : "HTTP/1.1 429")) << i << ": " << head;
  }
  EXPECT_EQ(app->page_server()->streams("recording_overlay"), 4u);
  // Zero although each of the seven requests named main: the token decides whose stream it is and
  // whose limit it uses up.
  EXPECT_EQ(app->page_server()->streams("main"), 0u);

  Conn main_stream(port);
  EXPECT_TRUE(ask(main_stream, "?kvisla-page=" + main).starts_with("HTTP/1.1 200"));
  ASSERT_TRUE(app->page_server()->wait_for_stream("main", std::chrono::seconds(10)));
  // Sent straight to the server, without a call behind it. The event for every window follows as
  // the marker, so the pill's streams can be searched once it has come.
  app->page_server()->answer("main", R"({"id":9,"ok":"main's account"})");
  app->emit("the end", "null");
  EXPECT_NE(main_stream.read_until("event: the end").find(R"("id":9)"), std::string::npos) << "main hears its answer";
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string heard = pill_streams[i].read_until("event: the end");
    EXPECT_NE(heard.find("event: the end"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("main's account"), std::string::npos) << "the pill hears main's answer";
  }

  // A page's stream needs a token this server gave: the address alone, or a made-up token, opens none.
  for (const std::string& query : {std::string("?window=main"), "?window=main&kvisla-page=" + std::string(32, '0')}) {
    Conn other(port);
    EXPECT_TRUE(ask(other, query).starts_with("HTTP/1.1 403")) << query;
  }
  EXPECT_EQ(app->page_server()->streams("main"), 1u);
}

// A page whose first call runs long, with more calls waiting behind it than the server has
// threads, holds back no call of another window: a call waiting its page's turn holds no thread.
TEST_F(PageServerTest, ManyCallsWaitingBehindOnePagesLongCallHoldBackNoOtherWindow) {
  ASSERT_TRUE(app->create_window({.label = "recording_overlay"}));
  const std::string entry = app->window_address("main").value();
  auto res = client().Get(entry.substr(entry.find('/', std::string("http://").size())));
  ASSERT_TRUE(res);
  const std::string location = res->get_header_value("Location");
  const std::string page = location.substr(location.find("#kvisla-page=") + 13);
  const auto call = [&](std::string_view command) {
    return fmt::format("POST /__kvisla/invoke/{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}: {}\r\n{}: {}\r\n"
                       "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{{}}",
                       command, port, kSecretHeader, kSecret, kPageHeader, page);
  };
  std::vector<Conn> calls;
  calls.emplace_back(port);
  // The first call must be inside its handler before the others are sent; otherwise an echo could
  // run first and nothing would be queued behind it.
  ASSERT_TRUE(calls.back().send(call("hold")));
  while (held_began.load() == 0) std::this_thread::yield();
  // These carry the same page token as the held call and so wait their turn after it.
  for (int i = 0; i < 11; ++i) {
    calls.emplace_back(port);
    ASSERT_TRUE(calls.back().send(call("echo")));
  }
  auto c = client();
  // Carries no page token, only another window's label, so it does not belong to the waiting page.
  // If the queue held up the server's threads, this would run into the client's ten-second
  // timeout.
  auto other = c.Post("/__kvisla/invoke/whoami", with_secret({{std::string(kWindowHeader), "recording_overlay"}}), "{}",
                      "application/json");
  // Released before the result is checked: an ASSERT that failed first would leave the test with
  // the handler still blocked.
  let_go.set_value();
  ASSERT_TRUE(other) << "the other window's call waited";
  EXPECT_EQ(other->body, "{\"ok\":\"recording_overlay (named)\"}");
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Once released, the held call and the eleven behind it are all answered, so waiting delayed
    // them and lost none.
    const std::string answer = calls[i].read_until(i == 0 ? "\"held\"}" : "{\"ok\":{}}", 20s);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << i << ": " << answer;
  }
}

// Two pages of one window (a reload, a second view) each hold their own streams: the limit counts
// a page's streams, not its window's.
TEST_F(PageServerTest, TwoPagesOfOneWindowEachHoldAPagesStreams) {
  auto c = client();
  auto new_page = [&] {
    const std::string entry = app->window_address("main").value();
    auto res = c.Get(entry.substr(entry.find('/', std::string("http://").size())));
    const std::string location = res ? res->get_header_value("Location") : "";
    return location.substr(location.find("#kvisla-page=") + 13);
  };
  const std::string first = new_page();
  const std::string second = new_page();
  // Each entry gives a new token, even for the same window. Were the two equal, the loops below
  // would test one page twice.
  ASSERT_NE(first, second);
  std::vector<Conn> held;
  for (const std::string& page : {first, second}) {
    // Four of five succeed for each page. If the limit counted by window, the second page would be
    // refused from its first stream on.
    for (int i = 0; i < 5; ++i) {
      held.emplace_back(port);
      held.back().send(fmt::format(
          "GET /__kvisla/events?kvisla-page={} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nCookie: kvisla-secret-{}={}\r\n\r\n",
          page, port, port, kSecret));
      const std::string head = held.back().read_until("\r\n\r\n");
      EXPECT_TRUE(head.starts_with(i < 4 ? "HTTP/1.1 200" : "HTTP/1.1 429")) << (page == first ? "first" : "second")
                                                                             << " page, stream " << i << ": " << head;
    }
  }
  EXPECT_EQ(app->page_server()->streams("main"), 8u);
}

TEST_F(DirectServerTest, AHeldAnswerWaitsThirtySecondsForItsWindowAndGoesOnce) {
  base::ManualClock clock;
  PageServerOptions o;
  o.clock = &clock;
  start(std::move(o));
  // Neither window has a stream yet, so both answers are held from the clock's starting time.
  server->answer("w1", R"({"id":1,"ok":null})");
  server->answer("w2", R"({"id":2,"ok":null})");
  // The manual clock moves only when told to, so the test stands exactly on either side of the
  // limit: 29 seconds is still delivered, 30 is already too old.
  clock.advance(29s);
  Conn w1 = open_stream("w1");
  EXPECT_NE(w1.read_until(R"("id":1)").find(R"("id":1)"), std::string::npos) << "29 s old";

  clock.advance(1s);
  Conn w2 = open_stream("w2");
  // w1 took its answer at 29 seconds. The second stream shows that delivery removes the answer,
  // since its absence there cannot be put down to the clock for anything else than the held copy.
  Conn w1_again = open_stream("w1");
  // An answer to an open stream comes after anything held for it.
  server->answer("w2", R"({"id":3,"ok":null})");
  server->answer("w1", R"({"id":4,"ok":null})");
  EXPECT_EQ(w2.read_until(R"("id":3)").find(R"("id":2)"), std::string::npos) << "30 s old";
  EXPECT_EQ(w1_again.read_until(R"("id":4)").find(R"("id":1)"), std::string::npos) << "already delivered";
}

TEST_F(DirectServerTest, AnEntryCodeWorksOnceAndForAMinute) {
  base::ManualClock clock;
  PageServerOptions o;
  o.clock = &clock;
  start(std::move(o));
  auto get = [&](const std::string& address) {
    Conn c(port);
    c.send(head(fmt::format("GET {} HTTP/1.1", address.substr(address.find('/', 7)))));
    return c.read_until("\r\n\r\n");
  };

  const std::string entry = server->entry_address("w1", "/");
  ASSERT_NE(entry.find("kvisla-entry="), std::string::npos) << entry;
  EXPECT_EQ(entry.find(kSecret), std::string::npos);
  const std::string first = get(entry);
  EXPECT_TRUE(first.starts_with("HTTP/1.1 303")) << first;
  EXPECT_NE(first.find(fmt::format("kvisla-secret-{}={}; Path=/; HttpOnly; SameSite=Strict", port, kSecret)),
            std::string::npos)
      << first;
  EXPECT_TRUE(get(entry).starts_with("HTTP/1.1 403")) << "a used code";

  // Both codes are made at the same moment. One is spent at 59 seconds and the other tried at 60,
  // because a code works once and could not serve for both checks.
  const std::string late = server->entry_address("w1", "/");
  const std::string in_time = server->entry_address("w1", "/");
  clock.advance(59s);
  EXPECT_TRUE(get(in_time).starts_with("HTTP/1.1 303")) << "59 s old";
  clock.advance(1s);
  EXPECT_TRUE(get(late).starts_with("HTTP/1.1 403")) << "60 s old";
  EXPECT_TRUE(get(entry + "0").starts_with("HTTP/1.1 403")) << "an unknown code";

  // The redirect keeps the path as it was sent: an escaped line break stays escaped.
  const std::string fresh = server->entry_address("w1", "/");
  // Again 13 characters, this time the length of kvisla-entry=.
  const std::string code = fresh.substr(fresh.find("kvisla-entry=") + 13);
  // The host x is dropped by get, which sends only from the path on. The entry code is taken out
  // of the query and window=w1 stays, as the expected Location shows.
  const std::string crafted = get(fmt::format("http://x/a%0d%0aSet-Cookie:%20evil=1?window=w1&kvisla-entry={}", code));
  EXPECT_NE(crafted.find("\r\nLocation: /a%0d%0aSet-Cookie:%20evil=1?window=w1#kvisla-page="), std::string::npos) << crafted;
  EXPECT_EQ(crafted.find("\r\nSet-Cookie: evil"), std::string::npos) << crafted;
}

TEST_F(DirectServerTest, ItHoldsUnderTricklingHeadsAndOpenStreams) {
  PageServerOptions o;
  // Set here, not left to the default, because the counts below depend on it: 25 windows with four
  // streams each make 100.
  o.max_streams_per_page = 4;
  start(std::move(o));

  // 200 connections that send their heads a byte at a time and never finish.
  std::vector<Conn> trickling;
  for (int i = 0; i < 200; ++i) {
    trickling.emplace_back(port);
    ASSERT_TRUE(trickling.back().connected());
    // The second header line has no end, so the server cannot finish reading the head and has no
    // request to answer.
    trickling.back().send("GET / HTTP/1.1\r\nX-Slow: ");
  }
  std::atomic<bool> trickle{true};
  std::thread trickler([&] {
    while (trickle.load()) {
      // Failed sends are ignored, so connections the server has cut off do no harm. After this
      // thread starts, the test body leaves the vector alone, so it needs no lock.
      for (auto& c : trickling) c.send("a");
      std::this_thread::sleep_for(50ms);
    }
  });

  // 100 open event streams, four for each of 25 windows; a fifth is refused.
  std::vector<Conn> streams;
  for (int w = 0; w < 25; ++w)
    for (int i = 0; i < 4; ++i) streams.push_back(open_stream(fmt::format("w{}", w)));
  for (int w = 0; w < 25; ++w) EXPECT_EQ(server->streams(fmt::format("w{}", w)), 4u);
  {
    Conn fifth(port);
    fifth.send(authed("GET /__kvisla/events HTTP/1.1", fmt::format("{}: w0\r\n", kWindowHeader)));
    EXPECT_TRUE(fifth.read_until("\r\n\r\n").starts_with("HTTP/1.1 429")) << fifth.read_until("\r\n\r\n");
  }

  // The owner's command is answered at once.
  const auto began = std::chrono::steady_clock::now();
  httplib::Client c("127.0.0.1", port);
  // A normal client in the middle of the load. If each unfinished head or open stream held a
  // thread, this call would have to wait for one.
  auto res = c.Post("/__kvisla/invoke/echo", {{std::string(kSecretHeader), std::string(kSecret)}, {std::string(kWindowHeader), "w3"}},
                    "{\"n\":1}", "application/json");
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "{\"ok\":{\"n\":1}}");
  EXPECT_LT(took, 1s);

  // Events still reach every stream of their window.
  server->emit("w7", "hello", "{}");
  // Streams were opened window by window, four at a time, so those of w7 are at 7 * 4 = 28 up to
  // 31.
  for (int i = 28; i < 32; ++i) EXPECT_NE(streams[i].read_until("event: hello").find("event: hello\ndata: {}"), std::string::npos);

  // A stream its page closes frees its slot at once.
  streams[0].close();
  // The server learns of the close through its socket, a moment after it happens, so the count is
  // awaited. Only then can a new stream be sure of the free slot.
  EXPECT_TRUE(server->wait_for_streams("w0", 3, 1s));
  streams.push_back(open_stream("w0"));
  EXPECT_EQ(server->streams("w0"), 4u);

  trickle.store(false);
  trickler.join();
}

TEST_F(DirectServerTest, AHeadOfTwoMillionFieldsIsRefusedWithoutGrowingMemory) {
  start();
  Conn c(port);
  std::string answer;
  // Reads while the main thread is still sending. The server may answer and close long before the
  // end, and a reset caused by unread input could discard an answer nobody had read yet. The two
  // threads share the connection without a lock because send touches only the descriptor and the
  // reader keeps the buffer.
  std::thread reader([&] { answer = c.read_until("\r\n\r\n", 10s); });
  // The server runs inside the test's own process, so its memory is part of this figure.
  const std::size_t before = resident_bytes();
  std::string lines;
  for (int i = 0; i < 10'000; ++i) lines += "a: b\r\n";
  bool sent_all = c.send(fmt::format("GET / HTTP/1.1\r\nHost: {}\r\nX-Kvisla-Secret: {}\r\n", host, kSecret));
  // Each field is 6 bytes, so the whole would be about 12 MB, more than the 10 MiB allowed below:
  // storing the fields would show. The loop ends at the first failed send, which is what a refusal
  // looks like from here.
  for (int i = 0; sent_all && i < 200; ++i) sent_all = c.send(lines);  // 2,000,000 fields
  reader.join();
  const std::size_t after = resident_bytes();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 431")) << answer.substr(0, 200);
  // The sizes are unsigned. Taking the smaller of the two as the base gives 0 when memory shrank,
  // where a plain subtraction would wrap to a huge number.
  EXPECT_LT(after - std::min(after, before), 10u * 1024 * 1024);
}

TEST_F(DirectServerTest, AHeadThatTakesTooLongIsCutOff) {
  PageServerOptions o;
  // Short enough to be reached in a test, and far below the three seconds the connection is given
  // to be closed.
  o.head_deadline = 300ms;
  start(std::move(o));
  Conn slow(port);
  std::atomic<bool> go{true};
  std::thread trickler([&] {
    slow.send("GET / HTTP/1.1\r\nX-Slow: ");
    while (go.load() && slow.send("a")) std::this_thread::sleep_for(20ms);
  });
  // A byte every 20 ms keeps every single read short; only the head's total deadline ends it.
  EXPECT_TRUE(slow.closed_within(3s));
  go.store(false);
  trickler.join();
}

TEST_F(DirectServerTest, AtTheConnectionCapTheOldestHeadlessConnectionMakesRoom) {
  PageServerOptions o;
  o.max_connections = 8;
  start(std::move(o));
  std::vector<Conn> idle;
  // They send nothing at all, so they fill the cap of 8 without ever having a head; the owner is
  // the ninth.
  for (int i = 0; i < 8; ++i) idle.emplace_back(port);
  // Connections are accepted in the order they came, so the eight are in before the owner.
  Conn owner(port);
  // The owner sends a complete head and is served although the cap was reached, at the cost of the
  // connection that had waited longest.
  owner.send(authed("GET / HTTP/1.1"));
  EXPECT_TRUE(owner.read_until("</html>").starts_with("HTTP/1.1 200 OK"));
  EXPECT_TRUE(idle[0].closed_within(2s)) << "the oldest idle connection gave way";
}

TEST_F(DirectServerTest, RequestsOfNoUseAreRefusedBeforeTheirBodyIsRead) {
  PageServerOptions o;
  o.max_body_bytes = 1024;
  o.max_head_fields = 10;
  start(std::move(o));
  struct Case {
    std::string name;
    std::string request;
    std::string status;
  };
  std::string fields;
  // Eleven fields besides Host, against a limit of ten.
  for (int i = 0; i < 11; ++i) fields += fmt::format("X-{}: 1\r\n", i);
  // The cases with a body announce it but never send it. A server that read the body before
  // deciding would wait for bytes that do not come, and the check would time out.
  const std::vector<Case> cases = {
      {"a body beyond the limit", authed("POST /__kvisla/invoke/echo HTTP/1.1", "X-Kvisla-Window: w1\r\nContent-Length: 5000\r\n"),
       "413"},
      {"too many fields", head("GET / HTTP/1.1", fields), "431"},
      {"no secret, with a body that is never read", head("POST /__kvisla/invoke/echo HTTP/1.1", "Content-Length: 1000\r\n"),
       "403"},
      {"a target that is not a path", authed("GET * HTTP/1.1"), "400"},
      {"a method the server has no use for", authed("DELETE / HTTP/1.1"), "405"},
  };
  for (const auto& k : cases) {
    Conn c(port);
    c.send(k.request);
    EXPECT_TRUE(c.read_until("\r\n\r\n").starts_with("HTTP/1.1 " + k.status)) << k.name << ": " << c.read_until("\r\n");
  }
}

TEST_F(DirectServerTest, TheServersOwnAddressesAnswerInTheirOwnSpellingAlone) {
  start();
  struct Case {
    std::string target;
    std::string status;
  };
  const std::string window = "X-Kvisla-Window: w1\r\nContent-Length: 2\r\n";
  // Each request is complete and carries the secret, a window and a body, so the spelling of the
  // target is the one thing that varies. Dot segments, doubled slashes, escapes, other case and
  // backslashes are not normalised into the route. The command name alone is unescaped: %65cho
  // runs echo.
  const std::vector<Case> calls = {
      {"/__kvisla/invoke/echo", "200"},
      // The command's name is the page's to escape.
      {"/__kvisla/invoke/%65cho", "200"},
      {"/__kvisla/./invoke/echo", "404"},
      {"/__kvisla/asset/../invoke/echo", "404"},
      {"/__kvisla//invoke/echo", "404"},
      {"/__kvisla/%69nvoke/echo", "404"},
      {"/%5F%5Fkvisla/invoke/echo", "404"},
      {"/__kvisla%2Finvoke/echo", "404"},
      {"/__KVISLA/invoke/echo", "404"},
      {"/__kvisla/invoke/%2E%2E", "404"},
      {"/./__kvisla/emit", "404"},
      // A first segment that only begins with the route's name is a misspelling too, not a file.
      {"/__kvisla;x=1/invoke/echo", "404"},
      {"/__kvisla./invoke/echo", "404"},
      {"/__kvisla\\invoke\\echo", "404"},
      {"/__KVISLA;x=1/invoke/echo", "404"},
  };
  for (const auto& k : calls) {
    Conn c(port);
    c.send(authed(fmt::format("POST {} HTTP/1.1", k.target), window) + "{}");
    EXPECT_TRUE(c.read_until("\r\n\r\n").starts_with("HTTP/1.1 " + k.status)) << k.target;
  }
  // The same rule for reads. index.html at the end shows that ordinary assets are still served to
  // the same request.
  const std::vector<Case> reads = {
      {"/__kvisla/init.js", "200"},
      {"/__kvisla/./init.js", "404"},
      {"/__kvisla/%69nit.js", "404"},
      {"/__kvisla/%65vents", "404"},
      {"/x/../__kvisla/events", "404"},
      {"/__kvisla;x=1/init.js", "404"},
      {"/__kvisla\\init.js", "404"},
      {"/index.html", "200"},
  };
  for (const auto& k : reads) {
    Conn c(port);
    c.send(authed(fmt::format("GET {} HTTP/1.1", k.target), "X-Kvisla-Window: w1\r\n"));
    EXPECT_TRUE(c.read_until("\r\n\r\n").starts_with("HTTP/1.1 " + k.status)) << k.target;
  }
}

TEST_F(DirectServerTest, TestRoutesGetOnlyRequestsThatCarryTheSecret) {
  PageServerOptions o;
  std::atomic<int> seen{0};
  o.test_routes = [&seen](const TestRouteRequest& r) {
    ++seen;
    // Reports method, path and body back, so the cases can check what the handler was given. For
    // /test/calls?x=1 the path comes without its query.
    return TestRouteAnswer{201, "application/json", fmt::format("[\"{}\",\"{}\",\"{}\"]", r.method, r.path, r.body)};
  };
  start(std::move(o));
  struct Case {
    std::string name;
    std::string request;
    std::string status;
    std::string body;
  };
  // An empty expected body marks a case where the status alone is checked. The path /testing
  // shares its first letters with the prefix but lacks the slash, so it counts as an asset and is
  // not found.
  const std::vector<Case> cases = {
      {"with the secret", authed("POST /test/emit HTTP/1.1", "Content-Length: 2\r\n") + "{}", "201",
       "[\"POST\",\"/test/emit\",\"{}\"]"},
      {"a GET", authed("GET /test/calls?x=1 HTTP/1.1"), "201", "[\"GET\",\"/test/calls\",\"\"]"},
      {"without the secret", head("POST /test/emit HTTP/1.1", "Content-Length: 2\r\n") + "{}", "403", ""},
      {"from another origin", authed("GET /test/calls HTTP/1.1", "Origin: http://evil.example\r\n"), "403", ""},
      {"outside /test/", authed("GET /testing HTTP/1.1"), "404", ""},
  };
  for (const auto& k : cases) {
    Conn c(port);
    c.send(k.request);
    // Waits for the body when one is expected, since the head may arrive in an earlier read;
    // otherwise the end of the head is enough.
    const std::string answer = c.read_until(k.body.empty() ? "\r\n\r\n" : k.body);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + k.status)) << k.name << ": " << answer;
    if (!k.body.empty()) EXPECT_NE(answer.find(k.body), std::string::npos) << k.name << ": " << answer;
  }
  // Two of the five requests reached the handler. The others were turned away by the server
  // itself, which a status code alone could not show.
  EXPECT_EQ(seen.load(), 2);
}

// Without a handler (the user's program) a path under /test/ is an asset like any other: none.
TEST_F(DirectServerTest, WithoutTestRoutesNoTestAddressAnswers) {
  start();
  // The GET is looked up among the assets and not found. The POST is refused for its method,
  // because outside the server's own routes there is nothing to post to.
  for (const auto& [request, status] : std::vector<std::pair<std::string, std::string>>{
           {authed("GET /test/calls HTTP/1.1"), "404"},
           {authed("POST /test/emit HTTP/1.1", "Content-Length: 2\r\n") + "{}", "405"}}) {
    Conn c(port);
    c.send(request);
    const std::string answer = c.read_until("\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + status)) << request << ": " << answer;
  }
}

}  // namespace
}  // namespace shell
