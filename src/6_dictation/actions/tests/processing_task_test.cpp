// The processing task's ends, one row each: the event, the pill and the history.
#include <gtest/gtest.h>

#include <stdexcept>

#include "6_dictation/actions/post_process.hpp"
#include "dictation_fixture.hpp"
#include "gate.hpp"
#include "base/runtime.hpp"
#include "llm_provider.hpp"

namespace vimse::actions::testing {
namespace {

// The services a test hands the task: the cloud answers from a script, the text step adds a full
// stop, and every notice, event and paste is written down. Nothing goes through the application.
class FakeServices final : public DictationServices {
 public:
  explicit FakeServices(SettingsStore& store) : store_(store) {}

  std::optional<std::string> cloud_text;  // none: the cloud hands the take back
  std::optional<SkyKortReason> cloud_card;  // with this card's reason
  bool local_ready = false;
  bool completion_throws = false;  // the task's last step throws

  AppSettings settings() override { return store_.read(); }
  base::Task<::kvisl::sky::SkyDictation> transcribe_in_cloud(std::shared_ptr<const std::vector<float>>,
                                                             AppKind kind) override {
    note(fmt::format("cloud for {}", app_kind_name(kind)));
    if (!cloud_text) co_return ::kvisl::sky::SkyDictation{std::nullopt, cloud_card};
    TakeTranscript t;
    t.raw_text = *cloud_text;
    t.text = *cloud_text;
    co_return ::kvisl::sky::SkyDictation{std::move(t), std::nullopt};
  }
  bool local_model_ready() override { return local_ready; }
  base::Result<TakeTranscript, std::string> transcribe_locally(const std::shared_ptr<TranscriptionManager>&,
                                                              std::vector<float>, AppKind kind) override {
    note(fmt::format("local for {}", app_kind_name(kind)));
    return base::err(std::string("engine worker crashed"));
  }
  ::kvisl::sky::MicrophoneConsent microphone_consent() override { return ::kvisl::sky::MicrophoneConsent::Granted; }
  base::Task<PostProcessResult> process_text(std::string transcript, bool) override {
    PostProcessResult r;
    r.final_text = transcript.empty() ? transcript : transcript + ".";
    co_return r;
  }
  void paste(PasteHandOver handover) override {
    const auto row = history_row_id(handover.history_row);
    std::lock_guard lock(mutex_);
    pastes_.push_back(fmt::format("{} row {}", handover.final_text, row ? "saved" : "none"));
  }
  std::uint64_t newest_dictation_id() override { return 0; }
  void end_pill_session() override { note("pill ended"); }
  void pill_recording_off() override { note("pill not recording"); }
  void show_failure(overlay::FailureKind kind) override { note(fmt::format("failure {}", static_cast<int>(kind))); }
  void show_nothing(std::uint64_t samples) override { note(fmt::format("nothing {}", samples)); }
  void show_processing(bool live_pill) override { note(fmt::format("processing live={}", live_pill)); }
  void show_sky_card(SkyKortReason reason) override { note(fmt::format("card {}", static_cast<int>(reason))); }
  void tell_error(std::string_view line) override { note(fmt::format("error {}", line)); }
  void tell_complete(TranscriptionOutcome outcome, std::uint64_t samples, base::Instant, std::uint64_t) override {
    if (completion_throws) throw std::runtime_error("the pages are gone");
    note(fmt::format("complete {} {}", static_cast<int>(outcome), samples));
  }
  void end_session(bool failed) override {
    note(fmt::format("session end failed={}", failed));
    take_processing.store(false);  // as the application's session end does
  }

  // In order on the task; the pastes apart, since the thread "paste" runs beside the task's end.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> pastes() {
    std::lock_guard lock(mutex_);
    return pastes_;
  }

 private:
  void note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  SettingsStore& store_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::string> pastes_;
};

class ProcessingTask : public DictationFixture {
 protected:
  void settings(const std::function<void(AppSettings&)>& change) {
    settings_->update([&](AppSettings& s) {
      change(s);
      return true;
    });
  }
  // A fed take of `n` samples at a speaking level (or silence), processed to its end.
  void process(std::size_t n, DictationTaskInput in, float level = 0.2f) {
    begin_fed_take();
    feed(std::vector<float>(n, level));
    in.take_generation = rm_->take_id.load();
    run_task(std::move(in));
  }
  void answer(std::string text) {
    sky_->mode = FakeSky::Mode::Take;
    sky_->text = std::move(text);
  }
  std::vector<std::string> plain(std::string_view name) {
    std::vector<std::string> out;
    for (const auto& e : plain_events())
      if (e.rfind(std::string(name) + " ", 0) == 0) out.push_back(e.substr(name.size() + 1));
    return out;
  }
};

TEST_F(ProcessingTask, NoSamplesEndEmptyOnlyWhileTheTakeIsCurrent) {
  run_task(task_input());  // nothing recorded
  ASSERT_EQ(completions().size(), 1u);
  EXPECT_EQ(completion()->outcome, TranscriptionOutcome::empty);
  EXPECT_EQ(completion()->audio_seconds, 0.0);
  EXPECT_EQ(pill(), std::vector<std::string>{"ended"});

  auto in = task_input();
  ++rm_->take_id;  // cancelled before the stop
  run_task(std::move(in));
  EXPECT_EQ(completions().size(), 1u) << "a cancelled take ends silently";
  EXPECT_EQ(history_rows(), 0);
}

TEST_F(ProcessingTask, ACancelWhileTheCloudWorksEndsSilently) {
  answer("hei");
  sky_->hold = std::make_shared<Gate>();
  begin_fed_take();
  feed(std::vector<float>(20000, 0.2f));
  auto in = task_input();
  auto handle = spawn_dictation_processing(std::move(in));
  ASSERT_TRUE(wait_until("the cloud dictation asked for", [&] { return sky_->dictations.load() == 1; }));
  ++rm_->take_id;
  ASSERT_TRUE(std::move(handle).wait().has_value());
  sky_->hold->release();
  EXPECT_TRUE(completions().empty());
  EXPECT_EQ(pill(), std::vector<std::string>{"ended"});
  EXPECT_EQ(history_rows(), 0);
  EXPECT_FALSE(take_processing.load()) << "the session ended";
}

TEST_F(ProcessingTask, ACancelBeforeTheOutputKeepsTheTextOnlyForTheCancelKey) {
  struct Row {
    std::string text;
    bool cancel_key;
    ::kvisl::HistoryRetention retention;
    bool secure;
  };
  // The rows that keep nothing come first: a save they started wrongly would be in the history
  // before the last row's.
  const std::vector<Row> table = {
      {"another cancel", false, ::kvisl::HistoryRetention::Days7, false},
      {"no history kept", true, ::kvisl::HistoryRetention::DontKeep, false},
      {"secure input", true, ::kvisl::HistoryRetention::Days7, true},
      {"the cancel key ended it", true, ::kvisl::HistoryRetention::Days7, false},
  };
  std::uint64_t id = 20;
  for (const auto& row : table) {
    settings([&](AppSettings& s) { s.kvisl.privacy.history_retention = row.retention; });
    answer(row.text);
    ++id;
    sky_->before_answer = [this](shell::App&) { ++rm_->take_id; };
    *cancelled_ = row.cancel_key ? id : 0;
    auto in = task_input(id);
    in.secure_input_at_stop = row.secure;
    process(20000, std::move(in));
    EXPECT_TRUE(completions().empty()) << row.text;
  }
  // The cancel key's save runs as the application's work once the take has ended: its end is the
  // program's own signal, where reading the database over and over (a process each time) held the
  // save's write back on a busy machine.
  ASSERT_TRUE(wait_until("the cancelled dictation's save to end", dictation_ended));
  EXPECT_EQ(sql("SELECT transcription_text, audio_ms FROM transcription_history;"), "the cancel key ended it|1250");
}

TEST_F(ProcessingTask, ASilentTakeTellsWhyAndStoresNothing) {
  struct Row {
    ::kvisl::sky::MicrophoneConsent consent;
    std::string card;
  };
  const std::vector<Row> rows = {
      {::kvisl::sky::MicrophoneConsent::Denied, R"({"grunn":"mikrofon_nektet","nullstilles":null,"skrevet":false})"},
      {::kvisl::sky::MicrophoneConsent::NotDetermined, R"({"grunn":"mikrofon_nektet","nullstilles":null,"skrevet":false})"},
      {::kvisl::sky::MicrophoneConsent::Unknown, R"({"grunn":"mikrofon","nullstilles":null,"skrevet":false})"},
  };
  for (const auto& row : rows) {
    clear_pill();
    const auto before = plain("kvisl-sky-kort").size();
    sky_->consent = row.consent;
    process(16000, task_input(), 0.0f);
    ASSERT_EQ(plain("kvisl-sky-kort").size(), before + 1);
    EXPECT_EQ(plain("kvisl-sky-kort").back(), row.card);
    EXPECT_EQ(completion()->outcome, TranscriptionOutcome::silent);
    EXPECT_EQ(completion()->audio_seconds, 0.0);
    EXPECT_EQ(pill(), std::vector<std::string>{"mic_failed"});
  }
  EXPECT_EQ(sky_->dictations.load(), 0);
  EXPECT_EQ(history_rows(), 0);
  EXPECT_TRUE(recordings().empty());
}

TEST_F(ProcessingTask, ATakeWithoutSamplesShowsNothingHeardOnlyAfterASecond) {
  struct Row {
    std::chrono::nanoseconds held;
    std::uint64_t mic_failed;
    std::vector<std::string> pill;
  };
  const std::vector<Row> rows = {
      {500ms, 0, {"ended"}},
      {1s, 0, {"nothing"}},
      {1s, 7, {"mic_failed"}},  // the microphone failed in this dictation
  };
  for (const auto& row : rows) {
    clear_pill();
    rm_->mic_failed_dictation_id = row.mic_failed;
    auto in = task_input(7);
    in.take_duration = row.held;
    process(0, std::move(in));
    EXPECT_EQ(pill(), row.pill);
    EXPECT_EQ(completion()->outcome, TranscriptionOutcome::empty);
  }
  EXPECT_EQ(history_rows(), 0);
}

TEST_F(ProcessingTask, AnEmptyTextIsKeptAndToldAsEmpty) {
  answer("");
  process(20000, task_input());
  EXPECT_EQ(completion()->outcome, TranscriptionOutcome::empty);
  EXPECT_EQ(completion()->audio_seconds, 1.25);
  EXPECT_EQ(pill(), std::vector<std::string>{"nothing"});
  EXPECT_EQ(history_rows(), 1);
  // Below 0.8 s of audio the pill just ends.
  clear_pill();
  show_nothing_heard_notice(*app_dictation_services(*app_), 12000);
  EXPECT_EQ(pill(), std::vector<std::string>{"ended"});
}

TEST_F(ProcessingTask, TheRetentionSettingsDecideBetweenTheFileAndTheAudioInMemory) {
  base::log::ScopedCapture logs;
  struct Row {
    ::kvisl::AudioRetention audio;
    ::kvisl::HistoryRetention history;
    bool secure;
    bool file;
    bool in_memory;
    int rows;
  };
  const std::vector<Row> table = {
      {::kvisl::AudioRetention::Off, ::kvisl::HistoryRetention::Days7, false, false, true, 1},
      // The history keeps no row at all then.
      {::kvisl::AudioRetention::Off, ::kvisl::HistoryRetention::DontKeep, false, false, false, 0},
      {::kvisl::AudioRetention::Days3, ::kvisl::HistoryRetention::Days7, false, true, false, 1},
      {::kvisl::AudioRetention::Days3, ::kvisl::HistoryRetention::Days7, true, false, false, 0},
  };
  for (const auto& row : table) {
    fs::remove_all(dir_ / "recordings");
    fs::create_directories(dir_ / "recordings");
    sql("DELETE FROM transcription_history;");
    history_->kept_take().lock()->reset();
    settings([&](AppSettings& s) {
      s.kvisl.privacy.audio_retention = row.audio;
      s.kvisl.privacy.history_retention = row.history;
    });
    answer("hemmelig tekst");
    auto in = task_input();
    in.secure_input_at_stop = row.secure;
    const auto before = completions().size();
    process(20000, std::move(in));
    ASSERT_TRUE(wait_until("one more completion", [&] { return completions().size() == before + 1; }));
    EXPECT_EQ(completion()->outcome, TranscriptionOutcome::typed);
    EXPECT_EQ(completion()->text, "hemmelig tekst") << "secure input is still pasted";
    EXPECT_EQ(history_rows(), row.rows);
    EXPECT_EQ(recordings().size(), row.file ? 1u : 0u);
    if (row.rows) EXPECT_EQ(sql("SELECT file_name FROM transcription_history;"), "vimse-1772000000.wav");
    auto kept = *history_->kept_take().lock();
    EXPECT_EQ(kept.has_value(), row.in_memory);
    if (kept) {
      EXPECT_EQ(std::to_string(kept->history_id), sql("SELECT id FROM transcription_history;"));
      ASSERT_EQ(kept->samples.size(), 20000u);
      EXPECT_EQ(kept->samples[0], static_cast<std::int16_t>(0.2f * 32767.0f));
    }
  }
  for (const auto& line : logs.messages()) EXPECT_EQ(line.find("hemmelig"), std::string::npos) << line;
}

TEST_F(ProcessingTask, TheTextStepsCountersReachTheHistoryRowAndTheDay) {
  answer("hei der");
  sky_->counts = kvisl_text::PipelineCounts{2, 1, 3, 4};
  process(20000, task_input(1));
  sky_->counts.reset();
  process(20000, task_input(2));
  ASSERT_TRUE(wait_until("two completions", [&] { return completions().size() == 2; }));
  EXPECT_EQ(sql("SELECT fillers_removed, restarts_fixed, dictionary_hits, line_breaks FROM transcription_history "
                "ORDER BY id;"),
            "2|1|3|4\n|||");
  EXPECT_EQ(sql("SELECT fillers_removed, restarts_fixed, dictionary_hits, line_breaks FROM kvisl_stats_day;"),
            "2|1|3|4");
}

TEST_F(ProcessingTask, TwoStopsInOneSecondGetTwoFiles) {
  answer("hei");
  process(20000, task_input(1));
  process(20000, task_input(2));
  ASSERT_TRUE(wait_until("two completions", [&] { return completions().size() == 2; }));
  EXPECT_EQ(recordings(), (std::vector<std::string>{"vimse-1772000000-2.wav", "vimse-1772000000.wav"}));
  EXPECT_EQ(sql("SELECT file_name FROM transcription_history ORDER BY id;"),
            "vimse-1772000000.wav\nvimse-1772000000-2.wav");
}

TEST_F(ProcessingTask, TheTaskReachesOnlyTheServicesItIsHanded) {
  // The application's own cloud would hand the take back; the handed one answers.
  struct Row {
    std::string name;
    std::optional<std::string> cloud;
    std::optional<SkyKortReason> card;
    bool local_ready;
    std::uint64_t mic_failed;  // the dictation whose microphone failed
    std::vector<std::string> calls;
    std::vector<std::string> pastes;
    int rows;
  };
  const std::vector<Row> table = {
      {"typed", "hei", std::nullopt, false, 0, {"cloud for meldinger", "session end failed=false"}, {"hei. row saved"}, 1},
      {"the local engine fails", std::nullopt, std::nullopt, true, 0,
       {"cloud for meldinger", "local for meldinger", "error Try again. If it happens again, restart Kvisla.", "failure 2", "pill not recording", "complete 3 20000",
        "session end failed=false"},
       {},
       2},
      // The reason comes with the cloud's answer: the pill tells a server failure as the network's.
      {"handed back with the card's reason, no local model", std::nullopt, SkyKortReason::server, false, 0,
       {"cloud for meldinger", "failure 0", "pill not recording", "complete 3 20000", "session end failed=false"},
       {},
       3},
      {"handed back without a card, no local model", std::nullopt, std::nullopt, false, 0,
       {"cloud for meldinger", "failure 2", "pill not recording", "complete 3 20000", "session end failed=false"},
       {},
       4},
      // The recording manager marked this dictation's microphone failed: its empty text says so.
      {"an empty text after the microphone failed", "", std::nullopt, false, 7,
       {"cloud for meldinger", "failure 1", "pill not recording", "complete 1 20000", "session end failed=false"},
       {},
       5},
      {"an empty text from another dictation's failure", "", std::nullopt, false, 6,
       {"cloud for meldinger", "nothing 20000", "pill not recording", "complete 1 20000", "session end failed=false"},
       {},
       6},
  };
  for (const auto& row : table) {
    auto fake = std::make_shared<FakeServices>(*settings_);
    fake->cloud_text = row.cloud;
    fake->cloud_card = row.card;
    fake->local_ready = row.local_ready;
    rm_->mic_failed_dictation_id = row.mic_failed;
    auto in = task_input();
    in.services = fake;
    in.app_kind = AppKind::Meldinger;  // the kind the stop found goes to both engines
    process(20000, std::move(in));
    ASSERT_TRUE(wait_until("the dictation's end", dictation_ended)) << row.name;
    EXPECT_EQ(fake->calls(), row.calls) << row.name;
    EXPECT_EQ(fake->pastes(), row.pastes) << row.name;
    EXPECT_EQ(history_rows(), row.rows) << row.name;
  }
  EXPECT_EQ(sky_->dictations.load(), 0);
  EXPECT_TRUE(pill().empty());
  EXPECT_TRUE(completions().empty());
  EXPECT_TRUE(plain_events().empty());
}

// A task that ends with an exception still ends its session, and that end shows the failure.
TEST_F(ProcessingTask, ATaskThatThrowsEndsItsSessionAsFailed) {
  auto fake = std::make_shared<FakeServices>(*settings_);
  fake->completion_throws = true;  // the cloud hands the take back, and there is no local model
  auto in = task_input();
  in.services = fake;
  begin_fed_take();
  feed(std::vector<float>(20000, 0.2f));
  in.take_generation = rm_->take_id.load();
  const auto joined = std::move(spawn_dictation_processing(std::move(in))).wait();
  ASSERT_FALSE(joined.has_value());
  EXPECT_EQ(joined.error().kind, base::JoinError::Kind::Failed);
  ASSERT_TRUE(wait_until("the dictation's end", dictation_ended));
  EXPECT_EQ(fake->calls(), (std::vector<std::string>{"cloud for annet", "failure 2", "pill not recording", "session end failed=true"}));
}

TEST_F(ProcessingTask, ATakeTheCloudHandsBackWithoutALocalModelFailsOnThePillOnly) {
  settings([](AppSettings& s) { s.selected_model = "missing"; });
  sky_->card = SkyKortReason::nett;
  process(20000, task_input());
  EXPECT_EQ(completion()->outcome, TranscriptionOutcome::failed);
  EXPECT_EQ(completion()->audio_seconds, 1.25);
  EXPECT_TRUE(plain("transcription-error").empty());
  EXPECT_EQ(pill(), std::vector<std::string>{"net_failed"});
  // The row waits with the audio for a later transcription.
  EXPECT_EQ(sql("SELECT file_name, transcription_text FROM transcription_history;"), "vimse-1772000000-venter.wav|");
  EXPECT_EQ(recordings(), std::vector<std::string>{"vimse-1772000000-venter.wav"});
}

TEST_F(ProcessingTask, ACancelDuringASlowPostProcessingKeepsTheText) {
  fakes::FakeLlmProvider provider;
  auto gate = std::make_shared<fakes::Gate>();
  provider.script("/messages", {fakes::ProviderReply::held(gate)});
  settings([&](AppSettings& s) {
    PostProcessProvider p;
    p.id = "apple_intelligence";
    p.label = "Local";
    p.base_url = provider.base_url() + "/";
    p.api_format = PostProcessApiFormat::Anthropic;
    s.post_process_providers = {p};
    s.post_process_provider_id = "apple_intelligence";
    s.post_process_models = {{"apple_intelligence", "model-x"}};
    s.post_process_api_keys["apple_intelligence"] = "sk-pp";
    s.post_process_prompts = {LLMPrompt{"p1", "Clean", "Clean this: ${output}"}};
    s.post_process_selected_prompt_id = "p1";
  });
  answer("hei verden");
  begin_fed_take("transcribe_with_post_process");
  feed(std::vector<float>(20000, 0.2f));
  // The fixture's coordinator handle holds the count and the mark the cancel key sets.
  *dictations_ = 31;
  auto in = task_input(31);
  in.binding_id = "transcribe_with_post_process";
  in.post_process = true;
  auto handle = spawn_dictation_processing(std::move(in));
  gate->wait_reached();
  ASSERT_EQ(pill(), std::vector<std::string>{"processing"});

  handle_shortcut(*app_, "cancel", "escape", true);
  EXPECT_EQ(cancelled_->load(), 31u);
  ASSERT_TRUE(std::move(handle).wait().has_value());
  gate->open();
  ASSERT_TRUE(wait_until("one history row", [&] { return history_rows() == 1; }));
  EXPECT_EQ(sql("SELECT transcription_text, post_process_requested FROM transcription_history;"), "hei verden|1");
  EXPECT_TRUE(completions().empty());
}

// The session's end clears the take's flag first and then still uses the application (the waiting
// notice, the cancel binding, the coordinator): the dictation's work is counted until all that has
// run, so that whoever ends the application waits for it.
TEST_F(ProcessingTask, TheDictationsWorkIsCountedUntilItsSessionEndHasRun) {
  struct HeldNeighbours final : overlay::OverlayNeighbours {
    mutable fakes::Gate gate;
    // Asked by the waiting notice of the session's end; held there once the flag is clear.
    bool transcription_busy() const override {
      if (!take_processing.load()) gate.pass();
      return false;
    }
    bool recorder_recording() const override { return false; }
    bool meeting_recording() const override { return false; }
  };
  auto neighbours = std::make_shared<HeldNeighbours>();
  ASSERT_TRUE(app_->manage(std::shared_ptr<overlay::OverlayNeighbours>(neighbours)));
  auto handle = spawn_dictation_processing(task_input());  // nothing recorded
  neighbours->gate.wait_reached();
  EXPECT_FALSE(take_processing.load());
  EXPECT_FALSE(dictation_ended()) << "the session's end still runs";
  neighbours->gate.open();
  ASSERT_TRUE(std::move(handle).wait().has_value());
  EXPECT_TRUE(wait_until("the dictation's end", dictation_ended));
}

// The waits of the task in test time: a result is taken the moment the work ends, a cancel is
// noticed within one slice.
TEST(AwaitWhileCurrent, TakesTheResultAtOnceAndNoticesACancelWithinASlice) {
  base::ManualClock clock;
  base::RuntimeOptions options;
  options.workers = 2;
  options.clock = &clock;
  base::Runtime runtime(options);
  std::atomic<bool> current{true};
  const auto is_current = [&current] { return current.load(); };
  const auto bounded = [](auto& handle) {
    return handle.wait_until(base::system_clock(), base::system_clock().monotonic() + std::chrono::seconds(10));
  };

  // Work held at its gate, and the task waiting for it in its slice.
  const auto waiting_for = [&](fakes::Gate& gate, int value) {
    auto work = runtime.spawn_blocking([&gate, value] {
      gate.pass();
      return value;
    });
    auto waiting = runtime.spawn(await_while_current(std::move(work), is_current));
    gate.wait_reached();
    runtime.wait_for_sleeps(1);
    return waiting;
  };

  fakes::Gate first;
  auto waiting = waiting_for(first, 7);
  first.open();
  auto got = bounded(waiting);
  ASSERT_TRUE(got) << "the result waited for the slice's end";
  ASSERT_TRUE(got->has_value() && got->value().has_value() && got->value()->has_value());
  EXPECT_EQ(**got->value(), 7);

  fakes::Gate second;
  auto cancelled = waiting_for(second, 8);
  current = false;
  clock.advance(kCancelSlice);
  auto dropped = bounded(cancelled);
  ASSERT_TRUE(dropped && dropped->has_value());
  EXPECT_FALSE(dropped->value().has_value()) << "the cancel drops the work";
  second.open();
  runtime.shutdown();
}

}  // namespace
}  // namespace vimse::actions::testing
