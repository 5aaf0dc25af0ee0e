#include "8_startup/startup/test_desktop/desktop.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include <fmt/core.h>

#include "2_tools/audio_toolkit/audio/wav.hpp"
#include "backend/wasapi_backend.hpp"
#include "platform/clipboard.hpp"
#include "host/sim_host.hpp"
#include "base/json.hpp"
#include "platform/keyboard_hook.hpp"
#include "base/log.hpp"
#include "base/sanitizer.hpp"
#include "3_managers/audio/recording_take.hpp"
#include "platform/simulated_desktop.hpp"
#include "8_startup/startup/test_desktop/page_test.hpp"
#include "platform/window_manager.hpp"

namespace vimse::test_desktop {

namespace json = base::json;

namespace {

constexpr std::string_view kDesktopLogTarget = "vimse_app_lib::test_desktop";

bool env_is(const char* name, std::string_view value) {
  const char* v = std::getenv(name);
  return v != nullptr && value == v;
}

// What a WAV sounds like at the endpoint's rate, heard once: by the capture stream that first asks
// for a frame after the POST, from that frame on. Every other stream hears silence, and so does
// that one after the last frame, until the next POST: a take that starts later (its stream's
// frames count from 0 again) must not hear the old recording.
class MicrophonePlayback {
 public:
  MicrophonePlayback(std::vector<float> samples, std::uint32_t rate, std::uint16_t channels)
      : samples_(std::move(samples)), rate_(rate), channels_(channels) {
    frames_ = channels_ == 0 ? 0 : samples_.size() / channels_;
  }

  double seconds() const { return rate_ == 0 ? 0.0 : static_cast<double>(frames_) / rate_; }

  // `stream` names the capture stream that asks (never 0).
  float value(std::uint64_t stream, std::uint64_t frame, std::uint16_t channel, std::uint32_t endpoint_rate) {
    std::uint64_t start;
    {
      std::lock_guard lock(mutex_);
      if (owner_ == 0) {
        owner_ = stream;
        start_ = frame;
      }
      if (stream != owner_) return 0.0f;
      start = start_;
    }
    // Linear interpolation between the file's frames at the endpoint's rate.
    const double at = static_cast<double>(frame - start) * rate_ / endpoint_rate;
    const auto i = static_cast<std::uint64_t>(at);
    if (i + 1 >= frames_) {
      if (i >= frames_) finish();
      return i < frames_ ? sample(i, channel) : 0.0f;
    }
    const double t = at - static_cast<double>(i);
    return static_cast<float>(sample(i, channel) * (1.0 - t) + sample(i + 1, channel) * t);
  }

  // Until the last frame went out; false on time-out.
  bool wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return done_changed_.wait_for(lock, timeout, [&] { return done_; });
  }

  // Another playback took the microphone's place.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      if (done_) return;
      done_ = true;
    }
    done_changed_.notify_all();
  }

 private:
  float sample(std::uint64_t frame, std::uint16_t channel) const {
    return samples_[frame * channels_ + std::min<std::uint16_t>(channel, channels_ - 1)];
  }

  const std::vector<float> samples_;
  const std::uint32_t rate_;
  const std::uint16_t channels_;
  std::uint64_t frames_ = 0;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  std::uint64_t owner_ = 0;
  std::uint64_t start_ = 0;
  bool done_ = false;
};

// What the current take has heard: whether sound reached it, and how much digital silence came
// after the last sound. A played recording has reached the take once sound and then silence did.
class TakeHearing {
 public:
  void heard(std::span<const float> samples, std::size_t frames, std::uint32_t rate, std::uint16_t channels,
             bool first) {
    const std::size_t width = std::max<std::uint16_t>(channels, 1);
    {
      std::lock_guard lock(mutex_);
      if (first) {
        sound_ = false;
        quiet_frames_ = 0;
      }
      rate_ = rate;
      for (std::size_t f = 0; f < frames && (f + 1) * width <= samples.size(); ++f) {
        float peak = 0.0f;
        for (std::size_t c = 0; c < width; ++c) peak = std::max(peak, std::fabs(samples[f * width + c]));
        if (peak >= kSound) sound_ = true;
        quiet_frames_ = sound_ && peak < kSilence ? quiet_frames_ + 1 : 0;
      }
    }
    changed_.notify_all();
  }

  // Until the take has heard sound followed by `quiet` of digital silence; false on time-out.
  bool wait_for_end(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      return sound_ && rate_ > 0 && quiet_frames_ * 1000 >= static_cast<std::uint64_t>(quiet.count()) * rate_;
    });
  }

 private:
  static constexpr float kSound = 1e-3f;    // -60 dBFS: any recorded speech or room noise
  static constexpr float kSilence = 1e-4f;  // what an idle PulseAudio sink and the resampler leave
  std::mutex mutex_;
  std::condition_variable changed_;
  bool sound_ = false;
  std::uint64_t quiet_frames_ = 0;
  std::uint32_t rate_ = 0;
};

struct Desktop {
  platform::SimulatedDesktop desktop;
  TakeHearing hearing;
  bool simulated_microphone = true;
  std::mutex mutex;
  std::shared_ptr<MicrophonePlayback> playback;
  std::map<platform::WindowHandle, std::string> exe_names;
};

Desktop*& desktop_slot() {
  static Desktop* slot = nullptr;
  return slot;
}

struct KeySpec {
  std::uint16_t vk;
  std::uint32_t scan;
  bool extended;
};

std::optional<KeySpec> key_named(std::string_view name) {
  static const std::map<std::string, KeySpec, std::less<>> kNamed = {
      {"ctrl_left", {platform::VK_LCONTROL, 0x1D, false}},  {"ctrl_right", {platform::VK_RCONTROL, 0x1D, true}},
      {"shift_left", {platform::VK_LSHIFT, 0x2A, false}},   {"shift_right", {platform::VK_RSHIFT, 0x36, false}},
      {"alt_left", {platform::VK_LMENU, 0x38, false}},      {"alt_right", {platform::VK_RMENU, 0x38, true}},
      {"super_left", {platform::VK_LWIN, 0x5B, true}},      {"super_right", {platform::VK_RWIN, 0x5C, true}},
      {"win_left", {platform::VK_LWIN, 0x5B, true}},        {"win_right", {platform::VK_RWIN, 0x5C, true}},
      {"space", {platform::VK_SPACE, 0x39, false}},         {"return", {platform::VK_RETURN, 0x1C, false}},
      {"escape", {platform::VK_ESCAPE, 0x01, false}},       {"tab", {platform::VK_TAB, 0x0F, false}},
      {"backspace", {0x08, 0x0E, false}},
  };
  if (auto it = kNamed.find(name); it != kNamed.end()) return it->second;
  if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9'))) {
    const char c = name[0] >= 'a' ? static_cast<char>(name[0] - 'a' + 'A') : name[0];
    return KeySpec{static_cast<std::uint16_t>(c), 0, false};
  }
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24) return KeySpec{static_cast<std::uint16_t>(platform::VK_F1 + n - 1), 0, false};
  }
  return std::nullopt;
}

base::Result<json::Value, std::string> object_body(const std::string& body) {
  auto parsed = json::parse(body);
  if (!parsed) return base::err("the body is not JSON: " + parsed.error().to_string());
  if (!parsed.value().is_object()) return base::err(std::string("the body is not a JSON object"));
  return std::move(parsed.value());
}

shell::TestRouteAnswer json_answer(const json::Value& v) { return {200, "application/json", json::to_string(v)}; }

shell::TestRouteAnswer keys(Desktop& d, const shell::TestRouteRequest& request) {
  auto body = object_body(request.body);
  if (!body) return route_error(400, body.error());
  const json::Value* list = body->find("keys");
  if (list == nullptr || !list->is_array()) return route_error(400, "\"keys\" must be a list");
  // Every record is checked before the first goes out: a half-sent chord would leave keys held.
  std::vector<std::pair<KeySpec, bool>> events;
  for (const json::Value& record : list->as_array()) {
    const json::Value* key = record.is_object() ? record.find("key") : nullptr;
    const json::Value* down = record.is_object() ? record.find("down") : nullptr;
    if (key == nullptr || !key->is_string() || down == nullptr || !down->is_bool())
      return route_error(400, "each key record is {\"key\": name, \"down\": true or false}");
    auto named = key_named(key->as_string());
    if (!named) return route_error(400, "no key named " + key->as_string());
    events.emplace_back(*named, down->as_bool());
  }
  for (const auto& [named, down] : events) d.desktop.keyboard().key(named.vk, down, named.scan, named.extended);
  return route_ok();
}

shell::TestRouteAnswer microphone(Desktop& d, const shell::TestRouteRequest& request) {
  if (!d.simulated_microphone) return route_error(409, "the program records from PulseAudio's microphone");
  auto host = std::dynamic_pointer_cast<vimse_capture::host::SimHost>(vimse_capture::host::current());
  if (!host) return route_error(409, "the capture host is not the simulated one");
  // The WAV reader reads files: the body goes through a private temporary one.
  char name[] = "/tmp/kvisla-mic-XXXXXX";
  const int fd = ::mkostemp(name, O_CLOEXEC);
  if (fd < 0) return route_error(500, "cannot make a temporary file");
  bool written = true;
  for (std::size_t at = 0; written && at < request.body.size();) {
    const ssize_t n = ::write(fd, request.body.data() + at, request.body.size() - at);
    written = n > 0;
    at += written ? static_cast<std::size_t>(n) : 0;
  }
  ::close(fd);
  const std::filesystem::path path(name);
  auto audio = written ? vimse::audio_toolkit::read_wav_file(path)
                       : base::Result<vimse::audio_toolkit::WavAudio, std::string>(base::err(std::string("cannot write the WAV")));
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (!audio) return route_error(400, "not a 16-bit PCM WAV file: " + audio.error());
  if (audio->channels < 1 || audio->channels > 2 || audio->sample_rate == 0)
    return route_error(400, "a WAV of one or two channels, please");

  auto playback = std::make_shared<MicrophonePlayback>(std::move(audio->samples), audio->sample_rate, audio->channels);
  std::shared_ptr<MicrophonePlayback> previous;
  {
    std::lock_guard lock(d.mutex);
    previous = std::exchange(d.playback, playback);
  }
  if (previous) previous->finish();
  // Each capture stream asks with a number of its own; the endpoint's own rate is 48 kHz
  // (make_default_host).
  host->set_stream_signal(vimse_capture::host::kDefaultMicrophoneId, [playback]() -> vimse_capture::host::Signal {
    static std::atomic<std::uint64_t> streams{0};
    const std::uint64_t stream = ++streams;
    return [playback, stream](std::uint64_t frame, std::uint16_t channel) {
      return playback->value(stream, frame, channel, 48000);
    };
  });
  base::log::debug(kDesktopLogTarget, "the simulated microphone plays {:.2f} s", playback->seconds());

  json::Value answer = json::Value::object();
  answer.set("ok", true);
  answer.set("seconds", playback->seconds());
  const bool wait = std::any_of(request.params.begin(), request.params.end(),
                                [](const auto& p) { return p.first == "wait" && p.second == "1"; });
  if (wait) {
    const auto limit = std::chrono::milliseconds(static_cast<std::int64_t>(playback->seconds() * 1000)) + std::chrono::minutes(1);
    if (!playback->wait(limit)) return route_error(504, "the microphone did not deliver the whole WAV in time");
  }
  return json_answer(answer);
}

// The whole number the query parameter `name` gives (the last one, when several do), `fallback`
// when none does; nothing when one is not a number from `low` to `high`.
std::optional<long long> number_param(const shell::TestRouteRequest& request, std::string_view name,
                                      long long fallback, long long low, long long high) {
  long long n = fallback;
  for (const auto& [key, value] : request.params) {
    if (key != name) continue;
    char* end = nullptr;
    n = std::strtoll(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || n < low || n > high) return std::nullopt;
  }
  return n;
}

// GET /test/heard?quiet_ms=N: answers once the current take has heard sound and then N ms (200
// unless told) of digital silence, so a test lets the keys go only after what it played has all
// reached the take, however far behind the capture runs.
shell::TestRouteAnswer wait_heard(Desktop& d, const shell::TestRouteRequest& request) {
  const auto quiet_ms = number_param(request, "quiet_ms", 200, 0, 60000);
  if (!quiet_ms) return route_error(400, "quiet_ms must be a number of milliseconds up to 60000");
  if (!d.hearing.wait_for_end(std::chrono::milliseconds(*quiet_ms), std::chrono::minutes(2)))
    return route_error(504, "the take heard no sound followed by silence in time");
  json::Value answer = json::Value::object();
  answer.set("ok", true);
  return json_answer(answer);
}

// GET /test/hooked?threads=N: answers once N (1 unless told) threads own a keyboard hook and
// serve it. A listener starts its hook thread and does not wait for it, so a key sent before would
// pass by unseen, as a key pressed that early on a real keyboard. The key recorder's listener
// hooks beside the program's own: a test that records keys waits for two.
shell::TestRouteAnswer wait_hooked(Desktop& d, const shell::TestRouteRequest& request) {
  const auto threads = number_param(request, "threads", 1, 1, 16);
  if (!threads) return route_error(400, "threads must be a number from 1 to 16");
  if (!d.desktop.keyboard().wait_for_hook_threads(static_cast<int>(*threads), std::chrono::seconds(30)))
    return route_error(504, "no keyboard hook was installed in time");
  return route_ok();
}

shell::TestRouteAnswer open_foreground(Desktop& d, const shell::TestRouteRequest& request) {
  auto body = object_body(request.body);
  if (!body) return route_error(400, body.error());
  const json::Value* exe = body->find("exe");
  const json::Value* cls = body->find("class");
  if (exe == nullptr || !exe->is_string() || exe->as_string().empty()) return route_error(400, "\"exe\" must be a name");
  if (cls != nullptr && !cls->is_string()) return route_error(400, "\"class\" must be a text");
  const platform::WindowHandle window =
      d.desktop.open_app(exe->as_string(), cls != nullptr ? cls->as_string() : std::string("Notepad"));
  {
    std::lock_guard lock(d.mutex);
    d.exe_names[window] = exe->as_string();
  }
  json::Value answer = json::Value::object();
  answer.set("ok", true);
  answer.set("window", static_cast<std::uint64_t>(window));
  return json_answer(answer);
}

shell::TestRouteAnswer read_foreground(Desktop& d) {
  json::Value answer = json::Value::object();
  const auto front = platform::window_table().foreground();
  if (!front) {
    answer.set("window", nullptr);
    answer.set("exe", nullptr);
    answer.set("text", "");
    return json_answer(answer);
  }
  const platform::WindowHandle root = platform::window_table().root_of(*front) ? platform::window_table().root_of(*front) : *front;
  answer.set("window", static_cast<std::uint64_t>(root));
  std::optional<std::string> exe;
  {
    std::lock_guard lock(d.mutex);
    if (auto it = d.exe_names.find(root); it != d.exe_names.end()) exe = it->second;
  }
  answer.set("exe", exe ? json::Value(*exe) : json::Value(nullptr));
  answer.set("text", d.desktop.received_text(root));
  return json_answer(answer);
}

shell::TestRouteAnswer write_clipboard(const shell::TestRouteRequest& request) {
  auto body = object_body(request.body);
  if (!body) return route_error(400, body.error());
  const json::Value* text = body->find("text");
  if (text == nullptr || !text->is_string()) return route_error(400, "\"text\" must be a text");
  platform::system_clipboard().write_as_other_program(
      {{platform::kCfUnicodeText, platform::unicode_text_bytes(text->as_string())}});
  return route_ok();
}

shell::TestRouteAnswer read_clipboard() {
  auto bytes = platform::system_clipboard().read_as_other_program(platform::kCfUnicodeText);
  std::optional<std::string> text = bytes ? platform::text_of_unicode_bytes(*bytes) : std::nullopt;
  json::Value answer = json::Value::object();
  answer.set("text", text ? json::Value(*text) : json::Value(nullptr));
  return json_answer(answer);
}

}  // namespace

void install_simulated_desktop() {
  if (!env_is("KVISL_TEST_DESKTOP", "1") || desktop_slot() != nullptr) return;
  // Kept to the end of the process: hook threads and the capture engine may use it until then.
  auto* d = new Desktop();
  // A fresh simulated desktop has no screen; the program's windows, the pill among them, need one.
  platform::window_table().set_monitors({platform::default_desktop_monitor()});
  d->simulated_microphone = !env_is("KVISL_TEST_MICROPHONE", "pulse");
  if (d->simulated_microphone) {
    vimse_capture::install_default_capture_backend(nullptr);
    // The default microphone, but one that a loaded machine cannot make skip: a take that lost a
    // packet would lose a tone of the test's sentence.
    auto host = std::make_shared<vimse_capture::host::SimHost>();
    auto mic = vimse_capture::host::default_microphone_spec();
    mic.never_overruns = true;
    host->add_endpoint(std::move(mic));
    vimse_capture::host::install(host);
    // Capture threads may outlive the exit.
    base::keep_for_the_process(new std::shared_ptr<vimse_capture::host::SimHost>(host));
  }
  audio::set_take_listener([d](std::span<const float> samples, std::size_t frames, std::uint32_t rate,
                                std::uint16_t channels, bool first) {
    d->hearing.heard(samples, frames, rate, channels, first);
  });
  desktop_slot() = d;
  base::log::info(kDesktopLogTarget, "The test desktop is in use ({} microphone)", d->simulated_microphone ? "simulated" : "PulseAudio");
}

std::optional<shell::TestRouteAnswer> desktop_route(const shell::TestRouteRequest& request) {
  static const std::vector<std::string_view> kPaths = {"/test/keys", "/test/microphone", "/test/foreground",
                                                        "/test/clipboard", "/test/heard", "/test/hooked"};
  if (std::find(kPaths.begin(), kPaths.end(), request.path) == kPaths.end()) return std::nullopt;
  Desktop* d = desktop_slot();
  if (d == nullptr) return route_error(409, "the test desktop is not in use (KVISL_TEST_DESKTOP=1 starts it)");
  const bool get = request.method == "GET";
  const bool post = request.method == "POST";
  if (request.path == "/test/keys" && post) return keys(*d, request);
  if (request.path == "/test/microphone" && post) return microphone(*d, request);
  if (request.path == "/test/heard" && get) return wait_heard(*d, request);
  if (request.path == "/test/hooked" && get) return wait_hooked(*d, request);
  if (request.path == "/test/foreground") {
    if (post) return open_foreground(*d, request);
    if (get) return read_foreground(*d);
  }
  if (request.path == "/test/clipboard") {
    if (post) return write_clipboard(request);
    if (get) return read_clipboard();
  }
  return route_error(405, "not with this method");
}

}  // namespace vimse::test_desktop
