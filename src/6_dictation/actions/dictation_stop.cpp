// The dictation stop: records when and where the dictation ended, switches the tray and the pill
// to transcribing, lifts the mute of other audio, plays the stop sound and starts the processing
// task, which stops the recorder and does the rest. Runs on the coordinator's thread.
#include "6_dictation/actions/dictation_stop.hpp"

#include <chrono>

#include "6_dictation/actions/action_map.hpp"
#include "6_dictation/actions/dictation_context.hpp"
#include "6_dictation/actions/dictation_events.hpp"
#include "6_dictation/actions/dictation_services.hpp"
#include "6_dictation/actions/post_process.hpp"
#include "6_dictation/actions/processing_task.hpp"
#include "shell/application.hpp"
#include "2_tools/audio_feedback/feedback_sound.hpp"
#include "base/debug_fmt.hpp"
#include "1_ground/env/app_kind.hpp"
#include "platform/foreground.hpp"
#include "2_tools/latency/latency.hpp"
#include "base/log.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "3_managers/audio/recording_take.hpp"
#include "3_managers/history/history_manager.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "base/thread.hpp"
#include "5_desktop/tray/tray_state.hpp"

namespace vimse {

namespace {

using namespace std::chrono_literals;

// The password-field test through the accessibility interface, given 200 ms.
bool focused_element_is_password_within(std::chrono::milliseconds limit) {
  auto [sender, receiver] = base::make_channel<bool>();
  auto held = std::make_shared<base::Sender<bool>>(std::move(sender));
  auto spawned = base::spawn_thread("<unnamed>", 0, [held] { send_focused_field_is_password(std::move(*held)); });
  if (!spawned) return false;
  spawned->detach();
  auto answer = receiver.recv_timeout(limit);
  return answer && *answer;
}

DictationTarget target_at_stop(DictationRecord& record, std::uint64_t dictation_id,
                                       const std::optional<platform::ForegroundWindow>& front) {
  DictationTarget target;
  target.dictation_id = dictation_id;
  if (!front || front->process_id == 0) return target;
  const auto pill = vimse::pill_window_handle();
  auto remembered = record.remembered_foreground.lock();
  if (pill && front->root == *pill) {
    if (!*remembered) return target;
    target.window = (*remembered)->window;
    target.has_window = target.window != *pill;
    target.process_id = target.window == front->root ? front->process_id : (*remembered)->process_id;
    return target;
  }
  target.has_window = true;
  target.window = front->root;
  target.process_id = front->process_id;
  return target;
}

class AppStopServices final : public actions::DictationStopServices {
 public:
  explicit AppStopServices(shell::App& app) : app_(app) {}
  AppSettings settings() override { return actions::dictation_settings(app_); }
  std::shared_ptr<audio::AudioRecordingManager> recording() override { return actions::managed_recording(app_); }
  std::shared_ptr<TranscriptionManager> transcription() override { return actions::managed_transcription(app_); }
  std::shared_ptr<history::HistoryManager> history() override { return actions::managed_history(app_); }
  std::shared_ptr<const std::atomic<std::uint64_t>> cancel_mark() override {
    auto coordinator = app_.try_state<TranscriptionCoordinator>();
    return coordinator ? coordinator->cancelled_dictation_id : nullptr;
  }
  std::uint64_t newest_dictation_id() override { return vimse::newest_dictation_id(app_); }
  std::shared_ptr<DictationRecord> dictation_record() override {
    auto coordinator = app_.try_state<TranscriptionCoordinator>();
    return coordinator ? coordinator->dictation : nullptr;
  }
  bool pill_shows_live_text() override { return overlay::streaming_shown(); }
  void show_transcribing(bool live_pill) override {
    overlay::set_dictation_recording(app_, false);
    tray::set_dictation_recording(app_, tray::TrayPhase::Transcribing);
    if (live_pill) emit_stream_phase(app_, false);
    else overlay::post_overlay_state(app_, "transcribing");
  }
  void play_stop_sound() override { play_feedback_sound(app_, SoundKind::stop); }
  void start_processing(actions::DictationTaskInput input) override {
    input.services = actions::dictation_services(app_);
    (void)actions::spawn_dictation_processing(std::move(input));
  }

 private:
  shell::App& app_;
};

}  // namespace

std::shared_ptr<actions::DictationStopServices> actions::app_dictation_stop_services(shell::App& app) {
  return std::make_shared<AppStopServices>(app);
}

void TranscribeAction::stop(shell::App& app, const std::string& binding_id, const std::string&) {
  actions::stop_dictation(*actions::app_dictation_stop_services(app), binding_id, post_process);
}

void actions::stop_dictation(DictationStopServices& services, const std::string& binding_id, bool post_process) {
  auto rm = services.recording();
  // The take's id first, before a cancel running beside the stop can move it on.
  std::uint64_t take_generation = rm ? rm->take_id.load() : 0;
  if (rm) ++rm->stop_sequence;
  take_processing.store(true);

  // The window in front when the hook saw the stopping key, else now: a window that comes
  // to the front after the key is not the target.
  const std::optional<platform::ForegroundWindow> key_front = take_pending_stop_front();
  const std::optional<platform::ForegroundWindow> front = key_front ? key_front : platform::foreground_window();
  const base::Instant stop_moment = base::system_clock().monotonic();
  // Without a coordinator nothing of the start is on record.
  std::shared_ptr<DictationRecord> record = services.dictation_record();
  if (!record) record = std::make_shared<DictationRecord>();
  std::chrono::nanoseconds take_duration{0};
  {
    auto start = record->take_start_moment.lock();
    if (*start && **start <= stop_moment)
      take_duration = std::chrono::duration_cast<std::chrono::nanoseconds>(stop_moment - **start);
  }
  const std::uint64_t dictation_id = services.newest_dictation_id();
  auto history = services.history();
  // The owner the start fixed; a take whose start is not on record is the owner's signed in now.
  std::optional<std::string> owner;
  if (auto started = *record->started_take.lock(); started && started->dictation_id == dictation_id) {
    take_generation = started->take_generation;
    owner = started->owner;
  } else if (history) {
    owner = history->owner_key();
  }

  // The timeline's stop mark, the target window, the focus back from the pill, then the target's record.
  ::kvisl::latency_mark_stop(dictation_id);
  const DictationTarget target = target_at_stop(*record, dictation_id, front);
  audio::restore_foreground_from_pill(*record);
  record->record_target(target);

  // The program in front, whether the text goes into a secure field, the kind of application,
  // and the context the dictation keeps of them.
  auto foreground = platform::foreground_facts()->foreground_app();
  // The program in front moved on after the key: the stop belongs to the one at the key.
  if (key_front && foreground && key_front->process_id != 0 && foreground->process_id != key_front->process_id)
    foreground = platform::ForegroundApp{key_front->process_id, {}};
  bool secure = record->secure_input_dictation_id.load() == dictation_id || platform::focused_control_is_edit();
  if (!secure) secure = focused_element_is_password_within(200ms);
  const AppKind kind = app_kind_at_stop(foreground, secure);
  bool secure_input_at_stop = false;
  {
    auto context = record->app_context.lock();
    if (!context.was_poisoned()) {
      *context = DictationAppContext{foreground.has_value(), foreground ? foreground->process_id : 0, dictation_id,
                                     secure, kind};
      secure_input_at_stop = *context && (*context)->dictation_id == dictation_id && (*context)->secure_input;
    }
  }

  base::log::debug(kActionsTarget, "TranscribeAction::stop called for binding: {}", binding_id);
  auto tm = services.transcription();
  if (!rm || !tm) {
    base::log::error(kActionsTarget, "Dictation cannot stop: the transcription or recording manager is missing");
    take_processing.store(false);
    return;
  }

  // The tray and the pill show that the take is being transcribed; a live pill that shows the
  // take's text keeps it and turns to its spinner.
  const AppSettings settings = services.settings();
  const bool live_pill =
      settings.overlay_style == OverlayStyle::Live && tm->stream_flag().load() && services.pill_shows_live_text();
  services.show_transcribing(live_pill);

  // The mute of other audio; a device muted before the dictation stays muted.
  {
    auto mute = rm->mute_state.lock();
    if (mute->muted_by_manager) {
      const bool prev_muted = mute->prior_mute.value_or(false);
      if (!prev_muted) audio::set_system_output_mute(false);
      mute->muted_by_manager = false;
      base::log::debug(kActionsTarget, "Mute removed (restored prev_muted={})", prev_muted);
    }
  }

  // The stop sound, then the input for the processing task.
  services.play_stop_sound();
  DictationTaskInput input;
  input.binding_id = binding_id;
  input.take_duration = take_duration;
  input.stop_moment = stop_moment;
  input.transcription = tm;
  input.recording = rm;
  input.history = history;
  input.owner = std::move(owner);
  input.take_generation = take_generation;
  input.dictation_id = dictation_id;
  input.secure_input_at_stop = secure_input_at_stop;
  input.post_process = post_process;
  input.live_pill = live_pill;
  input.cancelled_dictation_id = services.cancel_mark();
  input.record = record;
  input.app_kind = kind;
  services.start_processing(std::move(input));

  auto took = base::system_clock().monotonic() - stop_moment;
  base::log::debug(kActionsTarget, "TranscribeAction::stop completed in {}",
                   base::format_duration(std::chrono::duration_cast<std::chrono::nanoseconds>(took)));
}

}  // namespace vimse
