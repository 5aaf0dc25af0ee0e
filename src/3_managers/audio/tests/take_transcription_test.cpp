// A dictated sentence from the microphone to its words: a tone-coded sentence captured through a
// take on the scripted microphone, stopped and transcribed by the real engine worker.
#include <gtest/gtest.h>

#include "audio_fixture.hpp"
#include "3_managers/transcription/tests/manager_fixture.hpp"

namespace vimse::audio::testing {
namespace {

using transcription_testing::TranscriptionFixture;

// Borrows the transcription fixture for the engine side; the recording manager is built by hand in
// the test.
class TakeTranscription : public TranscriptionFixture {};

TEST_F(TakeTranscription, AToneCodedSentenceGivesItsWords) {
  const std::string id = "tone";
  model::ModelMap map;
  map.emplace(id, tone_model(id));
  start_manager(std::move(map));
  ASSERT_TRUE(tm_->load_transcription_model(id));

  auto backend = std::make_shared<vimse_recorder::testing::ScriptedBackend>();
  InputDeviceInfo mic;
  mic.id = "mic-a";
  mic.name = "Mic A";
  backend->add_device(mic, DeviceFormat{16000, 1, SampleKind::F32});
  RecordingManagerEnv env;
  env.settings = settings_.get();
  env.backend = backend;
  env.create_vad = [](VadBackend) -> base::Result<audio_toolkit::ManagerVad, std::string> { return energy_vad(); };
  // The callback holds the transcription manager weakly, so the recording side does not keep it
  // alive; once it is gone, blocks are dropped.
  std::weak_ptr<TranscriptionManager> weak = tm_;
  auto manager = new_audio_recording_manager(std::move(env), [weak](std::span<const float> block) {
    if (auto tm = weak.lock()) tm->push_live_samples(block);
  });

  // Written by the readiness thread and read by the test, so both sides take the mutex.
  bool ready = false;
  std::mutex mutex;
  std::condition_variable ready_cv;
  TakeStart start;
  start.manager = manager;
  start.vad_mode = VadMode::Off;
  start.overlay_enabled = true;
  start.own_thread = true;  // the fixture counts threads: the wait gets one of its own
  start.emit_recording_ready = [&] {
    std::lock_guard lock(mutex);
    ready = true;
    ready_cv.notify_all();
  };
  ASSERT_TRUE(start_recording(start, "transcribe").has_value());
  // A second start is refused even from the same binding while the take runs.
  EXPECT_EQ(start_recording(start, "transcribe").error(), "Already recording");

  auto stream = backend->wait_for_stream();
  const std::vector<float> spoken = transcribe::tools::encode_tones("hei verden").samples;
  // Blocks of 480 samples, 30 ms at 16 kHz; the last one may be shorter.
  for (std::size_t at = 0; at < spoken.size(); at += 480)
    stream->push(std::span<const float>(spoken).subspan(at, std::min<std::size_t>(480, spoken.size() - at)));
  {
    std::unique_lock lock(mutex);
    // Readiness follows the first chunk, so this wait comes after the pushes. The predicate also
    // catches a signal sent before the wait began.
    ASSERT_TRUE(ready_cv.wait_for(lock, std::chrono::seconds(10), [&] { return ready; }));
  }

  // Passing the current take id marks the stop as belonging to this take, so it does not count as
  // cancelled.
  auto samples = stop_recording(*manager, "transcribe", manager->take_id.load());
  ASSERT_TRUE(samples.has_value());
  // Up to 512 samples, 32 ms, may be missing from the capture.
  EXPECT_GE(samples->size(), spoken.size() - 512);
  EXPECT_FALSE(*manager->stream_open.lock());  // an on-demand microphone closes after the take

  auto heard = transcribe_take(tm_, std::move(*samples), transcription_testing::take_services(), AppKind::Annet);
  ASSERT_TRUE(heard.has_value()) << heard.error();
  EXPECT_EQ(heard->raw_text, "hei verden");
}

}  // namespace
}  // namespace vimse::audio::testing
