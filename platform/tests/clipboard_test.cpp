// The stand-in clipboard and its message-only owners: delayed rendering on the owner's own loop,
// the notices an owner gets, the hold of another program, and timers in test time.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/clipboard.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

// The clipboard is one object for the whole process, so it is reset on both sides of a test; an
// owner, data or a hold left over would reach the next one.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { clipboard().reset(); }
  void TearDown() override { clipboard().reset(); }
  static Clipboard& clipboard() { return system_clipboard(); }
};

// An owner window whose loop runs on a thread of its own, and what its procedure saw.
struct Owner {
  // Filled by the window procedure, on the loop's thread when there is one; the mutex guards it
  // and the thread ids, which get one entry per message in the same order.
  std::vector<WindowMessage> seen;
  std::vector<std::thread::id> threads;
  std::mutex mutex;
  std::shared_ptr<MessageWindow> window;
  std::thread loop;
  // Read when the text is rendered, not when it is offered, so a change after publish() still
  // reaches the reader.
  std::string rendered = "levert tekst";

  // Without `threaded` the window is the calling thread's; with it, a thread of its own creates
  // the window and runs its loop.
  explicit Owner(bool threaded = false) {
    if (!threaded) {
      window = make_window();
      return;
    }
    std::promise<void> created;
    auto ready = created.get_future();
    // The window is created on the thread that runs its loop, so its messages are handled there.
    // The constructor returns only once the window is set; publish() and the destructor use it
    // without a check.
    loop = std::thread([this, &created] {
      window = make_window();
      created.set_value();
      window->run_message_loop();
    });
    ready.wait();
  }
  std::shared_ptr<MessageWindow> make_window() {
    return MessageWindow::create(
        [this](MessageWindow& w, const Message& m) {
          {
            // Held for the record alone and released before the clipboard calls below.
            std::lock_guard lock(mutex);
            seen.push_back(m.kind);
            threads.push_back(std::this_thread::get_id());
          }
          // During RenderFormat the reader has the clipboard open, so the owner sets the data
          // without opening it.
          if (m.kind == WindowMessage::RenderFormat)
            (void)system_clipboard().set_data(m.param, unicode_text_bytes(rendered));
          // Here nobody has it open for the owner, so it opens it itself. Another writer may have
          // taken over before that, and the owner check keeps the old text from replacing the new.
          if (m.kind == WindowMessage::RenderAllFormats && system_clipboard().open(w.shared_from_this())) {
            if (system_clipboard().owner().get() == &w)
              (void)system_clipboard().set_data(kCfUnicodeText, unicode_text_bytes(rendered));
            (void)system_clipboard().close();
          }
        },
        base::system_clock());
  }
  // Offers text for delayed rendering, as the paste window publishes it.
  void publish() {
    // The order matters: emptying makes the window that opened the clipboard its owner, and the
    // format set with no bytes afterwards is a promise that this owner renders on demand.
    auto& c = system_clipboard();
    ASSERT_TRUE(c.open(window));
    ASSERT_TRUE(c.empty());
    ASSERT_TRUE(c.set_data(kCfUnicodeText, std::nullopt));
    ASSERT_TRUE(c.close());
  }
  std::vector<WindowMessage> messages() {
    std::lock_guard lock(mutex);
    return seen;
  }
  // The loop ends and its thread is joined before the window goes. Destroying a window that still
  // owns the clipboard calls the procedure once more, which uses the members, so this must happen
  // while they exist.
  ~Owner() {
    window->post_quit();
    if (loop.joinable()) loop.join();
    window->destroy();
  }
};

TEST_F(ClipboardTest, ADelayedFormatIsRenderedByItsOwnerOnTheOwnersLoopWhenRead) {
  Owner owner(true);
  owner.publish();
  // Taken after publishing, so that only the rendering can account for a higher number later.
  const auto published = clipboard().sequence_number();
  EXPECT_EQ(clipboard().owner(), owner.window);
  EXPECT_TRUE(owner.messages().empty()) << "nothing rendered before a read";

  auto bytes = clipboard().read_as_other_program(kCfUnicodeText);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(text_of_unicode_bytes(*bytes), "levert tekst");
  EXPECT_EQ(owner.messages(), std::vector<WindowMessage>{WindowMessage::RenderFormat});
  EXPECT_EQ(owner.threads.front(), owner.loop.get_id()) << "on the owner's own thread";
  EXPECT_GT(clipboard().sequence_number(), published) << "the rendering changed the clipboard";
  // Rendered once, the bytes stay: a second read asks nobody.
  EXPECT_TRUE(clipboard().read_as_other_program(kCfUnicodeText));
  EXPECT_EQ(owner.messages().size(), 1u);
}

TEST_F(ClipboardTest, AnOwnerIsToldWhenAnotherWriterEmptiesItAndRendersAllWhenItGoes) {
  {
    Owner owner(true);
    owner.publish();
    clipboard().write_as_other_program({{kCfUnicodeText, unicode_text_bytes("brukerens")}});
    // The notice was sent: wait for the loop to have handled it.
    EXPECT_EQ(owner.messages(), std::vector<WindowMessage>{WindowMessage::DestroyClipboard});
    EXPECT_EQ(clipboard().owner(), nullptr);
    EXPECT_EQ(text_of_unicode_bytes(*clipboard().read_as_other_program(kCfUnicodeText)), "brukerens");
  }
  // Without a loop thread, destroy() runs the procedure on this thread, and the messages are
  // complete when it returns.
  Owner owner;
  owner.publish();
  owner.rendered = "siste";
  owner.window->destroy();
  EXPECT_EQ(owner.messages(), std::vector<WindowMessage>{WindowMessage::RenderAllFormats});
  EXPECT_EQ(clipboard().owner(), nullptr);
  // The rendered text outlives the window that supplied it.
  EXPECT_EQ(text_of_unicode_bytes(*clipboard().read_as_other_program(kCfUnicodeText)), "siste");
  EXPECT_FALSE(owner.window->send(Message{WindowMessage::Timer, 1})) << "a gone window takes no message";
}

TEST_F(ClipboardTest, OpensFailWhileAnotherProgramOrThreadHoldsIt) {
  base::ManualClock clock;
  // The hold is measured on the manual clock, so it cannot lapse while the test runs. It is over
  // at exactly 150 ms, not only after it.
  clipboard().hold_by_other_program(150ms, clock);
  auto refused = clipboard().open();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Access is denied. (os error 5)");
  clock.advance(150ms);
  ASSERT_TRUE(clipboard().open());
  // This thread still has the clipboard open from the line above; the join makes sure the other
  // thread's attempt is over before the close.
  std::thread([&] { EXPECT_FALSE(clipboard().open()) << "one thread at a time"; }).join();
  EXPECT_FALSE(clipboard().get_data(kCfBitmap));
  ASSERT_TRUE(clipboard().close());
  EXPECT_EQ(clipboard().close().error(), "Thread does not have a clipboard open. (os error 1418)");
  EXPECT_EQ(clipboard().set_data(kCfText, std::vector<std::uint8_t>{1}).error(),
            "Thread does not have a clipboard open. (os error 1418)");
}

TEST_F(ClipboardTest, RegisteredNamesKeepTheirIdWithoutCase) {
  const auto id = clipboard().register_format("CanUploadToCloudClipboard");
  ASSERT_TRUE(id);
  EXPECT_GE(*id, kFirstRegisteredFormat);
  // The second spelling finds the first one's id, and the name given back below keeps the spelling
  // registered first.
  EXPECT_EQ(clipboard().register_format("canuploadtocloudclipboard"), id);
  EXPECT_NE(clipboard().register_format("Ole Private Data"), id);
  EXPECT_EQ(clipboard().format_name(*id), "CanUploadToCloudClipboard");
  EXPECT_EQ(clipboard().format_name(kCfUnicodeText), std::nullopt);
  EXPECT_EQ(clipboard().register_format(""), std::nullopt);
  // The failure is used up by one call: the same name registers on the second try.
  clipboard().fail_next("RegisterClipboardFormat");
  EXPECT_EQ(clipboard().register_format("x"), std::nullopt);
  EXPECT_TRUE(clipboard().register_format("x"));
}

TEST_F(ClipboardTest, TimersTickInTestTimeUntilTheQuit) {
  base::ManualClock clock;
  std::atomic<int> ticks{0};
  auto window = MessageWindow::create(
      [&](MessageWindow& w, const Message& m) {
        // Runs on the loop's thread. The third tick asks for the quit from inside the procedure,
        // which lets run_message_loop return and the join below finish.
        if (m.kind == WindowMessage::Timer && m.param == 1 && ++ticks == 3) w.post_quit();
      },
      clock);
  window->set_timer(1, 25ms);
  std::thread loop([&] { window->run_message_loop(); });
  for (int i = 0; i < 3; ++i) {
    // Time moves only when the loop is waiting on the clock, and the next round starts only after
    // the tick was counted. Each 25 ms step thus gives one tick, at 25, 50 and 75 ms.
    clock.wait_for_waiters(1);
    const int before = ticks.load();
    clock.advance(25ms);
    while (ticks.load() == before) std::this_thread::yield();
  }
  loop.join();
  EXPECT_EQ(ticks.load(), 3);
  window->destroy();
}

TEST(UnicodeClipboardText, RoundTripsThroughUtf16WithATerminatingZero) {
  EXPECT_EQ(unicode_text_bytes(""), (std::vector<std::uint8_t>{0, 0}));
  // U+00E5 is one unit, low byte first, followed by the two-byte zero.
  EXPECT_EQ(unicode_text_bytes("å"), (std::vector<std::uint8_t>{0xE5, 0, 0, 0}));
  // A surrogate pair takes four bytes and the terminating zero two.
  EXPECT_EQ(unicode_text_bytes("😀").size(), 6u) << "two units outside the basic plane";
  EXPECT_EQ(text_of_unicode_bytes(unicode_text_bytes("Hei på deg 😀")), "Hei på deg 😀");
  // The bytes 3D D8 form the unit 0xD83D, the first half of a pair, with only the terminating zero
  // behind it.
  EXPECT_EQ(text_of_unicode_bytes({0x3D, 0xD8, 0, 0}), std::nullopt) << "a lone surrogate";
}

}  // namespace
}  // namespace platform
