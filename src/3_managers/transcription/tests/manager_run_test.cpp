// Single runs through the transcription manager, and the model that the engine lost: a file
// removed under the manager while its worker dies, a failed run while the model is still loaded,
// and a cancelled run.
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "manager_fixture.hpp"

namespace vimse::transcription_testing {
namespace {

class ManagerRun : public TranscriptionFixture {
 protected:
  base::Result<Transcript, DecodeStopped> run(std::optional<std::uint64_t> token = {}) {
    return tm_->transcribe_once(token.value_or(tm_->engine().supervisor->generation.load()), audio_, {}, "tone");
  }
};

TEST_F(ManagerRun, RunsOnTheMainEngineAndNotesTheUse) {
  ModelMap map;
  map.emplace("tone", tone_model("tone"));
  start_manager(std::move(map));
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  tm_->last_activity_ms().store(0);
  auto heard = run();
  ASSERT_TRUE(heard) << heard.error().to_string();
  EXPECT_EQ(heard->text, "hei verden");
  EXPECT_GT(tm_->last_activity_ms().load(), 0u);
}

TEST_F(ManagerRun, ForgetsAModelWhoseFileWentAwayWhenItsWorkerDied) {
  base::log::ScopedCapture logs;
  ModelMap map;
  map.emplace("tone", tone_model("tone"));
  // Every worker's first run crashes, so the run needs a fresh worker, which cannot load the file.
  start_manager(std::move(map), test::real_workers("crash_run=1"));
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  const std::size_t before = model_events().size();
  fs::remove(models_dir_ / "tone.gguf");

  auto heard = run();
  ASSERT_FALSE(heard);
  const std::string failure = heard.error().text();
  EXPECT_EQ(failure.rfind("Failed to load model: ", 0), 0u) << failure;
  EXPECT_FALSE(tm_->current_model_id());
  EXPECT_FALSE(loaded_model_info(tm_->engine()));
  const auto events = model_events();
  ASSERT_EQ(events.size(), before + 1);
  EXPECT_EQ(events.back(), event("unloaded", nullptr, nullptr, failure.c_str()));
  EXPECT_TRUE(logs.contains("Transcription model 'tone' is no longer loaded: " + failure));
}

TEST_F(ManagerRun, KeepsTheModelWhileTheEngineStillHoldsIt) {
  ModelMap map;
  map.emplace("tone", tone_model("tone"));
  start_manager(std::move(map), test::real_workers("crash_run=1"));
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  const std::size_t before = model_events().size();
  auto heard = run();
  ASSERT_FALSE(heard);
  EXPECT_EQ(heard.error().text(), "transcription worker crashed (signal 6)");
  EXPECT_EQ(tm_->current_model_id(), "tone");
  EXPECT_EQ(model_events().size(), before);
}

TEST_F(ManagerRun, NeverForgetsTheModelOverACancel) {
  ModelMap map;
  map.emplace("tone", tone_model("tone"));
  start_manager(std::move(map));
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  // The engine lets go of its model behind the manager's back.
  ASSERT_TRUE(request_engine_unload(tm_->engine())->recv());
  const std::uint64_t token = tm_->engine().supervisor->generation.load();
  cancel_worker_run(*tm_->engine().supervisor);

  auto cancelled = run(token);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is_cancelled());
  EXPECT_EQ(tm_->current_model_id(), "tone");

  // A run that fails, by contrast, shows the loss.
  auto failed = run();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "no transcription model is loaded");
  EXPECT_FALSE(tm_->current_model_id());
  EXPECT_EQ(model_events().back(), event("unloaded", nullptr, nullptr, "no transcription model is loaded"));
  // Another id than the current one changes nothing.
  tm_->forget_lost_model("other", "gone");
  EXPECT_EQ(model_events().back(), event("unloaded", nullptr, nullptr, "no transcription model is loaded"));
}

}  // namespace
}  // namespace vimse::transcription_testing
