/*
 * Opens, keeps and closes the microphone stream that dictations record from. An open goes from the
 * settings to a device id, then to a voice detector whose frame size sets the recorder's chunk
 * size, and then to a recorder stored in the slot beside its failure flag. stream_open stays
 * locked through a whole open or close, and the recorder slot's own lock covers just a look or a
 * swap. Where take_state is held together with stream_open, it is taken first. Raising
 * close_generation cancels an idle close that was scheduled earlier.
 */
#include "3_managers/audio/recording_manager.hpp"

#include <fmt/core.h>

#include "platform/audio_output.hpp"
#include "backend/wasapi_backend.hpp"
#include "base/log.hpp"
#include "3_managers/audio/recording_take.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/thread.hpp"

namespace vimse::audio {
namespace {

constexpr std::string_view kRecordingManagerLogTarget = "vimse_app_lib::managers::audio";
using Clock = std::chrono::steady_clock;

// Measured on the given clock's monotonic time, so a change of the wall clock can't distort it,
// and a clock passed in through the environment controls it.
std::chrono::nanoseconds since(const base::Clock& clock, base::Instant start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock.monotonic() - start);
}

std::string format_debug(const vimse_recorder::StreamInfo& info) {
  return fmt::format("Format {{ sample_rate: {}, channels: {} }}", info.device_rate, info.device_channels);
}

// Without the application's services a failure only marks its recorder.
class NoFailureServices final : public RecorderFailureServices {
 public:
  // With no manager, end_take_on_failure returns at its first check, so the two methods below are
  // not reached from there. The failure flag is already set by then.
  std::shared_ptr<RecordingManagerView> recording_manager() override { return nullptr; }
  void mark_microphone_failure() override {}
  bool send_stop_to_coordinator() override { return false; }
};

}  // namespace

// Picks the largest unit that fits and prints the rest as a decimal fraction without trailing
// zeros. A negative duration counts as 0 and gives 0ns.
std::string short_duration(std::chrono::nanoseconds d) {
  const auto ns = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
  struct Unit {
    std::uint64_t scale;
    const char* name;
  };
  static constexpr Unit units[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "µs"}, {1, "ns"}};
  for (const auto& u : units) {
    // The unit of scale 1 is accepted for any value, which is how 0 finds a unit.
    if (ns >= u.scale || u.scale == 1) {
      std::string out = std::to_string(ns / u.scale);
      if (const std::uint64_t frac = ns % u.scale; frac != 0) {
        // The remainder is padded to as many digits as the scale has zeros, or leading zeros would
        // be lost: 1,050,000 ns leaves 50,000, written as 050000 and trimmed to 05, so the result
        // is 1.05ms and not 1.5ms.
        std::string digits = fmt::format("{:0{}}", frac, std::to_string(u.scale).size() - 1);
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        out += "." + digits;
      }
      return out + u.name;
    }
  }
  return "0ns";
}

void set_system_output_mute(bool muted) { platform::audio_output()->set_output_muted(muted); }

// Members are initialised in the order of their declaration. level_callback is copied out of the
// parameter, so it has to come before env_, which moves from it; clock_ and backend_ read the
// member env_, so they have to come after it.
AudioRecordingManager::AudioRecordingManager(RecordingManagerEnv env, LiveConsumer live)
    : level_callback(env.level_callback),
      live_consumer(std::move(live)),
      env_(std::move(env)),
      clock_(env_.clock ? env_.clock : &base::system_clock()),
      backend_(env_.backend ? env_.backend : vimse_capture::default_capture_backend()) {
  // These two values are copies of the settings. Later changes reach them through the switch
  // methods, not through a new read of the settings.
  const AppSettings settings = read_settings();
  *on_demand.lock() = !settings.always_on_microphone;
  *selected_channel.lock() = settings.selected_channel;
}

// A settings store given in the environment takes the place of the application's settings, for
// reading here and for updating below.
AppSettings AudioRecordingManager::read_settings() const {
  return env_.settings ? env_.settings->read() : read_app_settings();
}

void AudioRecordingManager::update_settings(const std::function<bool(AppSettings&)>& fn) const {
  if (env_.settings) env_.settings->update(fn);
  else update_app_settings(fn);
}

// A failure is only logged, so the manager still comes into being when no microphone is connected.
void AudioRecordingManager::open_at_start() {
  if (!read_settings().always_on_microphone) return;
  if (auto opened = open_microphone_stream(); !opened)
    base::log::warn(kRecordingManagerLogTarget, "Always-on microphone: none at start; opened at the first press ({})", opened.error());
}

std::shared_ptr<AudioRecordingManager> new_audio_recording_manager(RecordingManagerEnv env, LiveConsumer live_feed) {
  // It has to be owned by a shared pointer: schedule_idle_close calls weak_from_this, which gives
  // an empty pointer otherwise, and the close would never happen.
  auto manager = std::make_shared<AudioRecordingManager>(std::move(env), std::move(live_feed));
  manager->open_at_start();
  return manager;
}

// Undoes a mute only if the manager made it. Output that was muted before stays muted, and an
// unknown earlier state counts as not muted. The flag is cleared, so a second call does nothing.
void AudioRecordingManager::restore_output_mute() {
  auto mute = mute_state.lock();
  if (!mute->muted_by_manager) return;
  if (!mute->prior_mute.value_or(false)) set_system_output_mute(false);
  mute->muted_by_manager = false;
}

// Does nothing when a working recorder is open, and replaces one whose flag asks for a reopen.
// stream_open is locked to the end, so two callers can't open at once. It becomes true only after
// the recorder is in its slot, so an open that fails leaves it false.
base::Result<void, OpenError> AudioRecordingManager::open_microphone_stream() {
  auto open = stream_open.lock();
  if (*open) {
    {
      auto slot = recorder.lock();
      // The flag is set by the failure handler, and by switch_microphone during a take; either one
      // makes the next open replace the recorder.
      if (*slot && (*slot)->recorder && !(*slot)->needs_reopen->load()) {
        base::log::trace(kRecordingManagerLogTarget, "Microphone stream already active");
        return {};
      }
    }
    base::log::warn(kRecordingManagerLogTarget, "Microphone stream failed; reopening");
    restore_output_mute();
    std::optional<RecorderSlot> stale;
    {
      auto slot = recorder.lock();
      // The recorder is taken out under the slot's lock but shut down after it. Closing can take
      // time, and the failure thread needs this same lock to compare flags.
      stale = std::exchange(*slot, std::nullopt);
    }
    if (stale) shut_down_recorder(std::move(*stale));
    *open = false;
    // The cached id may belong to the device that just failed, so the microphone is looked up
    // again by name.
    clear_device_cache();
  }
  const base::Instant started = clock_->monotonic();
  restore_output_mute();

  const AppSettings settings = read_settings();
  base::Instant t = clock_->monotonic();
  DeviceResolution resolution = resolve_input_device(settings);
  const auto device_resolve = since(*clock_, t);

  t = clock_->monotonic();
  // The detector comes before the recorder because its frame size is needed to open one.
  if (auto loaded = ensure_vad_loaded(); !loaded) return base::err(loaded.error());
  std::size_t frame_size = 0;
  {
    auto slot = detector.lock();
    // A detector that is lent to a take is not in the slot, but its frame size stays there, so a
    // stream can be opened meanwhile. An empty slot gives 0 and leads to the second load.
    frame_size = slot->kind == DetectorSlot::Kind::Loaded ? slot->detector->frame_size() : slot->frame_size;
    if (slot->kind == DetectorSlot::Kind::Empty) frame_size = 0;
  }
  if (frame_size == 0) {
    // A take start emptied the slot in between: one more load, then the open fails.
    if (auto loaded = ensure_vad_loaded(); !loaded) return base::err(loaded.error());
    auto slot = detector.lock();
    if (slot->kind == DetectorSlot::Kind::Empty) return base::err(std::string("VAD is not available"));
    frame_size = slot->kind == DetectorSlot::Kind::Loaded ? slot->detector->frame_size() : slot->frame_size;
  }
  const auto vad_ensure = since(*clock_, t);

  // Copied out, so the channel's lock is not held while the device opens.
  const std::optional<std::uint16_t> channel = *selected_channel.lock();
  RecorderSlot fresh;
  t = clock_->monotonic();
  // The same flag goes to the failure handler and stays in the slot. is_current_recorder compares
  // the pointers, so a separate flag would make each failure look like that of an old recorder.
  auto opened = open_recorder_for_manager(resolution.device, channel, frame_size, fresh.needs_reopen);
  // Only an id from the cache is worth a second try, since it can be out of date. An id that was
  // just listed would resolve to the same device again.
  if (!opened && resolution.from_cache) {
    base::log::warn(kRecordingManagerLogTarget, "Recorder open failed ({}); re-resolving device and retrying once", opened.error());
    clear_device_cache();
    resolution = resolve_input_device(settings);
    opened = open_recorder_for_manager(resolution.device, channel, frame_size, fresh.needs_reopen);
  }
  const auto open_time = since(*clock_, t);
  if (!opened) return base::err(opened.error().text());

  base::log::debug(kRecordingManagerLogTarget, "mic stream breakdown: device_resolve={} vad_ensure={} open={}",
                   short_duration(device_resolve), short_duration(vad_ensure), short_duration(open_time));
  base::log::info(kRecordingManagerLogTarget, "Microphone open: {} in {}", format_debug((*opened)->stream_info()),
                  short_duration(open_time));
  fresh.recorder = std::move(*opened);
  {
    std::optional<RecorderSlot> old;
    {
      auto slot = recorder.lock();
      old = std::exchange(*slot, std::move(fresh));
    }
    // A recorder still found there is released outside the slot's lock.
  }
  *open = true;

  // Set only when the devices were listed and the chosen name was not among them.
  if (resolution.missing_microphone) {
    bool cleared = false;
    update_settings([&](AppSettings& s) {
      // The user may have picked another microphone during the open. The setting is reset only if
      // it still holds the missing name, and the event goes out only after a reset.
      if (s.selected_microphone != resolution.missing_microphone) return false;
      s.selected_microphone.reset();
      cleared = true;
      return true;
    });
    if (cleared && env_.emit) env_.emit("settings-changed", R"({"setting":"selected_microphone","value":"Default"})");
  }
  base::log::info(kRecordingManagerLogTarget, "Microphone stream initialized in {}", short_duration(since(*clock_, started)));
  return {};
}

// Turns the stored microphone name into a device id. No id means the system default. A name absent
// from a successful listing is also reported as missing, which lets the caller reset the setting;
// a listing that failed is not, because it says nothing about the microphone.
DeviceResolution AudioRecordingManager::resolve_input_device(const AppSettings& settings) {
  if (settings.clamshell_microphone) {
    // No lid detection here: the lid always counts as open.
    base::log::debug(kRecordingManagerLogTarget, "device resolve: clamshell_check={} (clamshell={})", short_duration({}), "false");
  }
  if (!settings.selected_microphone) {
    base::log::debug(kRecordingManagerLogTarget, "device resolve: no mic configured -> system default");
    return {};
  }
  const std::string& name = *settings.selected_microphone;
  {
    auto cache = device_cache.lock();
    if (*cache && (*cache)->microphone_name == name) {
      base::log::debug(kRecordingManagerLogTarget, "device resolve: cache hit for '{}'", name);
      // The last value marks the id as cached, which allows open_microphone_stream its one retry.
      return {(*cache)->device_id, std::nullopt, true};
    }
  }
  const base::Instant t = clock_->monotonic();
  bool listed = false;
  std::optional<vimse_recorder::InputDeviceInfo> found;
  try {
    auto devices = backend_->list_input_devices();
    if (!devices) {
      base::log::debug(kRecordingManagerLogTarget, "Failed to list devices, using default: {}", devices.error().message);
    } else {
      listed = true;
      // The first device of that name wins when several share it.
      for (const auto& d : *devices)
        if (d.name == name) {
          found = d;
          break;
        }
    }
  } catch (const std::exception&) {
    // listed is still false when the listing itself throws, so the stored microphone is kept and
    // the default is used for this open.
    base::log::warn(kRecordingManagerLogTarget, "Listing the microphones panicked (a device left); using the default");
  }
  base::log::debug(kRecordingManagerLogTarget, "device resolve: enumerate={} (found={})", short_duration(since(*clock_, t)),
                   found.has_value());
  if (found) {
    *device_cache.lock() = DeviceCacheEntry{name, found->id};
    return {found->id, std::nullopt, false};
  }
  if (listed) return {std::nullopt, name, false};
  return {};
}

base::Result<std::unique_ptr<vimse_recorder::Recorder>, vimse_recorder::RecorderError>
AudioRecordingManager::open_recorder_for_manager(const std::optional<std::string>& device,
                                                 std::optional<std::uint16_t> channel, std::size_t frame_size,
                                                 const std::shared_ptr<std::atomic<bool>>& needs_reopen) {
  vimse_recorder::RecorderConfig config;
  // Each chunk is one detector frame, so a change of detector needs a new recorder.
  config.frames_per_chunk = frame_size;
  config.device = device;
  config.sample_rate = 16000;
  config.channel = channel ? vimse_recorder::ChannelSelection::single(*channel)
                           : vimse_recorder::ChannelSelection::average();
  config.pause_when_idle = false;
  // Each attempt builds its own handler, because the handler is moved into the open call and can't
  // be used for the retry.
  const auto open_once = [&](const vimse_recorder::RecorderConfig& c) {
    std::shared_ptr<RecorderFailureServices> services = env_.failure_services;
    if (!services) services = std::make_shared<NoFailureServices>();
    auto handler = std::make_unique<ManagerFailureHandler>(std::move(services), needs_reopen);
    // The recorder keeps its own deadlines on the real clock.
    return vimse_recorder::Recorder::open(backend_, c, std::move(handler), env_.timings, base::system_clock());
  };
  auto opened = open_once(config);
  // The device may have fewer channels than the one chosen. The fallback holds for this open
  // alone: selected_channel is left as it is and is tried again next time.
  if (!opened && opened.error().kind == vimse_recorder::RecorderErrorKind::InvalidChannel) {
    base::log::warn(kRecordingManagerLogTarget, "{}; averaging all input channels instead", opened.error().text());
    config.channel = vimse_recorder::ChannelSelection::average();
    return open_once(config);
  }
  return opened;
}

// Closing a closed stream does nothing. The output mute is undone first, so the sound is back
// before the recorder is shut down.
void AudioRecordingManager::close_microphone_stream() {
  auto open = stream_open.lock();
  if (!*open) return;
  restore_output_mute();
  std::optional<RecorderSlot> slot;
  {
    auto held = recorder.lock();
    slot = std::exchange(*held, std::nullopt);
  }
  if (slot) shut_down_recorder(std::move(*slot));
  *open = false;
  base::log::debug(kRecordingManagerLogTarget, "Microphone stream stopped");
}

// Owns the slot it is given, which must already be out of the shared one. A take still capturing
// is stopped first, while the recorder can still answer; its samples are dropped. A close error is
// only logged, and the recorder is released anyway.
void AudioRecordingManager::shut_down_recorder(RecorderSlot slot) {
  auto active = capturing.lock();
  if (*active && slot.recorder) {
    (void)stop_and_collect_take(*this, slot);
    *active = false;
  }
  if (slot.recorder) {
    if (auto closed = slot.recorder->close(); !closed)
      base::log::warn(kRecordingManagerLogTarget, "Closing the microphone failed: {}", closed.error().text());
    slot.recorder.reset();
  }
}

// Starts a thread that sleeps and then closes the stream if nothing has happened since. If the
// number was 4, this call makes it 5, and the thread closes only while it is still 5 and no take
// is active. If the thread can't be started, the stream stays open.
void AudioRecordingManager::schedule_idle_close() {
  const std::uint64_t generation = ++close_generation;
  std::weak_ptr<AudioRecordingManager> weak = weak_from_this();
  const auto delay = env_.idle_close_delay;
  // A raw pointer, since the thread sleeps without holding the manager: the clock has to outlive
  // the delay.
  const base::Clock* clock = clock_;
  auto spawned = base::spawn_thread("<unnamed>", 0, [weak, generation, delay, clock] {
    clock->sleep_for(delay);
    auto self = weak.lock();
    if (!self) return;
    // Kept locked through the close, so no take can begin between the check and the end of the
    // close.
    auto state = self->take_state.lock();
    if (self->close_generation.load() != generation || state->kind != TakeState::Kind::Idle) return;
    base::log::info(kRecordingManagerLogTarget, "Closing idle microphone stream after {}", short_duration(delay));
    self->close_microphone_stream();
  });
  if (spawned) spawned->detach();
}

void AudioRecordingManager::clear_device_cache() { device_cache.lock()->reset(); }

// Compares the identity of the flag, not its value: an old recorder's flag may be true as well,
// but it is a different object.
bool AudioRecordingManager::is_current_recorder(const std::shared_ptr<std::atomic<bool>>& failed) {
  auto slot = recorder.lock();
  return *slot && (*slot)->recorder && (*slot)->needs_reopen == failed;
}

base::Result<audio_toolkit::ManagerVad, std::string> AudioRecordingManager::create_vad(VadBackend backend) const {
  if (env_.create_vad) return env_.create_vad(backend);
  return audio_toolkit::create_manager_vad(backend, env_.resources);
}

// The caller holds the detector lock. A lent detector counts as loaded, so success does not
// promise that the detector is in the slot; take_vad_detector checks that itself.
base::Result<void, std::string> AudioRecordingManager::ensure_vad_loaded_locked(DetectorSlot& slot) {
  if (slot.kind != DetectorSlot::Kind::Empty) return {};
  auto created = create_vad(read_settings().vad_backend);
  if (!created) return base::err(created.error());
  slot.kind = DetectorSlot::Kind::Loaded;
  // Read before the detector is moved into the slot, since created->vad is empty afterwards.
  slot.frame_size = created->vad->frame_size();
  slot.detector = std::move(created->vad);
  slot.prefill_frames = created->prefill_frames;
  slot.long_span_frames = created->long_span_frames;
  return {};
}

base::Result<void, std::string> AudioRecordingManager::ensure_vad_loaded() {
  auto slot = detector.lock();
  return ensure_vad_loaded_locked(*slot);
}

// Hands the detector over to a take and leaves the slot marked Lent, with its frame size and frame
// counts in place. The take has to give it back through return_vad_detector; otherwise the next
// call here loads a new one.
base::Result<audio_toolkit::ManagerVad, std::string> AudioRecordingManager::take_vad_detector() {
  {
    auto slot = detector.lock();
    if (slot->kind == DetectorSlot::Kind::Lent) {
      base::log::warn(kRecordingManagerLogTarget, "The last recording did not return its VAD detector; reloading it");
      *slot = DetectorSlot{};
    }
  }
  // Load once more when a concurrent take emptied the slot in between.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (auto loaded = ensure_vad_loaded(); !loaded) return base::err(loaded.error());
    auto slot = detector.lock();
    if (slot->kind == DetectorSlot::Kind::Loaded) {
      audio_toolkit::ManagerVad out{std::move(slot->detector), slot->prefill_frames, slot->long_span_frames};
      slot->kind = DetectorSlot::Kind::Lent;
      return out;
    }
    // Another caller took the detector between the load and this lock. Loading again would not
    // help, because a lent slot counts as loaded.
    if (slot->kind == DetectorSlot::Kind::Lent) break;
  }
  return base::err(std::string("VAD is not available"));
}

// An empty detector is ignored, which leaves the slot Lent and makes the next take reload. The
// frame size is again read before the move.
void AudioRecordingManager::return_vad_detector(audio_toolkit::ManagerVad returned) {
  if (!returned.vad) return;
  auto slot = detector.lock();
  slot->kind = DetectorSlot::Kind::Loaded;
  slot->frame_size = returned.vad->frame_size();
  slot->detector = std::move(returned.vad);
  slot->prefill_frames = returned.prefill_frames;
  slot->long_span_frames = returned.long_span_frames;
}

// The new detector is created before anything is touched, so a backend that can't load leaves the
// stream and the old detector as they were. An open stream is then closed and reopened, because
// its chunk size came from the old detector.
base::Result<void, std::string> AudioRecordingManager::change_vad_backend(VadBackend backend) {
  auto state = take_state.lock();
  if (state->kind != TakeState::Kind::Idle) return base::err(std::string("Cannot change the VAD backend while recording"));
  auto created = create_vad(backend);
  if (!created) return base::err(created.error());
  // The guard ends with this statement; the close and the open below lock stream_open themselves.
  const bool was_open = *stream_open.lock();
  ++close_generation;
  if (was_open) close_microphone_stream();
  DetectorSlot previous;
  {
    auto slot = detector.lock();
    // The old detector is kept until the reopen has succeeded.
    previous = std::move(*slot);
    *slot = DetectorSlot{};
    slot->kind = DetectorSlot::Kind::Loaded;
    slot->frame_size = created->vad->frame_size();
    slot->detector = std::move(created->vad);
    slot->prefill_frames = created->prefill_frames;
    slot->long_span_frames = created->long_span_frames;
  }
  const auto name = audio_toolkit::vad_backend_display_name(backend);
  if (was_open) {
    if (auto reopened = open_microphone_stream(); !reopened) {
      *detector.lock() = std::move(previous);
      // The old detector is back in the slot, so this open uses its frame size again. The caller
      // gets the error of the first reopen even when the restore works.
      if (auto restored = open_microphone_stream(); !restored)
        base::log::error(kRecordingManagerLogTarget, "Failed to restore microphone stream after VAD backend change failed: {}",
                         restored.error());
      return base::err(fmt::format("Failed to reopen microphone with {} VAD: {}", name, reopened.error()));
    }
  }
  base::log::info(kRecordingManagerLogTarget, "VAD backend changed to {}", name);
  return {};
}

// The recorder takes its channel at open, so an open stream is closed and opened again. With a
// closed stream only the stored choice changes, and the next open uses it. An empty channel means
// the average of all channels.
base::Result<void, std::string> AudioRecordingManager::switch_input_channel(std::optional<std::uint16_t> channel) {
  auto state = take_state.lock();
  if (state->kind != TakeState::Kind::Idle)
    return base::err(std::string("Cannot change the input channel while recording"));
  const bool was_open = *stream_open.lock();
  if (was_open) {
    ++close_generation;
    close_microphone_stream();
  }
  std::optional<std::uint16_t> previous;
  {
    auto sel = selected_channel.lock();
    // Changed between the close and the open, since the open reads it. If the open fails, the old
    // choice is put back, but the stream stays closed.
    previous = std::exchange(*sel, channel);
  }
  if (was_open) {
    if (auto reopened = open_microphone_stream(); !reopened) {
      *selected_channel.lock() = previous;
      return base::err(reopened.error());
    }
  }
  return {};
}

// The name itself is not passed: the settings have to hold the new microphone before this call,
// because the open reads them again.
base::Result<void, std::string> AudioRecordingManager::switch_microphone() {
  clear_device_cache();
  // Held through the close and the open, so no take can start on the stream that is closed.
  auto state = take_state.lock();
  // A take runs on the open stream: closing it would lose the dictation. The next take opens the
  // new microphone instead.
  if (state->kind != TakeState::Kind::Idle) {
    auto slot = recorder.lock();
    // open_microphone_stream sees this flag as it sees a failed recorder and replaces the stream
    // at the next open.
    if (*slot) (*slot)->needs_reopen->store(true);
    return {};
  }
  const bool was_open = *stream_open.lock();
  if (!was_open) return {};
  ++close_generation;
  close_microphone_stream();
  return open_microphone_stream();
}

// Leaving on-demand mode opens the stream at once, and the mode changes only if that works.
// Entering it closes the stream when no take is active; during a take only the mode changes and
// the recording goes on. Setting the mode it already has touches no stream.
base::Result<void, std::string> AudioRecordingManager::switch_microphone_mode(bool new_on_demand) {
  const bool current = *on_demand.lock();
  if (current && !new_on_demand) {
    // A close scheduled while the mode was on demand must not shut the stream that is now to stay
    // open.
    ++close_generation;
    if (auto opened = open_microphone_stream(); !opened) return base::err(opened.error());
  } else if (!current && new_on_demand) {
    bool idle = false;
    {
      auto state = take_state.lock();
      idle = state->kind == TakeState::Kind::Idle;
    }
    if (idle) {
      ++close_generation;
      close_microphone_stream();
    }
  }
  *on_demand.lock() = new_on_demand;
  return {};
}

}  // namespace vimse::audio
