/*
 * Feeds the meeting's failure handlers, the closing of its microphone file and the system track's
 * writer with made-up input, and checks what comes out. Failures are handed straight to a
 * handler's on_failure, while audio goes through a channel to a writer thread that updates shared
 * statistics. The WAV fake notes what it was asked to do in a shared log, which can still be read
 * after the fake itself is gone. In the writer tests the channel has to be closed and the thread
 * joined before any result is read.
 */
#include "4_product/mote/capture/recorder_handlers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "4_product/mote/capture/mic_track.hpp"
#include "4_product/mote/capture/system_track.hpp"
#include "fake_wav.hpp"
#include "base/log.hpp"

namespace kvisl::mote {
namespace {

using vimse_recorder::RecorderError;
using vimse_recorder::RecorderErrorKind;

constexpr std::string_view kOpptakTarget = "vimse_app_lib::kvisl::mote::opptak";

RecorderError lost() { return RecorderError::of(RecorderErrorKind::DeviceLost, "unplugged"); }

TEST(ForwardFailure, CallsTheMeetingsCallbackOnce) {
  std::vector<std::string> seen;
  auto handler = forward_failure([&](RecorderError e) { seen.push_back(e.text()); });
  handler->on_failure(lost());
  handler->on_failure(lost());
  // The text is the kind's own wording followed by the detail given in lost(). The second failure
  // adds no entry, since the handler has used up its callback.
  EXPECT_EQ(seen, std::vector<std::string>{"the input device disconnected: unplugged"});
}

TEST(ForwardFailureOnce, TheSharedSlotLetsOnlyOneCallThrough) {
  int calls = 0;
  // Both handlers hold the same slot. The first failure takes the callback out under the lock and
  // leaves the slot empty, so the second handler finds nothing to call.
  auto slot = std::make_shared<FailureCallbackSlot>(std::optional<FailureCallback>([&](RecorderError) { ++calls; }));
  auto first = forward_failure_once(slot);
  auto second = forward_failure_once(slot);
  first->on_failure(lost());
  second->on_failure(lost());
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(slot->lock()->has_value());

  // The meeting code took the callback back first: the failure is dropped.
  auto emptied = std::make_shared<FailureCallbackSlot>(std::optional<FailureCallback>([&](RecorderError) { ++calls; }));
  *emptied->lock() = std::nullopt;
  forward_failure_once(emptied)->on_failure(lost());
  EXPECT_EQ(calls, 1);
}

TEST(SendFailureToMeeting, SendsOnTheMeetingsChannelAndLetsGoOfIt) {
  auto [tx, rx] = base::make_channel<RecorderError>();
  forward_failure(send_failure_to_meeting(std::move(tx)))->on_failure(lost());
  // The failure was sent earlier on this same thread, so the channel has to hold it until it is
  // received.
  auto received = rx.recv();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->kind, RecorderErrorKind::DeviceLost);
  // The sender went with the call, so the channel is now closed.
  EXPECT_FALSE(rx.recv());

  // Nobody receiving any more: the failure is dropped quietly.
  auto [tx2, rx2] = base::make_channel<RecorderError>();
  { auto gone = std::move(rx2); }
  forward_failure(send_failure_to_meeting(std::move(tx2)))->on_failure(lost());
}

TEST(CloseMeetingRecorderSlot, FinalisesTheMicrophoneFileOnce) {
  base::log::ScopedCapture log;
  auto wav = std::make_shared<WavLog>();
  // The last argument is the error the fake gives when it is finalised. The first close empties
  // the slot even though finalising fails, so the second finds null and neither finalises nor logs
  // again.
  MeetingWavSlot slot(std::make_unique<FakeWav>(wav, 1 << 30, "disk gone"));
  close_meeting_recorder_slot(slot);
  close_meeting_recorder_slot(slot);
  EXPECT_EQ(wav->finalized, 1);
  EXPECT_EQ(*slot.lock(), nullptr);
  EXPECT_EQ(log.messages(kOpptakTarget), std::vector<std::string>{"Meeting: a WAV file could not be closed (disk gone)"});
}

// A running writer thread with the sending end of its channel. The log and the statistics are
// shared with the writer, so they can be checked once the thread has ended.
struct SystemTrack {
  std::shared_ptr<WavLog> wav = std::make_shared<WavLog>();
  std::shared_ptr<OpptakTeller> stats = std::make_shared<OpptakTeller>();
  base::Sender<SampleBlock> blocks;
  base::Thread thread;

  // The room counts blocks, not samples: with a room of 1, one block of two samples is written and
  // the next is refused.
  explicit SystemTrack(int room = 1 << 30) {
    auto [tx, rx] = base::make_channel<SampleBlock>();
    blocks = std::move(tx);
    thread = MUST(spawn_system_track_writer(std::move(rx), std::make_unique<FakeWav>(wav, room), stats));
  }
  void send(SampleBlock block) { ASSERT_TRUE(blocks.send(std::move(block)).has_value()); }
  // The capture side ends.
  void end() {
    // Replacing the sender drops the one that keeps the channel open, which is what lets the
    // writer finish. Joining first would wait for a thread that is still waiting for blocks.
    blocks = base::Sender<SampleBlock>();
    thread.join();
  }
};

TEST(SystemAudioWriter, KeepsTheTracksStatisticsAndWritesEveryBlock) {
  SystemTrack track;
  track.send({0.0f, 0.0f, 0.0f, 0.0f});
  track.send({std::nanf(""), 0.5f, -0.25f, 0.00005f, -0.0002f});
  track.send({0.1f});
  track.end();
  EXPECT_EQ(track.stats->system_topp.load(), 0.5f);
  // 4 + 5 + 1 samples: the NaN counts towards the length but is neither the peak nor sound.
  // 0.00005 is too quiet to count as sound, while -0.0002 counts by its size.
  EXPECT_EQ(track.stats->system_lengde.load(), 10u);
  EXPECT_EQ(track.stats->system_med_lyd.load(), 4u);  // 0.5, -0.25, -0.0002 and 0.1
  EXPECT_FALSE(track.stats->skrivefeil.load());
  EXPECT_EQ(track.wav->written.size(), 3u);
  EXPECT_EQ(track.wav->finalized, 1);
}

TEST(SystemAudioWriter, AFullDiskIsReportedOnceWhileTheStatisticsGoOn) {
  base::log::ScopedCapture log;
  SystemTrack track(/*room=*/1);
  for (int i = 0; i < 4; ++i) track.send({0.5f, 0.5f});
  track.end();
  EXPECT_TRUE(track.stats->skrivefeil.load());
  EXPECT_EQ(track.stats->system_lengde.load(), 8u);
  EXPECT_EQ(track.stats->system_med_lyd.load(), 8u);
  EXPECT_EQ(track.wav->written.size(), 1u);
  // The writer still offers the three later blocks after the first refusal, yet warns once. The
  // length is 4 blocks of 2 samples, so it tells what was captured, not what was saved.
  EXPECT_EQ(track.wav->refused, 3);
  EXPECT_EQ(track.wav->finalized, 1);  // the file is still closed properly
  const auto lines = log.sink().entries();
  std::vector<std::string> warned;
  for (const auto& e : lines)
    if (e.target == kOpptakTarget) {
      EXPECT_EQ(e.level, base::log::Level::Warn);
      // The warning comes from the writer's own thread, so the log capture has to be in place
      // before the track starts.
      EXPECT_EQ(e.thread, "kvisl-mote-systemlyd");
      warned.push_back(e.message);
    }
  EXPECT_EQ(warned, std::vector<std::string>{"Meeting: the disk refused the audio; the rest is not saved"});
}

TEST(SystemAudioWriter, ACaptureThatSendsNothingLeavesAnEmptyFinalisedFile) {
  SystemTrack track;
  track.end();
  EXPECT_TRUE(track.wav->written.empty());
  EXPECT_EQ(track.wav->finalized, 1);
  EXPECT_EQ(track.stats->system_lengde.load(), 0u);
  EXPECT_EQ(track.stats->system_topp.load(), 0.0f);
}

}  // namespace
}  // namespace kvisl::mote
