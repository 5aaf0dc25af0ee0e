// Live streams through the engine thread with real workers: a take streamed in blocks, the live
// callback, the ids and stop flag that make a feed do nothing, cancelled and stale commands, the
// resets that leave the worker free for a run, a warm-up that yields to an open stream, a cancel
// that meets a feed in flight, and a stream whose worker crashes under a feed.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "2_tools/engine_supervisor/engine.hpp"
#include "engine_test_support.hpp"
#include "base/log.hpp"
#include "tools/tone_encoder.hpp"

namespace vimse {
namespace {

using namespace std::chrono_literals;

// What the live callback saw, for the test thread to wait on.
class Updates {
 public:
  // The callback keeps a bare pointer to this object, and the fixture's TearDown stops the engine
  // only after the test body's locals are gone. A test must therefore end its stream before its
  // Updates goes out of scope.
  LiveCallback callback(bool fail_first = false) {
    return [this, fail_first](const FeedOutcome& outcome) {
      std::unique_lock lock(mutex_);
      outcomes_.push_back(outcome);
      arrived_.notify_all();
      // The outcome is recorded before the throw, so a call that fails still counts towards
      // wait_for and count.
      if (fail_first && outcomes_.size() == 1) {
        lock.unlock();
        throw std::runtime_error("the page went away");
      }
    };
  }
  // The predicate is checked before sleeping, so outcomes that arrived earlier count too. Gives
  // false when fewer than n have come after 10 s.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, 10s, [&] { return outcomes_.size() >= n; });
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return outcomes_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<FeedOutcome> outcomes_;
};

class EngineStream : public test::NoLeftovers {
 protected:
  // A test that never got an engine has a null supervisor and nothing to stop. The engine goes
  // before the base class's TearDown, which runs once the worker has been stopped.
  void TearDown() override {
    if (engine_.supervisor) test::stop_engine(engine_);
    test::NoLeftovers::TearDown();
  }

  // Starts the engine and loads the tone model. It returns void because ASSERT_TRUE leaves the
  // function with a plain return.
  void start(WorkerLaunch launch, Backend backend = Backend::Cpu, EngineTimeouts timeouts = test::short_timeouts(2s, 2s)) {
    engine_ = spawn_engine_thread(true, EngineThreadOptions{std::move(launch), timeouts});
    auto loaded = load_in_engine(engine_, {test::tone_model_path(), backend, DeviceAuto{}});
    ASSERT_TRUE(loaded) << loaded.error();
  }

  // The token a command carries to show which generation it belongs to. cancel_worker_run bumps
  // the generation, so a value read before a cancel is stale after it.
  std::uint64_t generation() const { return engine_.supervisor->generation.load(); }

  base::Result<void, DecodeStopped> begin(std::uint64_t id, LiveCallback callback,
                                          std::shared_ptr<std::atomic<bool>> stop = nullptr) {
    return begin_with(id, std::move(callback), generation(), std::move(stop));
  }
  // Takes the token explicitly so that a test can send a BeginStream from before a cancel. It
  // blocks until the engine has answered, so on success the stream is open when this returns.
  base::Result<void, DecodeStopped> begin_with(std::uint64_t id, LiveCallback callback, std::uint64_t token,
                                               std::shared_ptr<std::atomic<bool>> stop = nullptr) {
    LiveStream live;
    live.callback = std::move(callback);
    live.stream_id = id;
    live.generation = token;
    // Without a flag from the test, the one LiveStream starts out with is kept rather than
    // overwritten by null.
    if (stop) live.stop = std::move(stop);
    auto [reply, answer] = base::make_channel<base::Result<void, DecodeStopped>>(1);
    EXPECT_TRUE(engine_.commands.send(engine_command::BeginStream{reply, {}, {}, std::move(live)}));
    auto got = answer.recv();
    if (!got) return base::err(DecodeStopped::failed("no reply"));
    return std::move(*got);
  }
  // The take in four blocks.
  void feed(std::uint64_t id) {
    // Rounds up so that no tail is left for a fifth block: 10 samples give a block of 3 and feeds
    // of 3, 3, 3 and 1. The tests that expect four updates rely on this split.
    const std::size_t block = (audio_.size() + 3) / 4;
    for (std::size_t at = 0; at < audio_.size(); at += block) {
      const std::size_t end = std::min(audio_.size(), at + block);
      // A feed has no reply, so this only queues it. Tests that need the feeds served follow up
      // with finalize, which comes behind them in the same queue and does answer.
      ASSERT_TRUE(engine_.commands.send(
          engine_command::FeedStream{std::vector<float>(audio_.begin() + at, audio_.begin() + end), id}));
    }
  }
  // Three results are possible: an error when the command was stopped or cancelled, an empty
  // optional when no stream with this id is open, and otherwise the outcome of the stream just
  // ended. Without a token the current generation is used.
  base::Result<std::optional<FinalizeOutcome>, DecodeStopped> finalize(std::uint64_t id,
                                                                       std::optional<std::uint64_t> token = {}) {
    auto [reply, answer] = base::make_channel<base::Result<std::optional<FinalizeOutcome>, DecodeStopped>>(1);
    EXPECT_TRUE(engine_.commands.send(engine_command::FinalizeStream{reply, id, token.value_or(generation()), true}));
    auto got = answer.recv();
    if (!got) return base::err(DecodeStopped::failed("no reply"));
    return std::move(*got);
  }
  base::Result<Transcript, DecodeStopped> run() { return run_in_engine(engine_.commands, generation(), audio_, {}); }

  EngineHandle engine_;
  // Samples that the tone model turns back into the same words, so a full text also shows that no
  // block was lost or swapped.
  const std::vector<float> audio_ = transcribe::tools::encode_tones("hei verden").samples;
};

TEST_F(EngineStream, StreamsATakeThroughTheLiveCallback) {
  start(test::real_workers());
  Updates updates;
  ASSERT_TRUE(begin(7, updates.callback()));
  feed(7);
  auto done = finalize(7);
  ASSERT_TRUE(done) << done.error().to_string();
  ASSERT_TRUE(*done);
  EXPECT_EQ((*done)->text.full, "hei verden");
  EXPECT_TRUE((*done)->update.is_final);
  // The final update comes back in the finalize's reply and not through the callback, otherwise
  // this would be 5.
  EXPECT_EQ(updates.count(), 4u);  // one per feed, all served before the finalize

  // The stream is over: a second finalize has nothing to end, and a run is served.
  auto again = finalize(7);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  auto heard = run();
  ASSERT_TRUE(heard) << heard.error().to_string();
  EXPECT_EQ(heard->text, "hei verden");
}

TEST_F(EngineStream, FeedsNothingForAnotherIdOrAStoppedStream) {
  start(test::real_workers());
  Updates updates;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(begin(1, updates.callback(), stop));
  // The open stream is 1, so these four blocks must neither reach the worker nor call the
  // callback.
  feed(2);
  // A finalize naming another stream leaves this one alone.
  auto other = finalize(2);
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
  // Set before the blocks are queued, so every one of them meets a raised flag. Raising it later
  // would let some through.
  stop->store(true);
  feed(1);
  auto done = finalize(1);
  ASSERT_TRUE(done && *done);
  // A stopped stream still ends normally and has an outcome. Its text is empty because none of the
  // audio was fed.
  EXPECT_EQ((*done)->text.full, "");
  EXPECT_EQ(updates.count(), 0u);
}

TEST_F(EngineStream, KeepsCallingACallbackThatFailed) {
  base::log::ScopedCapture logs;
  start(test::real_workers());
  Updates updates;
  ASSERT_TRUE(begin(1, updates.callback(true)));
  feed(1);
  // Four outcomes mean the three feeds behind the throwing call still reached the callback. By
  // then the first call's exception has been handled too, so its log line can be checked.
  ASSERT_TRUE(updates.wait_for(4));
  EXPECT_TRUE(logs.contains("Live transcription callback panicked"));
  auto done = finalize(1);
  ASSERT_TRUE(done && *done);
  EXPECT_EQ((*done)->text.full, "hei verden");
}

TEST_F(EngineStream, AnswersStaleCommandsCancelledAndFreesTheWorker) {
  start(test::real_workers());
  // Read before the cancel, so the begin below carries a token one generation behind.
  const std::uint64_t token = generation();
  cancel_worker_run(*engine_.supervisor);
  auto stale_begin = begin_with(1, nullptr, token);
  ASSERT_FALSE(stale_begin);
  EXPECT_TRUE(stale_begin.error().is_cancelled());

  ASSERT_TRUE(begin(2, nullptr));
  const std::uint64_t begun = generation();
  feed(2);
  cancel_worker_run(*engine_.supervisor);
  // The feeds after the cancel are dropped, the finalize answers Cancelled and the worker's stream
  // is reset, so the worker serves a run again.
  auto stale_finalize = finalize(2, begun);
  ASSERT_FALSE(stale_finalize);
  EXPECT_EQ(stale_finalize.error(), DecodeStopped::cancelled());
  EXPECT_EQ(stale_finalize.error().to_string(), "transcription was cancelled");
  ASSERT_TRUE(run());

  // A run resets a registered stream first; an ended stream has nothing to finalize.
  ASSERT_TRUE(begin(3, nullptr));
  ASSERT_TRUE(run());
  auto after_run = finalize(3);
  ASSERT_TRUE(after_run);
  EXPECT_FALSE(*after_run);
  ASSERT_TRUE(begin(4, nullptr));
  // EndStream has no reply either. The finalize queued behind it shows that the stream was gone by
  // then.
  ASSERT_TRUE(engine_.commands.send(engine_command::EndStream{4}));
  auto after_end = finalize(4);
  ASSERT_TRUE(after_end);
  EXPECT_FALSE(*after_end);
  ASSERT_TRUE(run());
}

TEST_F(EngineStream, DropsAStreamWhoseWorkerCrashedUnderAFeed) {
  base::log::ScopedCapture logs;
  start(test::real_workers("gpu;gpu_run=crash"), Backend::Auto);
  // Guards the premise: the `gpu_run=crash` switch does nothing in a worker whose model sits on
  // the CPU, and the test would then prove nothing.
  ASSERT_TRUE(loaded_model_info(engine_)->on_gpu);
  Updates updates;
  ASSERT_TRUE(begin(1, updates.callback()));
  feed(1);
  auto done = finalize(1);
  ASSERT_TRUE(done);
  // The loss of the stream is not reported as an error here: the first feed killed the worker, the
  // stream was dropped with it, and the finalize finds nothing to end.
  EXPECT_FALSE(*done);
  EXPECT_EQ(updates.count(), 0u);
  EXPECT_TRUE(engine_.supervisor->gpu_marked_unavailable.load());
  EXPECT_TRUE(logs.contains("during stream feed on GPU"));
  // The model comes back in a CPU-only worker.
  auto heard = run();
  ASSERT_TRUE(heard) << heard.error().to_string();
  EXPECT_FALSE(loaded_model_info(engine_)->on_gpu);
}

TEST_F(EngineStream, AWarmUpRunYieldsToAnOpenStream) {
  start(test::real_workers());
  Updates updates;
  ASSERT_TRUE(begin(1, updates.callback()));
  const std::size_t half = audio_.size() / 2;
  ASSERT_TRUE(engine_.commands.send(engine_command::FeedStream{std::vector<float>(audio_.begin(), audio_.begin() + half), 1}));
  // The call waits for its reply, so the refusal falls between the two feeds while the stream is
  // open. Without OpenStream::Yield a run would reset the stream instead.
  auto warm = run_in_engine(engine_.commands, generation(), std::vector<float>(16000, 0.0f), {}, OpenStream::Yield);
  ASSERT_FALSE(warm);
  EXPECT_EQ(warm.error(), DecodeStopped::failed("a live stream is open"));
  ASSERT_TRUE(engine_.commands.send(engine_command::FeedStream{std::vector<float>(audio_.begin() + half, audio_.end()), 1}));
  // The stream heard both halves.
  auto done = finalize(1);
  ASSERT_TRUE(done && *done);
  EXPECT_EQ((*done)->text.full, "hei verden");
  EXPECT_EQ(updates.count(), 2u);
  // With no stream open it runs.
  ASSERT_TRUE(run_in_engine(engine_.commands, generation(), std::vector<float>(16000, 0.0f), {}, OpenStream::Yield));
}

TEST_F(EngineStream, ACancelDuringAFeedResetsTheStreamAndKeepsTheWorker) {
  base::log::ScopedCapture logs;
  test::HeldFeed held;
  // Time-outs of 30 s keep hang detection out of the test, so only the cancel can end the held
  // feed.
  start(test::real_workers(held.sim()), Backend::Cpu, test::short_timeouts(30s, 30s));
  Updates updates;
  ASSERT_TRUE(begin(1, updates.callback()));
  const std::uint64_t begun = generation();
  feed(1);
  // The cancel has to meet a request that is already out with the worker. Before current_run is
  // filled there would be nothing in flight to cancel.
  ASSERT_TRUE(test::eventually([&] { return engine_.supervisor->current_run.lock()->has_value(); }));
  cancel_worker_run(*engine_.supervisor);
  EXPECT_TRUE(logs.contains("Cancelling the stream feed by resetting its stream (worker pid "));
  // Let go only after the cancel, so that the worker's answer to the feed comes too late to count.
  held.release();
  auto cancelled = finalize(1, begun);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is_cancelled());
  // The feeds behind the cancel were dropped, and the same worker serves the next run.
  EXPECT_EQ(updates.count(), 0u);
  auto heard = run();
  ASSERT_TRUE(heard) << heard.error().to_string();
  EXPECT_EQ(heard->text, "hei verden");
  EXPECT_FALSE(logs.contains("by stopping its worker"));
  EXPECT_FALSE(logs.contains("Starting a fresh transcription worker"));
}

TEST_F(EngineStream, ACancelledFeedThatNeverAnswersStopsItsWorkerAfterTheGrace) {
  base::log::ScopedCapture logs;
  test::HeldFeed held;
  EngineTimeouts timeouts = test::short_timeouts(30s, 30s);
  // The hold file stays in place past this grace, so the worker cannot answer in time. The 30 s
  // time-outs are far longer, which leaves the grace as the only limit that can expire.
  timeouts.stream_cancel_grace = 200ms;
  start(test::real_workers(held.sim()), Backend::Cpu, timeouts);
  ASSERT_TRUE(begin(1, nullptr));
  const std::uint64_t begun = generation();
  feed(1);
  ASSERT_TRUE(test::eventually([&] { return engine_.supervisor->current_run.lock()->has_value(); }));
  cancel_worker_run(*engine_.supervisor);
  auto cancelled = finalize(1, begun);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is_cancelled());
  EXPECT_TRUE(logs.contains("Cancelling the stream feed by stopping its worker (pid "));
  EXPECT_TRUE(logs.contains("): no answer within 200ms"));
  EXPECT_FALSE(logs.contains("did not answer stream feed within")) << "a cancel, not a hang";
  // The fresh worker gets the same hold switch and would hold out the next run as well while the
  // file exists.
  held.release();
  // A fresh worker holds the model again.
  auto heard = run();
  ASSERT_TRUE(heard) << heard.error().to_string();
  EXPECT_TRUE(logs.contains("Starting a fresh transcription worker for the loaded model"));
  EXPECT_FALSE(engine_.supervisor->gpu_marked_unavailable.load());
}

TEST_F(EngineStream, RefusesToBeginWithoutAModel) {
  // start() is not used because it loads a model. Assigning engine_ lets TearDown stop the thread.
  engine_ = spawn_engine_thread(true, EngineThreadOptions{test::real_workers(), test::short_timeouts()});
  auto begun = begin(1, nullptr);
  ASSERT_FALSE(begun);
  EXPECT_EQ(begun.error(), DecodeStopped::failed("no transcription model is loaded"));
}

}  // namespace
}  // namespace vimse
