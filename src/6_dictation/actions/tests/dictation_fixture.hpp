#pragma once
// A whole dictation road inside the test process: an application without pages holding the
// settings, the real transcription manager (its engines start the built executable as their
// workers, the tone model in the models folder), the real recording manager over a scripted
// microphone, the history database in a scratch folder, the typed events recorded, a cloud path the
// test scripts, and the coordinator thread. The pill's timers run on a manual clock; the states a
// dictation hands to the pill are recorded.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "6_dictation/actions/coordinator_app.hpp"
#include "6_dictation/actions/dictation_events.hpp"
#include "6_dictation/actions/dictation_services.hpp"
#include "6_dictation/actions/paste_handover.hpp"
#include "6_dictation/actions/post_process.hpp"
#include "6_dictation/actions/processing_task.hpp"
#include "4_product/sky_tekst/sky_kort.hpp"
#include "shell/application.hpp"
#include "platform/audio_output.hpp"
#include "1_ground/bindings/typed_events.hpp"
#include "1_ground/application/app_work.hpp"
#include "4_product/sky/sky.hpp"
#include "base/log.hpp"
#include "base/testing/await.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "3_managers/audio/recording_take.hpp"
#include "3_managers/audio/tests/audio_fixture.hpp"
#include "3_managers/history/history_manager.hpp"
#include "3_managers/history/migration.hpp"
#include "3_managers/history/tests/history_fixture.hpp"
#include "3_managers/transcription/tests/manager_fixture.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "5_desktop/overlay/overlay_internal.hpp"
#include "shell/services.hpp"
#include "5_desktop/shortcut/handler.hpp"
#include "platform/window_manager.hpp"

namespace vimse::actions::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A gate the test opens.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
  bool is_open() {
    std::lock_guard lock(mutex);
    return open;
  }
};

// The cloud path as a test scripts it.
class FakeSky final : public ::kvisl::sky::SkyPath {
 public:
  enum class Mode { HandBack, Take };
  Mode mode = Mode::HandBack;
  std::optional<SkyKortReason> card;  // the reason a take handed back carries
  std::string text;   // what a taken take says
  std::optional<kvisl_text::PipelineCounts> counts;  // and what its text steps counted
  // Runs before the answer (on the runtime), e.g. to raise a card or cancel the take.
  std::function<void(shell::App&)> before_answer;
  // While set and closed, the answer waits.
  std::shared_ptr<Gate> hold;
  ::kvisl::sky::MicrophoneConsent consent = ::kvisl::sky::MicrophoneConsent::Granted;
  std::atomic<int> dictations{0};
  std::atomic<int> streams{0};
  std::shared_ptr<std::atomic<bool>> last_stream_ended;
  std::atomic<AppKind> last_kind{AppKind::Annet};  // the application kind the last dictation was handed
  std::atomic<AppKind> last_stream_kind{AppKind::Annet};  // the same for the last stream

  base::Task<::kvisl::sky::SkyDictation> dictate(shell::App& app, std::shared_ptr<const std::vector<float>>,
                                                 AppKind kind) override {
    ++dictations;
    last_kind = kind;
    while (hold && !hold->is_open()) co_await base::sleep_for(5ms);
    if (before_answer) before_answer(app);
    if (mode == Mode::HandBack) co_return ::kvisl::sky::SkyDictation{std::nullopt, card};
    TakeTranscript t;
    t.raw_text = text;
    t.text = text;
    t.counts = counts;
    co_return ::kvisl::sky::SkyDictation{std::move(t), std::nullopt};
  }

  // A stream that runs until it is cancelled.
  base::JoinHandle<void> spawn_stream(::kvisl::sky::SkyStreamStart start) override {
    ++streams;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    last_stream_ended = ended;
    last_stream_kind = start.kind;
    auto held = std::make_shared<::kvisl::sky::SkyStreamStart>(std::move(start));
    return base::shared_runtime().spawn(run_stream(held, ended));
  }
  static base::Task<void> run_stream(std::shared_ptr<::kvisl::sky::SkyStreamStart> start,
                                     std::shared_ptr<std::atomic<bool>> ended) {
    struct Mark {
      std::shared_ptr<std::atomic<bool>> flag;
      ~Mark() { flag->store(true); }
    } mark{ended};
    for (;;) co_await base::sleep_for(10ms);
  }
  ::kvisl::sky::MicrophoneConsent read_microphone_consent() override { return consent; }
};

class DictationFixture : public transcription_testing::TranscriptionFixture {
 protected:
  void SetUp() override {
    (void)base::shared_runtime();
    TranscriptionFixture::SetUp();
    reset_process_slots();
    overlay::reset_overlay_state();
    overlay::set_overlay_clock(&pill_clock_);
    overlay::set_error_sound([this](shell::App&) { ++error_sounds_; });
    overlay::set_pill_state_observer([this](std::string_view state) {
      std::lock_guard lock(mutex_);
      pill_.emplace_back(state);
    });
    platform::window_table().reset();
    output_ = std::make_shared<platform::SimulatedAudioOutput>();
    platform::set_audio_output(output_);
    facts_ = std::make_shared<platform::SimulatedForeground>();
    scoped_facts_ = std::make_unique<platform::ScopedForegroundFacts>(facts_);

    settings_->update([](AppSettings& s) {
      s.keyboard_implementation = KeyboardImplementation::GlobalShortcut;
      s.shortcut_activation = ShortcutActivation::PushToTalk;
      s.audio_feedback = false;
      s.vad_enabled = false;
      s.long_form_chunking = false;
      s.extra_recording_buffer_ms = 0;
      s.overlay_style = OverlayStyle::Live;
      s.selected_model = "tone";
      s.kvisl.privacy.audio_retention = ::kvisl::AudioRetention::Days3;
      // Nothing here runs the main thread's input requests; the paste tests choose their method.
      s.paste_method = PasteMethod::None;
      return true;
    });

    model::ModelMap map;
    map.emplace("tone", tone_model("tone"));
    start_manager(std::move(map));

    backend_ = std::make_shared<vimse_recorder::testing::ScriptedBackend>();
    vimse_recorder::InputDeviceInfo mic;
    mic.id = "mic-a";
    mic.name = "Mic A";
    if (with_microphone_) backend_->add_device(mic, vimse_recorder::DeviceFormat{16000, 1, vimse_recorder::SampleKind::F32});
    audio::RecordingManagerEnv env;
    env.settings = settings_.get();
    env.backend = backend_;
    env.create_vad = [](VadBackend) -> base::Result<audio_toolkit::ManagerVad, std::string> {
      return audio::testing::energy_vad();
    };
    std::weak_ptr<TranscriptionManager> weak = tm_;
    rm_ = audio::new_audio_recording_manager(std::move(env), [weak](std::span<const float> block) {
      if (auto tm = weak.lock()) tm->push_live_samples(block);
    });

    fs::create_directories(dir_ / "recordings");
    history::HistoryManagerEnv henv;
    henv.db_path = dir_ / "history.db";
    henv.recordings_dir = dir_ / "recordings";
    henv.events = events_;
    henv.privacy = [this] { return settings_->read().kvisl.privacy; };
    henv.owner_key = [this] { return signed_in(); };
    henv.clock = &history_clock_;
    henv.start_compaction = [](std::function<void()> body) { body(); };
    history_ = std::make_shared<history::HistoryManager>(std::move(henv));
    ASSERT_TRUE(history::migrate_history_db(*history_));

    shell::AppConfig config;
    config.serve_pages = false;
    app_ = shell::AppBuilder().build(config).value();
    // The coordinator's handle counts the dictations; its loop runs where a test starts it.
    auto [sender, receiver] = base::make_channel<StampedCommand>();
    app_->manage(TranscriptionCoordinator{std::move(sender), cancelled_, dictations_, record_});
    queue_.emplace(std::move(receiver));
    store_ = std::shared_ptr<SettingsStore>(settings_.get(), [](SettingsStore*) {});
    app_->manage(store_);
    app_->manage(tm_);
    app_->manage(rm_);
    app_->manage(history_);
    app_->manage(std::make_shared<shell::GlobalShortcuts>());
    app_->manage(bindings::event_registry_of<TranscriptionCompleteEvent, StreamPhaseEvent, RecordingStateEvent>());
    app_->manage(std::shared_ptr<bindings::EventSink>(events_));
    app_->manage(std::make_shared<TakeServices>(transcription_testing::take_services()));
    app_->manage(std::shared_ptr<::kvisl::sky::SkyPath>(sky_));
    for (const char* name : {"recording-error", "transcription-error", "kvisl-sky-kort"})
      app_->listen(name, [this, name](std::string_view json) {
        std::lock_guard lock(mutex_);
        plain_.push_back(std::string(name) + " " + std::string(json));
      });
  }

  void TearDown() override {
    EXPECT_TRUE(wait_until("the dictation's end", dictation_ended));
    // The pill's timers end first: they use the application.
    for (int i = 0; i < 100 && overlay::running_overlay_timers() > 0; ++i) {
      overlay::wait_for_overlay_timers_asleep(pill_clock_);
      if (overlay::running_overlay_timers() == 0) break;
      pill_clock_.advance(5s);
    }
    overlay::wait_for_overlay_timers();
    if (coordinator_.joinable()) {
      // The coordinator's loop ends when its queue's last sender (the application's) is gone.
      app_.reset();
      coordinator_.join();
    }
    {
      auto stream = ::kvisl::sky::current_sky_stream().lock();
      if (*stream) ::kvisl::sky::cancel_sky_stream(**stream);
      stream->reset();
    }
    app_.reset();
    rm_.reset();
    history_.reset();
    overlay::set_pill_state_observer(nullptr);
    overlay::set_error_sound(nullptr);
    overlay::set_overlay_clock(nullptr);
    overlay::reset_overlay_state();
    platform::set_audio_output(nullptr);
    scoped_facts_.reset();
    platform::window_table().reset();
    reset_process_slots();
    // The engines and their workers go; the shared runtime's threads stay for the next test.
    stop_manager();
    int status = 0;
    errno = 0;
    const pid_t got = ::waitpid(-1, &status, WNOHANG);
    EXPECT_TRUE(got == -1 && errno == ECHILD) << "a child process was left behind";
    ManagerFixture::TearDown();
  }

  static void reset_process_slots() {
    take_processing = false;
    cancel_shortcut_wanted = false;
    ::kvisl::sky::cloud_stream_support().lock()->reset();
    vimse::set_pill_window_handle(std::nullopt);
  }

  void start_coordinator() {
    coordinator_ = std::thread([app = app_.get(), r = std::move(*queue_)]() mutable { run_coordinator(*app, std::move(r)); });
    queue_.reset();
  }

  // The take's flag is cleared early in the session's end, which still uses the application after
  // it (as do the paste thread and the cancel binding's sync): the application may go only once
  // none of that work runs.
  static bool dictation_ended() { return !take_processing.load() && app_work_running() == 0; }

  // Until `condition()`: the program's flags and the fixture's records, which no one signal
  // covers, looked at every 2 ms (a take's live flag lasts only as long as the take). Bounded, and
  // the failure says what was awaited and the state seen.
  template <class F>
  ::testing::AssertionResult wait_until(std::string_view what, F condition) const {
    return base::testing::await_state(what, condition, [this] { return state_seen(); }, 2ms);
  }
  std::string state_seen() const {
    const auto done = completions();
    return fmt::format("a take {}processing, {} of the application's work running, {} completions{}",
                       take_processing.load() ? "" : "not ", app_work_running(), done.size(),
                       done.empty() ? "" : ", the last " + done.back());
  }

  // ---- what happened
  std::vector<std::string> pill() {
    std::lock_guard lock(mutex_);
    return pill_;
  }
  void clear_pill() {
    std::lock_guard lock(mutex_);
    pill_.clear();
  }
  std::vector<std::string> plain_events() {
    std::lock_guard lock(mutex_);
    return plain_;
  }
  std::vector<std::string> typed(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& e : events_->emitted())
      if (e.event == name) out.push_back(e.json);
    return out;
  }
  std::vector<std::string> completions() const { return typed("transcription-complete-event"); }
  std::optional<TranscriptionCompleteEvent> completion() const {
    auto all = completions();
    if (all.empty()) return std::nullopt;
    auto parsed = base::json::from_str<TranscriptionCompleteEvent>(all.back());
    if (!parsed) return std::nullopt;
    return *parsed;
  }
  std::string sql(const std::string& s) const { return history_test::sqlite(dir_ / "history.db", s); }
  int history_rows() const { return std::stoi(sql("SELECT COUNT(*) FROM transcription_history;")); }
  std::vector<std::string> recordings() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_ / "recordings")) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // ---- a take fed by the test through the recording manager's sink slot
  void begin_fed_take(std::string binding = "transcribe") {
    auto vad = rm_->take_vad_detector();
    ASSERT_TRUE(vad.has_value());
    *rm_->sink.lock() = audio::new_recording_sink(std::move(*vad), audio::VadMode::Off, nullptr, nullptr, std::nullopt);
    auto state = rm_->take_state.lock();
    state->kind = audio::TakeState::Kind::Recording;
    state->binding_id = std::move(binding);
    rm_->take_live.store(true);
  }
  void feed(const std::vector<float>& samples) {
    auto slot = rm_->sink.lock();
    for (std::size_t at = 0; at < samples.size(); at += 512) {
      const std::size_t n = std::min<std::size_t>(512, samples.size() - at);
      (*slot)->push_block(std::span<const float>(samples).subspan(at, n), n, 16000, 1);
    }
  }
  // The task for the current fed take, as the stop would start it, run to its end.
  DictationTaskInput task_input(std::uint64_t dictation_id = 7) {
    DictationTaskInput in;
    in.services = app_dictation_services(*app_);
    in.binding_id = "transcribe";
    in.take_duration = 2s;
    in.stop_moment = base::system_clock().monotonic();
    in.transcription = tm_;
    in.recording = rm_;
    in.history = history_;
    in.take_generation = rm_->take_id.load();
    in.dictation_id = dictation_id;
    in.cancelled_dictation_id = cancelled_;
    take_processing = true;
    return in;
  }
  void run_task(DictationTaskInput in) {
    auto joined = std::move(spawn_dictation_processing(std::move(in))).wait();
    ASSERT_TRUE(joined.has_value());
  }

  // The dictation key pressed, the tone-coded sentence played into the take, the key released.
  void press_play_and_release() {
    handle_shortcut(*app_, "transcribe", "ctrl+super", true);
    ASSERT_TRUE(wait_until("the take live", [&] { return rm_->take_live.load(); }));
    auto stream = backend_->wait_for_stream();
    for (std::size_t at = 0; at < audio_.size(); at += 480)
      stream->push(std::span<const float>(audio_).subspan(at, std::min<std::size_t>(480, audio_.size() - at)));
    handle_shortcut(*app_, "transcribe", "ctrl+super", false);
  }

  // Who the history takes to be signed in (none: nobody), as a sign-in or a sign-out changes it.
  void sign_in(std::optional<std::string> owner) {
    std::lock_guard lock(owner_mutex_);
    owner_ = std::move(owner);
  }
  std::optional<std::string> signed_in() {
    std::lock_guard lock(owner_mutex_);
    return owner_;
  }

  std::shared_ptr<FakeSky> sky_ = std::make_shared<FakeSky>();
  std::mutex owner_mutex_;
  std::optional<std::string> owner_;
  // The coordinator's cancel mark the tasks of task_input read.
  std::shared_ptr<std::atomic<std::uint64_t>> cancelled_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  // The coordinator's count of dictations: the newest dictation's id.
  std::shared_ptr<std::atomic<std::uint64_t>> dictations_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  // What the coordinator's handle holds of the newest dictations: their starts, targets and context.
  std::shared_ptr<DictationRecord> record_ = std::make_shared<DictationRecord>();
  std::optional<base::Receiver<StampedCommand>> queue_;  // the coordinator's queue until its loop takes it
  bool with_microphone_ = true;
  std::shared_ptr<vimse_recorder::testing::ScriptedBackend> backend_;
  std::shared_ptr<audio::AudioRecordingManager> rm_;
  std::shared_ptr<history::HistoryManager> history_;
  std::shared_ptr<SettingsStore> store_;
  std::unique_ptr<shell::App> app_;
  std::thread coordinator_;
  base::ManualClock pill_clock_;
  base::ManualClock history_clock_{base::WallTime{std::chrono::seconds(1'772'000'000)}};
  std::shared_ptr<platform::SimulatedAudioOutput> output_;
  std::shared_ptr<platform::SimulatedForeground> facts_;
  std::unique_ptr<platform::ScopedForegroundFacts> scoped_facts_;
  std::atomic<int> error_sounds_{0};
  std::mutex mutex_;
  std::vector<std::string> pill_;
  std::vector<std::string> plain_;
};

}  // namespace vimse::actions::testing
