// The selection and status commands through the bridge, with real managers: the listing, the
// lookups, the loading status before, during and after a load, and every way set_active_model
// refuses, skips the load, loads, or puts the previous selection back.
#include "base/log.hpp"
#include "3_managers/model/model_info_json.hpp"
#include "3_managers/transcription/idle.hpp"
#include "model_commands_fixture.hpp"
#include "1_ground/settings/settings.hpp"

namespace vimse::commands::testing {
namespace {

// Runs the selection commands against three tone models, two installed and one marked as not
// downloaded. A test sets a starting selection, sends a command, and then compares four things
// that must agree: the reply, the stored selection, the load gate and the state events. States in
// the middle of a load are made observable by a HeldWorker, which has to exist before start
// because its script is what the engine launches. Between them the tests fix the order inside
// set_active_model: refusals, storing the selection, loading, and putting the old selection back
// on failure.
class SelectionCommands : public ModelCommandsFixture {
 protected:
  // tone_model writes a file and marks its entry downloaded, so the flag of "absent" is cleared by
  // hand. Its file does exist; the refusal it gets later rests on the registry's flag.
  model::ModelMap tone_registry() {
    model::ModelMap map;
    map.emplace("tone", tone_model("tone"));
    map.emplace("other", tone_model("other"));
    model::ModelInfo absent = tone_model("absent");
    absent.is_downloaded = false;
    map.emplace("absent", absent);
    return map;
  }
  // An empty argument accepts whichever model is chosen, while a non-empty one must survive
  // unchanged. The loaded id is awaited before the gate, because the gate also reads as free
  // before the load has begun.
  void onboarding_ends_loaded(const std::string& before) {
    start(tone_registry());
    preload_automatic_choices(*models_, tm_);
    set_settings(before, false);
    EXPECT_EQ(call("complete_onboarding"), resolved("null"));
    const std::string chosen = selected();
    ASSERT_FALSE(chosen.empty());
    if (!before.empty()) EXPECT_EQ(chosen, before);
    ASSERT_TRUE(test::eventually([&] { return tm_->current_model_id() == chosen; }));
    ASSERT_TRUE(test::eventually([&] { return !tm_->load_gate().is_loading(); }));
    EXPECT_EQ(call("is_model_loading"), resolved("false"));
    EXPECT_EQ(call("get_transcription_model_status"), resolved(base::json::quote(chosen)));
  }
  // Builds the expected payload; the missing error is written as null.
  std::string selection_changed(std::string_view id, std::string_view name) {
    return base::json::to_string(ModelStateEvent{"selection_changed", std::string(id), std::string(name), std::nullopt});
  }

  // The worker's model load fails once the test lets it go; meanwhile another setting changes.
  void failed_load_puts_back(const std::string& previous) {
    HeldWorker worker(dir_ / "held");
    start(tone_registry(), worker.launch("fail=model_load_file:1+:8"));
    set_settings(previous, true);
    const std::uint64_t pending = begin_call("set_active_model", id_arg("tone"));
    // From here the load is stopped at a known point: the worker has started but has not yet run
    // the engine.
    ASSERT_TRUE(worker.wait_reached());
    EXPECT_EQ(selected(), "tone");
    // Changed between storing the new selection and the failure. Putting back a whole copy of the
    // settings taken before the load would lose this value, so only the selection may be restored.
    settings_->update([](AppSettings& s) {
      s.always_on_microphone = true;
      return true;
    });
    worker.release();
    const shell::CommandReply reply = late_answer(pending);
    EXPECT_FALSE(reply.ok);
    std::vector<std::string> failures;
    // A load sends other state events too, so only the failures are counted; there must be exactly
    // one.
    for (const std::string& p : payloads(kModelStateChangedEvent))
      if (p.find("loading_failed") != std::string::npos) failures.push_back(p);
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(selected(), previous);
    EXPECT_TRUE(settings_->read().always_on_microphone) << "a change made during the load survives";
    EXPECT_FALSE(tm_->load_gate().is_loading());
    EXPECT_EQ(call("is_model_loading"), resolved("false")) << "nothing loads: nothing to wait for";
  }
};

TEST_F(SelectionCommands, ListingLookupsAndStatusBeforeAnyLoad) {
  start(tone_registry());
  const std::vector<model::ModelInfo> listed = models_->list_model_infos();
  ASSERT_EQ(listed.size(), 3u);
  // The listing must match the manager's own in content and order, and it includes the model that
  // is not downloaded.
  EXPECT_EQ(call("get_available_models"), resolved(base::json::to_string(base::json::write(listed))));
  EXPECT_EQ(call("get_model_info", id_arg("other")),
            resolved(base::json::to_string(base::json::write(*models_->lookup_model_info("other")))));
  // Ids are case-sensitive, and a lookup that finds nothing answers null instead of an error.
  EXPECT_EQ(call("get_model_info", id_arg("Other")), resolved("null"));
  EXPECT_EQ(call("get_model_info", "{}"), rejected(missing("modelId", "get_model_info")));
  // With nothing selected the stored selection is an empty string, whereas the status of the
  // loaded model is null. The two commands report different things.
  EXPECT_EQ(call("get_current_model"), resolved(R"("")"));
  EXPECT_EQ(call("get_transcription_model_status"), resolved("null"));
  EXPECT_EQ(call("is_model_loading"), resolved("false")) << "no load runs";
}

TEST_F(SelectionCommands, RefusalsLeaveTheSelectionAndTheLoadingFlag) {
  start(tone_registry());
  set_settings("other", true);
  struct Case {
    std::string id;
    bool file_transcribing;
    std::string error;
  };
  // "tone" is installed, so its refusal can only come from the transcription flag. The loop sets
  // that flag anew for each case, which keeps it out of the other two.
  const std::vector<Case> cases = {
      {"tone", true, "The model can't change while a file is transcribing"},
      {"x", false, "Model not found: x"},
      {"absent", false, "Model not downloaded: absent"},
  };
  for (const Case& c : cases) {
    tm_->file_transcribing().store(c.file_transcribing);
    EXPECT_EQ(call("set_active_model", id_arg(c.id)), rejected(c.error)) << c.id;
    EXPECT_FALSE(tm_->load_gate().is_loading()) << c.id;
    EXPECT_EQ(selected(), "other") << c.id;
  }
  // The file transcription is refused before the loading flag is looked at, and leaves a load
  // that holds it alone.
  tm_->file_transcribing().store(true);
  // The test takes the gate itself to stand in for a running load.
  ASSERT_TRUE(tm_->load_gate().try_begin());
  EXPECT_EQ(call("set_active_model", id_arg("tone")), rejected("The model can't change while a file is transcribing"));
  // A refused command must not release a gate it did not take, or a second load could start beside
  // the first.
  EXPECT_TRUE(tm_->load_gate().is_loading());
  tm_->file_transcribing().store(false);
  EXPECT_EQ(call("set_active_model", id_arg("tone")), rejected("Model load already in progress"));
  tm_->load_gate().end();
  EXPECT_TRUE(payloads(kModelStateChangedEvent).empty());
}

TEST_F(SelectionCommands, WithImmediateUnloadTheSelectionIsStoredAndNothingLoads) {
  base::log::ScopedCapture logs;
  start(tone_registry());
  settings_->update([](AppSettings& s) {
    s.model_unload_timeout = ModelUnloadTimeout::Immediately;
    return true;
  });
  EXPECT_EQ(call("set_active_model", id_arg("tone")), resolved("null"));
  EXPECT_EQ(selected(), "tone");
  EXPECT_EQ(call("get_current_model"), resolved(R"("tone")"));
  EXPECT_EQ(payloads(kModelStateChangedEvent), std::vector<std::string>{selection_changed("tone", "Model tone")});
  // The check above builds its expectation with the program's own serializer. This literal fixes
  // the exact text, including the key order and the null error.
  EXPECT_EQ(payloads(kModelStateChangedEvent).front(),
            R"({"event_type":"selection_changed","model_id":"tone","model_name":"Model tone","error":null})");
  EXPECT_FALSE(tm_->current_model_id());
  EXPECT_FALSE(tm_->load_gate().is_loading());
  EXPECT_TRUE(logs.contains("Model selection changed to tone (not loading — unload set to Immediately)."));
}

TEST_F(SelectionCommands, ALoadHoldsTheFlagUntilItEndsAndASecondChangeIsRefusedMeanwhile) {
  // If an assertion ends the test early, the worker's destructor still opens the gate, so no
  // engine is left waiting at teardown.
  HeldWorker worker(dir_ / "held");
  start(tone_registry(), worker.launch());
  const std::uint64_t first = begin_call("set_active_model", id_arg("tone"));
  ASSERT_TRUE(worker.wait_reached());

  EXPECT_EQ(call("is_model_loading"), resolved("true"));
  // The selection is already "tone", but the status names a model only once its load has ended.
  EXPECT_EQ(call("get_transcription_model_status"), resolved("null"));
  EXPECT_EQ(call("set_active_model", id_arg("other")), rejected("Model load already in progress"));
  EXPECT_EQ(selected(), "tone") << "stored before the load";
  worker.release();
  EXPECT_EQ(late_answer(first), resolved("null"));

  EXPECT_FALSE(tm_->load_gate().is_loading());
  EXPECT_EQ(call("is_model_loading"), resolved("false"));
  EXPECT_EQ(call("get_transcription_model_status"), resolved(R"("tone")"));
  // A new change is accepted, and the same model again runs in full.
  EXPECT_EQ(call("set_active_model", id_arg("other")), resolved("null"));
  EXPECT_EQ(call("get_transcription_model_status"), resolved(R"("other")"));
  EXPECT_EQ(call("set_active_model", id_arg("other")), resolved("null"));
  EXPECT_EQ(selected(), "other");
  for (const std::string& p : payloads(kModelStateChangedEvent))
    EXPECT_EQ(p.find("selection_changed"), std::string::npos) << "a load sends its own events only";

  tm_->unload_model();
  // Having no model loaded is not the same as loading one: after an unload the answer stays false.
  EXPECT_EQ(call("is_model_loading"), resolved("false"));
  // A preload holds the flag as a change does.
  ASSERT_TRUE(tm_->load_gate().try_begin());
  EXPECT_EQ(call("is_model_loading"), resolved("true"));
  tm_->load_gate().end();
}

// A new user's first screens end with a model chosen and loaded, whether the automatic selection
// chooses it now or the screens chose it before.
TEST_F(SelectionCommands, CompletingOnboardingChoosesAndLoadsAModel) { onboarding_ends_loaded(""); }

TEST_F(SelectionCommands, CompletingOnboardingLoadsTheModelChosenBefore) { onboarding_ends_loaded("other"); }

TEST_F(SelectionCommands, AFailedLoadPutsBackThePreviousSelectionAndKeepsOtherChanges) {
  failed_load_puts_back("other");
}

// Here the value to restore is the empty string, so a failed load must leave nothing selected
// instead of keeping "tone".
TEST_F(SelectionCommands, AFailedLoadPutsBackAnEmptySelection) { failed_load_puts_back(""); }

}  // namespace
}  // namespace vimse::commands::testing
