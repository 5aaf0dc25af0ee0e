#pragma once
// What the model command tests share: the command table and application of the command tests,
// with a real model manager and transcription manager over the scratch folder, tone model files,
// engine workers that can be held at their start until the test lets them go, and an event sink
// that can be made to fail the way a fault inside a manager does.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "7_commands/commands/tests/commands_fixture.hpp"
#include "2_tools/engine_supervisor/tests/engine_test_support.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "tools/gguf_writer.hpp"

namespace vimse::commands::testing {

namespace fs = std::filesystem;

// Records every emit; an event named by throw_on makes emit_to throw, as a fault inside the
// emitting manager would.
class FaultingSink final : public bindings::RecordingEventSink {
 public:
  FaultingSink() : RecordingEventSink({"main"}) {}
  base::Result<void, std::string> emit_to(std::string_view window, std::string_view event,
                                          std::string_view json) override {
    {
      std::lock_guard lock(mutex_);
      if (!throw_on_.empty() && event == throw_on_) throw std::runtime_error("emit failed");
    }
    return RecordingEventSink::emit_to(window, event, json);
  }
  void throw_on(std::string event) {
    std::lock_guard lock(mutex_);
    throw_on_ = std::move(event);
  }

 private:
  std::mutex mutex_;
  std::string throw_on_;
};

// The first engine worker started waits at a gate before it runs: it tells the test through the
// "reached" pipe, then reads the "gate" pipe. The test holds both pipes open for reading and
// writing, so neither side's open ever blocks and a release written early waits in the pipe.
class HeldWorker {
 public:
  explicit HeldWorker(const fs::path& dir) : dir_(dir) {
    fs::create_directories(dir_);
    ::mkfifo((dir_ / "reached").c_str(), 0600);
    ::mkfifo((dir_ / "gate").c_str(), 0600);
    reached_ = ::open((dir_ / "reached").c_str(), O_RDWR | O_NONBLOCK);
    gate_ = ::open((dir_ / "gate").c_str(), O_RDWR);
    std::ofstream script(dir_ / "worker.sh");
    script << "#!/bin/sh\n"
           << "d='" << dir_.string() << "'\n"
           << "if mkdir \"$d/first\" 2>/dev/null; then\n"
           << "  echo reached > \"$d/reached\"\n"
           << "  read go < \"$d/gate\"\n"
           << "fi\n"
           << "exec '" << test::kvisla_path() << "' \"$@\"\n";
    script.close();
    ::chmod((dir_ / "worker.sh").c_str(), 0755);
  }
  HeldWorker(const HeldWorker&) = delete;
  ~HeldWorker() {
    release();
    ::close(reached_);
    ::close(gate_);
  }

  WorkerLaunch launch(std::string sim = "") const {
    WorkerLaunch l = test::real_workers(std::move(sim));
    l.program = dir_ / "worker.sh";
    return l;
  }
  // True once the first worker waits at the gate; false when it did not come within the limit.
  bool wait_reached(std::chrono::seconds limit = std::chrono::seconds(60)) const {
    pollfd p{reached_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count() * 1000)) == 1 && (p.revents & POLLIN);
  }
  void release() {
    if (released_) return;
    released_ = true;
    (void)!::write(gate_, "go\n", 3);
  }

 private:
  fs::path dir_;
  int reached_ = -1;
  int gate_ = -1;
  bool released_ = false;
};

class ModelCommandsFixture : public CommandsFixture {
 protected:
  void TearDown() override {
    runtime_->shutdown();
    app_.reset();
    models_.reset();
    if (tm_) {
      std::vector<std::weak_ptr<EngineSupervisor>> engines = {
          tm_->engine().supervisor, tm_->marks_engine().supervisor, tm_->hearing_engine().supervisor};
      tm_.reset();
      for (auto& e : engines) EXPECT_TRUE(test::eventually([&] { return e.expired(); })) << "an engine did not end";
    }
    CommandsFixture::TearDown();
  }

  // A tone model file in the models folder, and its registry entry (downloaded).
  model::ModelInfo tone_model(const std::string& id) {
    transcribe::tools::GgufWriter w;
    transcribe::tools::apply_preset(w, "tone");
    const fs::path file = models_dir_ / (id + ".gguf");
    std::string error;
    EXPECT_TRUE(w.write(file.string(), &error)) << error;
    model::ModelInfo info = model::testing::local_entry(id, file.filename().string());
    info.name = "Model " + id;
    info.is_downloaded = true;
    return info;
  }

  // Both managers, managed by the application, over the registry given.
  void start(model::ModelMap models, WorkerLaunch launch = test::real_workers()) {
    model::ModelManagerEnv menv = env();
    menv.events = sink_;
    menv.runtime = runtime_.get();
    models_ = std::make_shared<model::ModelManager>(std::move(menv), models_dir_, std::move(models));
    TranscriptionManagerEnv tenv;
    tenv.settings = settings_.get();
    tenv.events = sink_;
    tenv.engines = EngineThreadOptions{std::move(launch), test::short_timeouts(std::chrono::seconds(5),
                                                                               std::chrono::seconds(5))};
    tenv.second_hearing_available = [] { return false; };
    tm_ = new_transcription_manager(std::move(tenv), models_);
    app_->manage(models_);
    app_->manage(tm_);
  }

  // A call the test answers later: its pending id.
  std::uint64_t begin_call(std::string name, std::string payload) {
    shell::InvokeOutcome out =
        app_->invoke(shell::InvokeMessage{std::move(name), {shell::InvokeBody::Kind::Json, std::move(payload)}, "main", {}});
    EXPECT_FALSE(out.reply) << "answered at once";
    return out.pending;
  }

  // The payloads of one event, in order.
  std::vector<std::string> payloads(std::string_view event) const {
    std::vector<std::string> out;
    for (const auto& e : sink_->emitted())
      if (e.event == event) out.push_back(e.json);
    return out;
  }

  static std::string id_arg(std::string_view id) { return fmt::format(R"({{"modelId":{}}})", base::json::quote(id)); }

  std::shared_ptr<FaultingSink> sink_ = std::make_shared<FaultingSink>();
  std::shared_ptr<model::ModelManager> models_;
  std::shared_ptr<TranscriptionManager> tm_;
};

}  // namespace vimse::commands::testing
