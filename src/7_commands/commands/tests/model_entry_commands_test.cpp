// The unload policy, the manual unload and the onboarding tier through the bridge.
#include "commands_fixture.hpp"
#include "3_managers/transcription/transcription_manager.hpp"

namespace vimse::commands {
namespace {

// Settings, the transcription manager and the machine description are set up from the test, and
// the commands' replies are checked against them. The unload policy is read back from the store
// after each call, and the machine is changed between calls on one running app.
class ModelEntryCommands : public testing::CommandsFixture {};

TEST_F(ModelEntryCommands, TheUnloadPolicyTakesOnlyItsEightNames) {
  EXPECT_EQ(call("set_model_unload_timeout", R"({"timeout":"min5"})"), resolved("null"));
  EXPECT_EQ(stored("model_unload_timeout"), R"("min5")");
  // The object form, with the name as key and null as value, is accepted too, but the plain name
  // is what gets stored.
  EXPECT_EQ(call("set_model_unload_timeout", R"({"timeout":{"sec15":null}})"), resolved("null"));
  EXPECT_EQ(stored("model_unload_timeout"), R"("sec15")");
  for (std::string_view bad : {R"("min_5")", R"("5min")", R"("Min5")"}) {
    EXPECT_EQ(call("set_model_unload_timeout", fmt::format(R"({{"timeout":{}}})", bad)),
              rejected(refused<ModelUnloadTimeout>("timeout", "set_model_unload_timeout", bad)));
    // A refused name leaves the last accepted policy in place.
    EXPECT_EQ(stored("model_unload_timeout"), R"("sec15")");
  }
}

TEST_F(ModelEntryCommands, TheManualUnloadWaitsForNoFile) {
  // This must come before the manager is managed below; afterwards this rejection can no longer be
  // reached.
  EXPECT_EQ(call("unload_model_manually"),
            rejected("state for key `transcriptionManager` of command `unload_model_manually` is not managed"));
  TranscriptionManagerEnv env;
  env.settings = settings_.get();
  env.events = events_;
  env.engines.launch.program = dir_ / "no-worker";  // nothing is loaded, so no worker starts
  auto transcription = new_transcription_manager(std::move(env), std::shared_ptr<model::ModelManager>(manager({})));
  app_->manage(transcription);
  // The flag alone makes the command refuse at once rather than wait, even though no model is
  // loaded.
  transcription->file_transcribing().store(true);
  EXPECT_EQ(call("unload_model_manually"), rejected("The model can't change while a file is transcribing"));
  transcription->file_transcribing().store(false);
  EXPECT_EQ(call("unload_model_manually"), resolved("null")) << "also with no model loaded";
}

TEST_F(ModelEntryCommands, TheTierTable) {
  manage_model_manager();
  struct Row {
    std::optional<std::string> cpu;
    std::optional<std::uint64_t> gib;
    std::string tier;
  };
  // "Pro" in the name or plenty of memory is not enough: the Ryzen with 128 GiB stays small. An M2
  // Pro is medium at 16 GiB but small at 8, and an unknown name or memory size gives small.
  for (const auto& row : std::vector<Row>{{"Intel(R) Core(TM) i9-13900K", 64, R"("small")"},
                                          {"AMD Ryzen 9 7950X Pro", 128, R"("small")"},
                                          {"Apple M2 Pro", 16, R"("medium")"},
                                          {"Apple M2 Pro", 8, R"("small")"},
                                          {"Apple M4", 16, R"("medium")"},
                                          {"Apple M3", 24, R"("small")"},
                                          {"Apple M4 Max", std::nullopt, R"("small")"},
                                          {std::nullopt, 64, R"("small")"}}) {
    machine_.name = row.cpu;
    // Shifting by 30 turns GiB into bytes, so 16 becomes 17,179,869,184. An absent size stays
    // absent instead of becoming zero.
    machine_.memory_bytes = row.gib ? std::optional<std::uint64_t>(*row.gib << 30) : std::nullopt;
    EXPECT_EQ(call("kvisl_machine_tier"), resolved(row.tier)) << row.cpu.value_or("<none>");
  }
}

}  // namespace
}  // namespace vimse::commands
