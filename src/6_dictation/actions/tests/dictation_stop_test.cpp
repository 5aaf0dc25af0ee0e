// The dictation stop: the target window, secure input and the application kind, the pill, the
// mute of other audio, the take's length, and the save of a cancelled dictation.
#include <gtest/gtest.h>

#include "6_dictation/actions/action_map.hpp"
#include "6_dictation/actions/dictation_stop.hpp"
#include "dictation_fixture.hpp"

namespace vimse::actions::testing {
namespace {

// Stops takes that the fixture feeds and reads back what the stop leaves: the target and
// application kind in the dictation record, the pill's states, the playback mute and the
// completion. Most tests arrange the windows or flags first and then call stop_empty_take, which
// begins a take, releases the shortcut and waits until the dictation is over, so that one test can
// stop several times. FakeStop instead calls stop_dictation with recorded services and shows the
// order of its calls and the input of the processing task. The list of targets and the save of a
// cancelled dictation are tested by direct calls.
class DictationStop : public DictationFixture {
 public:
  // Public because FakeStop is no subclass of the fixture and hands its managers out through these
  // two.
  std::shared_ptr<audio::AudioRecordingManager> recording() { return rm_; }
  std::shared_ptr<TranscriptionManager> transcription() { return tm_; }

 protected:
  void release() { find_shortcut_action("transcribe")->stop(*app_, "transcribe", "ctrl+super"); }
  // A stop whose take ends empty; waits for the dictation's end.
  void stop_empty_take() {
    begin_fed_take();
    // Counted before the release, since the completion may come at any moment after it. Earlier
    // completions stay in the list, so only a larger count proves that this stop ended.
    const auto before = completions().size();
    release();
    // A completion alone does not say that the processing flag has fallen, and the next take of
    // the same test must not begin before it has.
    ASSERT_TRUE(wait_until("another completion and the take's processing ended", [&] { return completions().size() > before && !take_processing.load(); }));
  }
  void add_window(platform::WindowHandle handle, std::uint32_t pid, std::uint32_t thread) {
    platform::WindowInfo w;
    w.handle = handle;
    w.class_name = "W" + std::to_string(handle);
    w.process_id = pid;
    w.thread_id = thread;
    platform::window_table().add_window(w);
  }
};

TEST(DictationTargets, EachDictationKeepsItsLatestTargetAndTheListHoldsEight) {
  DictationRecord record;
  // Nine targets go into a list that holds eight: dictation 1 falls out and 2 is now at the front,
  // so the order of recording is kept.
  for (std::uint64_t id = 1; id <= 9; ++id) record.record_target({id, true, 100 + id, 40});
  {
    auto targets = record.targets();
    ASSERT_EQ(targets.size(), DictationRecord::kMaxTargets);
    EXPECT_EQ(targets.front().dictation_id, 2u) << "the ninth dictation drops the oldest";
  }
  // A second stop of one dictation replaces its entry, which becomes the newest.
  record.record_target({5, false, 0, 0});
  {
    auto targets = record.targets();
    // Still eight entries, with id 5 among them once: the second stop neither pushes another
    // dictation out nor leaves the old entry behind.
    EXPECT_EQ(targets.size(), DictationRecord::kMaxTargets);
    EXPECT_EQ(std::count_if(targets.begin(), targets.end(), [](auto& t) { return t.dictation_id == 5; }), 1);
    EXPECT_EQ(targets.back(), (DictationTarget{5, false, 0, 0}));
  }
}

TEST_F(DictationStop, AStopOnThePillTargetsTheStartWindowAndGivesItTheFocus) {
  add_window(100, 4242, 7);
  add_window(200, platform::current_process_id(), 8);
  vimse::set_pill_window_handle(200);
  *record_->remembered_foreground.lock() = RememberedForeground{100, 4242};
  ASSERT_TRUE(platform::window_table().set_foreground(200));
  *dictations_ = 5;
  stop_empty_take();
  // The pill was in front at the stop, so the target comes from the window remembered at the
  // start: 100 in process 4242. The check after it covers the focus, which the stop moves back
  // from 200 to 100.
  EXPECT_EQ(record_->target(5), (DictationTarget{5, true, 100, 4242}));
  EXPECT_EQ(platform::window_table().foreground(), std::optional<platform::WindowHandle>(100));
}

// The window that was in front when the hook saw the stopping key is the target, not one that
// came to the front before the stop ran.
TEST_F(DictationStop, TheTargetIsTheWindowInFrontAtTheKey) {
  add_window(100, 4242, 7);
  add_window(300, 5151, 9);
  ASSERT_TRUE(platform::window_table().set_foreground(300));
  // The key's window is 100 although 300 is already in front, so the two sources disagree and the
  // target shows which one the stop used.
  set_pending_stop_front(platform::ForegroundWindow{100, 100, 4242});
  *dictations_ = 6;
  stop_empty_take();
  EXPECT_EQ(record_->target(6), (DictationTarget{6, true, 100, 4242}));
  // Without a key's window the stop looks itself.
  *dictations_ = 7;
  stop_empty_take();
  // The key's window served one stop only. Had it stayed pending, dictation 7 would have got
  // window 100 as well, not 300, which is in front.
  EXPECT_EQ(record_->target(7), (DictationTarget{7, true, 300, 5151}));
}

TEST_F(DictationStop, SecureInputAndOwnWindowsGiveTheKindAnnet) {
  struct Row {
    std::string what;
    // Runs after the dictation count has been raised, so a row that needs the current dictation's
    // id reads the right one.
    std::function<void()> arrange;
    bool secure;
    AppKind kind;
  };
  const std::vector<Row> rows = {
      {"an e-mail program", [&] { facts_->set_foreground("outlook.exe"); }, false, AppKind::Epost},
      {"a password edit box",
       [&] {
         facts_->set_foreground("outlook.exe");
         facts_->set_focused_control(platform::FocusedControl{"Edit", 0x20});
       },
       true, AppKind::Annet},
      {"a framework's password edit box",
       [&] {
         facts_->set_foreground("outlook.exe");
         // The class name holds EDIT in capitals inside a longer name, so an exact comparison with
         // "Edit" would miss this field.
         facts_->set_focused_control(platform::FocusedControl{"WindowsForms10.EDIT.app.0", 0x50010020});
       },
       true, AppKind::Annet},
      {"a plain edit box",
       [&] {
         facts_->set_foreground("outlook.exe");
         // Differs from the framework's box above in the bit 0x20 alone: 0x50010020 has it and is
         // secure, 0x50010000 lacks it and keeps the kind Epost.
         facts_->set_focused_control(platform::FocusedControl{"Edit", 0x50010000});
       },
       false, AppKind::Epost},
      {"the accessibility interface's password field",
       [&] {
         facts_->set_foreground("outlook.exe");
         // No focused control is given in this row, so the accessibility answer has to be enough
         // by itself.
         facts_->set_password_answer(true);
       },
       true, AppKind::Annet},
      {"a password field seen at the start",
       [&] {
         facts_->set_foreground("outlook.exe");
         // Nothing at the stop looks like a password field here; the mark from the start decides.
         // It holds a dictation id, so it stops matching when the next row raises the count and
         // needs no reset.
         record_->secure_input_dictation_id = dictations_->load();
       },
       true, AppKind::Annet},
      {"this application's own window", [&] { facts_->set_own_window(); }, false, AppKind::Annet},
  };
  for (const auto& row : rows) {
    // The facts are shared by all rows: a password box or answer left from one row would make the
    // following ones secure too.
    facts_->set_focused_control(std::nullopt);
    facts_->set_password_answer(false);
    ++*dictations_;
    row.arrange();
    stop_empty_take();
    auto context = *record_->app_context.lock();
    ASSERT_TRUE(context.has_value()) << row.what;
    EXPECT_EQ(context->dictation_id, dictations_->load()) << row.what;
    EXPECT_EQ(context->secure_input, row.secure) << row.what;
    EXPECT_EQ(context->app_kind, row.kind) << row.what;
    EXPECT_TRUE(record_->foreground_at_stop(dictations_->load()).has_value()) << row.what;
    // The record answers for the dictation just stopped and not for the one before it, so an older
    // dictation cannot be judged by a newer one's application.
    EXPECT_FALSE(record_->foreground_at_stop(dictations_->load() - 1).has_value()) << row.what;
  }
}

TEST_F(DictationStop, AnEmptyTakeEndsQuietlyWithoutAStartMomentAndSaysNothingHeardAfterOne) {
  // The same empty take ends in two ways: without a start moment the pill goes to "ended", and
  // with one 2 s back it goes to "nothing".
  record_->take_start_moment.lock()->reset();
  stop_empty_take();
  EXPECT_EQ(pill(), (std::vector<std::string>{"transcribing", "ended"}));
  EXPECT_EQ(completion()->outcome, TranscriptionOutcome::empty);

  clear_pill();
  *record_->take_start_moment.lock() = base::system_clock().monotonic() - 2s;
  stop_empty_take();
  EXPECT_EQ(pill(), (std::vector<std::string>{"transcribing", "nothing"}));
}

TEST_F(DictationStop, TheLivePillTurnsToWorkingOnlyWhileItShowsStreamedText) {
  stop_empty_take();
  EXPECT_EQ(pill().front(), "transcribing");
  EXPECT_TRUE(typed("stream-phase-event").empty());

  clear_pill();
  // The live pill needs two things, both set by hand here: "streaming" as the pill's state and the
  // manager's stream flag.
  overlay::post_overlay_state(*app_, "streaming");
  tm_->stream_flag() = true;
  stop_empty_take();
  EXPECT_EQ(typed("stream-phase-event"), std::vector<std::string>{R"({"phase":"working","kind":"transcribing"})"});
  // The change to working travels as a phase event inside the live pill, so no "transcribing"
  // appears between the test's own "streaming" and the end.
  EXPECT_EQ(pill(), (std::vector<std::string>{"streaming", "ended"}));
}

TEST_F(DictationStop, TheMuteIsLiftedUnlessThePlaybackDeviceWasMutedBefore) {
  for (bool before : {true, false}) {
    {
      auto mute = rm_->mute_state.lock();
      // Both passes say that the manager muted the device; prior_mute alone decides whether the
      // stop lifts the mute.
      mute->muted_by_manager = true;
      mute->prior_mute = before;
    }
    // The calls of both passes pile up in one list, so each pass compares with the count from just
    // before its own stop.
    const auto calls = output_->mute_calls().size();
    stop_empty_take();
    EXPECT_FALSE(rm_->mute_state.lock()->muted_by_manager);
    const auto after = output_->mute_calls();
    if (before) {
      EXPECT_EQ(after.size(), calls) << "a device muted before stays muted";
    } else {
      ASSERT_EQ(after.size(), calls + 1);
      // The list holds the value each call asked for, and false is the unmute.
      EXPECT_FALSE(after.back());
    }
  }
}

TEST_F(DictationStop, TheCancelledSaveStoresTheTextWithTheTakesLength) {
  // 16,000 samples are stored as 1000 ms, which makes 16 samples to the millisecond.
  auto samples = std::make_shared<const std::vector<float>>(16000, 0.1f);
  save_cancelled_dictation(*history_, history_->owner_key(), "vimse-1772000000.wav", "hei", std::string("Hei."), true, samples);
  EXPECT_EQ(sql("SELECT file_name, transcription_text, post_processed_text, post_process_requested, audio_ms "
                "FROM transcription_history;"),
            "vimse-1772000000.wav|hei|Hei.|1|1000");
  EXPECT_EQ(audio_ms_of(16000), 1000u);
  // 8 samples are half a millisecond and round down to 0. At the other end 2^40 samples would be
  // 68,719,476,736 ms, which is held at 4,294,967,295, the largest 32-bit value.
  EXPECT_EQ(audio_ms_of(8), 0u);
  EXPECT_EQ(audio_ms_of(std::uint64_t{1} << 40), 4294967295u);
}

// The stop reaches the take's managers, the pill and the processing task only through the services
// it is handed; the fake starts no task and records the input it would start with.
class FakeStop final : public DictationStopServices {
 public:
  // Keeps references to the store and the fixture, so both must outlive it. The test builds a new
  // fake for each row, which also starts each call list empty.
  FakeStop(SettingsStore& store, DictationStop& t) : store_(store), t_(t) {}
  bool with_transcription = true;
  bool live_text = false;
  std::vector<std::string> calls;
  // Stays empty unless start_processing is called, so it also tells whether a task would have
  // begun.
  std::optional<DictationTaskInput> started;

  AppSettings settings() override { return store_.read(); }
  std::shared_ptr<audio::AudioRecordingManager> recording() override { return t_.recording(); }
  std::shared_ptr<TranscriptionManager> transcription() override {
    return with_transcription ? t_.transcription() : nullptr;
  }
  std::shared_ptr<history::HistoryManager> history() override { return nullptr; }
  // Gives the stop a view of the mark that it can read but not change. It is the same object as
  // mark, so the test can recognise it in the task's input.
  std::shared_ptr<const std::atomic<std::uint64_t>> cancel_mark() override { return mark; }
  std::shared_ptr<std::atomic<std::uint64_t>> mark = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint64_t newest_dictation_id() override { return newest; }
  std::uint64_t newest = 0;
  std::shared_ptr<DictationRecord> dictation_record() override { return record; }
  std::shared_ptr<DictationRecord> record = std::make_shared<DictationRecord>();
  bool pill_shows_live_text() override { return live_text; }
  void show_transcribing(bool live_pill) override { calls.push_back(fmt::format("transcribing live={}", live_pill)); }
  void play_stop_sound() override { calls.push_back("stop sound"); }
  void start_processing(DictationTaskInput input) override {
    calls.push_back("processing");
    started = std::move(input);
  }

 private:
  SettingsStore& store_;
  DictationStop& t_;
};

TEST_F(DictationStop, TheStopReachesOnlyTheServicesItIsHanded) {
  struct Row {
    std::string name;
    bool with_transcription;
    bool live_text;
    bool stream;
    bool password_at_start;
    std::vector<std::string> calls;
  };
  // The lists fix the order too: the pill changes first, then the sound plays, then the processing
  // starts. Without a transcription manager none of the three happens.
  const std::vector<Row> rows = {
      {"a take", true, false, false, false, {"transcribing live=false", "stop sound", "processing"}},
      {"the live pill shows the streamed text", true, true, true, false,
       {"transcribing live=true", "stop sound", "processing"}},
      {"a streamed take the pill does not show", true, false, true, false,
       {"transcribing live=false", "stop sound", "processing"}},
      {"a password field seen at the start", true, false, false, true,
       {"transcribing live=false", "stop sound", "processing"}},
      {"no transcription manager", false, false, false, false, {}},
  };
  // This program gives the kind Epost, so the Annet of the password row can come only from the
  // mark set at the start.
  facts_->set_foreground("outlook.exe");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ++*dictations_;
    tm_->stream_flag() = row.stream;
    FakeStop fake(*settings_, *this);
    // The count was raised above, so 0 is not this dictation's id and the mark has no effect in
    // the other rows.
    fake.record->secure_input_dictation_id = row.password_at_start ? dictations_->load() : 0;
    fake.newest = dictations_->load();
    fake.with_transcription = row.with_transcription;
    fake.live_text = row.live_text;
    stop_dictation(fake, "transcribe_with_post_process", true);
    EXPECT_EQ(fake.calls, row.calls);
    // The stop notes the application in front in the record it is handed, not in the application's.
    const auto context = *fake.record->app_context.lock();
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->dictation_id, dictations_->load());
    EXPECT_FALSE(record_->app_context.lock()->has_value());
    EXPECT_EQ(record_->target(dictations_->load()), std::nullopt);
    // The task would take over the take's flag; without a task the stop clears it itself.
    EXPECT_EQ(take_processing.load(), fake.started.has_value());
    // No task runs that would clear the flag, and left set it would spoil the same check in the
    // next row.
    take_processing = false;
    if (!fake.started) continue;
    EXPECT_EQ(fake.started->services, nullptr) << "the application's services are the starter's to add";
    EXPECT_EQ(fake.started->binding_id, "transcribe_with_post_process");
    EXPECT_EQ(fake.started->dictation_id, dictations_->load());
    EXPECT_EQ(fake.started->take_generation, rm_->take_id.load());
    EXPECT_EQ(fake.started->recording, rm_);
    EXPECT_EQ(fake.started->secure_input_at_stop, row.password_at_start);
    // Both are needed: the row whose take streams while the pill does not show it expects false.
    EXPECT_EQ(fake.started->live_pill, row.live_text && row.stream);
    EXPECT_TRUE(fake.started->post_process);
    EXPECT_EQ(fake.started->cancelled_dictation_id, fake.mark) << "the cancel key's mark goes with the take";
    EXPECT_EQ(fake.started->record, fake.record) << "the paste reads the target in the stop's record";
    EXPECT_EQ(fake.started->app_kind, row.password_at_start ? AppKind::Annet : AppKind::Epost)
        << "the text steps are handed the kind the stop found";
  }
  tm_->stream_flag() = false;
  // The fake took the pill's calls and the processing, so the application's own lists must still
  // be empty after all rows.
  EXPECT_TRUE(pill().empty());
  EXPECT_TRUE(completions().empty());
  // The application's mark and count are the coordinator's, which the shortcut handler and the
  // start set.
  start_coordinator();
  EXPECT_EQ(app_dictation_stop_services(*app_)->cancel_mark(), cancelled_);
  EXPECT_EQ(app_dictation_stop_services(*app_)->newest_dictation_id(), dictations_->load());
  EXPECT_EQ(app_dictation_stop_services(*app_)->dictation_record(), record_);
}

}  // namespace
}  // namespace vimse::actions::testing
