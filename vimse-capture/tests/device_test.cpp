/*
 * Checks what the layer reports about capture endpoints: the listing with its names and ids, the
 * mapping of mix formats to sample formats, the default configuration, and the COM set-up
 * underneath. The listing and configuration tests fill a simulated machine and compare complete
 * entries, single fields or error texts. The COM tests run on threads of their own and count
 * calls, since an apartment belongs to one thread. Faults are queued before the call that should
 * meet them.
 */
#include "host/wasapi/device.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "host/wasapi/com.hpp"
#include "sim_fixture.hpp"

namespace vimse_capture {
namespace {

using namespace test;
using vimse_recorder::InputDeviceInfo;

InputDeviceInfo listed(std::string id, std::string name, std::uint32_t name_index, bool is_default, bool stable,
                       std::optional<std::uint16_t> channels) {
  InputDeviceInfo info;
  info.id = std::move(id);
  info.name = std::move(name);
  info.host = "WASAPI";
  info.default_channels = channels;
  info.name_index = name_index;
  info.is_default = is_default;
  info.stable_id = stable;
  return info;
}

// A failed listing is recorded as a test failure and gives an empty vector, so the caller's own
// comparison still runs.
std::vector<InputDeviceInfo> infos(bool with_configs) {
  auto listing = list_input_devices(with_configs);
  EXPECT_TRUE(listing.has_value()) << (listing ? "" : listing.error().text());
  std::vector<InputDeviceInfo> out;
  if (listing)
    for (auto& e : *listing) out.push_back(e.info);
  return out;
}

class Listing : public SimTest {
 protected:
  // Each endpoint stands for one rule. {A} and {B} share a name and need a name index; {C} has
  // only a device description and {D} no name at all; the speakers {S} and the disabled {E} must
  // not be listed.
  void SetUp() override {
    sim->add_endpoint(microphone(u"{A}", u"USB Microphone"));
    sim->add_endpoint(speakers(u"{S}", u"Speakers"));
    sim->add_endpoint(microphone(u"{B}", u"USB Microphone", pcm_format(16000, 1, 16)));
    EndpointSpec headset = microphone(u"{C}", u"");
    headset.friendly_name.reset();
    headset.device_desc = u"Headset";
    sim->add_endpoint(headset);
    EndpointSpec nameless = microphone(u"{D}", u"");
    nameless.friendly_name.reset();
    sim->add_endpoint(nameless);
    EndpointSpec disabled = microphone(u"{E}", u"Disabled");
    disabled.state = DEVICE_STATE_DISABLED;
    sim->add_endpoint(disabled);
  }
};

TEST_F(Listing, ListsTheActiveCaptureEndpointsInTheSystemsOrder) {
  // The name index counts earlier entries with the same name, so {B} gets 1 while "Headset" starts
  // again at 0. {C} falls back to its description and {D} to "Unknown".
  EXPECT_EQ(infos(true), (std::vector<InputDeviceInfo>{
                             listed("wasapi:{A}", "USB Microphone", 0, true, true, 2),
                             listed("wasapi:{B}", "USB Microphone", 1, false, true, 1),
                             listed("wasapi:{C}", "Headset", 0, false, true, 2),
                             listed("wasapi:{D}", "Unknown", 0, false, true, 2),
                         }));
  for (const auto& info : infos(false)) EXPECT_FALSE(info.default_channels.has_value()) << info.id;
}

TEST_F(Listing, EndpointsWithoutReadableIdsAreNamedByTheirOrdinal) {
  sim->fail(Step::GetId, {E_FAIL, -1});
  const auto list = infos(false);
  ASSERT_EQ(list.size(), 4u);
  // The substitute id joins name and index, as in "USB Microphone#1". It depends on the order of
  // the endpoints and is therefore not stable. No entry is marked as default either, since that is
  // not known without ids.
  EXPECT_EQ(list[0], listed("USB Microphone#0", "USB Microphone", 0, false, false, std::nullopt));
  EXPECT_EQ(list[1], listed("USB Microphone#1", "USB Microphone", 1, false, false, std::nullopt));
  EXPECT_EQ(list[3].id, "Unknown#0");
}

TEST_F(Listing, AnIdThatIsNotValidUtf16CannotBeUsed) {
  // 0xDC00 is the second half of a surrogate pair with no first half before it. The listing still
  // succeeds and uses a substitute id, while device_id() reports the conversion error.
  sim->add_endpoint(microphone(u"{bad\xDC00}", u"Odd"));
  auto listing = list_input_devices(false);
  ASSERT_TRUE(listing);
  const auto& odd = listing->back();
  EXPECT_EQ(odd.info.id, "Odd#0");
  auto id = device_id(odd.device);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(),
            CaptureError::of(CaptureErrorKind::BackendError,
                             "Failed to convert device ID to string: invalid utf-16: lone surrogate found"));
}

TEST_F(Listing, AFailedEnumerationFailsTheListingWithItsStep) {
  sim->fail(Step::EnumEndpoints, {AUDCLNT_E_SERVICE_NOT_RUNNING});
  auto listing = list_input_devices(false);
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().kind, CaptureErrorKind::HostUnavailable);
  EXPECT_TRUE(listing.error().text().starts_with("Failed to enumerate audio endpoints: OS Error -2004287472"));

  sim->fail(Step::GetCount, {E_FAIL});
  listing = list_input_devices(false);
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().text(), "Failed to get device count: Unspecified error (os error -2147467259)");

  // An endpoint that left between the count and its turn.
  sim->fail(Step::Item, {static_cast<HRESULT>(0x80070490), 1, u"{B}"});
  // The fault is limited to {B}, the second microphone. One endpoint that cannot be fetched fails
  // the whole listing; {A}, already read by then, is not returned as a partial result.
  listing = list_input_devices(false);
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().text(), "Element not found. (os error -2147023728)");
}

TEST(MixFormats, MapToTheSampleFormatsTheLayerDelivers) {
  using SF = SampleFormat;
  const Guid pcm = KSDATAFORMAT_SUBTYPE_PCM;
  const Guid ieee = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  // In the extensible PCM cases, 24 valid bits give I24 in a container of 24 or 32 bits, while 12
  // in 16 and 20 in 32 take the container's size. A 20-bit container has no match. Plain 32-bit
  // PCM is refused too, although the extensible form with 32 valid bits gives I32.
  const std::pair<WaveFormat, std::optional<SF>> cases[] = {
      {pcm_format(48000, 2, 8), SF::U8},
      {pcm_format(48000, 2, 16), SF::I16},
      {pcm_format(48000, 2, 32), std::nullopt},
      {float_format(48000, 2, 32), SF::F32},
      {float_format(48000, 2, 64), SF::F64},
      {extensible_format(48000, 2, 8, 8, pcm), SF::U8},
      {extensible_format(48000, 2, 16, 12, pcm), SF::I16},
      {extensible_format(48000, 2, 24, 24, pcm), SF::I24},
      {extensible_format(48000, 2, 32, 24, pcm), SF::I24},
      {extensible_format(48000, 2, 32, 32, pcm), SF::I32},
      {extensible_format(48000, 2, 32, 20, pcm), SF::I32},
      {extensible_format(48000, 2, 20, 20, pcm), std::nullopt},
      {extensible_format(48000, 2, 64, 64, pcm), SF::I64},
      {extensible_format(48000, 2, 32, 32, ieee), SF::F32},
      {extensible_format(48000, 2, 64, 64, ieee), SF::F64},
      {extensible_format(48000, 2, 16, 16, ieee), std::nullopt},
      {extensible_format(48000, 2, 32, 32, Guid{}), std::nullopt},
  };
  for (const auto& [format, expected] : cases)
    EXPECT_EQ(sample_format_of(format), expected)
        << format.format_tag << " " << format.bits_per_sample << "/" << format.valid_bits_per_sample;
}

class DefaultConfig : public SimTest {};

TEST_F(DefaultConfig, ComesFromTheMixFormatWithTheBufferLimitsInFrames) {
  EndpointSpec spec = microphone(u"{A}", u"Mic", extensible_format(48000, 2, 32, 24, KSDATAFORMAT_SUBTYPE_PCM));
  // The limits are in units of 100 ns. At 48000 Hz, 30,000 units are 3 ms or 144 frames, and
  // 20,000,000 units are 2 s or 96000 frames.
  spec.buffer_limits = {30'000, 20'000'000};
  sim->add_endpoint(spec);
  auto device = default_input_device();
  ASSERT_TRUE(device);
  auto config = default_input_config(*device);
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(config->channels, 2u);
  EXPECT_EQ(config->sample_rate, 48000u);
  EXPECT_EQ(config->sample_format, SampleFormat::I24);
  EXPECT_EQ(config->buffer_size, (FrameRange{144, 96000}));
}

TEST_F(DefaultConfig, WithoutTheNewerClientTheDevicePeriodGivesTheBufferSize) {
  EndpointSpec spec = microphone(u"{A}", u"Mic");
  // Without this interface the buffer limits cannot be asked for, so the device period serves as
  // both the minimum and the maximum.
  spec.audio_client2 = false;
  sim->add_endpoint(spec);
  auto device = default_input_device();
  ASSERT_TRUE(device);
  auto config = default_input_config(*device);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->buffer_size, (FrameRange{480, 480}));  // 10 ms at 48 kHz

  // The buffer size is optional information: when the period cannot be read either, the
  // configuration still succeeds and only leaves that field empty.
  sim->fail(Step::GetDevicePeriod, {E_FAIL});
  auto listing = list_input_devices(false);
  ASSERT_TRUE(listing);
  config = default_input_config(listing->front().device);
  ASSERT_TRUE(config);
  EXPECT_FALSE(config->buffer_size.has_value());
}

TEST_F(DefaultConfig, RefusesWhatCannotBeCaptured) {
  // The order of these calls fixes the indices used below. The speakers are not an input, so {P}
  // is entry 0 and {M} is entry 1.
  sim->add_endpoint(speakers(u"{S}", u"Speakers"));
  sim->add_endpoint(microphone(u"{P}", u"Odd", pcm_format(48000, 2, 32)));
  sim->add_endpoint(microphone(u"{M}", u"Mic"));
  auto inputs = list_input_devices(false);
  ASSERT_TRUE(inputs);

  // A render endpoint is refused before any client exists.
  auto enumerator = device_enumerator();
  ASSERT_TRUE(enumerator);
  auto render = (*enumerator)->get_default_audio_endpoint(DataFlow::eRender, Role::eConsole);
  ASSERT_TRUE(render);
  auto refused = default_input_config(CaptureDevice::for_endpoint(*render));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CaptureError::of(CaptureErrorKind::UnsupportedOperation, "Device does not support input"));
  EXPECT_EQ(sim->endpoint_stats(u"{S}").clients, 0);

  ASSERT_EQ(inputs->size(), 2u);
  auto unmapped = default_input_config(inputs->at(0).device);
  ASSERT_FALSE(unmapped);
  EXPECT_EQ(unmapped.error(), CaptureError::of(CaptureErrorKind::UnsupportedConfig,
                                               "Device audio format could not be mapped to a supported format"));

  sim->fail(Step::GetMixFormat, {E_ACCESSDENIED, 1, u"{M}"});
  auto no_mix = default_input_config(inputs->at(1).device);
  ASSERT_FALSE(no_mix);
  EXPECT_EQ(no_mix.error().text(), "Failed to get mix format: Access is denied. (os error -2147024891)");

  sim->fail(Step::Activate, {AUDCLNT_E_DEVICE_IN_USE, 1, u"{M}"});
  // Uses a new handle for the same endpoint, because the listed one may still hold the client from
  // the query above and would then not reach the failing activation.
  auto no_client = default_input_config(CaptureDevice::for_endpoint(inputs->at(1).device.endpoint));
  ASSERT_FALSE(no_client);
  EXPECT_EQ(no_client.error().kind, CaptureErrorKind::DeviceBusy);
  EXPECT_TRUE(no_client.error().text().starts_with("Failed to get audio client: OS Error -2004287478"));
}

class Com : public SimTest {
 protected:
  // Runs `body` on a thread of its own and waits for the thread to end.
  template <class F>
  void on_new_thread(F body) {
    std::thread t(body);
    // What a thread undoes at its end has run once join() returns, so the counters can be read
    // right afterwards.
    t.join();
  }
};

TEST_F(Com, IsInitialisedOncePerThreadAndUndoneWhenTheThreadEnds) {
  on_new_thread([] {
    EXPECT_TRUE(ensure_com_apartment());
    EXPECT_TRUE(ensure_com_apartment());
  });
  EXPECT_EQ(sim->stats().co_initialize, 1);
  EXPECT_EQ(sim->stats().co_uninitialize, 1);
}

TEST_F(Com, AThreadInAnotherApartmentCountsAsInitialisedAndIsLeftAlone) {
  // The thread already has an apartment of another kind. COM is usable there, so the call counts
  // as success, and the second call does not try again.
  sim->fail(Step::CoInitialize, {RPC_E_CHANGED_MODE});
  on_new_thread([] {
    EXPECT_TRUE(ensure_com_apartment());
    EXPECT_TRUE(ensure_com_apartment());
  });
  EXPECT_EQ(sim->stats().co_initialize, 1);
  // The refused initialisation added no reference, so undoing it would take away one that belongs
  // to someone else.
  EXPECT_EQ(sim->stats().co_uninitialize, 0);
}

TEST_F(Com, AFailureIsReportedAndTriedAgain) {
  sim->fail(Step::CoInitialize, {E_OUTOFMEMORY});
  on_new_thread([] {
    auto first = ensure_com_apartment();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().text(),
              "Failed to initialize COM: Not enough memory resources are available to complete this operation. (os "
              "error -2147024882)");
    // The failure is not remembered: the second call initialises again and succeeds. That makes
    // two attempts, of which only the successful one is undone.
    EXPECT_TRUE(ensure_com_apartment());
  });
  EXPECT_EQ(sim->stats().co_initialize, 2);
  EXPECT_EQ(sim->stats().co_uninitialize, 1);
}

TEST_F(Com, TheEnumeratorIsCreatedOnceForEveryThread) {
  std::vector<std::thread> threads;
  // Eight threads ask at about the same time and the test's own thread asks once more after them.
  // One creation in total shows that the enumerator is shared and that simultaneous first calls do
  // not create a second one.
  for (int i = 0; i < 8; ++i) threads.emplace_back([] { EXPECT_TRUE(device_enumerator()); });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(device_enumerator());
  EXPECT_EQ(sim->stats().enumerator_creations, 1);
}

}  // namespace
}  // namespace vimse_capture
