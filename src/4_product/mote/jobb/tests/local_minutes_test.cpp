// The local minutes attempt against the fake model server: the minutes' own server instance is
// started, waited for and stopped around the pipeline, and the polish instance is left running.
#include "4_product/mote/jobb/tests/job_fixture.hpp"
#include "2_tools/polish/sidecar/tests/sidecar_support.hpp"

namespace kvisl::mote {
namespace {

using namespace testing;

TEST_F(MeetingJob, TheLocalAttemptRunsOnTheMinutesServerOnly) {
  kvisl::testing::FakeScript fake;
  ::setenv("KVISL_FINPUSS_SERVER", kvisl::testing::fake_server_program().c_str(), 1);
  // An empty file serves as the model, since the server behind it is a fake program.
  spit(dir_ / "model.gguf", "");
  const SidecarConfig config = kvisl::testing::fake_config((dir_ / "model.gguf").string());
  start_model_server_thread(polish_sidecar(), config);
  // The polish server must be up before the first turn, or its ready phase after each turn would
  // prove nothing.
  ASSERT_TRUE(wait_for_sidecar_ready(*polish_sidecar(), std::chrono::seconds(60)));
  engines_->model = config;
  Phase during = Phase::stopped;

  struct Case {
    const char* id;
    std::optional<referat::Referat> local;
    bool deleted;
    Status status;
  };
  // The two middle rows do hand back minutes, built with 4, 4 and 0, 0, and still fail: a result
  // alone is not enough to be saved. In the last row the meeting is deleted while the engine runs,
  // so the status stays at LagerReferat.
  const Case cases[] = {
      {"lok-min-00001", scripted_minutes(referat::Motor::lokal), false, Ferdig{}},
      {"lok-min-alle1", scripted_minutes(referat::Motor::lokal, 4, 4), false, Feilet{"referat_feil"}},
      {"lok-min-ingen", scripted_minutes(referat::Motor::lokal, 0, 0), false, Feilet{"referat_feil"}},
      {"lok-min-slett", scripted_minutes(referat::Motor::lokal), true, LagerReferat{}},
  };
  for (const Case& c : cases) {
    engines_->local = c.local;
    const std::string id = c.id;
    // Called while the engine runs, when the minutes server has to be ready. By the end of the
    // turn it is stopped again, also when the minutes are refused or the meeting is gone.
    engines_->during_local = [&, id, deleted = c.deleted] {
      during = sidecar_status(*minutes_sidecar());
      if (deleted) meeting_deleted_set().lock()->insert(id);
    };
    transcribed(id);
    run_meeting_turn(*app_, id);
    EXPECT_EQ(status(id), c.status) << id;
    EXPECT_EQ(during, Phase::ready) << id;
    EXPECT_EQ(engines_->seen_server, minutes_sidecar()) << id;
    EXPECT_EQ(sidecar_status(*minutes_sidecar()), Phase::stopped) << id;
    EXPECT_EQ(sidecar_status(*polish_sidecar()), Phase::ready) << id;
    EXPECT_EQ(fs::exists(meeting(id) / "referat.json"), std::holds_alternative<Ferdig>(c.status)) << id;
  }
  EXPECT_EQ(testing::slurp(meeting("lok-min-00001") / "referat.json"),
            referat::minutes_json(scripted_minutes(referat::Motor::lokal)));

  // The cloud failing with a local model on disk: the local minutes are saved, and the log says so.
  sign_in();
  cloud_on();
  engines_->local = scripted_minutes(referat::Motor::lokal);
  // The last row's hook would mark its meeting deleted again, so it is taken out.
  engines_->during_local = nullptr;
  // The model set above is still in place, so this 500 ends in Ferdig, where the same answer
  // without a model ends in referat_feil.
  engines_->cloud = {CloudAnswer{std::nullopt, {3, 500}, sky::SkyError::http(500)}};
  transcribed("lok-sky-00500", 150, 1800, R"(,"referat_vei":"sky")");
  log_->take();
  run_meeting_turn(*app_, "lok-sky-00500");
  EXPECT_EQ(status("lok-sky-00500"), Status(Ferdig{}));
  EXPECT_EQ(referat::read_minutes(meeting("lok-sky-00500"))->motor, referat::Motor::lokal);
  const auto lines = log_->take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "WARN Meeting notes: Sky not used (http_500), local notes instead"),
            lines.end());
  EXPECT_EQ(sidecar_status(*polish_sidecar()), Phase::ready);
  stop_sidecar(*polish_sidecar());
  ::unsetenv("KVISL_FINPUSS_SERVER");
}

}  // namespace
}  // namespace kvisl::mote
