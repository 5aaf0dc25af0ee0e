/*
 * Puts real threads through channels, a write-once cell, locks that remember a failure, named
 * threads and a clock moved by hand. A thread body reports through locals captured by reference,
 * which are read after the join unless they are atomic. The clock tests first wait until the
 * sleeper is registered and then advance time, because an advance made earlier would not count
 * towards its wait. The panic hook is shared by the process, so the test that replaces it puts the
 * former one back.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/once_cell.hpp"
#include "base/poison.hpp"
#include "base/thread.hpp"

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAcrossProducersAndClosesWhenSendersAreGone) {
  auto [tx, rx] = base::make_channel<int>();
  std::vector<base::Thread> producers;
  for (int p = 0; p < 4; ++p) {
    // Each producer holds its own copy of the sender. The original is dropped after this loop, or
    // the receiver would wait for it forever.
    auto s = tx;
    producers.push_back(MUST(base::spawn_thread("producer", 0, [s, p] {
      // A failed ASSERT leaves only this lambda, so the sender still goes and the receiving loop
      // can end. The value carries its origin: 2005 is item 5 of producer 2.
      for (int i = 0; i < 1000; ++i) ASSERT_TRUE(s.send(p * 1000 + i).has_value());
    })));
  }
  { auto drop = std::move(tx); }
  // -1 lies below the first item number, 0, so the strict comparison also holds for a producer's
  // first value.
  std::vector<int> last(4, -1);
  int count = 0;
  while (auto v = rx.recv()) {
    int p = *v / 1000;
    EXPECT_GT(*v % 1000, last[p]);  // per-producer order holds
    last[p] = *v % 1000;
    ++count;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(count, 4000);
}

TEST(Channel, BoundedTrySendHandsTheValueBackAndTimeoutsAreReported) {
  base::Channel<std::string> ch(1);
  ASSERT_TRUE(ch.try_send("a").has_value());
  // The capacity is one and "a" has not been received, so this must be refused at once instead of
  // waiting for room.
  auto full = ch.try_send("b");
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().reason, base::SendError::Full);
  EXPECT_EQ(full.error().value, "b");
  EXPECT_EQ(*ch.recv_timeout(10ms), "a");
  // An empty channel that is still open gives Timeout; the same call after close() gives Closed.
  EXPECT_EQ(ch.recv_timeout(10ms).error(), base::RecvError::Timeout);
  ch.close();
  EXPECT_EQ(ch.recv_timeout(10ms).error(), base::RecvError::Closed);
  auto closed = ch.send("c");
  EXPECT_EQ(closed.error().reason, base::SendError::Closed);
  EXPECT_EQ(closed.error().value, "c");
}

TEST(Channel, DroppingTheReceiverFailsSends) {
  auto [tx, rx] = base::make_channel<int>();
  { auto drop = std::move(rx); }
  EXPECT_FALSE(tx.send(1).has_value());
}

TEST(OnceCell, FirstValueWinsAcrossThreads) {
  base::OnceCell<int> cell;
  std::atomic<int> winners{0};
  std::vector<std::thread> ts;
  // Each thread offers a different value, so the count of successful calls shows how many got in.
  for (int i = 0; i < 8; ++i) ts.emplace_back([&, i] { winners += cell.set(i) ? 1 : 0; });
  for (auto& t : ts) t.join();
  EXPECT_EQ(winners.load(), 1);
  ASSERT_NE(cell.get(), nullptr);
  // The cell is already filled, so the stored value must come back and not 99.
  EXPECT_EQ(cell.get_or_init([] { return 99; }), *cell.get());
}

TEST(PoisonMutex, AnExceptionWhileHeldPoisonsTheLock) {
  base::PoisonMutex<int> m(1);
  // The guard is a temporary that dies at the end of this statement, which frees the lock for the
  // next one.
  EXPECT_FALSE(m.lock().was_poisoned());
  try {
    auto g = m.lock();
    *g = 2;
    // Unwinding destroys g while the exception is in flight, and that is what poisons the lock.
    // The 2 written before the throw stays.
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  auto g = m.lock();
  EXPECT_TRUE(g.was_poisoned());
  EXPECT_EQ(*g, 2);
  // g lives to the end of the test, so it is released by hand; the lock taken below would
  // otherwise wait on this same thread.
  g.unlock();
  m.clear_poison();
  EXPECT_FALSE(m.lock().was_poisoned());

  // A fault under a read lock leaves the lock usable; one under the write lock poisons it.
  base::PoisonRwLock<int> rw(5);
  try {
    auto r = rw.read();
    throw 1;
  } catch (int) {
  }
  EXPECT_FALSE(rw.is_poisoned());
  try {
    auto w = rw.write();
    throw 1;
  } catch (int) {
  }
  // A poisoned lock still hands out a guard, which carries the flag.
  EXPECT_TRUE(rw.read().was_poisoned());
}

TEST(Thread, NamesAreKeptWholeAndPanicsReachTheHookWithoutTheMessage) {
  base::log::ScopedCapture capture;
  auto previous = base::set_panic_hook([](const base::PanicInfo& info) {
    base::log::error("vimse_app_lib", "{}", base::panic_log_line(info));
  });
  std::string seen;
  auto t = MUST(base::spawn_thread("transcribe-worker-out", 1 << 20, [&] {
    seen = base::current_thread_name();
    base::panic("secret dictated text");
  }));
  t.join();
  // Restored before the first ASSERT, whose early return would otherwise leave the test's hook in
  // place.
  base::set_panic_hook(previous);
  EXPECT_EQ(seen, "transcribe-worker-out");
  auto msgs = capture.messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_NE(msgs[0].find("panic in thread 'transcribe-worker-out' at "), std::string::npos);
  EXPECT_NE(msgs[0].find("(20 byte message withheld)"), std::string::npos);
  EXPECT_EQ(msgs[0].find("secret"), std::string::npos);
}

// Words before the last shrink to their first letter, from the left, only until the name fits.
// "transcribe-worker-out" stops at "t-worker-out", 12 bytes; "vimse-recorder-device" is still 17
// bytes as "v-recorder-device" and goes on to "v-r-device". What is then too long is cut at the
// end.
TEST(Thread, OsNamesFitTheirFifteenBytesAndStillTellTheThreadsApart) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"main", "main"},
      {"settings-backup", "settings-backup"},
      {"vimse-recorder-delivery", "v-r-delivery"},
      {"vimse-recorder-device", "v-r-device"},
      {"vimse-recorder-notify", "v-r-notify"},
      {"transcribe-worker-in", "t-worker-in"},
      {"transcribe-worker-out", "t-worker-out"},
      {"kvisl-hearing-load", "k-hearing-load"},
      {"kvisl-mote-systemlyd", "k-m-systemlyd"},
      {"capture_wasapi_in", "c_wasapi_in"},
      {"a-rather-long-final-wordthatgoeson", "a-r-l-f-wordtha"},
      {"singlewordthatistoolong", "singlewordthati"},
      {"ærlig-tråd-for-lydopptak", "æ-t-f-lydoppta"},
      {"øøøøøøøø", "øøøøøøø"},  // cut before a character, never inside one
  };
  for (const auto& [full, os] : cases) {
    EXPECT_EQ(base::os_thread_name(full), os) << full;
    EXPECT_LE(base::os_thread_name(full).size(), 15u) << full;
  }

  // The system shows the short name; our own records keep the whole one.
  std::string full_seen;
  // Fifteen bytes of name and the terminating zero.
  char os_seen[16] = {};
  auto t = MUST(base::spawn_thread("vimse-recorder-delivery", 0, [&] {
    full_seen = base::current_thread_name();
    pthread_getname_np(pthread_self(), os_seen, sizeof os_seen);
  }));
  t.join();
  EXPECT_EQ(full_seen, "vimse-recorder-delivery");
  EXPECT_STREQ(os_seen, "v-r-delivery");
}

TEST(Thread, BodiesMayBeMoveOnlyAndAreDroppedWhenTheThreadCannotStart) {
  auto owned = std::make_unique<int>(7);
  auto [tx, rx] = base::make_channel<int>();
  // The captured unique_ptr makes the body move-only, so this compiles only while spawn_thread
  // does not copy it.
  auto t = MUST(base::spawn_thread("move-only", 0, [owned = std::move(owned), rx = std::move(rx)] {
    EXPECT_EQ(*owned, 7);
    EXPECT_EQ(rx.recv(), std::optional<int>(1));
  }));
  ASSERT_TRUE(tx.send(1));
  t.join();

  // A stack size the system refuses: the thread does not start, and what its body held is let go.
  auto held = std::make_shared<int>(0);
  auto refused = base::spawn_thread("refused", 1, [held] {});
  ASSERT_FALSE(refused);
  // Only the local pointer is left: the copy in the refused body has been destroyed.
  EXPECT_EQ(held.use_count(), 1);
}

// GoogleTest runs suites named DeathTest first, ahead of the tests here that start threads.
TEST(ThreadDeathTest, FatalStartupExitsWith101) {
  EXPECT_EXIT(base::fatal_startup("cannot start"), ::testing::ExitedWithCode(101), "cannot start");
}

TEST(ManualClock, SleepersWakeWhenTestTimePasses) {
  base::ManualClock clock;
  std::atomic<bool> woke{false};
  std::thread t([&] {
    clock.sleep_for(10s);
    woke = true;
  });
  // Without this wait the clock could move 9s before the sleep begins. The deadline would then be
  // 19s, and the join below would hang at 10s.
  clock.wait_for_waiters(1);
  clock.advance(9s);
  // A sleeper not yet due does nothing to await: a pause for one woken too early to show.
  std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(woke.load());
  clock.advance(1s);
  t.join();
  EXPECT_TRUE(woke.load());

  auto mono = clock.monotonic();
  auto boot = clock.boot_time();
  // A system sleep moves boot time on while monotonic time stands still.
  clock.sleep_system(60s);
  EXPECT_EQ(clock.monotonic(), mono);
  EXPECT_EQ(clock.boot_time() - boot, base::Nanos(60s));
}

TEST(ManualClock, WaitUntilTimesOutInTestTime) {
  base::ManualClock clock;
  std::mutex m;
  std::condition_variable cv;
  bool flag = false;
  std::atomic<int> result{-1};
  std::thread t([&] {
    std::unique_lock lock(m);
    result = clock.wait_until(lock, cv, clock.monotonic() + 30s, [&] { return flag; }) ? 1 : 0;
  });
  clock.wait_for_waiters(1);
  // Nothing here sets flag or notifies cv, so the advance alone must wake the waiter. Reaching the
  // deadline exactly is enough, and the false predicate gives 0; -1 would mean that the thread
  // never finished.
  clock.advance(30s);
  t.join();
  EXPECT_EQ(result.load(), 0);
}
