// The reliable paste window in test time: when it settles after the chord, what it leaves on the
// clipboard (the user's clipboard back, the text concealed, or a visible copy), and how it gives
// way to the user's own copy and to a newer paste.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "platform/clipboard.hpp"
#include "1_ground/clipboard/clipboard_text.hpp"
#include "base/log.hpp"
#include "6_dictation/paste_tx/reliable.hpp"

namespace vimse::paste_tx {
namespace {

using namespace std::chrono_literals;
using platform::kCfBitmap;
using platform::kCfUnicodeText;

platform::Clipboard& clipboard() { return platform::system_clipboard(); }

std::optional<std::uint32_t> dword_of(std::string_view name) {
  const auto format = clipboard().register_format(name);
  auto bytes = clipboard().read_as_other_program(*format);
  if (!bytes || bytes->size() != 4) return std::nullopt;
  std::uint32_t v = 0;
  std::memcpy(&v, bytes->data(), 4);
  return v;
}

// One paste: the worker on its own thread, the job published, the chord noted as the main thread
// notes it.
class ReliablePaste : public ::testing::Test {
 protected:
  void SetUp() override {
    clipboard().reset();
    *last_clipboard_write().lock() = LastClipboardWrite{};
    // The user's clipboard: a text and a picture.
    clipboard().write_as_other_program({{kCfUnicodeText, platform::unicode_text_bytes("brukerens")},
                                        {kCfBitmap, std::vector<std::uint8_t>{1, 2, 3}}});
  }
  void TearDown() override {
    for (auto& t : workers_)
      if (t.joinable()) {
        clock_.advance(10s);
        t.join();
      }
    clipboard().reset();
  }

  std::shared_ptr<ReliablePasteJob> publish(ClipboardHandling handling = ClipboardHandling::DontModify,
                                            std::string text = "Hei der") {
    auto job = new_reliable_paste_job(nullptr, text, text, false, handling, AutoSubmitKey::Enter, clock_);
    ReliableAnswer answer;
    auto answered = answer.get_future();
    auto ended = std::make_shared<std::promise<void>>();
    ends_.push_back(ended->get_future());
    workers_.emplace_back([job, ended, answer = std::move(answer)]() mutable {
      reliable_paste_worker(job, std::move(answer));
      ended->set_value();
    });
    auto result = answered.get();
    EXPECT_TRUE(result) << result.error();
    return job;
  }
  void chord(ReliablePasteJob& job) {
    auto s = job.state.lock();
    s->chord_at = s->last_activity = clock_.monotonic();
  }
  std::optional<std::string> target_reads() {
    auto bytes = clipboard().read_as_other_program(kCfUnicodeText);
    return bytes ? platform::text_of_unicode_bytes(*bytes) : std::nullopt;
  }
  bool settled(ReliablePasteJob& job) { return job.state.lock()->settled; }
  // Advances to `at` after the chord in ticks of 25 ms, after each one waiting until the worker
  // waits on the clock. `at` must come before the settle: a settled worker has left its loop, nobody
  // waits on the clock any more, and the wait would never end. The step onto the settle is a plain
  // advance and a join.
  void run_until(base::Nanos at, base::Instant chord_at) {
    while (clock_.monotonic() - chord_at < at) {
      clock_.advance(25ms);
      clock_.wait_for_waiters(1);
    }
  }
  // The workers have settled by now: each is given a bound in real time, and one that is still
  // waiting fails the test (and is then let go in test time) instead of hanging it.
  void finish() {
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      if (!workers_[i].joinable()) continue;
      if (ends_[i].wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the paste window had not settled";
        while (ends_[i].wait_for(1ms) != std::future_status::ready) clock_.advance(1s);
      }
      workers_[i].join();
    }
  }

  base::ManualClock clock_;
  std::vector<std::thread> workers_;
  std::vector<std::future<void>> ends_;
  base::log::ScopedCapture logs_;
};

TEST_F(ReliablePaste, OneReadAfterTheChordSettlesAfterASecondAndBringsTheUsersClipboardBack) {
  auto job = publish();
  EXPECT_EQ(current_reliable_job(), job);
  EXPECT_EQ(dword_of("CanIncludeInClipboardHistory"), 0u);
  chord(*job);
  const auto chord_at = clock_.monotonic();
  EXPECT_EQ(target_reads(), "Hei der");
  run_until(975ms, chord_at);
  EXPECT_FALSE(settled(*job));
  clock_.advance(25ms);
  finish();
  EXPECT_TRUE(logs_.contains("[reliable-paste] clipboard read 0ms after chord"));
  EXPECT_TRUE(logs_.contains("[reliable-paste] settling: reads went quiet"));
  EXPECT_TRUE(logs_.contains("[reliable-paste] restored previous clipboard"));
  EXPECT_EQ(target_reads(), "brukerens");
  EXPECT_EQ(clipboard().read_as_other_program(kCfBitmap), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(dword_of("CanIncludeInClipboardHistory"), 0u) << "the restored content stays out of the history";
  EXPECT_EQ(dword_of("CanUploadToCloudClipboard"), 0u);
  EXPECT_EQ(dword_of("ExcludeClipboardContentFromMonitorProcessing"), std::nullopt);
  EXPECT_EQ(current_reliable_job(), nullptr);
}

TEST_F(ReliablePaste, TheSettleTimeFollowsWhatWasRead) {
  const struct {
    const char* name;
    bool read_before, read_after;
    ClipboardHandling handling;
    base::Nanos settles;
    const char* line;
    std::string left;
  } cases[] = {
      {"a read: the text concealed", false, true, ClipboardHandling::CopyToClipboard, 1s,
       "[reliable-paste] left transcript on clipboard, concealed", "Hei der"},
      {"no read at all: a visible copy", false, false, ClipboardHandling::DontModify, 3s,
       "[reliable-paste] not pasted: left on the clipboard as «Kopiert»", "Hei der"},
      {"reads only before the chord", true, false, ClipboardHandling::DontModify, 8s,
       "[reliable-paste] settling: no receipt after the chord", "brukerens"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    logs_.sink().clear();
    auto job = publish(c.handling);
    if (c.read_before) EXPECT_EQ(target_reads(), "Hei der");
    clock_.advance(100ms);
    chord(*job);
    const auto chord_at = clock_.monotonic();
    if (c.read_after) EXPECT_EQ(target_reads(), "Hei der");
    run_until(c.settles - 25ms, chord_at);
    EXPECT_FALSE(settled(*job));
    clock_.advance(25ms);
    finish();
    workers_.clear();
    ends_.clear();
    EXPECT_TRUE(logs_.contains(c.line));
    EXPECT_EQ(target_reads(), c.left);
  }
}

TEST_F(ReliablePaste, AFailedChordRestoresHalfASecondAfterTheLastActivity) {
  auto job = publish();
  {
    auto s = job->state.lock();
    s->chord_failed = true;
    s->last_activity = clock_.monotonic();
  }
  const auto at = clock_.monotonic();
  run_until(475ms, at);
  EXPECT_FALSE(settled(*job));
  clock_.advance(25ms);
  finish();
  EXPECT_TRUE(logs_.contains("[reliable-paste] settling: chord injection failed, restoring quickly"));
  EXPECT_EQ(target_reads(), "brukerens");
}

TEST_F(ReliablePaste, TheUsersOwnCopyWhileItWaitsStays) {
  auto job = publish();
  chord(*job);
  clipboard().write_as_other_program({{kCfUnicodeText, platform::unicode_text_bytes("ny kopi")}});
  clock_.advance(25ms);
  finish();
  EXPECT_TRUE(logs_.contains("[reliable-paste] settling: clipboard ownership lost"));
  EXPECT_TRUE(logs_.contains("[reliable-paste] clipboard changed externally; leaving it untouched"));
  EXPECT_EQ(target_reads(), "ny kopi");
}

TEST_F(ReliablePaste, ASecondPasteSettlesTheFirstAndTheFirstLeavesTheClipboardAlone) {
  auto first = publish(ClipboardHandling::DontModify, "første");
  chord(*first);
  EXPECT_EQ(target_reads(), "første");
  auto second = publish(ClipboardHandling::DontModify, "andre");
  EXPECT_TRUE(settled(*first));
  EXPECT_EQ(current_reliable_job(), second);
  chord(*second);
  EXPECT_EQ(target_reads(), "andre");
  // The state lock is let go before the clock moves: the window's ticks need it.
  const auto second_chord = second->state.lock()->chord_at.value();
  run_until(975ms, second_chord);
  EXPECT_FALSE(settled(*second));
  clock_.advance(25ms);
  finish();
  EXPECT_TRUE(logs_.contains("[reliable-paste] clipboard changed externally; leaving it untouched"));
  // The first job put the user's clipboard back when it was settled; the second then restores
  // what it found, which was the first one's restoration.
  EXPECT_EQ(target_reads(), "brukerens");
}

TEST_F(ReliablePaste, AFormatOver64MiBIsNotKept) {
  const auto big = clipboard().register_format("Stort format");
  std::vector<std::pair<platform::ClipboardFormat, std::vector<std::uint8_t>>> formats;
  formats.emplace_back(kCfUnicodeText, platform::unicode_text_bytes("brukerens"));
  formats.emplace_back(*big, std::vector<std::uint8_t>((64u << 20) + 1, 7));
  clipboard().write_as_other_program(std::move(formats));
  auto job = publish();
  EXPECT_TRUE(job->saved_bitmap.lock()->has_value() == false);
  {
    auto saved = job->saved_formats.lock();
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ(saved->front().first, kCfUnicodeText);
  }
  chord(*job);
  EXPECT_EQ(target_reads(), "Hei der");
  const auto chord_at = job->state.lock()->chord_at.value();
  run_until(975ms, chord_at);
  EXPECT_FALSE(settled(*job));
  clock_.advance(25ms);
  finish();
  EXPECT_EQ(target_reads(), "brukerens");
  EXPECT_FALSE(clipboard().has_format(*big));
}

TEST_F(ReliablePaste, AJobTheRoutineGaveUpOnIsNotPublished) {
  auto job = new_reliable_paste_job(nullptr, "sent", "sent", false, ClipboardHandling::DontModify,
                                    AutoSubmitKey::Enter, clock_);
  job->state.lock()->settled = true;
  ReliableAnswer answer;
  auto answered = answer.get_future();
  reliable_paste_worker(job, std::move(answer));
  auto result = answered.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the clipboard's owner answered too late");
  EXPECT_EQ(target_reads(), "sent") << "the newest given-up job leaves its text as a copy";
  EXPECT_EQ(current_reliable_job(), nullptr);
}

}  // namespace
}  // namespace vimse::paste_tx
