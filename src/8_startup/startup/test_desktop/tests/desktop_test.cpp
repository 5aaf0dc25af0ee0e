#include "8_startup/startup/test_desktop/desktop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "backend/wasapi_backend.hpp"
#include "platform/clipboard.hpp"
#include "platform/keyboard_hook.hpp"
#include "3_managers/audio/recording_take.hpp"
#include "recorder.hpp"
#include "testing/collecting_sink.hpp"
#include "base/pcm_wav.hpp"

namespace vimse::test_desktop {
namespace {

shell::TestRouteAnswer route(std::string method, std::string path, std::string body = {}) {
  std::vector<std::pair<std::string, std::string>> params;
  if (const auto q = path.find('?'); q != std::string::npos) {
    const std::string query = path.substr(q + 1);
    const auto eq = query.find('=');
    params.emplace_back(query.substr(0, eq), eq == std::string::npos ? "" : query.substr(eq + 1));
    path.resize(q);
  }
  auto answer = desktop_route({std::move(method), std::move(path), std::move(params), std::move(body)});
  return answer.value_or(shell::TestRouteAnswer{0, "", "<no route>"});
}

// The whole process runs on the test desktop from the first test on, as kvisla does.
class DesktopRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("KVISL_TEST_DESKTOP", "1", 1);
    install_simulated_desktop();
  }
};

TEST_F(DesktopRoutes, BadRequestsAreRefusedBeforeAnythingHappens) {
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    int status;
  };
  const std::vector<Case> cases = {
      {"POST", "/test/keys", R"({"keys":[{"key":"ctrl_left","down":true},{"key":"hyper","down":true}]})", 400},
      {"POST", "/test/keys", R"({"keys":[{"key":"a"}]})", 400},
      {"POST", "/test/keys", R"({"keys":[{"key":"f25","down":true}]})", 400},
      {"POST", "/test/keys", R"({"key":"a","down":true})", 400},
      {"POST", "/test/foreground", R"({"class":"Notepad"})", 400},
      {"POST", "/test/clipboard", R"({"text":3})", 400},
      {"POST", "/test/microphone", "RIFF but not really", 400},
      {"GET", "/test/heard?quiet_ms=soon", "", 400},
      {"GET", "/test/hooked?threads=0", "", 400},
      {"GET", "/test/hooked?threads=2x", "", 400},
      {"GET", "/test/keys", "", 405},
      {"PUT", "/test/clipboard", "", 405},
  };
  for (const auto& k : cases) EXPECT_EQ(route(k.method, k.path, k.body).status, k.status) << k.path << " " << k.body;
  EXPECT_FALSE(desktop_route({"GET", "/test/elsewhere", {}, ""}));
}

// A take hears digital silence, then sound, then silence: /test/heard answers only once the
// silence after the sound is as long as asked, from a thread that waits on it meanwhile.
TEST_F(DesktopRoutes, HeardAnswersOnceTheTakeHasHeardSoundAndThenSilence) {
  auto sink = audio::new_recording_sink({}, audio::VadMode::Off, {}, {}, std::nullopt);
  const auto push = [&](float value, std::size_t frames) {
    const std::vector<float> block(frames, value);
    sink->push_block(block, frames, 16000, 1);
  };
  push(0.0f, 1600);
  std::promise<int> answered;
  auto status = answered.get_future();
  std::thread waiter([&] { answered.set_value(route("GET", "/test/heard?quiet_ms=100").status); });
  push(0.0f, 3200);
  EXPECT_EQ(status.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "silence alone";
  push(0.2f, 800);
  push(0.0f, 1599);
  EXPECT_EQ(status.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "1 sample short";
  push(0.0f, 1);
  EXPECT_EQ(status.get(), 200);
  waiter.join();
}

// The program's listener installs its keyboard hook on a thread of its own after it has started:
// /test/hooked answers only once such a hook's thread serves it, and with threads=2 only once a
// second one does (the key recorder's beside the program's).
TEST_F(DesktopRoutes, HookedAnswersOnceAKeyboardHookListens) {
  std::atomic<bool> stop{false};
  const auto listener = [&] {
    auto system = platform::keyboard_hook_system();
    auto hook = system->install_keyboard_hook([](const platform::KeyboardHookEvent&) { return platform::HookAnswer::Pass; });
    if (!hook) return;
    while (!stop.load()) system->wait_for_input(std::chrono::milliseconds(5));
    system->remove_hook(*hook);
  };
  std::promise<int> one, two;
  auto one_status = one.get_future();
  auto two_status = two.get_future();
  std::thread waiter([&] { one.set_value(route("GET", "/test/hooked").status); });
  std::thread waiter2([&] { two.set_value(route("GET", "/test/hooked?threads=2").status); });
  EXPECT_EQ(one_status.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "no hook yet";
  std::thread first(listener);
  EXPECT_EQ(one_status.get(), 200);
  EXPECT_EQ(two_status.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "one hook of two";
  std::thread second(listener);
  EXPECT_EQ(two_status.get(), 200);
  stop = true;
  first.join();
  second.join();
  waiter.join();
  waiter2.join();
}

// A 16-bit mono WAV of a 440 Hz tone at half scale.
std::string tone_wav(std::uint32_t rate, double seconds) {
  const auto frames = static_cast<std::uint32_t>(rate * seconds);
  const auto head = base::pcm16_wav_header(2 * frames, rate);
  std::string wav(head.begin(), head.end());
  const auto put = [&wav](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  for (std::uint32_t i = 0; i < frames; ++i)
    put(static_cast<std::uint16_t>(static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 440.0 * i / rate))), 2);
  return wav;
}

// One capture stream of the simulated microphone, recording from its start, at 16 kHz mono.
class MicrophoneStream {
 public:
  MicrophoneStream() {
    vimse_recorder::RecorderConfig config;
    config.sample_rate = 16000;
    config.frames_per_chunk = 160;
    config.channel = vimse_recorder::ChannelSelection::average();
    auto opened = vimse_recorder::Recorder::open(std::make_shared<vimse_capture::WasapiBackend>(), config,
                                                 std::make_unique<NoFailures>(), {});
    if (!opened) {
      ADD_FAILURE() << "the recorder did not open: " << opened.error().text();
      return;
    }
    recorder_ = std::move(*opened);
    const std::size_t before = log_->matching("start processed").size();
    auto started = recorder_->start(std::make_unique<vimse_recorder::testing::CollectingSink>(collected));
    EXPECT_TRUE(started) << started.error().error.text();
    EXPECT_TRUE(log_->wait_for("start processed", before + 1));
  }
  ~MicrophoneStream() {
    if (recorder_) {
      (void)recorder_->stop();
      (void)recorder_->close();
    }
    log_->uninstall();
  }
  // Samples louder than -40 dBFS so far.
  std::size_t loud() {
    std::lock_guard lock(collected->mutex);
    return loud_locked();
  }
  // Until `n` loud samples have come, at most 10 s: the POST's wait ends once the simulated device
  // has produced the recording, which the recorder delivers a moment later.
  std::size_t wait_for_loud(std::size_t n) {
    std::unique_lock lock(collected->mutex);
    collected->changed.wait_for(lock, std::chrono::seconds(10), [&] { return loud_locked() >= n; });
    return loud_locked();
  }

  std::shared_ptr<vimse_recorder::testing::Collected> collected = std::make_shared<vimse_recorder::testing::Collected>();

 private:
  struct NoFailures final : vimse_recorder::FailureHandler {
    void on_failure(vimse_recorder::RecorderError error) override { ADD_FAILURE() << error.text(); }
  };
  std::size_t loud_locked() const {
    std::size_t n = 0;
    for (const auto& c : collected->chunks)
      for (std::size_t i = 0; i < c.valid_frames * c.channels; ++i) n += std::fabs(c.samples[i]) > 0.01f;
    return n;
  }

  std::shared_ptr<vimse_recorder::testing::LogWatch> log_ = vimse_recorder::testing::LogWatch::install();
  std::unique_ptr<vimse_recorder::Recorder> recorder_;
};

// A played recording is heard once, by the stream that asked first. A take that starts afterwards
// has a stream whose frames count from 0 again; it hears silence, however long it records, until
// the next POST.
TEST_F(DesktopRoutes, APlayedRecordingReachesOneStreamAndTheNextHearsSilence) {
  std::uint64_t first_frames = 0;
  {
    MicrophoneStream first;
    ASSERT_EQ(route("POST", "/test/microphone?wait=1", tone_wav(16000, 0.25)).status, 200);
    EXPECT_GT(first.wait_for_loud(3001), 3000u) << "most of the tone's 4,000 samples";
    first_frames = first.collected->valid_frames();
  }
  MicrophoneStream second;
  // Past where the first stream's frames stood when the tone ended, and then some.
  second.collected->wait_for_valid_frames(first_frames + 4800);
  EXPECT_EQ(second.loud(), 0u);
}

TEST_F(DesktopRoutes, TypedKeysReachTheApplicationInFrontAndTheClipboardReadsBack) {
  EXPECT_EQ(route("GET", "/test/clipboard").body, R"({"text":null})");
  EXPECT_EQ(route("POST", "/test/clipboard", R"({"text":"før"})").status, 200);
  EXPECT_EQ(route("GET", "/test/clipboard").body, R"({"text":"før"})");

  ASSERT_EQ(route("POST", "/test/foreground", R"({"exe":"notepad.exe"})").status, 200);
  EXPECT_EQ(route("POST", "/test/keys",
                  R"({"keys":[{"key":"ctrl_left","down":true},{"key":"v","down":true},{"key":"v","down":false},)"
                  R"({"key":"ctrl_left","down":false}]})")
                .status,
            200);
  const std::string front = route("GET", "/test/foreground").body;
  EXPECT_NE(front.find(R"("exe":"notepad.exe")"), std::string::npos) << front;
  EXPECT_NE(front.find(R"("text":"før")"), std::string::npos) << "Ctrl+V pasted the clipboard: " << front;
}

}  // namespace
}  // namespace vimse::test_desktop
