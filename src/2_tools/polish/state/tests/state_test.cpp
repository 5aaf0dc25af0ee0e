// Polish state and model choice: the gate, the state line, the model files, the status the pages
// read and the whole-text report line, over a data folder with placeholder model files.
#include <gtest/gtest.h>

#include "1_ground/env/machine.hpp"
#include "2_tools/polish/helhet_available.hpp"
#include "4_product/polish_model/status_json.hpp"
#include "2_tools/polish/tests/polish_fixture.hpp"
#include "base/log.hpp"
#include "platform/machine_probe.hpp"
#include "3_managers/model/model_manager.hpp"

namespace kvisl {
namespace {

using testing::PolishWorld;
using testing::reset_polish_download_state;

// Reports the given total memory and leaves the processor name and core count absent, so a test
// decides the memory instead of the machine it runs on. An empty optional stands for a machine
// whose memory can't be read.
class Memory final : public platform::MachineInfoSource {
 public:
  explicit Memory(std::optional<std::uint64_t> bytes) : bytes_(bytes) {}
  std::optional<std::string> processor_name() const override { return std::nullopt; }
  std::optional<std::uint64_t> total_memory_bytes() const override { return bytes_; }
  std::optional<std::uint32_t> physical_core_count() const override { return std::nullopt; }

 private:
  std::optional<std::uint64_t> bytes_;
};

// Counts whole-line matches among the messages logged under kvisl_finpuss; each comparison adds 0
// or 1. A line that merely contains the text is not counted.
int count_of(const base::log::ScopedCapture& log, const std::string& line) {
  int n = 0;
  for (const auto& m : log.messages("kvisl_finpuss")) n += m == line;
  return n;
}

TEST(PolishGate, DecidesByTheSwitchAndTheRoundedMemory) {
  // The constant is a 64-bit integer, so the cases with a fraction multiply before they divide.
  // gib * 116 / 10 keeps the 0.6, while gib * (116 / 10) would give 11 GiB and the case would no
  // longer round up to 12.
  constexpr std::uint64_t gib = 1ull << 30;
  struct Case {
    const char* name;
    std::optional<bool> enabled;
    std::optional<std::uint64_t> bytes;
    bool server = true;
    bool open;
  };
  // The switch has three states. Unset lets the memory decide, with unknown memory counted as
  // enough; true opens the gate even at 4 GiB; false closes it even at 64 GiB. A missing server
  // program closes it even when the switch is on.
  const Case cases[] = {
      {"11.6 GiB rounds to 12", std::nullopt, gib * 116 / 10, true, true},
      {"11.4 GiB rounds to 11", std::nullopt, gib * 114 / 10, true, false},
      {"unknown memory", std::nullopt, std::nullopt, true, true},
      {"switched on with little memory", true, gib * 4, true, true},
      {"switched off", false, gib * 64, true, false},
      {"no server program", true, gib * 64, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bytes go through probe_hardware instead of being written as a ready number, so the
    // rounding is tested together with the gate: 11.6 GiB must arrive as 12 and 11.4 GiB as 11.
    const PolishFacts facts{vimse::probe_hardware(Memory(c.bytes)).memory_gb, c.server};
    PolishSettings settings;
    settings.enabled = c.enabled;
    EXPECT_EQ(polish_gate(settings, facts), c.open);
  }
  // The state line shows the same rounded number the gate compares, so 11.4 GiB reads as 11 GB
  // beside the limit of 12 GB. The memory must be known here, since the optional is dereferenced
  // below.
  const PolishFacts eleven{vimse::probe_hardware(Memory(gib * 114 / 10)).memory_gb, true};
  PolishState s;
  s.memory_known = true;
  s.memory_gib = *eleven.memory_gib;
  s.server_program = true;
  EXPECT_EQ(polish_state_line(s), "off: 11 GB RAM, on by default from 12 GB");
}

TEST(PolishState, TheLineTableIsLoggedOncePerChange) {
  PolishWorld world;
  reset_polish_download_state();
  struct Case {
    const char* name;
    std::function<void(PolishWorld&)> setup;
    std::string line;
  };
  // The cases share one world and build on each other, so their order matters: each setup changes
  // what it names and keeps the rest. The last one still has the facts without a server program
  // from the case before it, which shows that the switch is named as the reason ahead of the
  // missing program.
  const std::vector<Case> cases = {
      {"not downloaded", [](PolishWorld&) {}, "off: the stykkevis model is not downloaded"},
      {"downloading", [](PolishWorld&) { polish_download_state().downloading = true; },
       "off: the stykkevis model is downloading"},
      {"on and cold",
       [](PolishWorld& w) {
         // The download flag was set by the case before this one and lives outside the world, so
         // it has to be cleared here before the model on disk can turn the line to on.
         polish_download_state().downloading = false;
         w.place(kStykkevisModel);
       },
       "on: stykkevis, cold, starts at the next dictation"},
      {"the other chain", [](PolishWorld& w) { w.change([](PolishSettings& p) { p.chain = Chain::Helhet; }); },
       "off: the helhet model is not downloaded"},
      {"helhet on", [](PolishWorld& w) { w.place(kHelhetModel); }, "on: helhet, cold, starts at the next dictation"},
      {"little memory", [](PolishWorld&) { override_polish_facts_for_tests(PolishFacts{8, true}); },
       "off: 8 GB RAM, on by default from 12 GB"},
      {"no program",
       [](PolishWorld&) {
         // Memory is set to unknown as well, because the 8 GB of the case before would otherwise
         // be a second reason for off and could hide the missing program.
         override_polish_facts_for_tests(PolishFacts{std::nullopt, false});
       },
       "off: no llama-server next to the app"},
      {"turned off", [](PolishWorld& w) { w.change([](PolishSettings& p) { p.enabled = false; }); },
       "off: turned off in the settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup(world);
    // The capture starts after the setup, so nothing logged while changing settings or placing
    // files is counted. The second of the two calls meets an unchanged state and must log nothing.
    base::log::ScopedCapture log;
    polish_off_reason(read_polish_settings());
    polish_off_reason(read_polish_settings());
    EXPECT_EQ(count_of(log, "finpuss " + c.line), 1);
    // Checking the total as well as the exact match catches an extra line with a different text,
    // which the count above would miss.
    EXPECT_EQ(log.messages("kvisl_finpuss").size(), 1u);
  }
  // The download state is shared by the whole process, so it is put back for the tests that run
  // after this one.
  reset_polish_download_state();
}

TEST(PolishState, AServerStateShowsInTheLine) {
  // The two arrays are paired by index and must keep the same order. A failed server still reads
  // as on, because that word tells whether polishing is enabled and possible, while the rest of
  // the line tells how the server is doing.
  const Phase phases[] = {Phase::stopped, Phase::starting, Phase::ready, Phase::failed};
  const char* texts[] = {"cold, starts at the next dictation", "starting", "warm", "the server failed to start"};
  for (int i = 0; i < 4; ++i) {
    // Chain, switch and memory keep their default values, and the line still says on with
    // stykkevis: an unset chain is shown as the piece-wise one, and memory that is not known does
    // not turn it off.
    PolishState s;
    s.server_program = true;
    s.model_on_disk = true;
    s.phase = phases[i];
    EXPECT_EQ(polish_state_line(s), std::string("on: stykkevis, ") + texts[i]);
  }
}

// Each step lacks one of the things a model choice needs. The first two blocks build a world of
// their own because they replace the app handle, and the steps after them need a working one.
TEST(ResolveModels, NeedsHandleFolderModelAndProgram) {
  {
    PolishWorld world;
    world.place(kStykkevisModel);
    replace_product_app_handle_for_tests(nullptr);
    EXPECT_FALSE(resolve_finpuss_models(true)) << "no handle";
  }
  {
    PolishWorld world;
    world.place(kStykkevisModel);
    // This handle exists but its folder lookup returns an error. The error must end in no model
    // choice, not in a path built without a folder.
    auto handle = std::make_shared<ProductAppHandle>();
    handle->app_data_dir = []() -> base::Result<std::filesystem::path, std::string> {
      return base::err(std::string("no folder"));
    };
    replace_product_app_handle_for_tests(handle);
    EXPECT_FALSE(resolve_finpuss_models(true)) << "no data folder";
  }
  PolishWorld world;
  EXPECT_FALSE(resolve_finpuss_models(true)) << "no model";
  // Puts a folder at the exact path of the model file. A check that the path merely exists would
  // accept it, so the lookup has to ask for a file. The empty folder is removed again below to
  // free the path for the placed model.
  std::filesystem::create_directories(finpuss_model_path(world.data(), kStykkevisModel.file));
  EXPECT_FALSE(resolve_finpuss_models(true)) << "a folder is no model file";
  std::filesystem::remove(finpuss_model_path(world.data(), kStykkevisModel.file));
  world.place(kStykkevisModel);
  // The argument picks the chain: true gives the stykkevis model, false the helhet model. The
  // piece-wise choice has no draft model and does not warm up with the whole-text prompt.
  auto piece = resolve_finpuss_models(true);
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->program, testing::fake_server_program());
  EXPECT_EQ(piece->model, world.data() / "models/finpuss/Qwen3.5-2B-Q4_K_M.gguf");
  EXPECT_FALSE(piece->draft_model);
  EXPECT_EQ(piece->start_timeout, std::chrono::seconds(240));
  EXPECT_EQ(piece->context_size, 8192u);
  EXPECT_FALSE(piece->warm_with_whole_text_prompt);

  // The draft model is optional: without it the choice still succeeds and leaves the field empty.
  // Once its file is placed the next call finds it, so the disk is looked at again on every call.
  world.place(kHelhetModel);
  auto whole = resolve_finpuss_models(false);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->draft_model) << "no draft head on disk";
  EXPECT_TRUE(whole->warm_with_whole_text_prompt);
  world.place(kHelhetDraftModel);
  EXPECT_EQ(resolve_finpuss_models(false)->draft_model, world.data() / "models/finpuss/mtp-gemma-4-E4B-it.gguf");

  ::setenv("KVISL_FINPUSS_SERVER", "/nonexistent/llama-server", 1);
  // Both models are still on disk, so the server path that leads nowhere is alone enough to refuse
  // the choice.
  EXPECT_FALSE(resolve_finpuss_models(true)) << "no program now";
}

TEST(HelhetModelAvailable, WantsAnExplicitChainAndItsModel) {
  struct Case {
    const char* name;
    std::optional<bool> enabled;
    std::optional<Chain> chain;
    PolishFacts facts;
    bool model;
    bool available;
  };
  // The facts are memory in GB and whether the server program is there. An unset chain gives false
  // even with the helhet model on disk, though the gate is open. At 8 GB the answer follows the
  // switch: false when unset, true when turned on.
  const Case cases[] = {
      {"all there", std::nullopt, Chain::Helhet, {16, true}, true, true},
      {"unset chain", std::nullopt, std::nullopt, {16, true}, true, false},
      {"piece-wise", std::nullopt, Chain::Stykkevis, {16, true}, true, false},
      {"no model", std::nullopt, Chain::Helhet, {16, true}, false, false},
      {"little memory", std::nullopt, Chain::Helhet, {8, true}, true, false},
      {"switched on with little memory", true, Chain::Helhet, {8, true}, true, true},
      {"unknown memory", std::nullopt, Chain::Helhet, {std::nullopt, true}, true, true},
      {"switched off", false, Chain::Helhet, {16, true}, true, false},
      {"no program", true, Chain::Helhet, {16, false}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a new world, so a helhet model placed for one case can't be found by the
    // case that expects it to be missing.
    PolishWorld world;
    world.change([&](PolishSettings& p) {
      p.enabled = c.enabled;
      p.chain = c.chain;
    });
    override_polish_facts_for_tests(c.facts);
    if (c.model) world.place(kHelhetModel);
    EXPECT_EQ(helhet_model_available(), c.available);
  }
  // With no handle there are no stored settings to read, so the defaults apply, and their unset
  // chain already makes the answer false.
  replace_product_app_handle_for_tests(nullptr);
  EXPECT_FALSE(helhet_model_available()) << "defaults without a handle";
}

// The whole string is compared, so key names, key order and number format are all fixed by this
// test. Adding or moving a field in the status breaks it even when the values are right.
TEST(FinpussStatus, TheExactJsonPerChainAndDownload) {
  PolishWorld world;
  reset_polish_download_state();
  const std::string program_ok = R"("server_available":true,"server":"stopped")";
  world.place(kStykkevisModel);
  EXPECT_EQ(base::json::to_string(kvisl_finpuss_status()),
            R"({"enabled":true,"model_downloaded":true,"model_bytes":1280835840,"downloading":false,)"
            R"("downloaded_bytes":0,)" + program_ok + R"(,"chain":"stykkevis"})");

  // The whole-text chain counts the hearing model while the model manager lacks it.
  vimse::model::ModelMap models;
  // The size is in MB and is counted as 1,048,576 bytes each, so 181 adds 189,792,256 bytes to the
  // figure expected below. The model is known to the manager but has no file, which also makes
  // model_downloaded false.
  vimse::model::ModelInfo hearing;
  hearing.id = "nb-whisper-small-q5_0";
  hearing.size_mb = 181;
  models.emplace(hearing.id, hearing);
  auto manager = std::make_shared<vimse::model::ModelManager>(vimse::model::ModelManagerEnv{}, world.data() / "models",
                                                              std::move(models));
  // Copies the current handle and changes one member, so the data folder and the rest keep
  // working. The lambda holds its own shared pointer, which keeps the manager alive as long as the
  // handle.
  auto handle = std::make_shared<ProductAppHandle>(*product_app_handle());
  handle->model_manager = [manager] { return manager; };
  replace_product_app_handle_for_tests(handle);
  world.change([](PolishSettings& p) { p.chain = Chain::Helhet; });
  EXPECT_EQ(base::json::to_string(kvisl_finpuss_status()),
            R"({"enabled":true,"model_downloaded":false,"model_bytes":)" +
                std::to_string(5'075'824'832ull + 181ull * 1'048'576) +
                R"(,"downloading":false,"downloaded_bytes":0,)" + program_ok + R"(,"chain":"helhet"})");

  // A whole-text download while the piece-wise chain is selected shows the piece-wise figures.
  auto& d = polish_download_state();
  // Finished files and the current one add up to 4,000 + 2,000 = 6,000, above the total of 5,000,
  // so 5,000 is reported. While the run is on, model_bytes is the total of the run and not the sum
  // of the model sizes.
  d.downloading = true;
  d.helhet = true;
  d.total = 5'000;
  d.done = 4'000;
  d.current = 2'000;
  EXPECT_EQ(base::json::to_string(kvisl_finpuss_status()),
            R"({"enabled":true,"model_downloaded":false,"model_bytes":5000,"downloading":true,)"
            R"("downloaded_bytes":5000,)" + program_ok + R"(,"chain":"helhet"})")
      << "capped at the run's total";
  // The download is still marked as running here; only the chain changes. The run belongs to the
  // other chain, so downloading reads false and its bytes read 0.
  world.change([](PolishSettings& p) { p.chain = std::nullopt; });
  EXPECT_EQ(base::json::to_string(kvisl_finpuss_status()),
            R"({"enabled":true,"model_downloaded":true,"model_bytes":1280835840,"downloading":false,)"
            R"("downloaded_bytes":0,)" + program_ok + R"(,"chain":"stykkevis"})");
  reset_polish_download_state();

  ::setenv("KVISL_FINPUSS_SERVER", "/nonexistent/llama-server", 1);
  // Switching off changes the enabled field alone: the model still counts as downloaded with its
  // full size. server_available turns false because of the variable set above, not because of the
  // switch.
  world.change([](PolishSettings& p) { p.enabled = false; });
  EXPECT_EQ(base::json::to_string(kvisl_finpuss_status()),
            R"({"enabled":false,"model_downloaded":true,"model_bytes":1280835840,"downloading":false,)"
            R"("downloaded_bytes":0,"server_available":false,"server":"stopped","chain":"stykkevis"})");
}

TEST(HelhetReport, TheLineWritesDashesForAbsentTimes) {
  // Times that were never set are written as a dash, while the wait and the counters are plain
  // numbers that start at 0 and are written as such. The label replaces the word ok, which the
  // full report below gets by leaving it unset.
  HelhetReport empty;
  empty.label = "ingen_modell";
  // The double space and the line break separate words without adding empty ones, so the count is
  // 4. The time is rounded to whole milliseconds, 12.4 to 12.
  EXPECT_EQ(helhet_report_line("en to  tre\nfire", empty, "", 12.4),
            "finpuss helhet: ingen_modell, words 4, hearing - ms (waited 0), model - ms (), guard - ms, "
            "sentences 0/0 salvaged 0 heard 0 etter 0, key-up to text 12 ms");
  HelhetReport full;
  full.hearing_ms = 310;
  full.model_ms = 1200;
  full.guard_ms = 4;
  // A wait of 88.6 is expected as 89, which shows that the value is rounded and not cut off.
  full.waited_ms = 88.6;
  full.sentences_kept = 2;
  full.sentences_total = 3;
  full.salvaged = 1;
  full.heard = 2;
  full.etter = 0;
  EXPECT_EQ(helhet_report_line("Ja.", full, "prompt 1 gen 2 draft 0/0", 2500),
            "finpuss helhet: ok, words 1, hearing 310 ms (waited 89), model 1200 ms (prompt 1 gen 2 draft 0/0), "
            "guard 4 ms, sentences 2/3 salvaged 1 heard 2 etter 0, key-up to text 2500 ms");
  base::log::ScopedCapture log;
  // The time at the end of this line depends on the clock, so the check stops before it and
  // compares just the label, the word count and the absent hearing time.
  log_helhet_report("a b", polish_clock().monotonic(), empty);
  ASSERT_EQ(log.messages("kvisl_finpuss").size(), 1u);
  EXPECT_TRUE(log.messages("kvisl_finpuss")[0].starts_with("finpuss helhet: ingen_modell, words 2, hearing - ms"));
}

}  // namespace
}  // namespace kvisl
