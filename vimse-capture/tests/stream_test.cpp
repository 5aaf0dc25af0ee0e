/*
 * Drives the capture layer against a simulated host, in the order a real stream uses it.
 * prepare_input_stream sets up an audio client, register_default_device_watcher adds a watcher for
 * default handles, and both go into a StreamRunState that run_capture_stream works through on its
 * own thread. Commands reach that thread through a channel paired with an event, while packets and
 * errors come back through callbacks into inboxes that the tests wait on. Failures are injected
 * per step with sim->fail, set before the call that is to meet them.
 */
#include "host/wasapi/stream.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "host/wasapi/activation.hpp"
#include "sim_fixture.hpp"

namespace vimse_capture {
namespace {

using namespace test;

// Two channels at 48 kHz without a fixed buffer size, which asks the client for a duration of 0.
constexpr CaptureStreamConfig stereo48{2, 48000, std::nullopt};

// Needs at least one capture endpoint on the host, so the fixtures add theirs in SetUp. The handle
// names that one endpoint and does not follow the default, which is why streams built on it get no
// watcher.
CaptureDevice first_listed() {
  auto listing = list_input_devices(false);
  EXPECT_TRUE(listing && !listing->empty());
  return listing->front().device;
}

// --- Preparing the client ------------------------------------------------------------------------

class Prepare : public SimTest {
 protected:
  void SetUp() override { sim->add_endpoint(microphone(u"{A}", u"Mic")); }
};

// A second has 10,000,000 units, so 480 frames at 48000 Hz are 100,000. One frame is 208.33 units
// and becomes 208. With no frame count the duration is 0.
TEST_F(Prepare, AFixedBufferIsAskedForInHundredNanosecondUnitsRoundedToNearest) {
  struct Case {
    std::optional<std::uint32_t> frames;
    std::uint32_t rate;
    REFERENCE_TIME duration;
  };
  const Case cases[] = {{480, 48000, 100'000}, {441, 44100, 100'000}, {1, 48000, 208}, {std::nullopt, 48000, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(buffer_duration_of(CaptureStreamConfig{2, c.rate, c.frames}), c.duration) << c.rate;

  auto prepared = prepare_input_stream(first_listed(), CaptureStreamConfig{2, 48000, 480}, SampleFormat::F32);
  ASSERT_TRUE(prepared) << prepared.error().text();
  const auto calls = sim->endpoint_stats(u"{A}").initialize_calls;
  // Exactly one Initialize call: the first request must already be the right one, with no retry in
  // another shape.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mode, ShareMode::Shared);
  EXPECT_EQ(calls[0].flags, AUDCLNT_STREAMFLAGS_EVENTCALLBACK);
  EXPECT_EQ(calls[0].duration, 100'000);
  EXPECT_EQ(calls[0].periodicity, 0);
  WaveFormat asked = extensible_format(48000, 2, 32, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
  // The stream asks for its format with an empty channel mask, so the mask is cleared in the
  // expected format before the two are compared.
  asked.channel_mask = 0;
  EXPECT_EQ(calls[0].format, asked);
  // Two channels of 4-byte floats make 8 bytes a frame, and the period of 480 frames is 10 ms at
  // 48 kHz.
  EXPECT_EQ(prepared->bytes_per_frame, 8u);
  EXPECT_EQ(prepared->period_frames, 480u);
  EXPECT_EQ(prepared->sample_format, SampleFormat::F32);
  // Preparing does not start the client; that waits for the Play command.
  EXPECT_FALSE(prepared->playing);
}

// 16-bit samples use the plain PCM header with no extension. 24-bit samples need the extensible
// one, since only it can state 24 valid bits in a 32-bit container. Frame sizes follow the
// container: two channels of 4 bytes make 8, not 6.
TEST_F(Prepare, TheWaveFormatOfEachSampleFormat) {
  const auto i16 = wave_format_of(SampleFormat::I16, 1, 16000);
  ASSERT_TRUE(i16);
  EXPECT_EQ(i16->format_tag, WAVE_FORMAT_PCM);
  EXPECT_EQ(i16->cb_size, 0u);
  EXPECT_EQ(i16->block_align, 2u);
  // One channel of 2 bytes at 16000 frames a second is 32000 bytes a second.
  EXPECT_EQ(i16->avg_bytes_per_sec, 32000u);
  const auto i24 = wave_format_of(SampleFormat::I24, 2, 48000);
  ASSERT_TRUE(i24);
  EXPECT_EQ(i24->format_tag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(i24->cb_size, 22u);
  EXPECT_EQ(i24->bits_per_sample, 32u);
  EXPECT_EQ(i24->valid_bits_per_sample, 24u);
  EXPECT_EQ(i24->sub_format, KSDATAFORMAT_SUBTYPE_PCM);
  EXPECT_EQ(i24->block_align, 8u);
  EXPECT_EQ(wave_format_of(SampleFormat::F64, 2, 48000)->sub_format, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
  // Formats with no WASAPI counterpart give an empty result, and prepare_input_stream turns that
  // into UnsupportedConfig.
  for (auto none : {SampleFormat::I8, SampleFormat::U16, SampleFormat::U24, SampleFormat::U32, SampleFormat::U64})
    EXPECT_FALSE(wave_format_of(none, 2, 48000)) << sample_format_name(none);
}

TEST_F(Prepare, TheRequestIsCheckedBeforeAnythingElse) {
  // The rows also fix the order of the checks. The first has both channels and rate at zero and
  // reports the channels; the second has both rate and buffer size at zero and reports the rate.
  const std::pair<CaptureStreamConfig, std::string> cases[] = {
      {{0, 0, std::nullopt}, "channel count must be at least 1"},
      {{2, 0, 0}, "sample rate must be at least 1 Hz"},
      {{2, 48000, 0}, "buffer size must be greater than 0"},
  };
  CaptureDevice device = first_listed();
  for (const auto& [config, text] : cases) {
    auto prepared = prepare_input_stream(device, config, SampleFormat::F32);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), CaptureError::of(CaptureErrorKind::InvalidInput, text));
  }
  // Not even a client was created, so an invalid request costs nothing on the device.
  EXPECT_EQ(sim->endpoint_stats(u"{A}").clients, 0);
}

TEST_F(Prepare, ASampleFormatWithoutAWaveFormatLeavesTheSlotEmpty) {
  CaptureDevice device = first_listed();
  // The config query puts the device to use before the failing call, so the checks below cover a
  // handle with a history and not just a fresh one.
  ASSERT_TRUE(default_input_config(device));
  auto prepared = prepare_input_stream(device, stereo48, SampleFormat::U16);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), CaptureError::of(CaptureErrorKind::UnsupportedConfig,
                                               "Stream configuration could not be converted to a compatible format"));
  // The slot is shared state behind a lock. lock() gives temporary access that ends with this
  // statement, and the value inside must be empty.
  EXPECT_FALSE(*device.audio_client_slot->lock());
  EXPECT_EQ(sim->endpoint_stats(u"{A}").live_clients, 0);
}

// A render endpoint has no input of its own, so the stream records what it plays. The flags are
// the event callback (0x40000) and loopback (0x20000), together 0x60000.
TEST_F(Prepare, ARenderEndpointIsCapturedAsLoopback) {
  sim->add_endpoint(speakers(u"{S}", u"Speakers"));
  auto prepared = prepare_input_stream(CaptureDevice::default_output(), stereo48, SampleFormat::F32);
  ASSERT_TRUE(prepared) << prepared.error().text();
  const auto calls = sim->endpoint_stats(u"{S}").initialize_calls;
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].flags, 0x60000u);
}

// Runs through the steps of prepare_input_stream, breaking one per round. An injected code is used
// up by one call: a later round gets past the steps that failed in earlier ones. GetCaptureClient
// with S_OK stands for a call that succeeds but yields no object, which must still be an error,
// hence "(os error 0)".
TEST_F(Prepare, EveryFailedStepNamesItselfAndReleasesWhatItHad) {
  struct Case {
    Step step;
    HRESULT code;
    std::string text;
    CaptureErrorKind kind;
  };
  const Case cases[] = {
      {Step::Activate, AUDCLNT_E_DEVICE_IN_USE,
       "Failed to build audio client: OS Error -2004287478 (FormatMessageW() returned error 317) (os error "
       "-2004287478)",
       CaptureErrorKind::DeviceBusy},
      {Step::Initialize, AUDCLNT_E_UNSUPPORTED_FORMAT,
       "Failed to initialize audio client: OS Error -2004287480 (FormatMessageW() returned error 317) (os error "
       "-2004287480)",
       CaptureErrorKind::UnsupportedConfig},
      {Step::GetBufferSize, E_FAIL, "Failed to get buffer size: Unspecified error (os error -2147467259)",
       CaptureErrorKind::BackendError},
      // A Win32 last error, as an HRESULT.
      {Step::CreateEvent, 5, "Failed to create event: Access is denied. (os error -2147024891)",
       CaptureErrorKind::BackendError},
      {Step::SetEventHandle, E_INVALIDARG,
       "Failed to set event handle: The parameter is incorrect. (os error -2147024809)",
       CaptureErrorKind::BackendError},
      {Step::GetCaptureClient, S_OK, "Failed to get capture client: The operation completed successfully. (os error 0)",
       CaptureErrorKind::BackendError},
      {Step::GetAudioClock, E_NOINTERFACE,
       "Failed to get audio clock: No such interface supported (os error -2147467262)", CaptureErrorKind::BackendError},
      {Step::GetStreamLatency, AUDCLNT_E_DEVICE_INVALIDATED,
       "Failed to get stream latency: OS Error -2004287484 (FormatMessageW() returned error 317) (os error "
       "-2004287484)",
       CaptureErrorKind::DeviceNotAvailable},
  };
  for (const auto& c : cases) {
    sim->fail(c.step, {c.code});
    // Each round uses a new handle, so no client left by the round before can be picked up again.
    auto prepared = prepare_input_stream(first_listed(), stereo48, SampleFormat::F32);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), (CaptureError{c.kind, c.text}));
  }
  // By now every result and handle of the loop is gone, so a client still alive would have been
  // leaked by one of the failed steps.
  EXPECT_EQ(sim->endpoint_stats(u"{A}").live_clients, 0);
}

// Neither value is worth failing for. A device period that cannot be read is replaced by the
// buffer size, and a latency below zero is raised to zero. GetDevicePeriod is therefore absent
// from the table of fatal steps above.
TEST_F(Prepare, ThePeriodFallsBackToTheBufferAndTheLatencyIsNeverNegative) {
  EndpointSpec spec = microphone(u"{B}", u"Other");
  spec.latency = -5;
  sim->add_endpoint(spec);
  auto listing = list_input_devices(false);
  ASSERT_TRUE(listing);
  sim->fail(Step::GetDevicePeriod, {E_FAIL});
  // Index 1 is {B}, because {A} from SetUp is listed first.
  auto prepared = prepare_input_stream(listing->at(1).device, stereo48, SampleFormat::F32);
  ASSERT_TRUE(prepared) << prepared.error().text();
  EXPECT_EQ(prepared->period_frames, prepared->buffer_frames);
  EXPECT_EQ(prepared->latency, std::chrono::nanoseconds(0));
}

// --- The default-device watcher ------------------------------------------------------------------

class Watcher : public SimTest {
 protected:
  void SetUp() override {
    sim->add_endpoint(microphone(u"{A}", u"Mic"));
    sim->add_endpoint(microphone(u"{B}", u"Other"));
    // The event starts unsignalled, and a successful wait consumes its signal. Each check
    // therefore sees only what happened since the last one.
    event = MUST(sim->create_event(false, false));
    // The client is not registered with the enumerator; the tests call its methods directly.
    // Changes made through sim alone do not signal the event here, so each check belongs to one
    // known call.
    client = std::make_shared<EndpointNotificationClient>(MUST(device_enumerator()), event, lost, DataFlow::eCapture);
  }
  // Takes the event's signal, if it has one.
  bool signalled() {
    const std::shared_ptr<Event> events[] = {event};
    // A timeout of 0 makes this a poll, so the tests that expect no signal do not have to wait. It
    // returns after the call under test has already finished, so nothing can arrive late.
    return sim->wait_for_multiple_objects(events, false, 0, false) == WAIT_OBJECT_0;
  }

  std::shared_ptr<Event> event;
  std::shared_ptr<std::atomic<bool>> lost = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<EndpointNotificationClient> client;
};

TEST_F(Watcher, SignalsADefaultChangeOfItsFlowForTheConsoleRoleOnly) {
  // Four notifications that must be ignored: another role, another flow, a new endpoint and a
  // renamed one. They share one check, because any of them would leave the event signalled.
  client->on_default_device_changed(DataFlow::eCapture, Role::eMultimedia, u"{B}");
  client->on_default_device_changed(DataFlow::eRender, Role::eConsole, u"{S}");
  client->on_device_added(u"{C}");
  client->on_property_value_changed(u"{A}", PropertyKey::DeviceFriendlyName);
  EXPECT_FALSE(signalled());
  client->on_default_device_changed(DataFlow::eCapture, Role::eConsole, u"{B}");
  EXPECT_TRUE(signalled());
}

TEST_F(Watcher, SignalsAnEndpointThatWentOnlyWhenNoDefaultIsLeft) {
  // Another default capture endpoint exists.
  client->on_device_removed(u"{B}");
  // {B} has gone, but {A} is still the default and the stream is not affected.
  client->on_device_state_changed(u"{B}", DEVICE_STATE_UNPLUGGED);
  EXPECT_FALSE(signalled());
  sim->set_default(DataFlow::eCapture, std::nullopt);
  // No default is left now, yet an endpoint that becomes active is not one that went away, so this
  // stays silent.
  client->on_device_state_changed(u"{A}", DEVICE_STATE_ACTIVE);
  EXPECT_FALSE(signalled());
  // The check consumes the signal, so each of the three states has to raise it anew.
  for (DWORD state : {DEVICE_STATE_DISABLED, DEVICE_STATE_NOTPRESENT, DEVICE_STATE_UNPLUGGED}) {
    client->on_device_state_changed(u"{A}", state);
    EXPECT_TRUE(signalled()) << state;
  }
  client->on_device_removed(u"{A}");
  EXPECT_TRUE(signalled());
}

// The flag is the second way to the stream thread. If the event cannot be set, the change would
// otherwise go unnoticed; the thread looks at the flag on its next pass, as the default-change
// test for the stream thread shows.
TEST_F(Watcher, ASignalThatCannotBeSentSetsTheSharedFlag) {
  sim->fail(Step::SetEvent, {static_cast<HRESULT>(6)});
  client->on_default_device_changed(DataFlow::eCapture, Role::eConsole, u"{B}");
  EXPECT_FALSE(signalled());
  EXPECT_TRUE(lost->load());
}

TEST_F(Watcher, OnlyDefaultHandlesAreWatched) {
  auto none = register_default_device_watcher(first_listed());
  ASSERT_TRUE(none);
  // Success with an empty optional: a fixed endpoint needs no watcher, and that is not an error.
  // Callers must test both the result and the optional.
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(sim->stats().notification_clients, 0);

  auto watcher = register_default_device_watcher(CaptureDevice::default_input());
  ASSERT_TRUE(watcher);
  ASSERT_TRUE(watcher->has_value());
  EXPECT_EQ((*watcher)->flow, DataFlow::eCapture);
  EXPECT_EQ(sim->stats().notification_clients, 1);
  // Unregistering is an explicit call, which LayerStream makes in its destructor. The count on the
  // host shows that the registration is really gone.
  unregister_default_device_watcher(**watcher);
  EXPECT_EQ(sim->stats().notification_clients, 0);

  // A refused registration is an error, unlike the empty optional above. E_OUTOFMEMORY is
  // 0x8007000E, or -2147024882 as a signed number.
  sim->fail(Step::RegisterNotification, {E_OUTOFMEMORY});
  auto refused = register_default_device_watcher(CaptureDevice::default_output());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().ends_with("(os error -2147024882)"));
}

// --- The stream thread ---------------------------------------------------------------------------

struct Delivered {
  SampleFormat format = SampleFormat::F32;
  // Counts samples across all channels, so 480 stereo frames are 960.
  std::size_t samples = 0;
  std::vector<std::byte> bytes;
};

// One layer stream on its own thread, with what it delivered and reported.
class LayerStream {
 public:
  // False (with a test failure) when the stream could not be prepared.
  bool start(const CaptureDevice& device, SampleFormat format, CaptureStreamConfig config = stereo48) {
    // The client is prepared before the watcher is registered, and the thread starts last, so a
    // failure in either step returns with no thread running.
    auto prepared = prepare_input_stream(device, config, format);
    if (!prepared) {
      ADD_FAILURE() << prepared.error().text();
      return false;
    }
    auto watcher = register_default_device_watcher(device);
    if (!watcher) {
      ADD_FAILURE() << watcher.error().text();
      return false;
    }
    watcher_ = std::move(*watcher);
    auto [tx, rx] = base::make_channel<StreamCommand>();
    // A message in the channel alone would not wake a thread that is waiting on handles, so the
    // port pairs the sender with an event that is also in the wait list below.
    port_ = StreamCommandPort{std::move(tx), MUST(host::current()->create_event(false, false))};

    auto run = std::make_shared<StreamRunState>();
    // The order of the handles matters: a wait on several reports the lowest signalled index. The
    // command event comes first so that commands are taken before packets, then the audio event,
    // and the watcher's event last if there is one. The audio event is copied here, before
    // prepared is moved into the run state.
    run->wait_handles = {port_.command_event, prepared->audio_event};
    if (watcher_) {
      run->wait_handles.push_back(watcher_->event);
      run->has_watcher = true;
      run->watched_flow = watcher_->flow;
      run->lost_signal = watcher_->lost_signal;
    }
    run->prepared = std::move(*prepared);
    run->commands = std::move(rx);
    // Runs on the stream thread and captures this, so the object must outlive the thread; the
    // destructor makes sure of it by joining. The bytes are copied so that the tests can look at
    // them after the callback has returned.
    run->data = [this](const CaptureData& d, const CaptureCallbackInfo&) {
      Delivered out{d.format, d.samples, {}};
      const auto* p = static_cast<const std::byte*>(d.data);
      // The length in bytes is samples times the size of one sample: 960 floats are 3840 bytes.
      out.bytes.assign(p, p + d.samples * sample_format_bytes(d.format));
      delivered.put(std::move(out));
    };
    run->errors = std::make_shared<SharedErrorCallback>();
    run->errors->report = [this](CaptureError e) { errors.put(std::move(e)); };
    // The state is moved into the loop, so once start() returns the test reaches the stream only
    // through the port and the inboxes.
    thread_ = std::thread([run] { run_capture_stream(std::move(*run)); });
    return true;
  }

  base::Result<void, CaptureError> send(StreamCommand command) { return send_stream_command(port_, command); }

  void join() {
    // The check lets a test join early and the destructor join again, and it also covers an object
    // whose start() failed.
    if (thread_.joinable()) thread_.join();
  }

  ~LayerStream() {
    (void)send(StreamCommand::Terminate);
    // The order matters: Terminate ends the loop, join waits for it, and only then is the watcher
    // unregistered, since the thread waits on its event. The result of send is ignored because the
    // thread may already have ended by itself.
    join();
    if (watcher_) unregister_default_device_watcher(*watcher_);
  }

  Inbox<Delivered> delivered;
  Inbox<CaptureError> errors;

 private:
  StreamCommandPort port_;
  std::optional<DefaultDeviceWatcher> watcher_;
  std::thread thread_;
};

class StreamThread : public SimTest {
 protected:
  void SetUp() override { sim->add_endpoint(microphone(u"{A}", u"Mic")); }
};

TEST_F(StreamThread, PlayAndPauseTouchTheClientOnlyWhenTheStateChanges) {
  LayerStream s;
  ASSERT_TRUE(s.start(first_listed(), SampleFormat::F32));
  // The client is not running yet, so this must not reach it; the count of stops below stays 0.
  ASSERT_TRUE(s.send(StreamCommand::Pause));
  ASSERT_TRUE(s.send(StreamCommand::Play));
  ASSERT_TRUE(s.send(StreamCommand::Play));
  ASSERT_TRUE(sim->wait_until_started(u"{A}"));
  // Commands are taken before packets, so once this packet arrives the second play was handled.
  ASSERT_EQ(sim->push(u"{A}", 480), 1u);
  ASSERT_TRUE(s.delivered.wait_for(1));
  EXPECT_EQ(sim->endpoint_stats(u"{A}").starts, 1);
  EXPECT_EQ(sim->endpoint_stats(u"{A}").stops, 0);

  ASSERT_TRUE(s.send(StreamCommand::Pause));
  ASSERT_TRUE(s.send(StreamCommand::Pause));
  ASSERT_TRUE(s.send(StreamCommand::Play));
  // Waits for the second start. The two pauses came before it in the channel, so both are done by
  // then, and together they may have stopped the client only once.
  ASSERT_TRUE(sim->wait_until_started(u"{A}", 2));
  EXPECT_EQ(sim->endpoint_stats(u"{A}").stops, 1);
  EXPECT_EQ(s.errors.size(), 0u);

  const Delivered first = s.delivered.items().front();
  EXPECT_EQ(first.format, SampleFormat::F32);
  EXPECT_EQ(first.samples, 960u);
}

// The device puts the 24 valid bits at the top of a 32-bit word, while the callback gets them
// shifted down by eight with the sign kept.
TEST_F(StreamThread, TwentyFourBitSamplesArriveSignExtendedInTheLowBits) {
  sim->add_endpoint(microphone(u"{I24}", u"Studio", extensible_format(48000, 1, 32, 24, KSDATAFORMAT_SUBTYPE_PCM)));
  auto listing = list_input_devices(false);
  ASSERT_TRUE(listing);
  LayerStream s;
  ASSERT_TRUE(s.start(listing->at(1).device, SampleFormat::I24, CaptureStreamConfig{1, 48000, std::nullopt}));
  ASSERT_TRUE(s.send(StreamCommand::Play));
  ASSERT_TRUE(sim->wait_until_started(u"{I24}"));
  // The bytes are little-endian words. 00 00 80 FF is 0xFF800000, which shifted right by 8 is
  // 0xFFFF8000, or -32768. 00 01 00 00 is 0x00000100 and gives 1, 00 FF FF 7F gives the largest
  // 24-bit value, 8388607, and 00 FF FF FF gives -1.
  ASSERT_EQ(sim->push_raw(u"{I24}", bytes_of({0x00, 0x00, 0x80, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x7F,
                                              0x00, 0xFF, 0xFF, 0xFF})),
            1u);
  ASSERT_TRUE(s.delivered.wait_for(1));
  const Delivered d = s.delivered.items().front();
  ASSERT_EQ(d.format, SampleFormat::I24);
  ASSERT_EQ(d.samples, 4u);
  std::int32_t values[4];
  // Copies 16 bytes, which the check for four samples of 4 bytes has just made sure of. memcpy
  // avoids reading the byte buffer through an int32_t pointer.
  std::memcpy(values, d.bytes.data(), sizeof values);
  EXPECT_EQ(values[0], -32768);
  EXPECT_EQ(values[1], 1);
  EXPECT_EQ(values[2], 8388607);
  EXPECT_EQ(values[3], -1);
}

TEST_F(StreamThread, ADiscontinuityIsReportedExceptAtTheStreamsFirstPosition) {
  LayerStream s;
  ASSERT_TRUE(s.start(first_listed(), SampleFormat::F32));
  ASSERT_TRUE(s.send(StreamCommand::Play));
  ASSERT_TRUE(sim->wait_until_started(u"{A}"));
  // This packet sits at position 0, where nothing can have been lost before it, so its flag is not
  // reported. The third packet has the same flag at a later position and is. The silent one
  // between them raises no error.
  sim->push(u"{A}", 480, AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY);
  sim->push(u"{A}", 480, AUDCLNT_BUFFERFLAGS_SILENT);
  sim->push(u"{A}", 480, AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY);
  ASSERT_TRUE(s.delivered.wait_for(3));
  ASSERT_TRUE(s.errors.wait_for(1));
  EXPECT_EQ(s.errors.items(), std::vector<CaptureError>{CaptureError::of(CaptureErrorKind::Xrun)});
  // Every packet reaches the callback, the flagged ones too.
  for (const auto& d : s.delivered.items()) EXPECT_EQ(d.samples, 960u);
}

TEST_F(StreamThread, ADefaultChangeIsReportedAndTheStreamGoesOn) {
  sim->add_endpoint(microphone(u"{B}", u"Other"));
  LayerStream s;
  // Only a default handle gets a watcher, so the fixed handle of the other tests would see none of
  // these changes.
  ASSERT_TRUE(s.start(CaptureDevice::default_input(), SampleFormat::F32));
  ASSERT_TRUE(s.send(StreamCommand::Play));
  ASSERT_TRUE(sim->wait_until_started(u"{A}"));

  // Another default exists: the stream must be built again on it.
  sim->set_default(DataFlow::eCapture, u"{B}");
  ASSERT_TRUE(s.errors.wait_for(1));
  EXPECT_EQ(s.errors.items()[0], CaptureError::of(CaptureErrorKind::StreamInvalidated));
  // The stream stays on {A} and keeps delivering. It does not move to {B} by itself; it only tells
  // its owner to rebuild.
  ASSERT_EQ(sim->push(u"{A}", 480), 1u);
  ASSERT_TRUE(s.delivered.wait_for(1));

  // No default is left of the watched flow.
  sim->set_default(DataFlow::eCapture, std::nullopt);
  ASSERT_TRUE(s.errors.wait_for(2));
  // The kind tells the owner what to do: with another default there is something to rebuild on,
  // without one there is not.
  EXPECT_EQ(s.errors.items()[1], CaptureError::of(CaptureErrorKind::DeviceNotAvailable));

  // A lost signal is picked up at the next pass of the loop.
  sim->fail(Step::SetEvent, {static_cast<HRESULT>(6)});
  sim->set_default(DataFlow::eCapture, u"{A}");
  // Makes sure that the notification, with its failed SetEvent, is over before the packet is
  // pushed. The packet then wakes the loop, which finds the flag set.
  sim->flush_notifications();
  ASSERT_EQ(sim->push(u"{A}", 480), 1u);
  ASSERT_TRUE(s.errors.wait_for(3));
  EXPECT_EQ(s.errors.items()[2], CaptureError::of(CaptureErrorKind::StreamInvalidated));
  // The lost signal gives one report and no more, so the flag is cleared when it is read.
  EXPECT_EQ(s.errors.size(), 3u);
}

TEST_F(StreamThread, AFailureEndsTheThreadAndLaterCommandsFail) {
  const auto closed = CaptureError::of(CaptureErrorKind::StreamInvalidated, "Stream command channel closed");
  {
    LayerStream s;
    ASSERT_TRUE(s.start(first_listed(), SampleFormat::F32));
    ASSERT_TRUE(s.send(StreamCommand::Terminate));
    // The join makes the next check certain: the receiving end is gone once the thread has ended,
    // so the send must fail and cannot slip into a channel that is still open.
    s.join();
    auto late = s.send(StreamCommand::Play);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), closed);
  }
  {
    sim->fail(Step::Start, {AUDCLNT_E_DEVICE_IN_USE});
    LayerStream s;
    ASSERT_TRUE(s.start(first_listed(), SampleFormat::F32));
    ASSERT_TRUE(s.send(StreamCommand::Play));
    // No Terminate was sent. The join returns only because the failed start ended the loop by
    // itself, after one report.
    s.join();
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.errors.items()[0].kind, CaptureErrorKind::DeviceBusy);
    EXPECT_TRUE(s.errors.items()[0].text().starts_with("Failed to start audio client: OS Error -2004287478"));
    EXPECT_FALSE(s.send(StreamCommand::Pause));
  }
  {
    // Set before the stream starts, because the thread begins to wait at once. No Play is needed,
    // and the error has a fixed text without a system code.
    sim->fail(Step::Wait, {E_FAIL});
    LayerStream s;
    ASSERT_TRUE(s.start(first_listed(), SampleFormat::F32));
    s.join();
    EXPECT_EQ(s.errors.items(), std::vector<CaptureError>{CaptureError::of(CaptureErrorKind::StreamInvalidated,
                                                                           "Failed to wait for audio event")});
  }
  {
    sim->fail(Step::GetPosition, {E_FAIL});
    LayerStream s;
    ASSERT_TRUE(s.start(first_listed(), SampleFormat::F32));
    ASSERT_TRUE(s.send(StreamCommand::Play));
    ASSERT_TRUE(sim->wait_until_started(u"{A}"));
    sim->push(u"{A}", 480);
    s.join();
    // The clock position is read before the data callback runs, so a packet whose position is
    // unknown is not delivered at all.
    EXPECT_EQ(s.delivered.size(), 0u);
    EXPECT_EQ(s.errors.items(), std::vector<CaptureError>{CaptureError::of(
                                    CaptureErrorKind::BackendError,
                                    "Failed to get clock position: Unspecified error (os error -2147467259)")});
  }
}

TEST_F(StreamThread, AFixedEndpointThatLeavesFailsItsNextCall) {
  LayerStream s;
  ASSERT_TRUE(s.start(first_listed(), SampleFormat::F32));
  ASSERT_TRUE(s.send(StreamCommand::Play));
  ASSERT_TRUE(sim->wait_until_started(u"{A}"));
  sim->remove_endpoint(u"{A}");
  // Returns with neither a packet nor a Terminate: removing the endpoint is enough to make the
  // loop's next client call fail. The handle is fixed, so no watcher is involved and the error
  // carries the code of the call, AUDCLNT_E_DEVICE_INVALIDATED.
  s.join();
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_EQ(s.errors.items()[0].kind, CaptureErrorKind::DeviceNotAvailable);
  EXPECT_TRUE(s.errors.items()[0].text().ends_with("(os error -2004287484)"));
}

TEST(StreamInstants, ComeFromHundredNanosecondPositions) {
  EXPECT_EQ(instant_from_qpc(0), (StreamInstant{0, 0}));
  // 12,345,678,901 units of 100 ns split at 10,000,000 a second into 1234 seconds and 5,678,901
  // units, which are 567,890,100 ns.
  EXPECT_EQ(instant_from_qpc(12'345'678'901), (StreamInstant{1234, 567'890'100}));
}

}  // namespace
}  // namespace vimse_capture
