// The machine tier, the probe's rounding and automatic model selection.
#include <gtest/gtest.h>

#include "1_ground/catalog/kvisl_models.hpp"
#include "1_ground/env/machine.hpp"
#include "base/log.hpp"
#include "3_managers/model/selection.hpp"
#include "model_fixture.hpp"

namespace vimse::model {
namespace {

using namespace testing;
using kvisl::ModelTier;

constexpr std::uint64_t kGiB = 1ull << 30;

// In these rows Medium takes memory of 16 or more and an Apple M chip that is numbered 4 or higher
// or carries Pro, Max or Ultra. So the M2 with 24 stays Small on its number, and the M1 Pro with 8
// on its memory.
TEST(MachineTier, Table) {
  struct Case {
    std::optional<std::string> cpu;
    std::optional<std::uint32_t> memory;
    ModelTier tier;
  };
  // The odd names pin the parsing: runs of spaces and tabs separate words, "M+5" reads as 5,
  // "AppleM4" is one word and no match, and Pro or Max count for nothing without an Apple M chip.
  const Case cases[] = {
      {"Apple M1 Pro", 16, ModelTier::Medium},
      {"Apple M1 Pro", 8, ModelTier::Small},
      {"Apple M2", 24, ModelTier::Small},
      {"Apple M4", 16, ModelTier::Medium},
      {"Apple M3 Max", 36, ModelTier::Medium},
      {"Apple M2 Ultra", 64, ModelTier::Medium},
      {"Apple M+5", 16, ModelTier::Medium},
      {"Apple M", 32, ModelTier::Small},
      {"Apple Mx 9", 32, ModelTier::Small},    // the first M-word decides, and it is no number
      {"Apple M4", std::nullopt, ModelTier::Small},
      {"Apple  M4\tchip", 16, ModelTier::Medium},
      {"AppleM4", 16, ModelTier::Small},
      {"Apple M99999999999", 16, ModelTier::Small},  // beyond 32 bits
      {"Intel(R) Core(TM) i9-14900K Pro Max", 128, ModelTier::Small},
      {"AMD Ryzen 9 7950X", 64, ModelTier::Small},
      {std::nullopt, 64, ModelTier::Small},
  };
  for (const Case& c : cases) {
    // The core count is the same for each row, so no expected tier depends on it.
    HardwareProbe probe{c.cpu, c.memory, 8};
    EXPECT_EQ(machine_tier(probe), c.tier) << c.cpu.value_or("<none>") << " " << c.memory.value_or(0);
  }
}

TEST(MachineProbe, TrimsTheNameAndRoundsTheMemory) {
  platform::FixedMachineInfo machine;
  machine.name = "  Apple M4 \n";
  // Memory is rounded to the nearest GiB: 15.6 gives 16, where cutting off the fraction would give
  // 15, and 15.4 below gives 15.
  machine.memory_bytes = static_cast<std::uint64_t>(15.6 * kGiB);
  machine.cores = 10;
  EXPECT_EQ(probe_hardware(machine), (HardwareProbe{"Apple M4", 16, 10}));
  machine.memory_bytes = static_cast<std::uint64_t>(15.4 * kGiB);
  EXPECT_EQ(probe_hardware(machine).memory_gb, 15u);
  machine.memory_bytes = kGiB / 2;  // half a GiB rounds up
  EXPECT_EQ(probe_hardware(machine).memory_gb, 1u);

  machine.name = "   ";
  machine.memory_bytes = 0;
  machine.cores = 0;
  // A blank name and zero counts are treated as unknown, which makes the probe equal to that of a
  // machine reporting nothing.
  EXPECT_EQ(probe_hardware(machine), HardwareProbe{});
  EXPECT_EQ(probe_hardware(platform::FixedMachineInfo{}), HardwareProbe{});
}

class Selection : public ManagerFixture {
 protected:
  // The product models, none downloaded, plus whatever the test adds.
  ModelMap product_models(std::initializer_list<std::string_view> downloaded) {
    ModelMap models;
    for (const auto& row : catalog::kvisl_models()) models.emplace(row.id, product_model_info(row));
    // at() throws on an id that is no product model, so a mistyped id fails the test instead of
    // adding an entry.
    for (auto id : downloaded) models.at(std::string(id)).is_downloaded = true;
    return models;
  }
  // Puts the machine in the Medium tier, as the "Apple M4" row with 16 shows.
  void apple_m4() {
    machine_.name = "Apple M4";
    machine_.memory_bytes = 16 * kGiB;
  }
};

TEST_F(Selection, ClearsAChoiceThatIsNotOnDiskAndThenChoosesADefault) {
  ModelMap models = product_models({kSmallTierDefault});
  // The registry knows this id but has it as not downloaded, so being known is not enough to keep
  // a choice.
  models.emplace("gone", local_entry("gone", "gone.bin"));
  auto m = manager(std::move(models));
  set_settings("gone", true);
  // Read after set_settings, so the test's own store is not counted as the selection's.
  const int stored_before = store_changes_;
  base::log::ScopedCapture logs;
  auto_select_model(*m);
  EXPECT_GT(store_changes_, stored_before);
  EXPECT_TRUE(logs.contains("Selected model 'gone' is not available on disk; clearing selection"));
  EXPECT_TRUE(logs.contains("Auto-selecting the Kvisla default for this Mac: nb-whisper-small-q5_0"));
  EXPECT_EQ(selected(), kSmallTierDefault);
}

TEST_F(Selection, KeepsADownloadedChoiceAndARetiredOneWithItsFolder) {
  auto m = manager(product_models({"nb-whisper-base-q5_0"}));
  set_settings("nb-whisper-base-q5_0", true);
  auto_select_model(*m);
  EXPECT_EQ(selected(), "nb-whisper-base-q5_0");

  // The folder's name cannot be worked out from the retired id: "gigaam-v3-e2e-ctc" goes with
  // "giga-am-v3.int8.onnx".
  fs::create_directories(models_dir_ / "giga-am-v3.int8.onnx");
  set_settings("gigaam-v3-e2e-ctc", true);
  auto_select_model(*m);
  EXPECT_EQ(selected(), "gigaam-v3-e2e-ctc");
  // Without its leftovers the retired choice goes.
  set_settings("moonshine-base", true);
  auto_select_model(*m);
  // No tier default is on disk, so the one downloaded model takes the cleared choice's place.
  EXPECT_EQ(selected(), "nb-whisper-base-q5_0");
}

TEST_F(Selection, WaitsForOnboarding) {
  // The default is on disk and would be taken at once, so only the unfinished onboarding holds the
  // selection back.
  auto m = manager(product_models({kSmallTierDefault}));
  set_settings("", false);
  base::log::ScopedCapture logs;
  auto_select_model(*m);
  EXPECT_EQ(selected(), "");
  EXPECT_TRUE(logs.contains("Skipping model auto-selection until onboarding is complete"));
}

TEST_F(Selection, MediumDefaultNeedsItsPartnerElseTheFirstDownloadedOfTheList) {
  apple_m4();
  {
    auto m = manager(product_models({kMediumTierDefault}));
    set_settings("", true);
    base::log::ScopedCapture logs;
    auto_select_model(*m);
    // Without its partner the Medium default is refused as a default, but the fallback then picks
    // the same model as the only one on disk. selected() cannot tell the two paths apart; the log
    // lines can.
    EXPECT_FALSE(logs.contains("Kvisla default"));
    EXPECT_TRUE(logs.contains("Auto-selecting model: nb-whisper-medium-verbatim-q5_0 ("));
    EXPECT_TRUE(logs.contains("Successfully auto-selected model: nb-whisper-medium-verbatim-q5_0"));
    EXPECT_EQ(selected(), kMediumTierDefault);
  }
  {
    // With "nb-whisper-base-q5_0" also downloaded, the default is taken as such.
    auto m = manager(product_models({kMediumTierDefault, "nb-whisper-base-q5_0"}));
    set_settings("", true);
    base::log::ScopedCapture logs;
    auto_select_model(*m);
    EXPECT_TRUE(logs.contains("Auto-selecting the Kvisla default for this Mac: nb-whisper-medium-verbatim-q5_0"));
  }
  {
    // The fallback takes the list's order: the more accurate of two downloaded models.
    ModelMap models = product_models({"nb-whisper-base-q5_0", "nb-whisper-medium-q5_0"});
    // The Medium default is the verbatim model, which is absent here, so the choice falls to the
    // list.
    auto m = manager(std::move(models));
    set_settings("", true);
    auto_select_model(*m);
    EXPECT_EQ(selected(), "nb-whisper-medium-q5_0");
  }
}

// The listener loads what the selection chose; a kept choice, a cleared one with nothing to take
// its place, and a choice made before onboarding give it nothing to load.
TEST_F(Selection, TheListenerHearsEveryChoiceStoredAndNothingElse) {
  ModelMap models = product_models({kSmallTierDefault});
  models.emplace("gone", local_entry("gone", "gone.bin"));
  auto m = manager(std::move(models));
  std::vector<std::string> heard;
  // Reads the settings at the moment of the call, so a listener called before the choice was
  // stored would record the old value.
  m->set_selection_listener([&] { heard.push_back(selected()); });

  set_settings("", false);
  auto_select_model(*m);
  set_settings("gone", true);
  auto_select_model(*m);
  EXPECT_EQ(heard, std::vector<std::string>{std::string(kSmallTierDefault)}) << "cleared, then chosen: one load";
  auto_select_model(*m);
  EXPECT_EQ(heard.size(), 1u) << "a kept choice needs no load";

  // Taking away the flag makes the kept choice unavailable. It is cleared, nothing can replace it,
  // and the listener stays silent.
  m->registry().lock()->at(std::string(kSmallTierDefault)).is_downloaded = false;
  auto_select_model(*m);
  EXPECT_EQ(selected(), "");
  EXPECT_EQ(heard.size(), 1u) << "nothing left to load";
}

TEST_F(Selection, NothingDownloadedStoresNothing) {
  auto m = manager(product_models({}));
  set_settings("", true);
  (void)settings_->read();  // any repair a first read stores is done before counting
  const int before = store_changes_;
  auto_select_model(*m);
  EXPECT_EQ(store_changes_, before);
  EXPECT_EQ(selected(), "");
}

// A machine whose probe lets another writer change the settings, as a page could while the
// selection runs between its read of the settings and its store.
class InterferingMachine final : public platform::MachineInfoSource {
 public:
  // Keeps a reference to the store, which must outlive this machine.
  InterferingMachine(SettingsStore& settings, std::function<void(AppSettings&)> change)
      : settings_(settings), change_(std::move(change)) {}
  std::optional<std::string> processor_name() const override {
    // Runs on each call, not just the first, so the change must give the same result when
    // repeated.
    settings_.update([&](AppSettings& s) {
      change_(s);
      return true;
    });
    // This name and the 8 GiB below give the Small tier, so kSmallTierDefault is what the
    // selection would pick.
    return "Intel";
  }
  std::optional<std::uint64_t> total_memory_bytes() const override { return 8 * kGiB; }
  std::optional<std::uint32_t> physical_core_count() const override { return 4; }

 private:
  SettingsStore& settings_;
  std::function<void(AppSettings&)> change_;
};

TEST_F(Selection, ChangesOnlyTheChoiceAndKeepsWhatOthersStoredMeanwhile) {
  InterferingMachine machine(*settings_, [](AppSettings& s) { s.audio_feedback = false; });
  ModelManagerEnv e = env();
  // The environment holds a plain pointer. The machine is declared before the manager and so is
  // destroyed after it.
  e.machine = &machine;
  ModelManager m(e, models_dir_, product_models({kSmallTierDefault}));
  set_settings("", true);
  auto_select_model(m);
  const AppSettings after = settings_->read();
  EXPECT_EQ(after.selected_model, kSmallTierDefault);
  // Storing the whole settings as read before the probe would bring back the older value.
  EXPECT_FALSE(after.audio_feedback);
}

TEST_F(Selection, AChoiceTheUserMadeMeanwhileStays) {
  InterferingMachine machine(*settings_, [](AppSettings& s) { s.selected_model = "nb-whisper-base-q5_0"; });
  ModelManagerEnv e = env();
  e.machine = &machine;
  ModelManager m(e, models_dir_, product_models({kSmallTierDefault}));
  set_settings("", true);
  auto_select_model(m);
  // This model is not downloaded here and the Small default is, yet the choice stands: the
  // selection must not write its pick over a choice that changed after it was read.
  EXPECT_EQ(selected(), "nb-whisper-base-q5_0");
}

}  // namespace
}  // namespace vimse::model
