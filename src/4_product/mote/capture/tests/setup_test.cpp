// The meeting capture's set-up on the recorder's scripted backend and the simulated loopback
// host: what each failing step leaves running (nothing), and which microphone a chosen name opens.
#include "4_product/mote/capture/setup.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "4_product/mote/capture/tests/capture_env.hpp"
#include "base/log.hpp"
#include "loopback/sim_loopback.hpp"
#include "loopback/sim_output.hpp"
#include "testing/scripted_backend.hpp"

namespace kvisl::mote {
namespace {

namespace lb = vimse_capture::loopback;
using vimse_recorder::BackendErrorKind;
using vimse_recorder::CaptureBackendError;
using vimse_recorder::DeviceFormat;
using vimse_recorder::InputDeviceInfo;
using vimse_recorder::testing::ScriptedBackend;

constexpr std::string_view opptak = "vimse_app_lib::kvisl::mote::opptak";

// A machine: its microphones (the first one the default; told apart by their rates), its one
// output and a meeting folder.
struct Machine {
  std::shared_ptr<ScriptedBackend> mics = std::make_shared<ScriptedBackend>();
  std::shared_ptr<lb::SimLoopbackHost> host = std::make_shared<lb::SimLoopbackHost>();
  std::shared_ptr<lb::SimEndpoint> out;
  // The meeting folder; a case may point it into a folder that is not there, so the folder
  // removed at the end is the one made.
  std::filesystem::path folder;
  std::filesystem::path made;

  Machine() {
    std::string pattern_text = (std::filesystem::temp_directory_path() / "m1-capture-setup-XXXXXX").string();  // the run's temporary folder
    char* pattern = pattern_text.data();
    made = folder = ::mkdtemp(pattern);
    add_mic("builtin", "Built-in", 48000);
    add_mic("headset", "Headset", 44100);
    add_mic("headset-lower", "headset", 32000);
  }
  ~Machine() { std::filesystem::remove_all(made); }

  void add_mic(std::string id, std::string name, std::uint32_t rate) {
    InputDeviceInfo info;
    info.id = std::move(id);
    info.name = std::move(name);
    mics->add_device(info, DeviceFormat{rate, 1, vimse_recorder::SampleKind::F32});
  }
  void add_output(lb::SimEndpointSetup endpoint_setup = {}) {
    endpoint_setup.id = "out";
    endpoint_setup.config = {2, 48000, lb::SampleFormat::f32()};
    out = lb::add_only_output(*host, std::move(endpoint_setup));
  }
  CaptureEnv env() const { return testing::unmuted_capture_env(mics, host); }
  void pace_microphone() const { testing::pace_microphone(*mics); }
  // Neither a microphone stream nor a loopback runs.
  void expect_nothing_runs(const std::string& what) const {
    if (auto stream = mics->last_stream()) EXPECT_TRUE(stream->released()) << what;
    if (out) EXPECT_FALSE(out->streaming()) << what;
  }
};

TEST(SetUpMeetingCapture, AFailingStepStopsWhatHadStarted) {
  struct Case {
    const char* what;
    std::function<void(Machine&)> arrange;
    // Empty: the set-up succeeds.
    std::string error;
    bool storage = false;
    bool systemlyd = false;
    std::vector<std::string> lines;
    // Loopback streams built.
    int loopbacks = 0;
  };
  const CaptureBackendError busy{"the device is busy", BackendErrorKind::DeviceInUse};
  const std::vector<Case> cases = {
      {"both tracks", [](Machine& m) { m.add_output(); }, "", false, true,
       {"Meeting: recording started (system audio: true)"}, 1},
      {"no output device", [](Machine&) {}, "", false, false,
       {"Meeting: no system audio on this machine; microphone only",
        "Meeting: recording started (system audio: false)"}},
      {"a loopback that does not open",
       [](Machine& m) {
         lb::SimEndpointSetup endpoint_setup;
         endpoint_setup.build_error = "refused";
         m.add_output(endpoint_setup);
       },
       "", false, false,
       {"Meeting: the system audio tap did not start (status -6)", "Meeting: recording started (system audio: false)"}},
      {"mikrofon.wav cannot be made",
       [](Machine& m) {
         m.add_output();
         m.folder /= "gone";
       },
       "the meeting could not be saved: ", true},
      {"the microphone does not open",
       [&](Machine& m) {
         m.add_output();
         m.mics->fail_next_open(busy);
       },
       "the input device is in use by another application: the device is busy"},
      {"the microphone does not start",
       [](Machine& m) {
         m.add_output();
         m.mics->set_checks_permission_at_start(true);
         m.mics->set_permission(vimse_recorder::MicrophonePermission::Denied);
       },
       "The microphone did not start ("},
      {"system.wav cannot be made",
       [](Machine& m) {
         m.add_output();
         std::filesystem::create_directory(m.folder / "system.wav");
       },
       "the meeting could not be saved: ", true, false, {}, 1},
  };
  for (const auto& c : cases) {
    Machine m;
    c.arrange(m);
    base::log::ScopedCapture log;
    auto capture = set_up_meeting_capture(m.folder, std::nullopt, m.env());
    if (c.error.empty()) {
      ASSERT_TRUE(capture) << c.what << ": " << capture.error().text;
      EXPECT_EQ((*capture)->systemlyd, c.systemlyd) << c.what;
      EXPECT_TRUE(m.mics->last_stream() && !m.mics->last_stream()->released()) << c.what;
      if (c.systemlyd) EXPECT_TRUE(m.out->streaming()) << c.what;
      m.pace_microphone();
      finish_meeting_tracks(**capture);
      EXPECT_TRUE(std::filesystem::exists(m.folder / "mikrofon.wav")) << c.what;
      EXPECT_EQ(std::filesystem::exists(m.folder / "system.wav"), c.systemlyd) << c.what;
    } else {
      ASSERT_FALSE(capture) << c.what;
      EXPECT_EQ(capture.error().storage, c.storage) << c.what;
      EXPECT_EQ(capture.error().text.rfind(c.error, 0), 0u) << c.what << ": " << capture.error().text;
    }
    m.expect_nothing_runs(c.what);
    if (m.out) EXPECT_EQ(m.out->streams_built(), c.loopbacks) << c.what;
    std::vector<std::string> lines;
    for (const auto& line : log.messages(opptak))
      if (!line.starts_with("Meeting: stopped")) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

TEST(SetUpMeetingCapture, TheChosenMicrophoneIsTheOneOfExactlyThatName) {
  struct Case {
    const char* what;
    std::optional<std::string> chosen;
    std::function<void(ScriptedBackend&)> arrange;
    std::uint32_t opened_rate;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"no name", std::nullopt, {}, 48000, {}},
      {"the name", "Headset", {}, 44100, {}},
      {"the name in other letter case is another device", "headset", {}, 32000, {}},
      {"an unknown name", "HEADSET", {}, 48000, {}},
      {"a name with a trailing blank", "Headset ", {}, 48000, {}},
      {"the list cannot be read", "Headset",
       [](ScriptedBackend& b) { b.fail_next_listing({"no list", BackendErrorKind::PlatformError}); }, 48000, {}},
      {"the chosen device fails to open", "Headset",
       [](ScriptedBackend& b) { b.fail_next_open({"the device is busy", BackendErrorKind::DeviceInUse}); }, 48000,
       {"Meeting: the chosen microphone did not open (the input device is in use by another application: the device "
        "is busy); the default"}},
  };
  for (const auto& c : cases) {
    Machine m;
    if (c.arrange) c.arrange(*m.mics);
    base::log::ScopedCapture log;
    auto capture = set_up_meeting_capture(m.folder, c.chosen, m.env());
    ASSERT_TRUE(capture) << c.what << ": " << capture.error().text;
    ASSERT_TRUE(m.mics->last_stream()) << c.what;
    EXPECT_EQ(m.mics->last_stream()->format().sample_rate, c.opened_rate) << c.what;
    m.pace_microphone();
    finish_meeting_tracks(**capture);
    std::vector<std::string> warned;
    for (const auto& e : log.sink().entries())
      if (e.target == opptak && e.level == base::log::Level::Warn) warned.push_back(e.message);
    EXPECT_EQ(warned, c.lines) << c.what;
  }
}

// How many samples of silence a 16-bit track ends with.
std::size_t trailing_silence(const std::filesystem::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t silent = 0;
  for (std::size_t at = bytes.size(); at >= 46 && bytes[at - 1] == 0 && bytes[at - 2] == 0; at -= 2) ++silent;
  return silent;
}

TEST(FinishMeetingTracks, BothTracksEndAtTheStopsInstant) {
  // The microphone's recorder confirms its stop a block or more after it was asked, and the system
  // capture ends after that: neither moves the meeting's end. The microphone's audio comes 40 ms
  // after it was heard, and what was heard before the stop is in its track up to the end, not a
  // fill of silence (a 440 Hz sine is zero in 16 bits at one sample of a crossing at most).
  for (int round = 0; round < 3; ++round) {
    Machine m;
    m.add_output();
    auto capture = set_up_meeting_capture(m.folder, std::nullopt, m.env());
    ASSERT_TRUE(capture) << capture.error().text;
    m.pace_microphone();
    // A recording of a length of the test's choosing, a little longer each round.
    std::this_thread::sleep_for(std::chrono::milliseconds(250 + 37 * round));
    const base::Clock& clock = *(*capture)->clock;
    const auto due = [&](base::Instant at) {
      return static_cast<std::uint64_t>((at - (*capture)->origin).count()) * kMeetingRate / 1'000'000'000;
    };
    const std::uint64_t earliest = due(clock.monotonic());
    finish_meeting_tracks(**capture);
    const std::uint64_t latest = due(clock.monotonic());
    const OpptakTeller& t = *(*capture)->teller;
    EXPECT_EQ(t.mikrofon_lengde.load(), t.system_lengde.load()) << round;
    EXPECT_GE(t.mikrofon_lengde.load(), earliest) << round;
    EXPECT_LE(t.mikrofon_lengde.load(), latest) << round;
    EXPECT_EQ(std::filesystem::file_size(m.folder / "mikrofon.wav"), std::filesystem::file_size(m.folder / "system.wav"))
        << round;
    EXPECT_LE(trailing_silence(m.folder / "mikrofon.wav"), 16u) << round;
  }
}

}  // namespace
}  // namespace kvisl::mote
