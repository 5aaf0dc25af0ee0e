/*
 * Checks the network policy in three layers: the address rules on plain strings, new clients
 * against a fake HTTP server, and the shared Dictation client. The address tests send nothing;
 * verdict turns each result into a short text that a table row can name. The fake server is
 * reached over loopback, which passes the allow-list, so the client tests can single out redirects
 * and plain http. The pooled client is state of the whole process, so its tests clear it first or
 * compare it with what they found.
 */
#include "2_tools/net_policy/net.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "fake_http.hpp"

namespace kvisl {
namespace {

using Kind = NetPolicyError::Kind;
using fakes::FakeHttpServer;
using fakes::Reply;

// The loopback test walks this list, so a new purpose is covered there only once it is added here.
constexpr NetPurpose kAll[] = {NetPurpose::ModelDownload, NetPurpose::Account,  NetPurpose::NoteSync,
                               NetPurpose::MeetingNotes,  NetPurpose::Dictation, NetPurpose::Calendar,
                               NetPurpose::Feedback};

// What check_address gives: empty for allowed, else the refusal's debug text.
std::string verdict(NetPurpose purpose, std::string_view url) {
  auto r = check_address(purpose, url);
  return r ? "" : r.error().debug_text();
}

TEST(NetPolicy, LoopbackPassesForEveryPurposeWithEitherScheme) {
  for (const char* url : {"http://127.0.0.1/", "http://127.4.5.6:8080/x", "http://[::1]:9/", "http://localhost/",
                          "http://LocalHost:1/", "https://127.0.0.1/", "https://[::1]/", "https://LOCALHOST/"}) {
    EXPECT_TRUE(is_loopback_address(url)) << url;
    for (NetPurpose p : kAll) EXPECT_EQ(verdict(p, url), "") << url << " " << purpose_name(p);
  }
  for (const char* url : {"http://0.0.0.0/", "http://10.0.0.1/", "http://localhost./", "http://128.0.0.1/",
                          "http://[::2]/", "http://localhost.example/"})
    EXPECT_FALSE(is_loopback_address(url)) << url;
}

// The remote rows marked as allowed need a build whose host settings name these hosts; with the
// empty defaults they would come out as HostNotAllowed. An empty third column means allowed,
// otherwise it is the exact debug_text.
TEST(NetPolicy, AddressTable) {
  const struct {
    NetPurpose purpose;
    const char* url;
    const char* result;
  } cases[] = {
      // Allowed hosts, written as the list has them or with a trailing dot and capitals.
      {NetPurpose::ModelDownload, "https://huggingface.co/a/resolve/x", ""},
      {NetPurpose::ModelDownload, "https://HuggingFace.CO./a", ""},
      {NetPurpose::ModelDownload, "https://cdn-lfs.hf.co/file", ""},
      // The bare domain passes through its own exact entry; a domain that only ends with it does not.
      {NetPurpose::ModelDownload, "https://hf.co/a/resolve/x", ""},
      {NetPurpose::ModelDownload, "https://huggingface.co.evil.example/", "HostNotAllowed(\"huggingface.co.evil.example\")"},
      {NetPurpose::ModelDownload, "https://objects.githubusercontent.com/x", ""},
      {NetPurpose::Calendar, "https://graph.microsoft.com/v1.0/me", ""},
      // A suffix entry does not admit a look-alike domain; exact entries admit no subdomain.
      {NetPurpose::ModelDownload, "https://evilhuggingface.co/", "HostNotAllowed(\"evilhuggingface.co\")"},
      {NetPurpose::ModelDownload, "https://x.github.com/", "HostNotAllowed(\"x.github.com\")"},
      {NetPurpose::ModelDownload, "https://Evil.Example/", "HostNotAllowed(\"Evil.Example\")"},
      // Another purpose's hosts are not this one's.
      {NetPurpose::Dictation, "https://huggingface.co/", "HostNotAllowed(\"huggingface.co\")"},
      // Plain http to an allowed remote host, and other schemes.
      {NetPurpose::ModelDownload, "http://huggingface.co/", "NotHttps"},
      {NetPurpose::ModelDownload, "ftp://huggingface.co/", "NotHttps"},
      {NetPurpose::ModelDownload, "not an address", "NotHttps"},
      // A local file is no download source.
      {NetPurpose::ModelDownload, "file:///srv/models/x.gguf", "NotHttps"},
      // Not loopback: held to the list.
      {NetPurpose::Account, "https://0.0.0.0/", "HostNotAllowed(\"0.0.0.0\")"},
      {NetPurpose::Account, "https://10.1.2.3/", "HostNotAllowed(\"10.1.2.3\")"},
      {NetPurpose::Account, "http://10.1.2.3/", "NotHttps"},
      // Credentials are refused before anything else, on loopback too.
      {NetPurpose::ModelDownload, "https://user@huggingface.co/", "Credentials"},
      {NetPurpose::ModelDownload, "https://user:pw@huggingface.co/", "Credentials"},
      {NetPurpose::ModelDownload, "https://:pw@huggingface.co/", "Credentials"},
      {NetPurpose::Dictation, "http://me@127.0.0.1/", "Credentials"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(c.purpose, c.url), c.result) << c.url;

  EXPECT_EQ(NetPolicyError({Kind::HostNotAllowed, "Evil.Example"}).text(), "host not allowed: Evil.Example");
  EXPECT_EQ(NetPolicyError({Kind::NotHttps, {}}).text(), "only https (or http to loopback) is allowed");
  EXPECT_EQ(NetPolicyError({Kind::Credentials, {}}).text(), "no user or password in the address");
}

// "example.org" has both an exact and a suffix entry, so it and its subdomains pass; "exact.net"
// has no dotted entry, so "sub.exact.net" fails. "EXAMPLE.ORG..." passes because all trailing dots
// are removed, not just one.
TEST(NetPolicy, HostMatchingRules) {
  const std::vector<std::string> entries = {"example.org", ".example.org", "exact.net"};
  const std::pair<const char*, bool> cases[] = {
      {"example.org", true},   {"a.b.example.org", true}, {"EXAMPLE.ORG...", true}, {"badexample.org", false},
      {"exact.net", true},     {"sub.exact.net", false},  {"", false},               {"org", false},
  };
  for (const auto& [host, allowed] : cases) EXPECT_EQ(host_matches(entries, host), allowed) << host;
  EXPECT_TRUE(follows_redirects(NetPurpose::ModelDownload));
  EXPECT_TRUE(follows_redirects(NetPurpose::Calendar));
  for (NetPurpose p : {NetPurpose::Account, NetPurpose::NoteSync, NetPurpose::MeetingNotes, NetPurpose::Dictation,
                       NetPurpose::Feedback})
    EXPECT_FALSE(follows_redirects(p)) << purpose_name(p);
}

// /r0 redirects to /r1 and so on; /r{n} answers.
void chain_of(FakeHttpServer& server, int redirects) {
  // With two redirects /r0 leads to /r1, /r1 to /r2, and /r2 answers 200, so following them to the
  // end takes redirects + 1 requests.
  for (int i = 0; i < redirects; ++i)
    server.route("GET", "/r" + std::to_string(i), Reply::redirect(302, "/r" + std::to_string(i + 1)));
  server.route("GET", "/r" + std::to_string(redirects), Reply::bytes(200, "end"));
}

// Both cases make six requests. With five redirects the sixth request, /r5, gets the body; with
// six, /r5 points on to /r6 while the chain already holds /r0 to /r5, so that target is refused.
// The targets are loopback, so only the count can stop the client.
TEST(NetClient, FiveRedirectsAreFollowedAndTheSixthFails) {
  for (const auto& [redirects, ok] : {std::pair{5, true}, std::pair{6, false}}) {
    FakeHttpServer server;
    chain_of(server, redirects);
    auto result = net_client(NetPurpose::ModelDownload, server.url()).fetch({.url = server.url("/r0")});
    if (ok) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(result->body, "end");
      EXPECT_EQ(server.requests().size(), 6u);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, vimse::net::HttpErrorKind::Redirect);
      EXPECT_NE(result.error().message.find("too many redirects"), std::string::npos) << result.error().message;
      EXPECT_EQ(server.requests().size(), 6u);  // the sixth target is never asked
    }
  }
}

// The target is https, so it gets past the scheme rule and fails on the list. The message keeps
// the capitals because the host is reported as written and lowercased only for matching.
TEST(NetClient, RedirectOffTheListFailsWithTheRefusal) {
  FakeHttpServer server;
  server.route("GET", "/go", Reply::redirect(302, "https://Elsewhere.Example/file"));
  auto result = net_client(NetPurpose::ModelDownload, server.url()).fetch({.url = server.url("/go")});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("host not allowed: Elsewhere.Example"), std::string::npos)
      << result.error().message;
}

// Nothing is routed at /new. Five purposes with one request each give the count of five, and a
// followed redirect would raise it.
TEST(NetClient, PurposesWithoutRedirectsHandBackThe3xx) {
  FakeHttpServer server;
  server.route("GET", "/moved", Reply::redirect(301, "/new"));
  for (NetPurpose p : {NetPurpose::Account, NetPurpose::NoteSync, NetPurpose::MeetingNotes, NetPurpose::Dictation,
                       NetPurpose::Feedback}) {
    auto result = net_client(p, server.url()).fetch({.url = server.url("/moved")});
    ASSERT_TRUE(result) << purpose_name(p);
    EXPECT_EQ(result->status, 301);
    EXPECT_EQ(result->header("location"), "/new");
  }
  EXPECT_EQ(server.requests().size(), 5u);
}

TEST(NetClient, OnlyALoopbackClientSpeaksPlainHttp) {
  FakeHttpServer server;
  server.route("GET", "/", Reply::bytes(200, "x"));
  // The client is built for a remote https address and then asked for the fake server's http
  // address. The request is refused before anything is sent, which the empty request list shows.
  auto remote = net_client(NetPurpose::Account, "https://huggingface.co/").fetch({.url = server.url("/")});
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error().kind, vimse::net::HttpErrorKind::NotAllowed);
  EXPECT_TRUE(server.requests().empty());
}

TEST(PooledClient, TwoFirstCallersGetOneClient) {
  // The first callers of the process, whatever ran before in it.
  forget_pooled_clients_for_tests();
  EXPECT_FALSE(dictation_client_pooled());
  std::promise<void> go;
  // Both threads wait on one shared future, so set_value releases them together and they meet at
  // the empty pool. The two hosts differ to show that the client is shared across addresses;
  // nothing is fetched.
  std::shared_future<void> start = go.get_future().share();
  auto a = std::async(std::launch::async, [start] {
    start.wait();
    return pooled_client("https://cloud.example/v1");
  });
  auto b = std::async(std::launch::async, [start] {
    start.wait();
    return pooled_client("https://other.example/v1");
  });
  go.set_value();
  const auto first = a.get();
  const auto second = b.get();
  EXPECT_TRUE(first.shares_connections_with(second));
  EXPECT_TRUE(dictation_client_pooled());
  EXPECT_FALSE(first.config().allow_plain_http);
  EXPECT_EQ(first.config().redirects, vimse::net::Redirects::None);
}

TEST(PooledClient, LoopbackDictationClientIsNeverPooled) {
  // Earlier tests in the process may have built the shared client, so the state is compared before
  // and after instead of being expected to be false.
  const bool pooled_before = dictation_client_pooled();
  const auto a = pooled_client("http://127.0.0.1:5000/");
  const auto b = pooled_client("http://[::1]:5000/");
  EXPECT_FALSE(a.shares_connections_with(b));
  EXPECT_TRUE(a.config().allow_plain_http);
  EXPECT_EQ(dictation_client_pooled(), pooled_before);
  // Stands last because this call fills the pool, which would upset the comparison above.
  EXPECT_FALSE(a.shares_connections_with(pooled_client("https://cloud.example/")));
}

TEST(PooledClient, HundredRequestsThroughOneDictationClientUseOneConnection) {
  FakeHttpServer server;
  server.route("POST", "/take", Reply::bytes(200, "{\"text\":\"ok\"}"));
  // Comes from net_client because pooled_client makes a new client on each call with a loopback
  // address; keeping this one for the whole loop is what lets its connection be reused.
  const auto client = net_client(NetPurpose::Dictation, server.url());
  for (int i = 0; i < 100; ++i) {
    auto r = client.fetch({.method = "POST", .url = server.url("/take"), .body = "audio"});
    ASSERT_TRUE(r) << r.error().message;
  }
  EXPECT_EQ(server.connections(), 1u);
}

}  // namespace
}  // namespace kvisl
