/*
 * Hands out a device's audio client, making it on first use and keeping it in the device's slot
 * for later calls. A fixed endpoint is activated directly. For a default device the caller blocks
 * on a channel until ActivationHandler, called with the finished operation, sends one outcome
 * through it. A failed activation comes back as a CaptureError and leaves the slot empty, so a
 * later call tries again. Nothing here prepares COM on the calling thread; default_input_config
 * does that before it calls in.
 */
#include "host/wasapi/activation.hpp"

namespace vimse_capture {

base::Result<AudioClientSlot::Guard, CaptureError> audio_client_for(const CaptureDevice& device) {
  auto slot = device.audio_client_slot->lock();
  if (slot.was_poisoned()) {
    slot.unlock();
    return base::err(CaptureError::of(CaptureErrorKind::StreamInvalidated, "Stream lock poisoned"));
  }
  // An earlier call has filled the slot: the same client goes out again, still under the lock.
  if (*slot) return slot;

  switch (device.kind) {
    case CaptureDevice::Kind::DefaultOutput:
    case CaptureDevice::Kind::DefaultInput: {
      const auto& class_id = device.kind == CaptureDevice::Kind::DefaultOutput ? host::DEVINTERFACE_AUDIO_RENDER
                                                                               : host::DEVINTERFACE_AUDIO_CAPTURE;
      auto path = host::current()->string_from_iid(class_id);
      if (!path) return base::err(capture_error_from_hresult(path.error()));
      // The slot stays locked across the wait, so one device is never activated twice at once.
      *slot = TRY(activate_default_audio_client(*path));
      break;
    }
    case CaptureDevice::Kind::Endpoint: {
      if (!device.endpoint) return base::err(capture_error_from_hresult(host::E_POINTER));
      auto client = device.endpoint->activate_audio_client(host::CLSCTX_ALL);
      if (!client) return base::err(capture_error_from_hresult(client.error()));
      // A call that succeeds without an object is an error too, and it carries the success code
      // S_OK.
      if (!*client) return base::err(capture_error_from_hresult(host::S_OK));
      *slot = std::move(*client);
      break;
    }
  }
  return slot;
}

base::Result<std::shared_ptr<host::AudioClient>, CaptureError> activate_default_audio_client(std::u16string_view path) {
  auto [result_tx, result_rx] = base::make_channel<ActivationOutcome>();
  auto handler = std::make_shared<ActivationHandler>(std::move(result_tx));
  auto operation = host::current()->activate_audio_interface_async(path, handler);
  if (!operation) return base::err(capture_error_from_hresult(operation.error()));
  // The system keeps the handler until it has called it; our references go now.
  operation->reset();
  handler.reset();

  // The handler owns the sending end, so an abandoned activation can end this wait only because
  // the reference held here is gone.
  auto outcome = result_rx.recv();
  // A handler released without a result: the activation was abandoned.
  if (!outcome) return base::err(capture_error_from_hresult(host::E_ABORT));
  if (outcome->code != host::S_OK) return base::err(capture_error_from_hresult(outcome->code));
  if (!outcome->interface) return base::err(capture_error_from_hresult(host::E_POINTER));
  auto client = std::dynamic_pointer_cast<host::AudioClient>(outcome->interface);
  if (!client) return base::err(capture_error_from_hresult(host::E_NOINTERFACE));
  return client;
}

// Reduces the operation to one outcome. The code of reading the result is checked before the code
// of the activation itself, which counts only once the read has succeeded. A failure travels in
// the outcome; the return value is S_OK either way.
HRESULT ActivationHandler::activate_completed(std::shared_ptr<host::ActivateAudioInterfaceAsyncOperation> operation) {
  ActivationOutcome outcome;
  if (!operation) {
    outcome.code = host::E_POINTER;
  } else {
    auto result = operation->get_activate_result();
    if (!host::succeeded(result.call)) {
      outcome.code = result.call;
    } else if (!host::succeeded(result.activate)) {
      outcome.code = result.activate;
    } else if (!result.interface) {
      host::current()->ro_originate_error(host::AUDCLNT_E_DEVICE_INVALIDATED,
                                          u"audio interface not available after activation");
      outcome.code = host::AUDCLNT_E_DEVICE_INVALIDATED;
    } else {
      outcome.interface = std::move(result.interface);
    }
  }
  // When the waiting side is gone the interface is released with the unsent value.
  (void)result_.send(std::move(outcome));
  return host::S_OK;
}

}  // namespace vimse_capture
