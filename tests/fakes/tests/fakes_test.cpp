// The kit's own behaviour, through httplib's client and a plain socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

#include "fake_http.hpp"
#include "fake_raw.hpp"

namespace fakes {
namespace {

// One keep-alive client sends the requests strictly one after another, so the recorded list has a
// known order: three GETs of /file at 0 to 2, the POST at 3, /nowhere at 4 and /held at 5. A
// request added in between shifts the indexes checked at the end.
TEST(FakeHttp, RecordsRequestsAndServesRangesAndHeldHeads) {
  FakeHttpServer server;
  server.route("GET", "/file", Reply::generated(1000).with_ranges());
  server.route("POST", "/echo", [](const RecordedRequest& r) { return Reply::bytes(201, r.body, {{"X-Seen", r.method}}); });
  auto gate = std::make_shared<Gate>();
  server.route("GET", "/held", Reply::bytes(200, "late").with_head_held(gate));

  httplib::Client client("127.0.0.1", server.port());
  client.set_keep_alive(true);
  auto whole = client.Get("/file");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  ASSERT_EQ(whole->body.size(), 1000u);
  EXPECT_EQ(whole->body[27], pattern_byte(27));

  // An open-ended range runs to the last byte: 990 to 999 inclusive, so 10 bytes.
  auto tail = client.Get("/file", {{"Range", "bytes=990-"}});
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->status, 206);
  EXPECT_EQ(tail->get_header_value("Content-Range"), "bytes 990-999/1000");
  EXPECT_EQ(tail->body.size(), 10u);
  // The last valid offset is 999. A start equal to the size has nothing to serve and must give
  // 416, not an empty 206.
  auto past = client.Get("/file", {{"Range", "bytes=1000-"}});
  ASSERT_TRUE(past);
  EXPECT_EQ(past->status, 416);

  auto posted = client.Post("/echo", "hello", "text/plain");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 201);
  EXPECT_EQ(posted->body, "hello");
  EXPECT_EQ(posted->get_header_value("X-Seen"), "POST");
  EXPECT_EQ(client.Get("/nowhere")->status, 404);

  // The Get below blocks until the head arrives, so another thread has to open the gate. Waiting
  // for wait_reached() first proves that the server really stopped there.
  std::thread opener([&] {
    gate->wait_reached();
    gate->open();
  });
  auto held = client.Get("/held");
  opener.join();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->body, "late");

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[1].header("range"), "bytes=990-");
  EXPECT_EQ(seen[3].body, "hello");
  EXPECT_EQ(server.connections(), 1u);  // one kept-alive connection for all six
}

TEST(FakeHttp, StopOpensGatesAClientStillWaitsAt) {
  FakeHttpServer server;
  auto gate = std::make_shared<Gate>();
  server.route("GET", "/stall", Reply::generated(100).with_body_stall(10, gate).with_chunked());
  std::thread client([&] { httplib::Client("127.0.0.1", server.port()).Get("/stall"); });
  gate->wait_reached();
  // Nothing in the test opens the gate itself, so the join below returns only if stop() releases
  // the waiting reply.
  server.stop();
  client.join();
  EXPECT_TRUE(gate->is_open());
}

// Reads until the peer closes or recv fails and ignores any Content-Length, so a reply shorter
// than it declares comes back as it was sent. The server has to close the connection for this to
// return.
std::string exchange(std::uint16_t port, std::string_view request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

TEST(FakeRaw, WritesTheScriptedBytesAndRecordsChunkedBodies) {
  auto second = std::make_shared<Gate>();
  FakeRawServer server([&](const RawRequest& r) {
    return RawReply::bytes("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n").then("short", second);
  });
  // Opened before the request, because exchange() blocks this thread and nobody else would open
  // it.
  second->open();
  EXPECT_EQ(exchange(server.port(), "POST /up HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                                    "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"),
            "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nshort");
  // The handler can be swapped while the server runs. A hang-up sends no bytes, yet the request
  // and its body are still recorded.
  server.set_handler([](const RawRequest&) { return RawReply::hang_up(); });
  EXPECT_EQ(exchange(server.port(), "GET /x HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi"), "");
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/up");
  EXPECT_EQ(seen[0].body, "abcde");
  EXPECT_EQ(seen[1].body, "hi");
  EXPECT_EQ(seen[1].header("HOST"), "x");
  EXPECT_EQ(server.connections(), 2u);
}

}  // namespace
}  // namespace fakes
