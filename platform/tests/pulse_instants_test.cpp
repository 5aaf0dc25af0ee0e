// Where a record stream's bytes were captured, from the server's timing replies, through a stop of
// the reader longer than the server's buffer holds.
#include <gtest/gtest.h>

#include <pulse/pulseaudio.h>

#include <chrono>
#include <optional>

#include "platform/pulse_session.hpp"

namespace platform::pulse {
namespace {

using namespace std::chrono_literals;

base::Instant at(std::chrono::milliseconds since) { return base::Instant{since}; }
RecordInstants::Placement placed(std::chrono::milliseconds since) { return {at(since)}; }

TEST(RecordInstants, ABacklogIsPlacedByTheReplyBeforeItAndWhatFollowsADropByTheReplyAfterIt) {
  // 1,000 bytes a second. Read up to byte 500 (10.5 s); stopped for 5 s, of which the server kept
  // the first 2 s (bytes 500 to 2,500) and dropped 3 s; the reply after the stop says byte 2,600
  // was captured at 15.6 s.
  EXPECT_EQ(RecordInstants(1000).place(100), std::nullopt);  // before any reply
  RecordInstants instants(1000);
  instants.heard({0, at(10000ms)});
  EXPECT_EQ(instants.place(500), placed(10000ms));
  instants.heard({2600, at(15600ms)});
  // The backlog the server kept, read after the reply that lies past the drop.
  EXPECT_EQ(instants.place(1000), placed(10500ms));
  EXPECT_EQ(instants.place(1000), placed(11500ms));
  // Up to that reply the bytes follow on; from it they are where it says, 3 s on.
  EXPECT_EQ(instants.place(100), placed(12500ms));
  EXPECT_EQ(instants.place(100), placed(15600ms));
  instants.heard({2800, at(15800ms)});
  EXPECT_EQ(instants.place(100), placed(15700ms));
  EXPECT_EQ(instants.place(100), placed(15800ms));
}

TEST(RecordInstants, AReplyPlacesItsWriteIndexByTheSourcesLatencyAndAMonitorsSinkLatencyAndTellsAFullQueue) {
  // Read at 100 s on the monotonic clock, 5 ms after the server made it (wall clock).
  const std::int64_t wall_us = 1'700'000'000'005'000;
  pa_timing_info info{};
  info.timestamp = {1'700'000'000, 0};
  info.write_index = 48'000;
  info.read_index = 40'000;
  info.source_usec = 2'000;
  const base::Instant now = at(100'000ms);
  const RecordInstants::Reply device = RecordInstants::reply_of(info, now, wall_us, 100'000);
  EXPECT_EQ(device.index, 48'000);
  EXPECT_EQ(device.captured, now - 7ms);
  EXPECT_FALSE(device.full);
  // A monitor has its sink's audio before the sink plays it: the sink still holds that much.
  info.sink_usec = 9'000;
  EXPECT_EQ(RecordInstants::reply_of(info, now, wall_us, 100'000).captured, now + 2ms);
  // A queue more than half full may drop what the source hands on after the reply.
  info.read_index = -2'001;
  EXPECT_TRUE(RecordInstants::reply_of(info, now, wall_us, 100'000).full);
  info.read_index_corrupt = 1;
  EXPECT_FALSE(RecordInstants::reply_of(info, now, wall_us, 100'000).full);
}

TEST(RecordInstants, TheBytesAReplyOfAFullQueuePlacesAreToldMaybeEarly) {
  // A reply made while the queue was full places the bytes from its index on; those before it (a
  // first reply's backlog) and those a later reply places are as said.
  RecordInstants instants(1000);
  instants.heard({200, at(1000ms), true});
  EXPECT_EQ(instants.place(200), placed(800ms));
  EXPECT_EQ(instants.place(100), (RecordInstants::Placement{at(1000ms), true}));
  instants.heard({400, at(1300ms)});
  EXPECT_EQ(instants.place(100), (RecordInstants::Placement{at(1100ms), true}));
  EXPECT_EQ(instants.place(100), placed(1300ms));
}

TEST(RecordInstants, AReplyBackInTheStreamStartsAfresh) {
  RecordInstants instants(1000);
  instants.heard({1000, at(2000ms)});
  EXPECT_EQ(instants.place(500), placed(1000ms));  // before the first reply: counted back from it
  instants.heard({200, at(5000ms)});
  EXPECT_EQ(instants.place(100), placed(5300ms));
}

TEST(RecordInstants, WhatAMonitorHeldBackIsTakenWhereTheRepliesAroundItAgreeThatNothingMoved) {
  // 1,000 bytes a second; the server's queue holds 5 bytes (5 ms) of the 12 ms the source output
  // tells.
  const RecordInstants::Snapshot first{1'000, 995, 3'000, 9'000};
  struct Case {
    const char* what;
    RecordInstants::Snapshot second;
    std::uint64_t buffer_usec;
    std::optional<base::Nanos> held;
  };
  const Case cases[] = {
      {"time passed, nothing moved", {1'000, 995, 3'000, 8'900}, 12'000, 7ms},
      {"the sink's latency unchanged", {1'000, 995, 3'000, 9'000}, 12'000, 7ms},
      {"no more than the server's queue", {1'000, 995, 3'000, 8'900}, 4'000, 0ms},
      {"audio reached the server's queue", {1'010, 995, 3'000, 8'900}, 12'000, std::nullopt},
      // Sent on in between: the queue the latency counted lies between the two, so the longer,
      // which may leave out some of the hold but never adds to it.
      {"audio was sent on", {1'000, 1'000, 3'000, 8'900}, 12'000, 7ms},
      {"sent on before the latency was read", {1'000, 1'000, 3'000, 8'900}, 4'000, std::nullopt},
      {"audio set off towards the queue", {1'000, 995, 4'000, 8'900}, 12'000, std::nullopt},
      {"the sink rendered", {1'000, 995, 3'000, 19'000}, 12'000, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordInstants::held_back(first, c.second, c.buffer_usec, 1000), c.held) << c.what;
  // The server's read index is the library's with what it holds unread put back.
  pa_timing_info info{};
  info.write_index = 1'000;
  info.read_index = 990;
  info.source_usec = 3'000;
  info.sink_usec = 9'000;
  EXPECT_EQ(RecordInstants::snapshot_of(info, 5).server_read_index, 995);
}

TEST(RecordInstants, ASourceOverAMonitorIsPlacedByTheSinksLatencyReadBetweenTwoRepliesThatAgreeAndNeverEarly) {
  // 1,000 bytes a second from a source over a sink's monitor; the sink renders blocks of 20 ms.
  // Its latency is 1 ms at 10.000 s; at 10.001 s it renders the block up to byte 5,020, which
  // reaches the stream at once, and its latency is 18 ms at 10.003 s. The replies at 10.002 and
  // 10.004 s say byte 5,020, the server's queue empty: that byte is heard at 10.021 s.
  struct Case {
    const char* what;
    std::optional<std::uint64_t> sink_before, sink_between;
    std::optional<RecordInstants::Placement> placed;
  };
  const Case cases[] = {
      {"read between the replies: late by the moment between", std::nullopt, 18'000, placed(10022ms)},
      // Read before the first reply the latency misses the block that reached the index since:
      // placed by it, the byte would lie 18 ms early.
      {"read before the first reply", 1'000, std::nullopt, std::nullopt},
      {"not read", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    RecordInstants instants(1000);
    instants.over_monitor_of(3);
    const RecordInstants::Snapshot snapshot{5'020, 5'020, 0, 0};
    ASSERT_EQ(instants.place(5'020), std::nullopt);  // read before any reply
    if (c.sink_before) instants.told_sink_latency(*c.sink_before);
    instants.told_first({5'020, at(10'002ms), false, false, 5'020}, snapshot);
    if (c.sink_between) instants.told_sink_latency(*c.sink_between);
    instants.told_latency(0);
    EXPECT_EQ(instants.told_second({5'020, at(10'004ms), false, false, 5'020}, snapshot), c.placed.has_value())
        << c.what;
    EXPECT_EQ(instants.place(10), c.placed) << c.what;
  }
}

TEST(RecordInstants, AReplyAsToldWithinASecondAfterAMeasuredOneIsLeftOutAndFurtherOnStandsAsTold) {
  // 1,000 bytes a second; a hold of 10 ms measured at byte 0.
  RecordInstants instants(1000);
  instants.heard_held({0, at(1010ms)}, 10ms);
  EXPECT_EQ(instants.place(100), placed(1000ms));
  // Within the second a reply as told, 60 ms late (a busy machine), is no step: the bytes go on.
  instants.heard_as_told({900, at(1960ms)});
  EXPECT_EQ(instants.place(900), placed(1100ms));
  EXPECT_EQ(instants.place(100), placed(2000ms));
  // Further on, one holds none now: taken less the old hold it would be 10 ms early, so it stands.
  instants.heard_as_told({1100, at(2100ms)});
  EXPECT_EQ(instants.place(100), placed(2100ms));
  // A full queue's reply counts however close, its bytes told maybe early.
  instants.heard_held({1200, at(2210ms)}, 10ms);
  instants.heard_as_told({1250, at(2260ms), true});
  EXPECT_EQ(instants.place(100), placed(2200ms));
  EXPECT_EQ(instants.place(100), (RecordInstants::Placement{at(2310ms), true}));
}

TEST(RecordInstants, TheScrapsAFullQueueKeptBeforeADropAreLeftOutAndTheBytesAroundThemKeepTheirPlaces) {
  // 1,000 bytes a second, blocks of 10, a server queue of 2,000. Read up to byte 500 (10.5 s),
  // the server having sent on to byte 600; the reader then stopped. The server queued on to 2,590
  // (12.59 s), dropped from there, and kept a few 2-byte scraps of the next blocks, each from a
  // later time, up to 2,596. The reader ran again at 20 s, and the reply after its run said byte
  // 2,600 was captured at 20.01 s. Had it not dropped, that reply would say 2,600 at 12.6 s.
  struct Case {
    const char* what;
    RecordInstants::Reply after;
    bool paused;
    std::optional<RecordInstants::Placement> at_2550, at_2590, at_2600;
  };
  const auto lost_at = [&](std::chrono::milliseconds when) { return RecordInstants::Placement{at(when), false, true}; };
  const Case cases[] = {
      {"a drop after a pause", {2600, at(20010ms), true, false, 620}, true, placed(12550ms), lost_at(12590ms),
       RecordInstants::Placement{at(20010ms), true}},
      // Without a pause nothing tells how soon the drop ended: all that may follow it goes.
      {"a drop without a pause", {2600, at(20010ms), true, false, 620}, false, lost_at(12550ms), lost_at(12590ms),
       RecordInstants::Placement{at(20010ms), true}},
      {"no drop", {2700, at(12700ms), true, false, 700}, true, placed(12550ms), placed(12590ms),
       RecordInstants::Placement{at(12600ms), false}},
  };
  for (const Case& c : cases) {
    RecordInstants instants(1000);
    instants.set_queue_bytes(2000);
    instants.reader_ran(at(10000ms));
    instants.heard({0, at(10000ms), false, false, 0});
    for (std::int64_t byte = 0; byte < 500; byte += 10)
      EXPECT_EQ(instants.place(10), placed(10000ms + std::chrono::milliseconds(byte))) << c.what;
    instants.heard({500, at(10500ms), false, false, 500});
    instants.reader_ran(at(c.paused ? 20000ms : 10510ms));
    std::optional<RecordInstants::Placement> at_2550, at_2590, at_2600;
    bool waited = false;
    for (std::int64_t byte = 500; byte < 2610; byte += 10) {
      // Past where the queue may have filled, the reader waits for a reply made after the bytes.
      if (!waited && instants.waits(10)) {
        waited = true;
        EXPECT_EQ(byte, 2490) << c.what;
        instants.heard(c.after);
        EXPECT_FALSE(instants.waits(10)) << c.what;
      }
      const auto placement = instants.place(10);
      if (byte == 2550) at_2550 = placement;
      if (byte == 2590) at_2590 = placement;
      if (byte == 2600) at_2600 = placement;
    }
    EXPECT_TRUE(waited) << c.what;
    EXPECT_EQ(at_2550, c.at_2550) << c.what;
    EXPECT_EQ(at_2590, c.at_2590) << c.what;
    EXPECT_EQ(at_2600, c.at_2600) << c.what;
  }
}

}  // namespace
}  // namespace platform::pulse
