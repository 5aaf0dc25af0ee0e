/*
 * Exercises how a capture device obtains its audio client and how failures along the way are
 * reported. Each test begins with one simulated microphone, {A}, then queries a configuration,
 * prepares a stream or calls the activation code directly. The simulation's counters tell two
 * paths apart: a listed endpoint is activated directly and keeps its client in a slot shared by
 * copies of the handle, while the default handle goes through the asynchronous call. Faults are
 * queued before the call that should meet them, so the order of statements matters.
 */
#include "host/wasapi/activation.hpp"

#include <gtest/gtest.h>

#include "host/wasapi/stream.hpp"
#include "sim_fixture.hpp"

namespace vimse_capture {
namespace {

using namespace test;

class Activation : public SimTest {
 protected:
  void SetUp() override { sim->add_endpoint(microphone(u"{A}", u"Mic")); }

  // Lists without configurations, which activates nothing. The poisoning test relies on this: its
  // fault is queued before the listing and must still be waiting at the first query.
  CaptureDevice listed_device() {
    auto listing = list_input_devices(false);
    EXPECT_TRUE(listing && !listing->empty());
    return listing->front().device;
  }

  static constexpr CaptureStreamConfig stereo48{2, 48000, std::nullopt};
};

TEST_F(Activation, QueriesShareTheSlotsClientAndAStreamTakesItAway) {
  CaptureDevice device = listed_device();
  ASSERT_TRUE(default_input_config(device));
  ASSERT_TRUE(default_input_config(device));
  EXPECT_EQ(sim->endpoint_stats(u"{A}").activations, 1);

  // A copy of the handle shares the slot.
  CaptureDevice copy = device;
  // Preparing a stream moves the client out of the slot. The copy takes the one the queries
  // activated, so the count stays at 1 and the original handle sees an empty slot.
  auto first = prepare_input_stream(copy, stereo48, SampleFormat::F32);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(sim->endpoint_stats(u"{A}").activations, 1);
  EXPECT_FALSE(*device.audio_client_slot->lock());

  // With the slot empty, this stream needs an activation of its own, hence the count of 2 and two
  // different clients.
  auto second = prepare_input_stream(device, stereo48, SampleFormat::F32);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(sim->endpoint_stats(u"{A}").activations, 2);
  EXPECT_NE(first->audio_client, second->audio_client);
}

TEST_F(Activation, TheDefaultDeviceIsActivatedAsynchronously) {
  auto config = default_input_config(CaptureDevice::default_input());
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(sim->stats().async_activations, 1);
  EXPECT_EQ(sim->endpoint_stats(u"{A}").activations, 0);
  EXPECT_EQ(sim->endpoint_stats(u"{A}").clients, 1);
}

TEST_F(Activation, FailuresOfTheAsynchronousPathKeepTheirCodes) {
  const std::u16string capture_path = guid_text(DEVINTERFACE_AUDIO_CAPTURE);
  EXPECT_EQ(capture_path, u"{2EEF81BE-33FA-4800-9670-1CD474972C3F}");
  EXPECT_EQ(guid_text(DEVINTERFACE_AUDIO_RENDER), u"{E6327CAD-DCEC-4949-AE8A-991E976A79D2}");

  // Completed with success but without an interface.
  sim->fail(Step::ActivationResult, {S_OK});
  // Success without an interface must still end as an error. It takes the code 0x88890004, which
  // reads as -2004287484 when signed.
  auto empty = activate_default_audio_client(capture_path);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, CaptureErrorKind::DeviceNotAvailable);
  EXPECT_TRUE(empty.error().text().ends_with(" (os error -2004287484)")) << empty.error().text();
  ASSERT_EQ(sim->stats().originated_errors.size(), 1u);
  EXPECT_EQ(
      sim->stats().originated_errors[0],
      std::make_pair(AUDCLNT_E_DEVICE_INVALIDATED, std::u16string(u"audio interface not available after activation")));

  sim->fail(Step::ActivationResult, {AUDCLNT_E_DEVICE_IN_USE});
  auto busy = activate_default_audio_client(capture_path);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind, CaptureErrorKind::DeviceBusy);

  // Here the call itself is refused, whereas the two faults above arrive with the completion.
  sim->fail(Step::ActivateAsync, {E_ACCESSDENIED});
  auto refused = activate_default_audio_client(capture_path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Access is denied. (os error -2147024891)");

  // The default left before the activation completed.
  sim->set_default(DataFlow::eCapture, std::nullopt);
  auto gone = default_input_config(CaptureDevice::default_input());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, CaptureErrorKind::DeviceNotAvailable);
  EXPECT_TRUE(gone.error().text().starts_with("Failed to get audio client: ")) << gone.error().text();

  // With the default restored, the failed string conversion is the only cause left for the next
  // error.
  sim->set_default(DataFlow::eCapture, u"{A}");
  sim->fail(Step::StringFromIID, {E_OUTOFMEMORY});
  auto no_path = default_input_config(CaptureDevice::default_input());
  ASSERT_FALSE(no_path);
  EXPECT_TRUE(no_path.error().text().ends_with("(os error -2147024882)"));
}

TEST_F(Activation, TheHandlerAnswersEveryCompletionOnce) {
  auto [tx, rx] = base::make_channel<ActivationOutcome>();
  ActivationHandler handler(std::move(tx));
  // The caller gets S_OK even for a null operation; the problem travels through the channel
  // instead, so the waiting side still receives an answer.
  EXPECT_EQ(handler.activate_completed(nullptr), S_OK);
  auto outcome = rx.try_recv();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->code, E_POINTER);
  EXPECT_EQ(outcome->interface, nullptr);
}

TEST_F(Activation, ADeviceWhoseSlotWasPoisonedRefusesEveryLaterUse) {
  // The last field makes the activation throw rather than return its code. The exception escapes
  // while the slot is in use, and the slot stays poisoned for later calls.
  sim->fail(Step::Activate, {E_FAIL, 1, std::nullopt, true});
  CaptureDevice device = listed_device();
  EXPECT_ANY_THROW((void)default_input_config(device));

  const auto poisoned = CaptureError::of(CaptureErrorKind::StreamInvalidated, "Stream lock poisoned");
  auto config = default_input_config(device);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error(),
            (CaptureError{CaptureErrorKind::StreamInvalidated, "Failed to get audio client: Stream lock poisoned"}));
  auto slot = audio_client_for(device);
  ASSERT_FALSE(slot);
  EXPECT_EQ(slot.error(), poisoned);
  auto stream = prepare_input_stream(device, stereo48, SampleFormat::F32);
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().text(), "Failed to build audio client: Stream lock poisoned");
}

}  // namespace
}  // namespace vimse_capture
