#pragma once
// What the transcription manager's tests share: a scratch folder with a models folder of tone
// model files, a registry and a settings store of its own, a recording event sink, and a manager
// whose engines start the built executable as their workers. A test leaves no engine thread,
// worker or pipe thread behind.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "2_tools/engine_supervisor/tests/engine_test_support.hpp"
#include "3_managers/model/tests/model_fixture.hpp"
#include "3_managers/transcription/engine_start.hpp"
#include "3_managers/transcription/take.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "tools/gguf_writer.hpp"
#include "tools/tone_encoder.hpp"

namespace vimse::transcription_testing {

namespace fs = std::filesystem;
using model::ModelInfo;
using model::ModelMap;

inline const std::string kVerbatim = "nb-whisper-medium-verbatim-q5_0";  // its partner is the base model
inline const std::string kBase = "nb-whisper-base-q5_0";

// A take's services over the build's resource folder, where the bundled voice activity model lies
// (KVISL_MODELS_DIR is its "resources/models"); without VAD, a resolver that finds nothing, as when
// the model is missing. The built-in text settings apply.
inline TakeServices take_services(bool with_vad = true) {
  vimse::ResourceResolver resources;
  if (with_vad) {
    resources = [](std::string_view relative) -> base::Result<fs::path, std::string> {
      return fs::path(KVISL_MODELS_DIR).parent_path().parent_path() / relative;
    };
  } else {
    resources = [](std::string_view) -> base::Result<fs::path, std::string> {
      return base::err(std::string("no resources in this test"));
    };
  }
  return TakeServices(std::move(resources), [] { return std::optional<kvisl::TextSettings>(); });
}

class TranscriptionFixture : public model::testing::ManagerFixture {
 protected:
  void SetUp() override {
    ManagerFixture::SetUp();
    threads_before_ = test::thread_count();
    set_language("en");
  }
  void TearDown() override {
    stop_manager();
    set_arm64_emulation_for_tests(std::nullopt);
    int status = 0;
    errno = 0;
    const pid_t got = ::waitpid(-1, &status, WNOHANG);
    EXPECT_TRUE(got == -1 && errno == ECHILD) << "a child process was left behind";
    EXPECT_TRUE(test::eventually([&] { return test::thread_count() <= threads_before_; }))
        << "threads were left behind";
    ManagerFixture::TearDown();
  }

  // A tone model file in the models folder, and its registry entry (downloaded). A model that
  // neither streams nor decodes long audio itself leaves the take's path to the settings.
  ModelInfo tone_model(const std::string& id, const std::string& preset = "tone",
                       std::optional<std::vector<std::string>> languages = {}, bool streams = true) {
    transcribe::tools::GgufWriter w;
    transcribe::tools::apply_preset(w, preset);
    if (languages) w.set_strings("general.languages", *languages);
    if (!streams) {
      w.set_bool("stt.capability.streaming", false);
      w.set_bool("stt.capability.long_form", false);
    }
    const fs::path file = models_dir_ / (id + ".gguf");
    std::string error;
    EXPECT_TRUE(w.write(file.string(), &error)) << error;
    ModelInfo info = model::testing::local_entry(id, file.filename().string());
    info.name = "Model " + id;
    info.is_downloaded = true;
    return info;
  }

  void start_manager(ModelMap models, WorkerLaunch launch = test::real_workers(),
                     EngineTimeouts timeouts = test::short_timeouts(std::chrono::seconds(5), std::chrono::seconds(5))) {
    models_ = std::shared_ptr<model::ModelManager>(manager(std::move(models)));
    TranscriptionManagerEnv env;
    env.settings = settings_.get();
    env.events = events_;
    env.engines = EngineThreadOptions{std::move(launch), timeouts};
    env.second_hearing_available = [this] { return hearing_available_; };
    env.clock = clock_;
    tm_ = new_transcription_manager(std::move(env), models_);
  }

  // The manager with the one model "tone", loaded.
  void start_with_tone_loaded() {
    ModelMap map;
    map.emplace("tone", tone_model("tone"));
    start_manager(std::move(map));
    ASSERT_TRUE(tm_->load_transcription_model("tone"));
  }

  // Lets go of the manager and waits for its three engine threads to end.
  void stop_manager() {
    if (!tm_) return;
    std::vector<std::weak_ptr<EngineSupervisor>> engines = {tm_->engine().supervisor, tm_->marks_engine().supervisor,
                                                            tm_->hearing_engine().supervisor};
    tm_.reset();
    for (auto& e : engines) EXPECT_TRUE(test::eventually([&] { return e.expired(); })) << "an engine did not end";
  }

  void set_language(const std::string& language) {
    settings_->update([&](AppSettings& s) {
      s.app_language = language;
      return true;
    });
  }

  // The model-state-changed payloads sent so far, in order.
  std::vector<std::string> model_events() const {
    std::vector<std::string> out;
    for (const auto& e : events_->emitted())
      if (e.event == kModelStateChangedEvent) out.push_back(e.json);
    return out;
  }
  static std::string event(std::string_view type, const char* id, const char* name, const char* error) {
    ModelStateEvent e{std::string(type), {}, {}, {}};
    if (id) e.model_id = id;
    if (name) e.model_name = name;
    if (error) e.error = error;
    return base::json::to_string(e);
  }

  std::optional<ModelInfo> registry_entry(const std::string& id) { return models_->lookup_model_info(id); }

  std::shared_ptr<model::ModelManager> models_;
  std::shared_ptr<TranscriptionManager> tm_;
  bool hearing_available_ = false;
  // The manager's clock; none: the process's own.
  const base::Clock* clock_ = nullptr;
  int threads_before_ = 0;
  const std::vector<float> audio_ = transcribe::tools::encode_tones("hei verden").samples;
};

}  // namespace vimse::transcription_testing
