#include "host/wasapi/com.hpp"

#include <fmt/format.h>

#include <memory>

namespace vimse_capture {
namespace {

struct Apartment {
  // The host the thread was initialised with; a test may put another one in place.
  std::weak_ptr<host::Host> host;
  HRESULT result = host::S_OK;
  bool initialised = false;

  void release() {
    if (!initialised) return;
    initialised = false;
    if (!host::succeeded(result)) return;  // RPC_E_CHANGED_MODE: the apartment is not ours
    if (auto h = host.lock()) h->co_uninitialize();
  }
  ~Apartment() { release(); }
};

thread_local Apartment apartment;

}  // namespace

base::Result<void, CaptureError> ensure_com_apartment() {
  auto h = host::current();
  if (apartment.initialised) {
    if (apartment.host.lock() == h) return {};
    apartment.release();
  }
  const HRESULT hr = h->co_initialize_ex(host::COINIT_APARTMENTTHREADED);
  if (!host::succeeded(hr) && hr != host::RPC_E_CHANGED_MODE)
    return base::err(
        CaptureError{capture_error_kind_of(hr), fmt::format("Failed to initialize COM: {}", hresult_text(hr))});
  apartment.host = h;
  apartment.result = hr;
  apartment.initialised = true;
  return {};
}

}  // namespace vimse_capture
