// The dictation start: a decided press becomes a running recording. Runs on the coordinator's
// thread; everything slow (model and detector loads, the password test, the first samples) runs
// elsewhere, so the start returns once the recorder has accepted the take.
#include "2_tools/auto_rett/auto_rett.hpp"
#include "6_dictation/actions/dictation_start.hpp"

#include <chrono>

#include "6_dictation/actions/action_map.hpp"
#include "6_dictation/actions/dictation_context.hpp"
#include "6_dictation/actions/post_process.hpp"
#include "6_dictation/actions/preload_vad.hpp"
#include "shell/application.hpp"
#include "base/debug_fmt.hpp"
#include "1_ground/env/app_kind.hpp"
#include "1_ground/application/window_show.hpp"
#include "platform/foreground.hpp"
#include "2_tools/latency/latency.hpp"
#include "2_tools/latency/timeline_record.hpp"
#include "2_tools/polish/polish.hpp"
#include "4_product/sky/sky.hpp"
#include "base/log.hpp"
#include "3_managers/audio/recording_app.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "3_managers/audio/recording_take.hpp"
#include "3_managers/history/history_manager.hpp"
#include "3_managers/model/model_manager.hpp"
#include "3_managers/transcription/idle.hpp"
#include "3_managers/transcription/live/live_stream.hpp"
#include "3_managers/transcription/take.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "1_ground/settings/user_errors.hpp"
#include "5_desktop/shortcut/handler.hpp"
#include "base/thread.hpp"

namespace vimse {

namespace actions {

namespace {

bool names_kind(std::string_view text, vimse_recorder::RecorderErrorKind kind) {
  const std::string_view full = vimse_recorder::kind_text(kind);
  if (text.substr(0, full.size()) == full) return true;
  // With a device: "{name} ({host}) {short text}", then the moment or the detail.
  if (auto short_text = vimse_recorder::kind_short_text(kind)) {
    const std::string needle = ") " + std::string(*short_text);
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
      const std::size_t end = at + needle.size();
      if (end == text.size() || text[end] == ':' || text[end] == ' ') return true;
    }
  }
  return false;
}

}  // namespace

RecordingErrorPayload recording_error_payload(const AppSettings& settings,
                                              std::optional<vimse_recorder::RecorderErrorKind> recorder_kind) {
  RecordingErrorPayload p;
  p.error_type = "unknown";
  if (recorder_kind == vimse_recorder::RecorderErrorKind::PermissionDenied) p.error_type = "microphone_permission_denied";
  if (recorder_kind == vimse_recorder::RecorderErrorKind::DeviceUnavailable) p.error_type = "no_input_device";
  p.detail = ui_language_is_norwegian(settings) ? "mikrofonen svarte ikke. Prøv igjen."
                                                : "the microphone did not respond. Try again.";
  return p;
}

std::optional<vimse_recorder::RecorderErrorKind> open_failure_kind(std::string_view error_text) {
  for (auto kind : {vimse_recorder::RecorderErrorKind::PermissionDenied, vimse_recorder::RecorderErrorKind::DeviceUnavailable})
    if (names_kind(error_text, kind)) return kind;
  return std::nullopt;
}

TakeStreamPlan plan_take_stream(std::optional<bool> streaming_model, bool cloud_take, bool vad_enabled,
                                bool long_form_chunking) {
  TakeStreamPlan plan;
  plan.vad_mode = vad_enabled ? 1 : 0;
  plan.start_stream = long_form_chunking;
  if (streaming_model && *streaming_model && !cloud_take) {
    plan.vad_mode = vad_enabled ? 2 : 0;
    plan.start_stream = true;
    plan.live = true;
  }
  return plan;
}

bool cloud_stream_wanted(base::Instant now) { return ::kvisl::sky::stream_allowed(now); }

namespace {

std::chrono::nanoseconds since(base::Instant t) {
  const auto d = base::system_clock().monotonic() - t;
  return d.count() < 0 ? std::chrono::nanoseconds(0) : std::chrono::duration_cast<std::chrono::nanoseconds>(d);
}

// Opens the take's cloud stream: a new audio channel in the live feed's cloud slot, its task, and
// the previous stream cancelled.
void open_cloud_stream(shell::App& app, TranscriptionManager& tm, DictationRecord& record) {
  const std::uint64_t stream_id = ++record.cloud_stream_counter;
  // This take's application is known only at its stop; the stream asks for the latest stop's level.
  AppKind kind = AppKind::Annet;
  if (auto context = record.app_context.lock(); !context.was_poisoned() && *context) kind = (*context)->app_kind;
  auto [sender, receiver] = base::make_channel<std::vector<float>>();
  tm.live_slots().set_cloud_feed(stream_id, std::move(sender));
  ::kvisl::sky::SkyStream stream;
  stream.stream_id = stream_id;
  stream.session = std::make_shared<base::PoisonMutex<::kvisl::sky::SkyStreamSession>>();
  stream.task = ::kvisl::sky::spawn_sky_stream(
      ::kvisl::sky::SkyStreamStart{std::move(receiver), stream_id, &app, stream.session, kind});
  std::optional<::kvisl::sky::SkyStream> previous;
  {
    auto current = ::kvisl::sky::current_sky_stream().lock();
    previous = std::exchange(*current, std::move(stream));
  }
  if (previous) ::kvisl::sky::cancel_sky_stream(*previous);
}

// A failed start must not leave the take's cloud stream running.
void cancel_current_cloud_stream(TranscriptionManager& tm) {
  std::optional<::kvisl::sky::SkyStream> stream;
  {
    auto current = ::kvisl::sky::current_sky_stream().lock();
    stream = std::exchange(*current, std::nullopt);
  }
  if (!stream) return;
  tm.live_slots().close_stream_if_current(stream->stream_id);
  ::kvisl::sky::cancel_sky_stream(*stream);
}

void start_password_check(std::shared_ptr<DictationRecord> record, std::uint64_t dictation_id) {
  auto spawned = base::spawn_thread("<unnamed>", 0, [record = std::move(record), dictation_id] {
    if (platform::focused_control_is_edit() || focused_field_is_password())
      record->secure_input_dictation_id.store(dictation_id);
  });
  if (spawned) spawned->detach();
}

}  // namespace

}  // namespace actions

void TranscribeAction::start(shell::App& app, const std::string& binding_id, const std::string&) {
  using namespace actions;
  const base::Instant entry = base::system_clock().monotonic();
  base::log::debug(kActionsTarget, "TranscribeAction::start called for binding: {}", binding_id);
  // The last paste's corrections watch ends with a new dictation.
  ::kvisl::auto_rett::stop_correction_watch();
  auto tm = managed_transcription(app);
  auto rm = managed_recording(app);
  if (!tm || !rm) {
    base::log::error(kActionsTarget, "Dictation cannot start: the transcription or recording manager is missing");
    return;
  }
  // The coordinator counts the dictations; a start comes only from its thread.
  auto coordinator = app.try_state<TranscriptionCoordinator>();
  if (!coordinator) {
    base::log::error(kActionsTarget, "Dictation cannot start: the transcription coordinator is missing");
    return;
  }

  // The model kickoff (unless the cloud takes the dictation) and the detector preload.
  bool cloud_take = false;
  base::Instant t0 = base::system_clock().monotonic();
  if (::kvisl::sky::local_speech_model_ready(app)) {
    t0 = base::system_clock().monotonic();
    preload_model_in_background(tm);
  } else {
    const AppSettings settings = dictation_settings(app);
    t0 = base::system_clock().monotonic();
    if (settings.kvisl.sky.paa.value_or(false)) cloud_take = true;
    else preload_model_in_background(tm);
  }
  (void)spawn_preload_vad(base::shared_runtime(), rm);
  const auto model_kickoff = since(t0);

  // A local take needs a model that can transcribe it.
  if (!cloud_take && !idle_model_loaded(*tm)) {
    const AppSettings settings = dictation_settings(app);
    if (auto path = resolve_model_path(tm->models(), settings.selected_model); !path) {
      base::log::warn(kActionsTarget, "Not starting recording: no model can transcribe it ({})", path.error());
      return;
    }
  }

  // The dictation's id and timeline.
  const std::uint64_t dictation_id = ++*coordinator->dictation_counter;
  ::kvisl::latency_begin_record(dictation_id);

  // The window the text is for; a press on the pill keeps the earlier press's target.
  const auto front = platform::foreground_window();
  const auto pill = vimse::pill_window_handle();
  const bool pill_in_front = front && front->process_id != 0 && pill && front->root == *pill;
  if (!pill_in_front) {
    {
      auto target = coordinator->dictation->remembered_foreground.lock();
      if (front && front->process_id != 0) *target = RememberedForeground{front->root, front->process_id};
      else target->reset();
    }
    start_password_check(coordinator->dictation, dictation_id);
  }

  // The polish server starts now so that it is warm when the text arrives; the take's start is noted
  // for the stop.
  ::kvisl::ensure_polish_server_started();
  DictationRecord& record = *coordinator->dictation;
  *record.take_start_moment.lock() = entry;
  // The dictation belongs to whoever is signed in now, as the history names owners.
  if (rm) {
    auto history = managed_history(app);
    *record.started_take.lock() = StartedTake{dictation_id, rm->take_id.load(), history ? history->owner_key() : std::nullopt};
  }

  // The tray shows the recording; each step before the microphone is timed for the log below.
  base::Instant t = base::system_clock().monotonic();
  overlay::set_dictation_recording(app, true);
  const auto tray = since(t);

  // The settings and the stream plan.
  const base::Instant t1 = base::system_clock().monotonic();
  const AppSettings settings = dictation_settings(app);
  ::kvisl::latency_update(dictation_id, [&](::kvisl::DictationTimeline& record) {
    if (settings.selected_model.empty()) record.model_id.reset();
    else record.model_id = settings.selected_model;
  });
  const bool always_on = settings.always_on_microphone;
  const auto info = tm->models().lookup_model_info(settings.selected_model);
  auto services = dictation_take_services(app);
  const TakeStreamPlan plan =
      plan_take_stream(info ? std::optional<bool>(info->supports_streaming) : std::nullopt, cloud_take,
                       settings.vad_enabled, settings.long_form_chunking);
  const auto vad_mode = static_cast<audio::VadMode>(plan.vad_mode);
  const bool live_take = plan.live;
  if (plan.start_stream) start_stream(tm, *services);
  const auto stream_plan = since(t1);

  // The pill shows a recording, or a streaming one when its text comes live.
  t = base::system_clock().monotonic();
  if (settings.overlay_style != OverlayStyle::None)
    overlay::post_overlay_state(app, settings.overlay_style == OverlayStyle::Live && live_take ? "streaming"
                                                                                              : "recording");
  const auto overlay_time = since(t);

  base::log::debug(kActionsTarget,
                   "start-path pre-recording steps: model_kickoff={} tray={} settings+stream_plan={} overlay={}",
                   base::format_duration(model_kickoff), base::format_duration(tray), base::format_duration(stream_plan),
                   base::format_duration(overlay_time));
  base::log::debug(kActionsTarget, "Microphone mode - always_on: {}", always_on);

  // The cloud stream, unless the server refused streaming within the last half hour.
  if (cloud_stream_wanted(base::system_clock().monotonic())) open_cloud_stream(app, *tm, record);

  // Start the microphone; a recorder that fails later reports its kind here.
  const base::Instant t2 = base::system_clock().monotonic();
  audio::TakeStart take = audio::take_start_for_app(app, rm, vad_mode, dictation_id);
  take.own_thread = true;
  std::optional<vimse_recorder::RecorderErrorKind> recorder_kind;
  take.on_recorder_failure = [&recorder_kind](vimse_recorder::RecorderErrorKind kind) { recorder_kind = kind; };
  auto started = audio::start_recording(take, binding_id);
  if (!started) {
    base::log::warn(kActionsTarget, "Failed to start recording: {}", started.error());
    if (!recorder_kind) recorder_kind = open_failure_kind(started.error());
    audio::stop_live_stream(tm->live_slots(), tm->stream_flag());
    cancel_current_cloud_stream(*tm);
    overlay::show_failure_notice(app, overlay::FailureKind::MicFailed);
    overlay::set_dictation_recording(app, false);
    post_show_window(app);
    const auto payload = recording_error_payload(dictation_settings(app), recorder_kind);
    app.emit(kRecordingErrorEvent, base::json::to_string(payload));
    base::log::debug(kActionsTarget, "TranscribeAction::start completed in {}", base::format_duration(since(entry)));
    return;
  }

  base::log::debug(kActionsTarget, "Recording request accepted in {}; waiting for first microphone samples",
                   base::format_duration(since(t2)));
  cancel_shortcut_wanted.store(true);
  sync_cancel_shortcut(app);
  base::log::debug(kActionsTarget, "TranscribeAction::start completed in {}", base::format_duration(since(entry)));
}

}  // namespace vimse
