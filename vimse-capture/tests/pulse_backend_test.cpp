// The PulseAudio backend against a server of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "backend/pulse_backend.hpp"
#include "recorder.hpp"
#include "sim_fixture.hpp"
#include "testing/collecting_sink.hpp"
#include "platform/testing/pulse_server.hpp"
#include "platform/testing/wav_tone.hpp"

namespace vimse_capture {
namespace {

using namespace std::chrono_literals;
using platform::testing::PulseServer;
using vimse_recorder::BackendErrorKind;
using vimse_recorder::CaptureBackendError;
using vimse_recorder::SampleKind;
using vimse_recorder::testing::Collected;
using vimse_recorder::testing::CollectingSink;

// Every test gets a server of its own, so a changed default source or a killed server does not
// reach the next test. The backend member is constructed before SetUp starts the server, so it has
// to find the server when it is called, not when it is built.
class Pulse : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip returns from SetUp and the test body does not run, so a machine without PulseAudio
    // reports skipped tests, not failed ones.
    if (auto missing = PulseServer::missing_program())
      GTEST_SKIP() << *missing << " is not installed: the PulseAudio tests are skipped";
    auto started = server.start();
    ASSERT_TRUE(started) << started.error();
  }
  // googletest calls TearDown even after a skipped or failed SetUp, so stop() also runs on a
  // server that was never started, and on one that a test has killed.
  void TearDown() override { server.stop(); }

  PulseServer server;
  PulseBackend backend;
};

// The pointer refers into the caller's list and is valid only while that list lives unchanged. An
// unknown id gives null, so callers check before they dereference.
const vimse_recorder::InputDeviceInfo* find(const std::vector<vimse_recorder::InputDeviceInfo>& list,
                                            std::string_view id) {
  for (const auto& d : list)
    if (d.id == id) return &d;
  return nullptr;
}

TEST_F(Pulse, ListsTheSourcesWithMonitorsHiddenAndTheServersDefault) {
  auto list = backend.list_input_devices();
  ASSERT_TRUE(list) << list.error().message;
  // One microphone and the monitors of two sinks. Hidden sources are still listed; they only carry
  // the flag.
  ASSERT_EQ(list->size(), 3u);
  const auto* mic = find(*list, "pulse:kvisl_mic");
  const auto* feed = find(*list, "pulse:kvisl_feed.monitor");
  const auto* out = find(*list, "pulse:kvisl_out.monitor");
  // This must be an ASSERT, since the lines below dereference all three pointers.
  ASSERT_TRUE(mic && feed && out);
  EXPECT_TRUE(mic->is_default);
  EXPECT_FALSE(mic->hidden);
  EXPECT_FALSE(feed->is_default);
  EXPECT_TRUE(feed->hidden);
  EXPECT_TRUE(out->hidden);
  // Names are the server's descriptions, not the raw source names.
  EXPECT_FALSE(mic->name.empty());
  EXPECT_NE(mic->name, "kvisl_mic");
  EXPECT_TRUE(feed->name.starts_with("Monitor of")) << feed->name;
  EXPECT_EQ(mic->host, "PulseAudio");
  EXPECT_TRUE(mic->stable_id);
  // Asserted because the opened format is compared with this value below.
  ASSERT_TRUE(mic->default_channels.has_value());

  // The default opens as kvisl_mic, in float at the source's own rate and channels.
  auto opened = backend.open_input(std::nullopt);
  ASSERT_TRUE(opened) << opened.error().message;
  // The whole description is compared, so the opened input must report the same id, name and flags
  // as its entry in the list.
  EXPECT_EQ((*opened)->description(), *mic);
  EXPECT_EQ((*opened)->format().kind, SampleKind::F32);
  EXPECT_EQ((*opened)->format().channels, *mic->default_channels);
  EXPECT_GE((*opened)->format().sample_rate, 8000u);

  auto missing = backend.open_input(std::string("pulse:nowhere"));
  ASSERT_FALSE(missing);
  // An unknown id is an error and does not fall back to the default source. The message quotes the
  // id in full, with its "pulse:" prefix.
  EXPECT_EQ(missing.error(), (CaptureBackendError{"No input device with ID pulse:nowhere", BackendErrorKind::NoDevice}));
  EXPECT_EQ(backend.check_permission(), vimse_recorder::MicrophonePermission::Granted);
}

// No microphone, and the server's default source is a sink's monitor: "Default" opens nothing and
// says that no microphone is there; the monitor chosen by its id still opens.
TEST_F(Pulse, ADefaultThatIsAMonitorIsNoMicrophone) {
  auto set = server.run("pactl", {"set-default-source", "kvisl_out.monitor"});
  ASSERT_TRUE(set) << set.error();
  // pactl must have ended before the sources are listed, or the list could still show the old
  // default.
  ASSERT_TRUE((*set)->wait_for(60s)) << "pactl did not end";
  auto list = backend.list_input_devices();
  ASSERT_TRUE(list) << list.error().message;
  const auto* out = find(*list, "pulse:kvisl_out.monitor");
  // Confirms the setup: the monitor is now both default and hidden. Without this the refusal below
  // could have another cause.
  ASSERT_TRUE(out && out->is_default && out->hidden);
  auto opened = backend.open_input(std::nullopt);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, BackendErrorKind::NoDevice);
  EXPECT_TRUE(opened.error().message.starts_with("No microphone is available: ")) << opened.error().message;
  EXPECT_TRUE(backend.open_input(std::string("pulse:kvisl_out.monitor")));
}

using test::CountingHandler;

TEST_F(Pulse, AWavPlayedIntoTheFeedReachesTheRecorderAs16kChunksOfItsLengthAndLevel) {
  const auto wav = server.dir() / "tone.wav";
  platform::testing::write_tone_wav(wav, {});

  vimse_recorder::RecorderConfig config;
  config.sample_rate = 16000;
  config.frames_per_chunk = 160;
  config.channel = vimse_recorder::ChannelSelection::average();
  auto failures = std::make_shared<std::atomic<int>>(0);
  // The recorder gets a backend of its own because it takes shared ownership, which the fixture's
  // member cannot give.
  auto opened = vimse_recorder::Recorder::open(std::make_shared<PulseBackend>(), config,
                                               std::make_unique<CountingHandler>(failures), {});
  ASSERT_TRUE(opened) << opened.error().text();
  auto recorder = std::move(*opened);
  EXPECT_EQ(recorder->stream_info().device.id, "pulse:kvisl_mic");
  EXPECT_EQ(recorder->stream_info().delivery_rate, 16000u);

  auto collected = std::make_shared<Collected>();
  // Recording starts before the player, so the beginning of the tone cannot be missed; the silence
  // before it is cut off later.
  auto started = recorder->start(std::make_unique<CollectingSink>(collected));
  ASSERT_TRUE(started) << started.error().error.text();

  auto player = server.run("paplay", {"-d", "kvisl_feed", wav.string()});
  ASSERT_TRUE(player) << player.error();
  // The end of paplay does not mean that the recorder has received the last samples, hence the
  // wait below.
  ASSERT_TRUE((*player)->wait_for(60s)) << "paplay did not end";

  // The tone has arrived once a tenth of a second of silence follows its last loud sample.
  constexpr float loud = 0.25f;
  // Takes the mutex itself, so it must not be called with the mutex held. Only valid frames are
  // counted, so padding does not pass for silence. If the last loud sample is frame 20000, the
  // result turns true once more than 21600 frames have arrived.
  auto tone_done = [&] {
    std::lock_guard lock(collected->mutex);
    std::size_t frames = 0;
    std::optional<std::size_t> last_loud;
    for (const auto& c : collected->chunks)
      for (std::size_t i = 0; i < c.valid_frames; ++i, ++frames)
        if (std::fabs(c.samples[i]) >= loud) last_loud = frames;
    return last_loud && frames > *last_loud + 1600;
  };
  {
    std::unique_lock lock(collected->mutex);
    lock.unlock();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The lock is held only around the wait, because tone_done needs the same mutex. A
    // notification that falls between the check and the wait is not seen, and the 100 ms limit
    // bounds that delay. When the deadline passes the loop just ends, and the checks on the
    // recording decide the test.
    while (!tone_done() && std::chrono::steady_clock::now() < deadline) {
      lock.lock();
      collected->changed.wait_for(lock, 100ms);
      lock.unlock();
    }
  }
  auto stopped = recorder->stop();
  ASSERT_TRUE(stopped) << stopped.error().text();
  EXPECT_EQ(stopped->outcome.kind, vimse_recorder::RecordingOutcome::Kind::Completed);
  EXPECT_EQ(failures->load(), 0);

  // From here on the chunks are read without the mutex, which relies on stop() having ended the
  // recording.
  for (const auto& c : collected->chunks) {
    EXPECT_EQ(c.sample_rate, 16000u);
    EXPECT_EQ(c.channels, 1u);
    EXPECT_EQ(c.samples.size(), 160u);
  }
  const auto out = collected->valid_samples();
  const auto first = std::find_if(out.begin(), out.end(), [&](float s) { return std::fabs(s) >= loud; });
  const auto last = std::find_if(out.rbegin(), out.rend(), [&](float s) { return std::fabs(s) >= loud; });
  // Once one loud sample is known to exist, the search from the back finds one too, and the range
  // below cannot be empty.
  ASSERT_TRUE(first != out.end()) << "the tone never arrived";
  const std::size_t begin = static_cast<std::size_t>(first - out.begin());
  // Turns the distance from the back into an index one past the last loud sample. With ten samples
  // of which 3 to 6 are loud, first is at 3, last is 3 steps from the back, end is 7 and the
  // length is 4.
  const std::size_t end = out.size() - static_cast<std::size_t>(last - out.rbegin());
  // Half a second at 16 kHz. A stream joining the feed rewinds it, and its monitor may lose the
  // first few ms; nothing may be added.
  EXPECT_LE(end - begin, 8000u + 40u);
  // The two limits are uneven on purpose of the check: at most 40 extra frames (2.5 ms) but up to
  // 800 lost ones (50 ms).
  EXPECT_GE(end - begin, 8000u - 800u);
  float peak = 0;
  double energy = 0;
  for (std::size_t i = begin; i < end; ++i) {
    peak = std::max(peak, std::fabs(out[i]));
    energy += double(out[i]) * out[i];
  }
  EXPECT_NEAR(peak, 0.5, 0.03);
  // A sine with peak 0.5 has an RMS of 0.5 / sqrt(2), about 0.354. Averaging only from begin to
  // end keeps the silence around the tone from lowering it.
  EXPECT_NEAR(std::sqrt(energy / double(end - begin)), 0.5 / std::sqrt(2.0), 0.02);
  EXPECT_TRUE(recorder->close());
}

// The names of this process's threads.
std::vector<std::string> thread_names() {
  // Linux lists each thread of a process as a directory under /proc/self/task, with its name in
  // the file comm. If that file cannot be read, as when the thread has just ended, the entry is an
  // empty string, which matches no name searched for.
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  return names;
}

TEST_F(Pulse, AServerThatDiesUnderARunningStreamReportsOnceToTheErrorCallback) {
  auto opened = backend.open_input(std::string("pulse:kvisl_mic"));
  ASSERT_TRUE(opened) << opened.error().message;
  auto blocks = std::make_shared<test::Inbox<std::size_t>>();
  auto errors = std::make_shared<test::Inbox<CaptureBackendError>>();
  // Keeps only the first few block sizes, so a stream that runs on does not grow the inbox. Both
  // callbacks hold their inbox by shared pointer, so it lives as long as they do.
  vimse_recorder::DataCallback data([blocks](const vimse_recorder::CapturedBlock& b) {
    if (blocks->size() < 4) blocks->put(b.count);
  });
  auto stream = std::move(**opened).build_capture_stream(
      std::move(data), [errors](CaptureBackendError e) { errors->put(std::move(e)); });
  ASSERT_TRUE(stream) << stream.error().message;
  // Two blocks prove that audio is flowing before the server is killed, so the error comes from a
  // running stream and not from a failed start.
  ASSERT_TRUE(blocks->wait_for(2));
  EXPECT_EQ(errors->size(), 0u);
  const auto names = thread_names();
  // The kernel keeps 15 characters of a thread's name.
  EXPECT_EQ(std::count(names.begin(), names.end(), "capture_pulse_i"), 1) << ::testing::PrintToString(names);

  server.kill_server();
  ASSERT_TRUE(errors->wait_for(1));
  const auto error = errors->items().front();
  EXPECT_EQ(error.kind, BackendErrorKind::NoDevice);
  EXPECT_TRUE(error.message.starts_with("The PulseAudio stream ended: ")) << error.message;
  // Destroys the stream after its failure. The count must stay at 1: neither the dead connection
  // nor the teardown may report a second time.
  stream->reset();
  EXPECT_EQ(errors->size(), 1u);

  // With no server, opening fails with the connection's error.
  auto again = backend.open_input(std::nullopt);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, BackendErrorKind::NoDevice);
  EXPECT_TRUE(again.error().message.starts_with("The PulseAudio server cannot be reached: ")) << again.error().message;
}

}  // namespace
}  // namespace vimse_capture
