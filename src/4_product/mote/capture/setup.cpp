#include "4_product/mote/capture/setup.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "backend/wasapi_backend.hpp"
#include "4_product/mote/capture/guard.hpp"
#include "4_product/mote/capture/meeting_wav.hpp"
#include "4_product/mote/capture/recorder_handlers.hpp"
#include "4_product/mote/capture/system_track.hpp"
#include "base/log.hpp"

namespace kvisl::mote {
namespace {

using vimse_recorder::RecorderError;

vimse_recorder::RecorderConfig meeting_config(const std::optional<std::string>& device) {
  vimse_recorder::RecorderConfig config;
  config.frames_per_chunk = 480;
  config.device = device;
  config.sample_rate = 16000;
  config.channel = vimse_recorder::ChannelSelection::average();
  return config;
}

void join_quietly(base::Thread& thread) {
  // A panic of the thread was reported at its edge; the stop goes on.
  if (thread.joinable()) thread.join();
}

}  // namespace

MeetingCapture::~MeetingCapture() { finish_meeting_tracks(*this); }

base::Result<std::unique_ptr<MeetingRecorder>, RecorderError> open_meeting_recorder_on(
    const std::shared_ptr<vimse_recorder::CaptureBackend>& backend, const std::optional<std::string>& device_id,
    NoticeTarget target, const base::Clock& clock) {
  auto handler = forward_failure(
      [target = std::move(target)](RecorderError e) { (void)target.sender.send(MicNotice::failed(e.kind, target.generation)); });
  auto opened = vimse_recorder::Recorder::open(backend, meeting_config(device_id), std::move(handler),
                                               vimse_recorder::RecorderTimings{}, clock);
  if (!opened) return base::err(std::move(opened).error());
  return wrap_recorder(std::move(*opened));
}

base::Result<std::unique_ptr<MeetingRecorder>, RecorderError> open_meeting_microphone(
    const std::shared_ptr<vimse_recorder::CaptureBackend>& backend, const std::optional<std::string>& chosen,
    NoticeTarget target, const base::Clock& clock) {
  if (chosen) {
    if (auto devices = backend->list_input_devices()) {
      auto it = std::find_if(devices->begin(), devices->end(), [&](const auto& d) { return d.name == *chosen; });
      if (it != devices->end()) {
        auto opened = open_meeting_recorder_on(backend, it->id, target, clock);
        if (opened) return opened;
        base::log::warn(opptak_target, "Meeting: the chosen microphone did not open ({}); the default",
                        opened.error().text());
      }
    }
  }
  return open_meeting_recorder_on(backend, std::nullopt, std::move(target), clock);
}

bool system_audio_available(vimse_capture::loopback::LoopbackHost& host) {
  const auto ids = vimse_capture::loopback::default_output_ids(host);
  return ids && ids->console.has_value();
}

double finish_meeting_tracks(MeetingCapture& c) {
  const bool had_mic = c.mic_thread.joinable();
  if (c.teller && (had_mic || c.system_writer.joinable())) {
    // Both tracks end at the stop's instant: the microphone's recorder confirms its stop tens of
    // milliseconds later, and the system capture ends later still, after it.
    const base::Nanos since = std::max(c.clock->monotonic() - c.origin, base::Nanos{0});
    std::uint64_t none = OpptakTeller::kNoEnd;
    (void)c.teller->slutt.compare_exchange_strong(
        none, static_cast<std::uint64_t>(since.count()) * kMeetingRate / 1'000'000'000);
  }
  if (had_mic) {
    (void)c.mic_notices.send(MicNotice::stop());
    join_quietly(c.mic_thread);
    c.mic_notices = base::Sender<MicNotice>();
  }
  // The guard sees its queue closed, stops the loopback it owns and ends; only then do the
  // system track's last senders go, and its writer end.
  c.guard_stop = base::Sender<systemlyd::Unit>();
  join_quietly(c.guard_thread);
  join_quietly(c.system_writer);
  if (!c.teller) return 0.0;
  const OpptakTeller& t = *c.teller;
  const double rate = static_cast<double>(kMeetingRate);
  if (had_mic)
    base::log::info(opptak_target,
                    "Meeting: stopped; microphone {:.0f} s ({:.0f} s with sound, reopened {}), system {:.0f} s "
                    "({:.0f} s with sound, restarted {})",
                    static_cast<double>(t.mikrofon_lengde.load()) / rate,
                    static_cast<double>(t.mikrofon_med_lyd.load()) / rate, t.mikrofon_gjenapnet.load(),
                    static_cast<double>(t.system_lengde.load()) / rate,
                    static_cast<double>(t.system_med_lyd.load()) / rate, t.system_omstartet.load());
  return static_cast<double>(std::max(t.mikrofon_lengde.load(), t.system_lengde.load())) / rate;
}

base::Result<std::unique_ptr<MeetingCapture>, MeetingCaptureError> set_up_meeting_capture(
    const std::filesystem::path& folder, const std::optional<std::string>& chosen_microphone, CaptureEnv env) {
  if (!env.backend) env.backend = vimse_capture::default_capture_backend();
  if (!env.host) env.host = vimse_capture::loopback::current_loopback_host();
  const base::Clock& clock = *env.clock;
  // Both tracks begin at this instant, so that a sound heard by both lies at one place in each;
  // a microphone opened again later is placed by it too.
  const base::Instant origin = clock.monotonic();
  const MicSinkEnv sink_env{env.mute ? *env.mute : dictation_mute_inputs(), env.clock, origin};

  auto capture = std::make_unique<MeetingCapture>();
  capture->folder = folder;
  capture->origin = origin;
  capture->clock = env.clock;
  capture->teller = std::make_shared<OpptakTeller>();

  // The microphone's own track file.
  auto mic_file = create_meeting_track(folder / std::string(kMicrophoneTrack));
  if (!mic_file) return base::err(MeetingCaptureError{true, mic_file.error().text()});
  capture->mic_wav = std::make_shared<MeetingWavSlot>(std::move(*mic_file));
  WriterPart part{capture->mic_wav, std::make_shared<std::atomic<std::uint64_t>>(0), capture->teller, 0};

  // The channel on which the microphone reports a failure, and the generation that tells the current
  // recorder's failure from one already replaced.
  auto [notice_tx, notice_rx] = base::make_channel<MicNotice>();
  capture->generation = std::make_shared<std::atomic<std::uint64_t>>(0);

  auto recorder = open_meeting_microphone(env.backend, chosen_microphone, NoticeTarget{notice_tx, 0}, clock);
  if (!recorder) return base::err(MeetingCaptureError{false, recorder.error().text()});

  if (auto started = send_recorder_command(**recorder, part, sink_env); !started) {
    drop_meeting_recorder(std::move(*recorder));
    return base::err(MeetingCaptureError{false, fmt::format("The microphone did not start ({})", started.error().error.text())});
  }

  // The microphone gets its own thread, which can reopen the same device after a failure.
  MicOpener opener = [backend = env.backend, chosen_microphone, clock = env.clock](NoticeTarget target) {
    return open_meeting_microphone(backend, chosen_microphone, std::move(target), *clock);
  };
  MicSupervision supervision{std::move(*recorder), part,       std::move(notice_rx), notice_tx,
                             std::move(opener),    capture->generation, env.reopen_waits, sink_env};
  auto mic_thread = base::spawn_thread(mic_thread_name, 0, [s = std::move(supervision)]() mutable {
    supervise_meeting_mic(std::move(s));
  });
  if (!mic_thread) {
    // The supervision went with the refused thread: its recorder is closed with it.
    close_meeting_recorder_slot(*capture->mic_wav);
    return base::err(MeetingCaptureError{false, mic_thread.error().message()});
  }
  capture->mic_thread = std::move(*mic_thread);
  capture->mic_notices = std::move(notice_tx);

  // System audio is recorded as a second track where the host offers it.
  if (system_audio_available(*env.host)) {
    // Every capture of the track, the guard's restarts too, is placed against the meeting's origin
    // and goes on from what the track holds.
    const systemlyd::LoopbackEnv loopback_env{env.host, env.clock, {}, origin,
                                              std::make_shared<std::atomic<std::uint64_t>>(0)};
    auto [samples_tx, samples_rx] = base::make_channel<SampleBlock>();
    auto loopback = systemlyd::start_loopback(samples_tx, loopback_env);
    if (!loopback) {
      base::log::warn(opptak_target, "Meeting: the system audio tap did not start (status {})", loopback.error());
    } else {
      auto system_file = create_meeting_track(folder / std::string(kSystemTrack));
      if (!system_file) {
        systemlyd::stop_loopback(std::move(*loopback));
        finish_meeting_tracks(*capture);
        return base::err(MeetingCaptureError{true, system_file.error().text()});
      }
      auto writer = spawn_system_track_writer(std::move(samples_rx), std::move(*system_file), capture->teller);
      if (writer) capture->system_writer = std::move(*writer);
      auto [stop_tx, stop_rx] = base::make_channel<systemlyd::Unit>();
      GuardClosure guard{std::move(stop_rx), samples_tx, std::move(*loopback), env.guard_tick, capture->teller,
                         loopback_env};
      auto guard_thread = base::spawn_thread(guard_thread_name, 0, [g = std::move(guard)]() mutable {
        run_system_audio_guard(std::move(g));
      });
      if (!guard_thread) {
        samples_tx = systemlyd::SampleSender();
        finish_meeting_tracks(*capture);
        return base::err(MeetingCaptureError{false, "spawn the system audio guard"});
      }
      capture->guard_thread = std::move(*guard_thread);
      capture->guard_stop = std::move(stop_tx);
      capture->systemlyd = true;
    }
  } else {
    base::log::info(opptak_target, "Meeting: no system audio on this machine; microphone only");
  }

  base::log::info(opptak_target, "Meeting: recording started (system audio: {})", capture->systemlyd);
  capture->started = clock.monotonic();
  return capture;
}

}  // namespace kvisl::mote
