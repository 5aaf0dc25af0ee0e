// Where a record stream's bytes were captured, from the server's timing replies, through a stop of
// the reader longer than the server's buffer holds.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/pulse_session.hpp"

namespace platform::pulse {
namespace {

using namespace std::chrono_literals;

base::Instant at(std::chrono::milliseconds since) { return base::Instant{since}; }

TEST(RecordInstants, ABacklogIsPlacedByTheReplyBeforeItAndWhatFollowsADropByTheReplyAfterIt) {
  // 1,000 bytes a second. Read up to byte 500 (10.5 s); stopped for 5 s, of which the server kept
  // the first 2 s (bytes 500 to 2,500) and dropped 3 s; the reply after the stop says byte 2,600
  // was captured at 15.6 s.
  EXPECT_EQ(RecordInstants(1000).place(100), std::nullopt);  // before any reply
  RecordInstants instants(1000);
  instants.heard({0, at(10000ms)});
  EXPECT_EQ(instants.place(500), at(10000ms));
  instants.heard({2600, at(15600ms)});
  // The backlog the server kept, read after the reply that lies past the drop.
  EXPECT_EQ(instants.place(1000), at(10500ms));
  EXPECT_EQ(instants.place(1000), at(11500ms));
  // Up to that reply the bytes follow on; from it they are where it says, 3 s on.
  EXPECT_EQ(instants.place(100), at(12500ms));
  EXPECT_EQ(instants.place(100), at(15600ms));
  instants.heard({2800, at(15800ms)});
  EXPECT_EQ(instants.place(100), at(15700ms));
  EXPECT_EQ(instants.place(100), at(15800ms));
}

TEST(RecordInstants, AReplyBackInTheStreamStartsAfresh) {
  RecordInstants instants(1000);
  instants.heard({1000, at(2000ms)});
  EXPECT_EQ(instants.place(500), at(1000ms));  // before the first reply: counted back from it
  instants.heard({200, at(5000ms)});
  EXPECT_EQ(instants.place(100), at(5300ms));
}

}  // namespace
}  // namespace platform::pulse
