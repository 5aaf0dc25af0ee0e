// Loading and unloading through the transcription manager with real engine workers: the
// model-state-changed sequences of a load, a failed load in both languages and an unload; the
// device choice from the settings; the registry update from the loaded model; the punctuation
// partner and the second-hearing model beside the main model; and the unload-after-use policy.
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "manager_fixture.hpp"
#include "1_ground/settings/settings.hpp"

namespace vimse::transcription_testing {
namespace {

using namespace std::chrono_literals;

// Drives the manager through the fixture: a test fills a model map, hands it to start_manager by
// move, asks for loads or unloads, and compares the outcome with the model events, the registry,
// the engines and the log. The map therefore has to be complete before the manager starts, and
// later registry changes go through the locked registry. Settings are changed with
// settings_->update between calls, and the following load or unload applies them. Events pile up
// in order over a test, so the checks use positions, counts or the last entry.
class ManagerLoad : public TranscriptionFixture {};

TEST_F(ManagerLoad, LoadsAndUnloadsWithTheirEvents) {
  base::log::ScopedCapture logs;
  ModelMap map;
  // The entry starts with a made-up language, so the list of three languages found after the load
  // can only have come from the loaded model.
  ModelInfo tone = tone_model("tone");
  tone.supported_languages = {"xx"};
  map.emplace("tone", tone);
  start_manager(std::move(map));

  // The checks below don't wait, so both events and the registry update have to be finished when
  // the load returns.
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  EXPECT_EQ(tm_->current_model_id(), "tone");
  EXPECT_EQ(tm_->loaded_backend(), "cpu");
  // The start event carries only the id; the display name is filled in once the load has
  // completed.
  EXPECT_EQ(model_events(), (std::vector<std::string>{event("loading_started", "tone", nullptr, nullptr),
                                                      event("loading_completed", "tone", "Model tone", nullptr)}));
  // Written out as literal JSON to fix the format the pages receive: the field order, and null for
  // an absent value instead of a dropped field.
  EXPECT_EQ(model_events().front(),
            R"({"event_type":"loading_started","model_id":"tone","model_name":null,"error":null})");
  // What the loaded model can do is now in its registry entry.
  const auto entry = registry_entry("tone");
  EXPECT_TRUE(entry->supports_streaming);
  EXPECT_TRUE(entry->supports_translation);
  EXPECT_TRUE(entry->supports_language_detection);
  EXPECT_EQ(entry->supported_languages, (std::vector<std::string>{"nb", "nn", "en"}));
  EXPECT_TRUE(entry->supports_language_selection);
  // The expected text stops at the opening quote of the bound device, so the test doesn't depend
  // on the device name that the worker reports.
  EXPECT_TRUE(
      logs.contains("Loaded engine_binding model 'tone' (requested Auto, requested device Auto, bound "
                    "backend 'cpu', bound device '"));
  EXPECT_TRUE(logs.contains("supports_streaming=true, supports_translate=true, supports_language_detect=true)"));

  tm_->unload_model();
  EXPECT_FALSE(tm_->current_model_id());
  // The manager's current id and the engine's own model are separate state, so both are checked.
  EXPECT_FALSE(loaded_model_info(tm_->engine()));
  EXPECT_EQ(model_events().back(), R"({"event_type":"unloaded","model_id":null,"model_name":null,"error":null})");
  // With nothing loaded an unload still tells the pages, once the engine has acknowledged it.
  tm_->unload_model();
  // Two events from the load and one from each unload make four, so the second unload isn't
  // skipped as a repeat.
  EXPECT_EQ(model_events().size(), 4u);
  EXPECT_EQ(model_events().back(), event("unloaded", nullptr, nullptr, nullptr));
}

// Loads one model that reports a single language and one that reports none, to show when the
// loaded model's list replaces the one in the registry.
TEST_F(ManagerLoad, TakesTheLanguagesOfTheLoadedModel) {
  ModelMap map;
  ModelInfo one = tone_model("one", "tone", std::vector<std::string>{"nb"});
  ModelInfo none = tone_model("none", "tone", std::vector<std::string>{});
  // Both entries begin alike, with two languages and selection on, so any difference afterwards
  // comes from what the loaded models report.
  for (ModelInfo* m : {&one, &none}) {
    m->supported_languages = {"xx", "yy"};
    m->supports_language_selection = true;
  }
  map.emplace("one", one);
  map.emplace("none", none);
  start_manager(std::move(map));
  ASSERT_TRUE(tm_->load_transcription_model("one"));
  // Loading over the first model, with no unload between, must leave the registry entry of the
  // first as its own load set it.
  ASSERT_TRUE(tm_->load_transcription_model("none"));
  EXPECT_EQ(registry_entry("one")->supported_languages, std::vector<std::string>{"nb"});
  // The list shrank from two languages to one, which leaves nothing to select, so the flag is
  // switched off.
  EXPECT_FALSE(registry_entry("one")->supports_language_selection);
  // An empty report doesn't clear the entry: the languages and the selection flag stay as they
  // were.
  EXPECT_EQ(registry_entry("none")->supported_languages, (std::vector<std::string>{"xx", "yy"}));
  EXPECT_TRUE(registry_entry("none")->supports_language_selection);
}

// Runs failing loads one after another on the same manager. A failure has two texts: the returned
// error with the technical cause, and the text in the event, which follows the interface language.
TEST_F(ManagerLoad, TellsThePagesWhyALoadFailedInTheirLanguage) {
  ModelMap map;
  ModelInfo absent = tone_model("absent");
  absent.is_downloaded = false;
  map.emplace("absent", absent);
  map.emplace("gone", tone_model("gone"));
  // The file is removed after the entry was made, so the registry and the disk disagree when the
  // load begins.
  fs::remove(models_dir_ / "gone.gguf");
  ModelInfo broken = tone_model("broken");
  // This file exists, so it passes the path lookup and fails only when the engine tries to read
  // it. That is why its error below carries two prefixes.
  model::testing::write_file(models_dir_ / "broken.gguf", "not a model");
  map.emplace("broken", broken);
  start_manager(std::move(map));

  struct Case {
    std::string id;
    std::string language;
    std::string error;  // the returned error begins with this
    // Null when the registry has no entry for the id, since there is then no display name to send.
    const char* name;
    std::string text;
  };
  // An unknown id and a model not downloaded give the text about a missing model. A vanished file
  // and an unreadable one give the general advice to try again.
  const Case cases[] = {
      {"unknown", "en", "Model not found: unknown", nullptr, "The model is missing on this computer."},
      {"unknown", "nb", "Model not found: unknown", nullptr, "Modellen mangler på denne maskinen."},
      {"absent", "nb-NO", "Model not downloaded", "Model absent", "Modellen mangler på denne maskinen."},
      {"gone", "en", "Complete model file not found: gone", "Model gone", "Try again, or restart Kvisla."},
      {"broken", "en", "Failed to load model broken: Failed to load model: ", "Model broken",
       "Try again, or restart Kvisla."},
      {"broken", "nn", "Failed to load model broken: Failed to load model: ", "Model broken",
       "Prøv igjen, eller start Kvisla på nytt."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " in " + c.language);
    set_language(c.language);
    // Events of earlier cases stay in the list, so each case looks only at the two added after
    // this count.
    const std::size_t before = model_events().size();
    auto loaded = tm_->load_transcription_model(c.id);
    ASSERT_FALSE(loaded);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The rest of the engine's message is left open.
    EXPECT_EQ(loaded.error().rfind(c.error, 0), 0u) << loaded.error();
    const auto events = model_events();
    // Must hold before the two events are indexed, or the reads below could go past the end.
    ASSERT_EQ(events.size(), before + 2);
    EXPECT_EQ(events[before], event("loading_started", c.id.c_str(), nullptr, nullptr));
    EXPECT_EQ(events[before + 1], event("loading_failed", c.id.c_str(), c.name, c.text.c_str()));
    EXPECT_FALSE(tm_->current_model_id());
  }
  // A vanished file leaves the registry saying so.
  EXPECT_FALSE(registry_entry("gone")->is_downloaded);
}

// Checks how the accelerator setting, the stored device, emulation and an explicit index combine
// into one load choice.
TEST_F(ManagerLoad, AsksForTheDeviceTheSettingsChoose) {
  struct Case {
    std::string name;
    TranscribeAcceleratorSetting accelerator;
    std::optional<std::string> gpu_device;
    bool emulated;
    std::optional<std::uint64_t> index;
    LoadChoice choice;
    std::string logged;
  };
  // The key is itself JSON with quotes, so the log shows it escaped inside another pair of quotes.
  const std::string key = R"(["GPU","id","sim-gpu-0"])";
  // The CPU setting ignores a stored GPU key, and emulation turns a GPU request into a CPU one. An
  // explicit index beats the setting: with Cpu chosen and index 1, the request is backend Auto
  // with DeviceByIndex{1}.
  const Case cases[] = {
      {"automatic",
       TranscribeAcceleratorSetting::Auto,
       {},
       false,
       {},
       {Backend::Auto, DeviceAuto{}},
       "requested Auto, requested device Auto"},
      {"the CPU",
       TranscribeAcceleratorSetting::Cpu,
       key,
       false,
       {},
       {Backend::Cpu, DeviceAuto{}},
       "requested Cpu, requested device Auto"},
      {"a stored GPU",
       TranscribeAcceleratorSetting::Gpu,
       key,
       false,
       {},
       {Backend::Auto, DeviceByKey{key}},
       R"(requested Auto, requested device Key("[\"GPU\",\"id\",\"sim-gpu-0\"]"))"},
      {"the GPU without a stored device",
       TranscribeAcceleratorSetting::Gpu,
       {},
       false,
       {},
       {Backend::Auto, DeviceAuto{}},
       "requested Auto, requested device Auto"},
      {"a stored GPU under emulation",
       TranscribeAcceleratorSetting::Gpu,
       key,
       true,
       {},
       {Backend::Cpu, DeviceAuto{}},
       "requested Cpu, requested device Auto"},
      {"a device index of the tools",
       TranscribeAcceleratorSetting::Cpu,
       {},
       false,
       1,
       {Backend::Auto, DeviceByIndex{1}},
       "requested Auto, requested device Index(1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, because several cases expect the same text and an earlier line
    // would otherwise satisfy a later check.
    base::log::ScopedCapture logs;
    // Set before the manager starts, since gpu_allowed is checked on the new supervisor before any
    // load.
    set_arm64_emulation_for_tests(c.emulated);
    settings_->update([&](AppSettings& s) {
      s.transcribe_accelerator = c.accelerator;
      s.transcribe_gpu_device = c.gpu_device;
      return true;
    });
    ModelMap map;
    map.emplace("tone", tone_model("tone"));
    start_manager(std::move(map), test::real_workers("gpu"));
    EXPECT_EQ(tm_->engine().supervisor->gpu_allowed, !c.emulated);
    ASSERT_TRUE(tm_->load_transcription_model("tone", c.index));
    EXPECT_EQ(tm_->last_load_choice(), c.choice);
    EXPECT_TRUE(logs.contains(c.logged));
    stop_manager();
  }
}

TEST_F(ManagerLoad, LoadsThePunctuationPartnerBesideTheModel) {
  base::log::ScopedCapture logs;
  ModelMap map;
  map.emplace(kVerbatim, tone_model(kVerbatim));
  // The differing variant lets the check below tell the partner from the main model.
  map.emplace(kBase, tone_model(kBase, "tone-marks"));
  start_manager(std::move(map));

  ASSERT_TRUE(tm_->load_transcription_model(kVerbatim));
  EXPECT_TRUE(tm_->marks_model_loaded());
  EXPECT_EQ(loaded_model_info(tm_->marks_engine())->variant, "tone-marks");
  EXPECT_TRUE(
      logs.contains("Loaded punctuation model 'nb-whisper-base-q5_0' for 'nb-whisper-medium-verbatim-q5_0' "
                    "on 'cpu' in "));
  // Loaded again: the partner in place stays.
  ASSERT_TRUE(tm_->load_transcription_model(kVerbatim));
  const auto lines = logs.messages(kTranscriptionLogTarget);
  // Two loads have run by now, so a count of one proves that the second didn't load the partner
  // again.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("Loaded punctuation model") != l.npos; }),
            1);

  // Switched off in the product settings: the partner goes.
  settings_->update([](AppSettings& s) {
    s.kvisl.engine.pair_marks = false;
    return true;
  });
  ASSERT_TRUE(tm_->load_transcription_model(kVerbatim));
  EXPECT_FALSE(tm_->marks_model_loaded());
  // The manager drops the partner at once, but the engine may let go of it a little later, so this
  // check polls.
  EXPECT_TRUE(test::eventually([&] { return !loaded_model_info(tm_->marks_engine()); }));

  // A partner whose file is missing leaves the model loaded and the load complete.
  settings_->update([](AppSettings& s) {
    s.kvisl.engine.pair_marks = true;
    return true;
  });
  // The partner was dropped above, so the next load has to go to the file again and finds it
  // missing.
  fs::remove(models_dir_ / (kBase + ".gguf"));
  ASSERT_TRUE(tm_->load_transcription_model(kVerbatim));
  EXPECT_FALSE(tm_->marks_model_loaded());
  EXPECT_EQ(tm_->current_model_id(), kVerbatim);
  // The partner's failure reaches only the log; the pages get a normal completion without an
  // error.
  EXPECT_EQ(model_events().back(),
            event("loading_completed", kVerbatim.c_str(), ("Model " + kVerbatim).c_str(), nullptr));
  EXPECT_TRUE(
      logs.contains("Punctuation model 'nb-whisper-base-q5_0' for 'nb-whisper-medium-verbatim-q5_0' is not "
                    "available (Complete model file not found: nb-whisper-base-q5_0); using the words alone"));
}

TEST_F(ManagerLoad, KeepsTheSecondHearingModelOnlyWhileThePolishCanServe) {
  base::log::ScopedCapture logs;
  ModelMap map;
  map.emplace("tone", tone_model("tone"));
  start_manager(std::move(map));

  // Changed after the manager has started, so the answer has to be asked for at load time, not
  // once at the start.
  hearing_available_ = true;
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  EXPECT_TRUE(
      logs.contains("Second hearing model 'nb-whisper-small-q5_0' is not available (Model not found: "
                    "nb-whisper-small-q5_0)"));
  EXPECT_FALSE(loaded_model_info(tm_->hearing_engine()));

  {
    // The inner block releases the registry lock before the next load, which has to look up the
    // new entry in the same registry.
    auto registry = models_->registry().lock();
    registry->emplace(std::string(kSecondHearingModelId), tone_model(std::string(kSecondHearingModelId)));
  }
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  EXPECT_TRUE(loaded_model_info(tm_->hearing_engine()));
  EXPECT_TRUE(logs.contains("Loaded second hearing model 'nb-whisper-small-q5_0' on 'cpu' in "));

  hearing_available_ = false;
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  EXPECT_FALSE(loaded_model_info(tm_->hearing_engine()));
  EXPECT_EQ(tm_->last_load_choice(), (LoadChoice{Backend::Auto, DeviceAuto{}}));
}

TEST_F(ManagerLoad, UnloadsAfterUseOnlyWhenAskedAndNotNeeded) {
  base::log::ScopedCapture logs;
  ModelMap map;
  map.emplace("tone", tone_model("tone"));
  start_manager(std::move(map));
  ASSERT_TRUE(tm_->load_transcription_model("tone"));

  tm_->unload_after_use("transcription session");  // the setting is "never"
  EXPECT_EQ(tm_->current_model_id(), "tone");
  settings_->update([](AppSettings& s) {
    s.model_unload_timeout = ModelUnloadTimeout::Immediately;
    return true;
  });
  // Pending background jobs hold the model even though the setting now says to unload at once.
  tm_->background_jobs_pending().store(true);
  tm_->unload_after_use("transcription session");
  EXPECT_EQ(tm_->current_model_id(), "tone");
  tm_->background_jobs_pending().store(false);

  tm_->unload_after_use("cancellation");
  EXPECT_FALSE(tm_->current_model_id());
  EXPECT_FALSE(loaded_model_info(tm_->engine()));
  EXPECT_EQ(model_events().back(), event("unloaded", nullptr, nullptr, nullptr));
  EXPECT_TRUE(logs.contains("Immediately unloading model after cancellation"));
  // Both calls that had to keep the model gave this reason, so its absence from the log shows that
  // neither of them began an unload.
  EXPECT_FALSE(logs.contains("Immediately unloading model after transcription session"));
}

}  // namespace
}  // namespace vimse::transcription_testing
