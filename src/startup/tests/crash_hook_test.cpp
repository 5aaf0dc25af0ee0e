/*
 * Checks that the hook from log_panic logs the thread, the place and the message's length but not
 * its text, while the previous hook still gets the full text.
 */
#include "startup/crash_hook.hpp"

#include <gtest/gtest.h>

#include "log.hpp"

namespace vimse {
namespace {

TEST(CrashHook, LogsWithoutTheMessageAndCallsThePreviousHook) {
  std::vector<std::string> previous_saw;
  base::PanicHook hook = log_panic([&](const base::PanicInfo& info) { previous_saw.push_back(info.message); });
  base::log::ScopedCapture log;
  hook(base::PanicInfo{"kvisla-synk", "src/x.cpp", 12, 5, "the secret token abc"});
  // "the secret token abc" is 20 bytes, hence the count.
  EXPECT_EQ(log.messages("vimse_app_lib::kvisl::support"),
            (std::vector<std::string>{"panic in thread 'kvisla-synk' at src/x.cpp:12:5 (20 byte message withheld)"}));
  EXPECT_FALSE(log.contains("secret token"));
  EXPECT_EQ(previous_saw, (std::vector<std::string>{"the secret token abc"}));
}

}  // namespace
}  // namespace vimse
