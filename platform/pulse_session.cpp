#include "platform/pulse_session.hpp"

#include <pulse/pulseaudio.h>

namespace platform::pulse {
namespace {

void context_state_changed(pa_context*, void* userdata) { static_cast<Session*>(userdata)->notify(); }
void operation_state_changed(pa_operation*, void* userdata) { static_cast<Session*>(userdata)->notify(); }

}  // namespace

Session::Lock::Lock(const Session& session) : loop_(session.loop()) { pa_threaded_mainloop_lock(loop_); }
Session::Lock::~Lock() { pa_threaded_mainloop_unlock(loop_); }

base::Result<std::unique_ptr<Session>, std::string> Session::connect(const std::string& loop_name,
                                                                     Deadline deadline) {
  std::unique_ptr<Session> session(new Session);
  session->loop_ = pa_threaded_mainloop_new();
  if (session->loop_ == nullptr) return base::err(std::string("the PulseAudio main loop could not be created"));
  pa_threaded_mainloop_set_name(session->loop_, loop_name.c_str());
  session->context_ = pa_context_new(pa_threaded_mainloop_get_api(session->loop_), "Kvisla");
  if (session->context_ == nullptr) return base::err(std::string("the PulseAudio context could not be created"));
  pa_context_set_state_callback(session->context_, context_state_changed, session.get());
  if (pa_threaded_mainloop_start(session->loop_) < 0)
    return base::err(std::string("the PulseAudio main loop could not be started"));
  {
    Lock held(*session);
    // Never start a server of our own: no answer means no PulseAudio.
    if (pa_context_connect(session->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return base::err(session->error_text_locked());
  }
  const bool ready =
      session->wait([&] { return pa_context_get_state(session->context_) == PA_CONTEXT_READY; }, deadline);
  if (!ready) {
    Lock held(*session);
    if (!session->connected_locked()) return base::err(session->error_text_locked());
    return base::err(std::string("the PulseAudio server did not answer in time"));
  }
  return session;
}

Session::~Session() {
  if (loop_ == nullptr) return;
  if (context_ != nullptr) {
    {
      Lock held(*this);
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    context_ = nullptr;
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

void Session::notify() {
  std::lock_guard lock(mutex_);
  ++generation_;
  changed_.notify_all();
}

bool Session::finish(pa_operation* operation, Deadline deadline) {
  if (operation == nullptr) return false;
  {
    Lock held(*this);
    pa_operation_set_state_callback(operation, operation_state_changed, this);
  }
  wait([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, deadline);
  Lock held(*this);
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
  pa_operation_set_state_callback(operation, nullptr, nullptr);
  pa_operation_unref(operation);
  return done;
}

bool Session::connected_locked() const {
  const pa_context_state_t state = pa_context_get_state(context_);
  return PA_CONTEXT_IS_GOOD(state);
}

std::string Session::error_text_locked() const {
  const char* text = pa_strerror(pa_context_errno(context_));
  return text != nullptr ? std::string(text) : std::string("unknown PulseAudio error");
}

bool server_answers(std::chrono::milliseconds limit) {
  return Session::connect("pulse_probe", deadline_in(limit)).has_value();
}

}  // namespace platform::pulse
