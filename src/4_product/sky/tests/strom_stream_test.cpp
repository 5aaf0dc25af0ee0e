// The live stream of one take against the loopback cloud fake: a stand-in recorder feeds the
// stream's queue in blocks; the fake's delays run on a manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "fake_cloud.hpp"
#include "4_product/sky/mod.hpp"
#include "4_product/sky/sky.hpp"
#include "4_product/sky/stream_wire.hpp"
#include "base/log.hpp"
#include "sky_test_audio.hpp"

namespace kvisl::sky {
namespace {

using namespace std::chrono_literals;

using testing_audio::tone;
using fakes::StreamReply;

// Each test gets its own fake cloud, session and queue, while the memory of whether the server
// streams is shared by the process. A test moves the stream on by waiting for a number of requests
// at the fake, not by sleeping.
class SkyStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The support memory outlives a test: a refusal noted by one would still hold for 1800 s in
    // the next. SetUp and TearDown both clear it.
    sky_stream_support().lock()->reset();
    cloud_.script_stream_starts({StreamReply::open("s1")});
  }
  void TearDown() override {
    sky_stream_support().lock()->reset();
    // Runs after each test, so a fault recorded by the fake fails a test whose own checks passed.
    EXPECT_EQ(cloud_.stream_faults(), std::vector<std::string>{});
  }

  SkyClient client() const {
    SkyClient c;
    c.base = cloud_.base_url() + "/v1/diktat";
    c.token = "test-token";
    return c;
  }
  SkyStreamEnv env(bool in_use = true) {
    SkyStreamEnv e;
    e.runtime = runtime_;
    e.in_use = [in_use] { return in_use; };
    // The client is copied in when the environment is made. The two strings come back as the
    // x-kvisla-ordliste and x-kvisla-niva headers and in the session.
    e.start = [c = client()] { return start_sky_stream_with(c, std::string("WyJhIl0="), std::string("l1")); };
    // The stream runs with id 7, so 7 here means that it closed its own feed, and 0 that it did
    // not ask for it.
    e.close_feed = [this](std::uint64_t n) { closed_feed_ = n; };
    return e;
  }
  // Spawns the stream task; the test feeds `sender_` as the recorder would.
  void start(bool in_use = true) {
    auto [sender, receiver] = base::make_channel<std::vector<float>>();
    sender_ = std::move(sender);
    task_ = runtime_->spawn(run_sky_stream(env(in_use), 7, std::move(receiver), session_));
  }
  // The take in blocks of 0.1 s, from the take's sample `from` on. A stream that ended has closed
  // its queue, which drops the blocks, as the recorder's feed does.
  void feed(std::size_t n, std::size_t from = 0) {
    // The last block is cut to what is left: 79,999 samples are 49 blocks of 1600 and one of 1599.
    // Adding `at` to the tone's start keeps the blocks one unbroken signal, so the sent audio can
    // be compared with a single tone().
    for (std::size_t at = 0; at < n; at += 1600) (void)sender_.send(tone(std::min<std::size_t>(1600, n - at), from + at));
  }
  // The recorder's sender removed (key-up), then the task's end.
  void end_take() {
    // The sender goes first because its removal closes the queue. A healthy stream waits for more
    // blocks as long as a sender exists, and the wait below would not return.
    sender_ = {};
    ASSERT_TRUE(std::move(task_).wait());
  }
  // The lock lasts for this one expression, so the checks read a copy and do not block the stream.
  SkyStreamSession copy() { return *session_->lock(); }

  // Declared before the fake, which holds its address, and so destroyed after it.
  base::ManualClock clock_;
  fakes::FakeCloud cloud_{&clock_};
  // The stream's runtime: its clock times the requests' limits (the shared one runs on the
  // system's clock).
  base::Runtime* runtime_ = &base::shared_runtime();
  SharedSkyStreamSession session_ = std::make_shared<base::PoisonMutex<SkyStreamSession>>();
  base::Sender<std::vector<float>> sender_;
  base::JoinHandle<void> task_;
  // Atomic because the stream's task writes it on a runtime thread while the test reads it.
  std::atomic<std::uint64_t> closed_feed_{0};
};

// A piece is 80,000 samples, 5 s of sound. One sample less and not even the start request goes
// out.
TEST_F(SkyStreamTest, AShortTakeSendsNothing) {
  start();
  feed(79'999);
  end_take();
  EXPECT_EQ(cloud_.count(), 0u);
  EXPECT_FALSE(copy().okt);
  EXPECT_EQ(closed_feed_, 0u);  // the queue had closed already
}

TEST_F(SkyStreamTest, NotInUseSendsNothingAndRemovesTheSender) {
  start(false);
  feed(200'000);
  // The sender still exists here, so the task ending at all shows that the stream stopped by
  // itself.
  ASSERT_TRUE(std::move(task_).wait());
  EXPECT_EQ(cloud_.count(), 0u);
  EXPECT_EQ(closed_feed_, 7u);
}

// 200,000 samples are two pieces and 40,000 left over. The three requests are the start and the
// two pieces; the rest is not sent as a piece of its own.
TEST_F(SkyStreamTest, TwoConfirmedPiecesLeaveTheirCountAndCheckValue) {
  start();
  feed(200'000);
  // Waits before key-up, so that the take does not end while a piece is still to be requested.
  cloud_.wait_requests(3);
  end_take();
  const auto held = cloud_.stream_sessions();
  ASSERT_EQ(held.size(), 1u);
  // A piece is named by the number of its first sample in the take, the same number as in its
  // x-kvisla-fra header.
  EXPECT_EQ(held[0].pieces, (std::vector<std::uint64_t>{0, 80'000}));
  EXPECT_EQ(held[0].audio, pcm16_bytes(tone(160'000)));
  const auto start_sent = cloud_.received("/v1/diktat/strom").at(0);
  EXPECT_EQ(start_sent.header("x-kvisla-ordliste"), "WyJhIl0=");
  EXPECT_EQ(start_sent.header("x-kvisla-niva"), "l1");
  const auto pieces = cloud_.received("/v1/diktat/strom/s1/bit");
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].header("x-kvisla-fra"), "0");
  EXPECT_EQ(pieces[1].header("x-kvisla-fra"), "80000");
  const SkyStreamSession s = copy();
  EXPECT_EQ(s.okt, "s1");
  EXPECT_EQ(s.ordliste, "WyJhIl0=");
  EXPECT_EQ(s.niva, "l1");
  EXPECT_EQ(s.token, "test-token");
  EXPECT_EQ(s.adresse, client().base);
  EXPECT_FALSE(s.brutt);
  EXPECT_EQ(s.sendt, 160'000u);
  // The value built up over two pieces equals the one computed over the 160,000 samples in one go,
  // so it does not depend on where the pieces were cut.
  EXPECT_EQ(s.hash, stream_check_value(tone(160'000)));
  EXPECT_TRUE(stream_allowed(base::system_clock().monotonic()));
}

// Every failed start breaks the take's stream, but 404 and 405 alone are remembered as a server
// that does not stream. An opened session named "a.b" is not accepted either and leaves `okt`
// empty.
TEST_F(SkyStreamTest, AStartThatFailsBreaksTheStream) {
  struct Row {
    StreamReply reply;
    bool refuses;  // the service said it does not stream
    std::string line;
  };
  const Row rows[] = {
      {StreamReply::status(404), true, "sky strom: the server does not stream, whole takes"},
      {StreamReply::status(405), true, "sky strom: the server does not stream, whole takes"},
      {StreamReply::status(500), false, "sky strom: start http_500, whole take"},
      {StreamReply::status(401), false, "sky strom: start http_401, whole take"},
      {StreamReply::open("a.b"), false, ""},
      {StreamReply::scripted(fakes::CloudReply::dropped()), false, "sky strom: start nett, whole take"},
  };
  for (const Row& row : rows) {
    base::log::ScopedCapture logs;
    // Keeps the refusal noted by the 405 row from the 500 row, which expects streaming to be still
    // allowed.
    sky_stream_support().lock()->reset();
    cloud_.clear();
    cloud_.script_stream_starts({row.reply});
    session_ = std::make_shared<base::PoisonMutex<SkyStreamSession>>();
    closed_feed_ = 0;
    start();
    feed(80'000);
    ASSERT_TRUE(std::move(task_).wait());
    const SkyStreamSession s = copy();
    EXPECT_TRUE(s.brutt);
    EXPECT_FALSE(s.okt);
    EXPECT_EQ(closed_feed_, 7u);
    // One request means that no piece followed and that the start was not repeated, not even after
    // the dropped connection, where a piece would get a second try.
    EXPECT_EQ(cloud_.count(), 1u);
    if (!row.line.empty()) EXPECT_TRUE(logs.sink().contains(row.line)) << row.line;
    const base::Instant now = base::system_clock().monotonic();
    EXPECT_EQ(stream_allowed(now), !row.refuses) << row.line;
    if (row.refuses) EXPECT_TRUE(stream_allowed(now + 1800s));
    // Its delete has nothing to name.
    delete_sky_stream(s, false);
    sender_ = {};
  }
  const base::Instant now = base::system_clock().monotonic();
  // A refusal noted at `now` holds up to, but not including, now + 1800 s. An instant before the
  // note counts as refused too.
  note_stream_support(false, now);
  EXPECT_FALSE(stream_allowed(now + 1799s));
  EXPECT_FALSE(stream_allowed(now - 1s));
  EXPECT_TRUE(stream_allowed(now + 1800s));
  // The count began anew with the last row, so the single request is its start and the delete sent
  // none.
  EXPECT_EQ(cloud_.count(), 1u);
}

// A dropped connection gives the piece a second try with the same body: one start and two tries
// make three requests. An answered 503 ends the stream at once, and the scripted ok stays unused.
TEST_F(SkyStreamTest, APieceIsTriedTwiceOnlyAfterATransportFailure) {
  cloud_.script_stream_pieces({StreamReply::scripted(fakes::CloudReply::dropped()), StreamReply::ok()});
  start();
  feed(80'000);
  cloud_.wait_requests(3);
  end_take();
  EXPECT_EQ(copy().sendt, 80'000u);
  EXPECT_FALSE(copy().brutt);
  const auto pieces = cloud_.received("/v1/diktat/strom/s1/bit");
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].request.body, pieces[1].request.body);

  base::log::ScopedCapture logs;
  cloud_.clear();
  cloud_.script_stream_starts({StreamReply::open("s1")});
  cloud_.script_stream_pieces({StreamReply::status(503), StreamReply::ok()});
  // A new session, since the old one still holds the 80,000 confirmed samples of the first half.
  session_ = std::make_shared<base::PoisonMutex<SkyStreamSession>>();
  start();
  feed(80'000);
  ASSERT_TRUE(std::move(task_).wait());
  EXPECT_TRUE(copy().brutt);
  EXPECT_EQ(copy().sendt, 0u);
  EXPECT_EQ(cloud_.received("/v1/diktat/strom/s1/bit").size(), 1u);
  EXPECT_TRUE(logs.sink().contains("sky strom: bit http_503, whole take"));
  sender_ = {};
}

// On a runtime of the test's clock: the piece's 10 s pass in test time.
TEST_F(SkyStreamTest, APieceThatTimedOutIsSentOnceMoreAndConfirmed) {
  base::Runtime runtime({.workers = 2, .clock = &clock_});
  runtime_ = &runtime;
  cloud_.script_stream_pieces({StreamReply::time_out(), StreamReply::ok()});
  start();
  feed(80'000);
  // The piece must have arrived before the clock moves. If the 10 s passed first, its time limit
  // would begin afterwards and not run out.
  cloud_.wait_requests(2);
  clock_.advance(10s);
  cloud_.wait_requests(3);
  end_take();
  const SkyStreamSession s = copy();
  EXPECT_FALSE(s.brutt);
  EXPECT_EQ(s.sendt, 80'000u);
  // Two requests carried the piece at 0, yet the session holds it once.
  EXPECT_EQ(cloud_.stream_sessions().at(0).pieces, std::vector<std::uint64_t>{0});
  const auto pieces = cloud_.received("/v1/diktat/strom/s1/bit");
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1].header("x-kvisla-fra"), "0");
  cloud_.stop();  // the held answer goes before this test's runtime does
}

// The piece was answered, so there is no second try: one request, nothing counted as sent, and the
// second piece of the 160,000 samples stays behind.
TEST_F(SkyStreamTest, AWrongHarBreaksTheStream) {
  cloud_.script_stream_pieces({StreamReply::wrong_har()});
  start();
  feed(160'000);
  ASSERT_TRUE(std::move(task_).wait());
  EXPECT_TRUE(copy().brutt);
  EXPECT_EQ(copy().sendt, 0u);
  EXPECT_EQ(cloud_.received("/v1/diktat/strom/s1/bit").size(), 1u);
  sender_ = {};
}

TEST_F(SkyStreamTest, The121stPieceIsNeverSent) {
  start();
  // Each send is a whole piece in one block. The last one must also succeed, so the queue has to
  // be open until audio beyond the limit arrives.
  for (std::size_t k = 0; k < 121; ++k) ASSERT_TRUE(sender_.send(std::vector<float>(80'000, 0.01f)));
  ASSERT_TRUE(std::move(task_).wait());
  EXPECT_TRUE(copy().brutt);
  // 120 pieces of 80,000 are 9,600,000 samples, the limit. Breaking keeps the count of what was
  // confirmed.
  EXPECT_EQ(copy().sendt, kStreamLimitSamples);
  EXPECT_EQ(cloud_.received("/v1/diktat/strom/s1/bit").size(), 120u);
  sender_ = {};
}

TEST_F(SkyStreamTest, AStartAnsweredAfterTheTakeEndedIsDeleted) {
  cloud_.script_stream_starts({StreamReply::open("late1").after(5s)});
  base::log::ScopedCapture logs;
  start();
  feed(80'000);
  // The start must be on its way before the abort, else no session would open and there would be
  // nothing to delete.
  cloud_.wait_requests(1);
  // Key-up: the stream is aborted while it waits for the start.
  task_.abort();
  EXPECT_FALSE(std::move(task_).wait());
  EXPECT_FALSE(copy().okt);
  // Lets the held answer out. The request outlives the aborted task, so the late session is still
  // seen and deleted.
  clock_.advance(5s);
  cloud_.wait_requests(2);
  const auto sent = cloud_.received();
  EXPECT_EQ(sent.at(1).request.method, "DELETE");
  EXPECT_EQ(sent.at(1).request.target, "/v1/diktat/strom/late1");
  ASSERT_TRUE(cloud_.wait_stream([](const auto& held) { return held.at(0).deleted; }));
  EXPECT_EQ(cloud_.stream_sessions().at(0).grunn, std::nullopt);
  // The line is written before the delete leaves.
  EXPECT_TRUE(logs.sink().contains("sky strom: opened after the take ended, dropped"));
}

// If the stream held one of these locks while waiting, the test would hang rather than fail a
// check, because the answer waits for the clock that this same thread moves further down.
TEST_F(SkyStreamTest, NoLockIsHeldWhileAPieceWaitsForItsAnswer) {
  cloud_.script_stream_pieces({StreamReply::ok().after(5s)});
  SkyStream handle;
  handle.stream_id = 7;
  handle.session = session_;
  start();
  feed(80'000);
  cloud_.wait_requests(2);
  {
    auto current = current_sky_stream().lock();
    auto session = session_->lock();
    auto support = sky_stream_support().lock();
    EXPECT_EQ(session->okt, "s1");
    // `okt` is set once the start is answered, but a piece counts only when confirmed.
    EXPECT_EQ(session->sendt, 0u);
  }
  // A second recording's start cancels this one: its session is deleted without a reason.
  handle.task = std::move(task_);
  // Called after the block above has released its locks, as it works on the same session.
  cancel_sky_stream(handle);
  cloud_.wait_requests(3);
  EXPECT_EQ(cloud_.received().at(2).request.method, "DELETE");
  EXPECT_EQ(cloud_.received().at(2).request.target, "/v1/diktat/strom/s1");
  clock_.advance(5s);
  sender_ = {};
}

}  // namespace
}  // namespace kvisl::sky
