/*
 * Tests log_panic, which wraps an earlier panic hook in one that logs the thread, the place and
 * the length of the message, then passes the full panic on to the earlier hook. Most tests call
 * the hook directly with made-up panics; the last installs it and lets a real thread panic. The
 * log must never hold the message text, while the earlier hook must still get it.
 */
#include "8_startup/startup/crash_hook.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "base/log.hpp"
#include "shell/services.hpp"

namespace vimse {
namespace {

using namespace std::chrono_literals;

TEST(CrashHook, LogsWithoutTheMessageAndCallsThePreviousHook) {
  std::vector<std::string> previous_saw;
  base::PanicHook hook = log_panic([&](const base::PanicInfo& info) { previous_saw.push_back(info.message); });
  base::log::ScopedCapture log;
  hook(base::PanicInfo{"kvisla-synk", "src/x.cpp", 12, 5, "the secret token abc"});
  EXPECT_EQ(log.messages("vimse_app_lib::kvisl::support"),
            (std::vector<std::string>{"panic in thread 'kvisla-synk' at src/x.cpp:12:5 (20 byte message withheld)"}));
  // Looks through everything captured, not just the hook's own target, so the text may not slip
  // out under another one.
  EXPECT_FALSE(log.contains("secret token"));
  EXPECT_EQ(previous_saw, (std::vector<std::string>{"the secret token abc"}));
}

TEST(CrashHook, TheRowsOfTheLine) {
  int previous_calls = 0;
  base::PanicHook hook = log_panic([&](const base::PanicInfo&) { ++previous_calls; });
  base::log::ScopedCapture log;
  hook(base::PanicInfo{"worker", "src/a.cpp", 3, 9, "boom"});
  // A payload that is no text arrives without a message.
  hook(base::PanicInfo{"main", "src/b.cpp", 1, 1, ""});
  EXPECT_EQ(log.messages("vimse_app_lib::kvisl::support"),
            (std::vector<std::string>{"panic in thread 'worker' at src/a.cpp:3:9 (4 byte message withheld)",
                                      "panic in thread 'main' at src/b.cpp:1:1 (0 byte message withheld)"}));
  EXPECT_EQ(previous_calls, 2);
}

// A sink that panics again while the hook logs: the inner panic goes to the previous hook only.
class PanickingSink final : public base::log::Sink {
 public:
  // The sink doesn't own the hook; the caller keeps it alive for as long as the sink is
  // registered.
  explicit PanickingSink(base::PanicHook* hook) : hook_(hook) {}
  void write(const base::log::Record& r) override {
    if (r.target != "vimse_app_lib::kvisl::support") return;
    ++lines;
    // Just the first line calls the hook again, so a hook that did log the inner panic would show
    // as lines == 2 instead of recursing without end.
    if (lines == 1) (*hook_)(base::PanicInfo{"worker", "src/sink.cpp", 7, 1, "again"});
  }
  int lines = 0;

 private:
  base::PanicHook* hook_;
};

TEST(CrashHook, APanicInsideTheHooksLoggingGoesStraightOn) {
  std::vector<std::string> previous_saw;
  base::PanicHook hook = log_panic([&](const base::PanicInfo& info) { previous_saw.push_back(info.message); });
  auto sink = std::make_shared<PanickingSink>(&hook);
  base::log::add_sink(sink);
  hook(base::PanicInfo{"worker", "src/a.cpp", 3, 9, "boom"});
  base::log::remove_sink(sink);
  EXPECT_EQ(sink->lines, 1);
  // The inner panic comes first because it happens while the outer one is still being logged;
  // "boom" is passed on after that.
  EXPECT_EQ(previous_saw, (std::vector<std::string>{"again", "boom"}));
}

TEST(CrashHook, APanicOnTheOpenersThreadReachesTheHooksLine) {
  base::log::ScopedCapture log;
  // The hook outlives a failed wait below, so what it fills is shared with it.
  auto reached = std::make_shared<std::promise<base::PanicInfo>>();
  std::future<base::PanicInfo> panicked = reached->get_future();
  // The earlier hook runs after the line is logged, so once the future is ready the log can be
  // checked.
  base::PanicHook before =
      base::set_panic_hook(log_panic([reached](const base::PanicInfo& info) { reached->set_value(info); }));

  shell::SystemOpener opener("/bin/true", [](int) { base::panic("the secret address"); });
  ASSERT_TRUE(opener.open_url("http://127.0.0.1/"));
  const bool ready = panicked.wait_for(60s) == std::future_status::ready;
  // Put back before the check on ready, which leaves the test when it fails.
  base::set_panic_hook(before);
  ASSERT_TRUE(ready) << "the opener's thread never panicked";

  const base::PanicInfo info = panicked.get();
  EXPECT_EQ(info.thread, "opener-wait");
  EXPECT_NE(info.file.find("crash_hook_test.cpp"), std::string::npos) << info.file;
  // The expected line is built from the panic received, so edits that move the lambda to another
  // line don't break the test.
  EXPECT_EQ(log.messages("vimse_app_lib::kvisl::support"), std::vector<std::string>{base::panic_log_line(info)});
  EXPECT_FALSE(log.contains("secret"));
}

}  // namespace
}  // namespace vimse
