// The dictation start: refusals, failed starts and what the pages hear of them, the stream plan,
// the cloud stream's pause after a refusal, the target window and the pill.
#include <gtest/gtest.h>

#include "6_dictation/actions/action_map.hpp"
#include "6_dictation/actions/dictation_start.hpp"
#include "dictation_fixture.hpp"
#include "2_tools/auto_rett/auto_rett.hpp"
#include "5_desktop/shortcut/operation_cancel.hpp"

namespace vimse::actions::testing {
namespace {

// Presses the transcribe shortcut's start on the fixture's application and checks what the press
// leaves behind: the take's live flag, the dictation count, the cloud streams opened, the pill's
// states and the recording-error events. The helpers change settings, press, and read events and
// log lines back. A test whose press leaves a take recording ends it with cancel_current_operation
// before it presses again or returns. The DictationStartTexts tests need no application and hand
// tables of inputs straight to the functions that choose the error text, the error type and the
// stream plan.
class DictationStart : public DictationFixture {
 protected:
  // Looks the start up by its shortcut id, as a key press would; the result is used without a
  // check, so the id has to be in the action map.
  void press() { find_shortcut_action("transcribe")->start(*app_, "transcribe", "ctrl+super"); }
  void settings(const std::function<void(AppSettings&)>& change) {
    settings_->update([&](AppSettings& s) {
      change(s);
      return true;
    });
  }
  // Keeps the events that begin with the name and one space and cuts off those 16 characters, so
  // "recording-error {...}" comes back as the bare JSON, in the order sent.
  std::vector<std::string> recording_errors() {
    std::vector<std::string> out;
    for (const auto& e : plain_events())
      if (e.rfind("recording-error ", 0) == 0) out.push_back(e.substr(16));
    return out;
  }
  // Counts messages, not occurrences: each comparison adds 0 or 1, so a message that holds the
  // text twice still counts once.
  static int count_lines(const base::log::ScopedCapture& logs, std::string_view needle) {
    int n = 0;
    for (const auto& m : logs.messages()) n += m.find(needle) != std::string::npos;
    return n;
  }
};

class NoMicrophone : public DictationStart {
 protected:
  // Set in the constructor because gtest calls SetUp after it; a change in the test body would
  // come after the fixture was built.
  NoMicrophone() { with_microphone_ = false; }
};

TEST_F(DictationStart, WithoutAUsableModelOnlyTheCloudSwitchDecides) {
  settings([](AppSettings& s) { s.selected_model = "missing"; });
  const std::uint64_t counter = dictations_->load();
  {
    base::log::ScopedCapture logs;
    press();
    EXPECT_EQ(count_lines(logs, "Not starting recording: no model can transcribe it (Model not found: missing)"), 1);
  }
  EXPECT_EQ(dictations_->load(), counter) << "a refused press takes no dictation id";
  EXPECT_FALSE(rm_->take_live.load());
  EXPECT_TRUE(pill().empty());
  EXPECT_TRUE(plain_events().empty());

  // With the cloud switched on the take records and no model is preloaded for it.
  ASSERT_TRUE(wait_until("the model's load ended", [&] { return !tm_->load_gate().is_loading(); }));
  settings([](AppSettings& s) { s.kvisl.sky.paa = true; });
  press();
  EXPECT_TRUE(rm_->take_live.load());
  // The wait above left the gate idle, so a load seen here would be one begun since then.
  EXPECT_FALSE(tm_->load_gate().is_loading());
  // The refused press left the count at counter, so the one accepted start makes it counter + 1.
  EXPECT_EQ(dictations_->load(), counter + 1);
  EXPECT_EQ(sky_->streams.load(), 1);
  cancel_current_operation(*app_);
}

// The take's own application is known only at its stop: its stream asks for the text level of the
// application the latest stop in this application found, the defaults' before any stop.
TEST_F(DictationStart, TheStreamIsOpenedForTheLatestStopsApplication) {
  settings([](AppSettings& s) { s.kvisl.sky.paa = true; });
  // Starts from a kind other than the expected Annet, so the check below passes only if opening
  // the stream wrote the field.
  sky_->last_stream_kind = AppKind::Dokument;
  press();
  ASSERT_EQ(sky_->streams.load(), 1);
  EXPECT_EQ(sky_->last_stream_kind.load(), AppKind::Annet);
  cancel_current_operation(*app_);
  ASSERT_TRUE(wait_until("the dictation's end", [&] { return dictation_ended(); }));

  // Plays the part of a finished stop by writing the context straight into the record, where the
  // next start finds the kind for its stream.
  DictationAppContext at_stop;
  at_stop.app_kind = AppKind::Epost;
  *record_->app_context.lock() = at_stop;
  press();
  ASSERT_EQ(sky_->streams.load(), 2);
  EXPECT_EQ(sky_->last_stream_kind.load(), AppKind::Epost);
  cancel_current_operation(*app_);
}

// A new dictation ends the corrections watch that the last paste left running.
TEST_F(DictationStart, TheStartEndsTheLastPastesCorrectionsWatch) {
  settings([](AppSettings& s) { s.kvisl.privacy.learn_from_corrections = true; });
  facts_->set_foreground("notepad.exe", 4242);
  ::kvisl::auto_rett::after_paste(*app_, "Hei der", 3, AppKind::Annet);
  // Held here so that it can still be asked whether it was stopped once the start has removed it
  // as the current watch.
  auto watch = ::kvisl::auto_rett::current_correction_watch();
  ASSERT_TRUE(watch);
  press();
  EXPECT_TRUE(watch->stopped());
  EXPECT_FALSE(::kvisl::auto_rett::current_correction_watch());
  cancel_current_operation(*app_);
}

TEST_F(DictationStart, AFailedStartShowsTheFailureAndEndsTheCloudStream) {
  {
    // Pretends that a take already records under another binding, so the start is refused although
    // the microphone works. The block ends before the press because the start needs this lock
    // itself.
    auto state = rm_->take_state.lock();
    state->kind = audio::TakeState::Kind::Recording;
    state->binding_id = "transcribe_with_post_process";
  }
  base::log::ScopedCapture logs;
  press();
  EXPECT_EQ(count_lines(logs, "Failed to start recording: Already recording"), 1);
  EXPECT_EQ(recording_errors(),
            std::vector<std::string>{R"({"error_type":"unknown","detail":"the microphone did not respond. Try again."})"});
  ASSERT_FALSE(pill().empty());
  EXPECT_EQ(pill().back(), "mic_failed");
  EXPECT_FALSE(overlay::dictation_recording());
  // The stream the start opened is cancelled with the failed take.
  ASSERT_EQ(sky_->streams.load(), 1);
  // The stream's end may come after press() has returned, hence a wait and not a plain check.
  EXPECT_TRUE(wait_until("the cloud stream ended", [&] { return sky_->last_stream_ended->load(); }));
  EXPECT_FALSE(::kvisl::sky::current_sky_stream().lock()->has_value());
  *rm_->take_state.lock() = audio::TakeState{};
}

TEST_F(DictationStart, ADeniedMicrophoneIsTriedTwiceAndNamedToThePages) {
  backend_->set_checks_permission_at_start(true);
  backend_->set_permission(vimse_recorder::MicrophonePermission::Denied);
  // The language changes only the detail; error_type is a fixed key that the pages can compare
  // whatever the language.
  settings([](AppSettings& s) { s.app_language = "nb-NO"; });
  base::log::ScopedCapture logs;
  press();
  // The first line belongs to the failure before the recording, the second to the one that ends
  // the start. Each is counted exactly once, so a repeated report fails the test as a missing one
  // does.
  EXPECT_EQ(count_lines(logs, "Microphone failed before this recording ("), 1);
  EXPECT_EQ(count_lines(logs, "Failed to start recording: Failed to start recorder: "), 1);
  EXPECT_EQ(recording_errors(),
            std::vector<std::string>{
                R"({"error_type":"microphone_permission_denied","detail":"mikrofonen svarte ikke. Prøv igjen."})"});
  EXPECT_FALSE(rm_->take_live.load());
}

TEST_F(NoMicrophone, NoInputDeviceIsNamedToThePages) {
  press();
  // Asserted first because the next check reads element 0, which an empty list does not have.
  ASSERT_EQ(recording_errors().size(), 1u);
  EXPECT_EQ(recording_errors()[0],
            R"({"error_type":"no_input_device","detail":"the microphone did not respond. Try again."})");
}

TEST(DictationStartTexts, TheUserTextFollowsTheFirstTwoLettersOfTheInterfaceLanguage) {
  // Case does not matter and what follows the two letters does not either: "Nb_no" counts as nb.
  // "n" is too short, and "dn" shows that an n further in is not enough.
  const std::vector<std::pair<std::string, bool>> rows = {
      {"nb", true}, {"NO", true}, {"nn-NO", true}, {"Nb_no", true}, {"no-x", true},
      {"n", false}, {"", false},  {"en", false},   {"sv", false},   {"dn", false}};
  for (const auto& [language, norwegian] : rows) {
    AppSettings s;
    s.app_language = language;
    const auto p = recording_error_payload(s, std::nullopt);
    EXPECT_EQ(p.detail, norwegian ? "mikrofonen svarte ikke. Prøv igjen." : "the microphone did not respond. Try again.")
        << "'" << language << "'";
    EXPECT_EQ(p.error_type, "unknown");
  }
  using K = vimse_recorder::RecorderErrorKind;
  EXPECT_EQ(recording_error_payload(AppSettings{}, K::PermissionDenied).error_type, "microphone_permission_denied");
  EXPECT_EQ(recording_error_payload(AppSettings{}, K::DeviceUnavailable).error_type, "no_input_device");
  // DeviceBusy has no type of its own here and ends as "unknown", just as a missing kind does.
  EXPECT_EQ(recording_error_payload(AppSettings{}, K::DeviceBusy).error_type, "unknown");
  // The open reports only its text; a device name or detail around the kind's words is allowed.
  EXPECT_EQ(open_failure_kind("no input device is available"), K::DeviceUnavailable);
  EXPECT_EQ(open_failure_kind("Mic A (wasapi) access was denied: switch it on"), K::PermissionDenied);
  EXPECT_EQ(open_failure_kind("the input device is in use by another application"), std::nullopt);
  // The kind's words are in this text but run on into "deniedly". A plain substring search would
  // report a denied permission, so the match has to end at the end of a word.
  EXPECT_EQ(open_failure_kind("Mic (x) access was deniedly"), std::nullopt);
}

TEST(DictationStartTexts, TheStreamPlanFollowsTheModelAndTheSettings) {
  struct Row {
    // Empty and false are different inputs to the plan, but value_or(false) prints both as 0 in a
    // failure's text.
    std::optional<bool> streaming;
    bool cloud, vad, long_form;
    TakeStreamPlan plan;
  };
  // In these rows the plan's first value is 0 without vad, otherwise 2 for a streaming model and 1
  // for the rest. The second is true for long_form or a streaming model, the third for a streaming
  // model alone. The cloud cancels the streaming model's part: with vad on, a streaming model
  // gives {2, true, true} and the same model with cloud {1, false, false}.
  const std::vector<Row> rows = {
      {std::nullopt, false, true, false, {1, false, false}},
      {std::nullopt, false, false, true, {0, true, false}},
      {true, false, true, false, {2, true, true}},
      {true, false, false, false, {0, true, true}},
      {true, true, true, false, {1, false, false}},  // a cloud take is never live
      {false, false, true, true, {1, true, false}},
      {false, false, false, false, {0, false, false}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(plan_take_stream(r.streaming, r.cloud, r.vad, r.long_form), r.plan)
        << r.streaming.value_or(false) << r.cloud << r.vad << r.long_form;
}

TEST_F(DictationStart, ARefusalOfStreamingPausesCloudStreamsForHalfAnHour) {
  // One instant serves all the direct checks, so the edge is exact: a refusal at now - 1799 s
  // still pauses at now, and at now + 1 s it is 1,800 s old and the pause is over.
  const base::Instant now = base::system_clock().monotonic();
  EXPECT_TRUE(cloud_stream_wanted(now));
  *::kvisl::sky::cloud_stream_support().lock() = ::kvisl::sky::CloudStreamSupport{true, now};
  EXPECT_TRUE(cloud_stream_wanted(now));
  *::kvisl::sky::cloud_stream_support().lock() = ::kvisl::sky::CloudStreamSupport{false, now - 1799s};
  EXPECT_FALSE(cloud_stream_wanted(now));
  EXPECT_TRUE(cloud_stream_wanted(now + 1s));

  // A start within the pause records without a stream.
  *::kvisl::sky::cloud_stream_support().lock() = ::kvisl::sky::CloudStreamSupport{false, now};
  press();
  EXPECT_TRUE(rm_->take_live.load());
  EXPECT_EQ(sky_->streams.load(), 0);
  cancel_current_operation(*app_);

  // 1,800 s after the refusal the next start streams again.
  *::kvisl::sky::cloud_stream_support().lock() =
      ::kvisl::sky::CloudStreamSupport{false, base::system_clock().monotonic() - 1800s};
  // The refusal was dated back from a fresh clock reading. The start reads later than that, so at
  // least 1,800 s have passed by then.
  press();
  EXPECT_TRUE(rm_->take_live.load());
  EXPECT_EQ(sky_->streams.load(), 1);
  cancel_current_operation(*app_);
}

TEST_F(DictationStart, APressOnThePillKeepsTheEarlierTarget) {
  auto& table = platform::window_table();
  platform::WindowInfo editor;
  editor.handle = 100;
  editor.class_name = "Notepad";
  editor.process_id = 4242;
  editor.thread_id = 7;
  table.add_window(editor);
  platform::WindowInfo pill_window;
  pill_window.handle = 200;
  pill_window.class_name = "Pill";
  // The pill belongs to this process, and its handle is registered as the pill's below; the start
  // must not take it for a place to write.
  pill_window.process_id = platform::current_process_id();
  pill_window.thread_id = 8;
  table.add_window(pill_window);
  vimse::set_pill_window_handle(200);

  ASSERT_TRUE(table.set_foreground(100));
  press();
  ASSERT_TRUE(record_->remembered_foreground.lock()->has_value());
  EXPECT_EQ((*record_->remembered_foreground.lock())->window, 100u);
  cancel_current_operation(*app_);

  ASSERT_TRUE(table.set_foreground(200));
  press();
  ASSERT_TRUE(record_->remembered_foreground.lock()->has_value());
  // The pill was in front at this second press, so window 100 and process 4242 still stand from
  // the first one.
  EXPECT_EQ((*record_->remembered_foreground.lock())->window, 100u);
  EXPECT_EQ((*record_->remembered_foreground.lock())->process_id, 4242u);
  cancel_current_operation(*app_);
}

TEST_F(DictationStart, ThePillShowsWhatTheStyleAndTheModelAsk) {
  settings([](AppSettings& s) { s.overlay_style = OverlayStyle::None; });
  press();
  EXPECT_TRUE(rm_->take_live.load());
  EXPECT_TRUE(pill().empty());
  // Without a pill the take still records, and the cancel shortcut must still be asked for.
  EXPECT_TRUE(cancel_shortcut_wanted.load());
  cancel_current_operation(*app_);

  // The tone model streams: with the live style its take shows live text.
  settings([](AppSettings& s) {
    s.overlay_style = OverlayStyle::Live;
    s.vad_enabled = true;
  });
  // Emptied so that the next check can compare the whole list and notice an extra state before
  // "streaming".
  clear_pill();
  press();
  EXPECT_TRUE(rm_->take_live.load());
  EXPECT_EQ(pill(), std::vector<std::string>{"streaming"});
  cancel_current_operation(*app_);

  settings([](AppSettings& s) { s.overlay_style = OverlayStyle::Minimal; });
  press();
  // The list was not emptied after the live take, so only its last state is compared.
  EXPECT_EQ(pill().back(), "recording");
  cancel_current_operation(*app_);
}

}  // namespace
}  // namespace vimse::actions::testing
