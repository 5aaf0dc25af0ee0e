// The engine thread with real workers (the built executable, with the engine library's simulation
// switches per worker): loads and unloads, the time-outs that grow with the audio, the retry and
// CPU-fallback matrix of runs and of worker starts, cancels, and the unload counter. Every test
// leaves no child and no thread behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "2_tools/engine_supervisor/engine.hpp"
#include "engine_test_support.hpp"
#include "base/log.hpp"
#include "tools/tone_encoder.hpp"

namespace vimse {
namespace {

using namespace std::chrono_literals;

// The argument lines as ScriptedWorkers records them, without the program. The first only means
// that GPU backends are allowed: a worker started this way may still list no GPU and load on the
// CPU.
const std::string kGpuStart = "--transcribe-worker";
const std::string kCpuStart = "--transcribe-worker --cpu-only";

TEST(EngineTimeouts, GrowWithTheAudioAboveTheirFloors) {
  const EngineTimeouts t;
  struct Case {
    const char* name;
    std::chrono::nanoseconds got;
    std::chrono::nanoseconds want;
  };
  // Each limit is the larger of a floor and a multiple of the audio's length, with 16000 samples
  // to the second. 96800 samples are 6.05 s, which at ten times on a GPU gives 60.5 s, just over
  // the 60 s floor. On the CPU the factor is 20, so 15 s of audio only reaches the 300 s floor.
  // For streams, 3000 ms outstanding plus 16000 new samples make 4 s and so 40 s. Outstanding
  // audio of -5000 ms is taken as zero: 7 s give 140 s.
  const Case cases[] = {
      {"a short run on a GPU", t.run(true, 16000), 60s},
      {"a long run on a GPU", t.run(true, 16000 * 10), 100s},
      {"a run just above the GPU floor keeps its fraction", t.run(true, 96800), 60500ms},
      {"a short run on the CPU", t.run(false, 16000 * 15), 300s},
      {"a long run on the CPU", t.run(false, 16000 * 20), 400s},
      {"no audio at all", t.run(false, 0), 300s},
      {"a feed on a GPU", t.stream(true, outstanding_seconds(2000, 16000)), 30s},
      {"a feed with much outstanding audio on a GPU", t.stream(true, outstanding_seconds(3000, 16000)), 40s},
      {"a finalize on the CPU", t.stream(false, outstanding_seconds(7000, 0)), 140s},
      {"negative outstanding audio counts as none", t.stream(false, outstanding_seconds(-5000, 16000 * 7)), 140s},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  // Stream control has one fixed limit that does not depend on the audio.
  EXPECT_EQ(t.stream_control, 30s);
}

// Unlike a fixture with an engine member, each test makes its own engines and closes them itself.
// The table tests need this, since they start a new engine for every case.
class EngineThread : public test::NoLeftovers {
 protected:
  static ModelLoad tone(Backend backend = Backend::Auto, DeviceSelection device = DeviceAuto{}) {
    return {test::tone_model_path(), backend, device};
  }
  static EngineHandle engine(WorkerLaunch launch, bool gpu_allowed = true,
                             EngineTimeouts timeouts = test::short_timeouts()) {
    return spawn_engine_thread(gpu_allowed, EngineThreadOptions{std::move(launch), timeouts});
  }
  // Uses the generation of the moment, so the run is current unless a cancel comes after this
  // line. Blocks until the engine answers.
  base::Result<Transcript, DecodeStopped> run(const EngineHandle& e) const {
    return run_in_engine(e.commands, e.supervisor->generation.load(), audio_, {});
  }
  static void close(EngineHandle& e) { test::stop_engine(e); }
  // A run whose worker hangs (the first of `hang_run=1`), on a thread of its own once the engine
  // has it out; its answer lands in `answer`.
  std::thread hanging_run(const EngineHandle& e, std::optional<base::Result<Transcript, DecodeStopped>>& answer) const {
    // The token is read before the thread starts, so the run belongs to the generation that the
    // test's later cancel ends.
    const std::uint64_t token = e.supervisor->generation.load();
    // The thread holds references to both the engine handle and `answer`. The caller must keep
    // them alive, and must join the returned thread before it reads the answer.
    std::thread caller([this, &e, &answer, token] { answer = run_in_engine(e.commands, token, audio_, {}); });
    // Returning only once the request is in flight makes sure that a cancel meets it at the
    // worker. An earlier cancel would merely make the command stale, which is a different path.
    EXPECT_TRUE(test::eventually([&] { return e.supervisor->current_run.lock()->has_value(); }));
    return caller;
  }

  const std::vector<float> audio_ = transcribe::tools::encode_tones("hei verden").samples;
};

TEST_F(EngineThread, LoadsRunsReloadsAndUnloads) {
  base::log::ScopedCapture logs;
  // The last line serves all later workers, so this single empty line gives every worker no
  // simulation switches.
  test::ScriptedWorkers workers({""});
  EngineHandle e = engine(workers.launch());

  auto nothing = run(e);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), DecodeStopped::failed("no transcription model is loaded"));

  auto loaded = load_in_engine(e, tone(Backend::Cpu));
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_FALSE(loaded->on_gpu);
  // The record published for other threads must equal the one the loader was given.
  EXPECT_EQ(loaded_model_info(e), *loaded);
  auto heard = run(e);
  ASSERT_TRUE(heard) << heard.error().to_string();
  EXPECT_EQ(heard->text, "hei verden");

  // The same model again: a new worker all the same.
  ASSERT_TRUE(load_in_engine(e, tone(Backend::Cpu)));
  EXPECT_EQ(workers.starts(), (std::vector<std::string>{kCpuStart, kCpuStart}));
  EXPECT_TRUE(test::any_contains(logs.messages(kSupervisorLogTarget), " spawned and loaded the model in "));

  // The model disappears from loaded_model_info as soon as the unload is requested, which is why
  // that is checked before waiting for the acknowledgement.
  auto ack = request_engine_unload(e);
  ASSERT_TRUE(ack);
  EXPECT_FALSE(loaded_model_info(e));
  EXPECT_TRUE(ack->recv());
  auto after = run(e);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().to_string(), "no transcription model is loaded");
  // Still the two workers of the two loads: a run without a model is refused and starts none.
  EXPECT_EQ(workers.starts().size(), 2u);

  // A closed channel stops the worker of a loaded model and ends the thread.
  ASSERT_TRUE(load_in_engine(e, tone(Backend::Cpu)));
  // Dropping the handle closes the command channel, and that is what ends the thread. The log is
  // read afterwards because the worker is stopped on the way out.
  close(e);
  EXPECT_TRUE(test::any_contains(logs.messages(kSupervisorLogTarget), ") stopped in "));
}

TEST(EngineCallers, HearThatAStoppedEngineHasStopped) {
  // Destroying the receiver makes every send fail, just as when the engine thread has ended. No
  // thread or worker is started in this test.
  auto [tx, rx] = base::make_channel<EngineCommand>();
  { auto gone = std::move(rx); }
  EngineHandle dead{tx, std::make_shared<EngineSupervisor>(true)};
  EXPECT_EQ(load_in_engine(dead, {test::tone_model_path(), Backend::Auto, DeviceAuto{}}).error(),
            "the transcription engine has stopped");
  EXPECT_EQ(run_in_engine(dead.commands, 0, {0.0f}, {}).error(),
            DecodeStopped::failed("the transcription engine has stopped"));
  // The unload is counted before the send fails.
  EXPECT_FALSE(request_engine_unload(dead));
  EXPECT_EQ(dead.supervisor->loaded_model.lock()->unload_count, 1u);
}

// One row of the run matrix. Line n of `sims` drives the nth worker and the last line all later
// ones, while `starts` lists the expected arguments of every worker in order.
struct RunCase {
  std::string name;
  std::vector<std::string> sims;
  ModelLoad load;
  std::optional<std::string> failure;  // none: the run succeeds
  std::vector<std::string> starts;
  bool retried;
  std::optional<std::string> gpu_reason;  // the operation of the GPU mark's reason, none: unmarked
};

TEST_F(EngineThread, RetriesRunsAsTheirFailureDeserves) {
  const ModelLoad cpu = tone(Backend::Cpu);
  const ModelLoad gpu = tone();
  // A device the user picked by index is never swapped for the CPU, so its failures are final and
  // leave the GPU unmarked.
  const ModelLoad by_index = tone(Backend::Auto, DeviceByIndex{1});
  const std::string crashed = "transcription worker crashed (signal 6)";
  // The limit is the 1000 ms floor from short_timeouts; its audio factor of 0.01 is too small for
  // this take to raise it.
  const std::string hung = "transcription worker did not respond within 1s";
  // In the first row worker 1 crashes in its first run, and worker 2 follows the empty second line
  // and answers. In the second row the only line holds for both workers, so the retry crashes too
  // and its error is the answer. The GPU rows also have just one line, but their retry succeeds
  // because the `gpu_run` switch does not touch a CPU-only worker.
  const std::vector<RunCase> cases = {
      {"a crash on the CPU is retried once", {"crash_run=1", ""}, cpu, {}, {kCpuStart, kCpuStart}, true, {}},
      {"a second crash is the answer", {"crash_run=1"}, cpu, crashed, {kCpuStart, kCpuStart}, true, {}},
      {"a hang on the CPU is not retried", {"hang_run=1"}, cpu, hung, {kCpuStart}, false, {}},
      {"a crash on the GPU is retried on the CPU",
       {"gpu;gpu_run=crash"},
       gpu,
       {},
       {kGpuStart, kCpuStart},
       true,
       crashed},
      {"a hang on the GPU is retried on the CPU", {"gpu;gpu_run=hang"}, gpu, {}, {kGpuStart, kCpuStart}, true, hung},
      {"a crash on a device chosen by index is final",
       {"gpu;gpu_run=crash"},
       by_index,
       crashed,
       {kGpuStart},
       false,
       {}},
      {"a hang on a device chosen by index is final", {"gpu;gpu_run=hang"}, by_index, hung, {kGpuStart}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::log::ScopedCapture logs;
    test::ScriptedWorkers workers(c.sims);
    EngineHandle e = engine(workers.launch());
    auto loaded = load_in_engine(e, c.load);
    ASSERT_TRUE(loaded) << loaded.error();
    auto heard = run(e);
    if (c.failure) {
      ASSERT_FALSE(heard);
      EXPECT_EQ(heard.error(), DecodeStopped::failed(*c.failure));
    } else {
      ASSERT_TRUE(heard) << heard.error().to_string();
      EXPECT_EQ(heard->text, "hei verden");
    }
    EXPECT_EQ(workers.starts(), c.starts);
    const auto lines = logs.messages(kSupervisorLogTarget);
    EXPECT_EQ(test::any_contains(lines, "Retrying the transcription in a fresh worker"), c.retried);
    EXPECT_EQ(e.supervisor->gpu_marked_unavailable.load(), c.gpu_reason.has_value());
    if (c.gpu_reason) {
      // `loaded` is the reply from before the run, so it still names the GPU that failed. The
      // published record may by now describe the CPU worker that replaced it.
      EXPECT_TRUE(test::any_contains(lines, fmt::format("Transcription GPU marked unavailable: {} during transcription "
                                                  "on GPU '{}' ({})",
                                                  *c.gpu_reason, loaded->device, loaded->backend)));
    }
    // The model stays loaded across the deaths of its workers.
    EXPECT_TRUE(loaded_model_info(e));
    // The engine must be gone before this iteration's locals are: ScriptedWorkers deletes the
    // folder with the script that workers are started from.
    close(e);
  }
}

TEST_F(EngineThread, KeepsTheModelForTheNextRunAfterAFailedOne) {
  base::log::ScopedCapture logs;
  // The first run uses up two workers, the original and its one retry, and fails. The second run
  // finds no worker, starts the third with the remembered model and succeeds.
  test::ScriptedWorkers workers({"crash_run=1", "crash_run=1", ""});
  EngineHandle e = engine(workers.launch());
  ASSERT_TRUE(load_in_engine(e, tone(Backend::Cpu)));
  ASSERT_FALSE(run(e));
  auto heard = run(e);
  ASSERT_TRUE(heard) << heard.error().to_string();
  EXPECT_EQ(workers.starts().size(), 3u);
  EXPECT_TRUE(logs.contains("Starting a fresh transcription worker for the loaded model"));
  close(e);
}

// One row of the load matrix. `failure` is only the start of the expected error, since a refused
// load goes on with its own detail. `marked_before` puts the GPU mark in place before the load.
struct StartCase {
  std::string name;
  std::vector<std::string> sims;
  ModelLoad load;
  bool gpu_allowed;
  bool marked_before;
  std::optional<std::string> failure;
  std::vector<std::string> starts;
  std::optional<std::string> gpu_reason;  // the cause in the mark's reason; none: no new mark
  bool on_gpu = false;
};

TEST_F(EngineThread, FallsBackToTheCpuWhenAGpuWorkerCannotStart) {
  const std::string crashed = "transcription worker crashed (signal 6)";
  // A load falls back to the CPU only if the failed worker may have been using a GPU. With
  // `gpu;gpu_load=crash` the worker lists a GPU before it dies, so a CPU-only worker follows. With
  // plain `load=crash` it lists none, and the crash is the answer after one start. Where the first
  // start is already CPU-only there is nothing to fall back to, and a refusal is an answer from a
  // living worker, not a death. An earlier mark sends automatic loads straight to the CPU, but not
  // a device picked by index.
  const std::vector<StartCase> cases = {
      {"a GPU load that crashes", {"gpu;gpu_load=crash"}, tone(), true, false, {}, {kGpuStart, kCpuStart}, crashed},
      {"a GPU load that hangs",
       {"gpu;gpu_load=hang"},
       tone(),
       true,
       false,
       {},
       {kGpuStart, kCpuStart},
       "transcription worker did not respond within 1s"},
      {"a load that crashes where the worker lists no GPU: the GPU was not in use",
       {"load=crash"},
       tone(),
       true,
       false,
       crashed,
       {kGpuStart},
       {}},
      {"no GPU allowed: no second start",
       {"exit 3"},
       tone(),
       false,
       false,
       "transcription worker crashed (exit code: 3)",
       {kCpuStart},
       {}},
      {"a CPU load is not retried",
       {"exit 3"},
       tone(Backend::Cpu),
       true,
       false,
       "transcription worker crashed (exit code: 3)",
       {kCpuStart},
       {}},
      {"a refused load is not retried",
       {"gpu;fail=model_load_file:1+:8"},
       tone(),
       true,
       false,
       "Failed to load model: ",
       {kGpuStart},
       {}},
      {"after a GPU failure every load goes to the CPU", {"gpu"}, tone(), true, true, {}, {kCpuStart}, {}},
      {"but a device chosen by index stays",
       {"gpu"},
       tone(Backend::Auto, DeviceByIndex{1}),
       true,
       true,
       {},
       {kGpuStart},
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::log::ScopedCapture logs;
    test::ScriptedWorkers workers(c.sims);
    WorkerLaunch launch = workers.launch();
    // The limit for loading belongs to the launch and not to EngineTimeouts. Its default of 180 s
    // would make the hanging row wait that long.
    launch.load_timeout = 1s;
    EngineHandle e = engine(launch, c.gpu_allowed);
    if (c.marked_before) mark_gpu_unavailable(*e.supervisor, "an earlier failure");
    auto loaded = load_in_engine(e, c.load);
    if (c.failure) {
      ASSERT_FALSE(loaded);
      // Searching backwards from position 0 can only match at the very start, so this is a prefix
      // test.
      EXPECT_EQ(loaded.error().rfind(*c.failure, 0), 0u) << loaded.error();
      // The load is forgotten.
      EXPECT_EQ(run(e).error().to_string(), "no transcription model is loaded");
    } else {
      ASSERT_TRUE(loaded) << loaded.error();
      EXPECT_EQ(loaded->on_gpu, c.on_gpu);
      EXPECT_EQ(loaded_model_info(e), *loaded);
    }
    EXPECT_EQ(workers.starts(), c.starts);
    const auto lines = logs.messages(kSupervisorLogTarget);
    EXPECT_EQ(test::any_contains(lines, "Retrying in a CPU-only worker"), c.gpu_reason.has_value());
    // The capture began before the mark was set, so a row marked beforehand has this line in its
    // log even though the load itself adds no new mark.
    EXPECT_EQ(test::any_contains(lines, "Transcription GPU marked unavailable"),
              c.gpu_reason.has_value() || c.marked_before);
    if (c.gpu_reason) {
      EXPECT_TRUE(test::any_contains(lines, fmt::format("Transcription GPU marked unavailable: a worker for '{}' with GPU "
                                                  "backends {}",
                                                  c.load.path, *c.gpu_reason)));
    }
    // Logged only when the mark changes where the model goes. The row with a device picked by
    // index is marked as well but starts with GPU backends, and must not log it.
    EXPECT_EQ(test::any_contains(lines, "Loading the transcription model on CPU: the GPU failed earlier"),
              c.marked_before && c.starts == std::vector<std::string>{kCpuStart});
    close(e);
  }
}

TEST_F(EngineThread, AnswersACommandOlderThanTheLastCancelWithoutSendingIt) {
  test::ScriptedWorkers workers({""});
  EngineHandle e = engine(workers.launch());
  ASSERT_TRUE(load_in_engine(e, tone(Backend::Cpu)));
  const std::uint64_t token = e.supervisor->generation.load();
  // Nothing is in flight, so the cancel has no worker to stop and its effect is the bumped
  // generation, which makes `token` stale.
  cancel_worker_run(*e.supervisor);
  auto stale = run_in_engine(e.commands, token, audio_, {});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), DecodeStopped::cancelled());
  EXPECT_EQ(stale.error().to_string(), "transcription was cancelled");
  // The worker was not touched: the next run uses it.
  ASSERT_TRUE(run(e));
  EXPECT_EQ(workers.starts().size(), 1u);
  close(e);
}

TEST_F(EngineThread, CancelDuringARunKillsOnlyThatRun) {
  base::log::ScopedCapture logs;
  // The first worker hangs in its first run. The second has no switches, so the run after the
  // cancel can succeed.
  test::ScriptedWorkers workers({"hang_run=1", ""});
  // Long time-outs: only the cancel can end the hanging run.
  EngineHandle e = engine(workers.launch(), true, EngineTimeouts{});
  ASSERT_TRUE(load_in_engine(e, tone(Backend::Cpu)));
  std::optional<base::Result<Transcript, DecodeStopped>> answer;
  std::thread caller = hanging_run(e, answer);
  cancel_worker_run(*e.supervisor);
  // Only after the join is it certain that `answer` has been written and may be read here.
  caller.join();
  ASSERT_TRUE(answer && !*answer);
  EXPECT_EQ(answer->error(), DecodeStopped::cancelled());
  EXPECT_TRUE(logs.contains("Cancelling the transcription by stopping its worker (pid "));
  // The killed worker ends much like a crashed one, and a crash on the CPU would be retried once.
  // A cancelled run must not be.
  EXPECT_FALSE(logs.contains("Retrying"));

  // The next run, with the new token, gets a fresh worker for the model.
  auto heard = run(e);
  ASSERT_TRUE(heard) << heard.error().to_string();
  EXPECT_EQ(heard->text, "hei verden");
  EXPECT_EQ(workers.starts().size(), 2u);
  close(e);
}

// The program's end: the run in flight ends at once with its worker, and no run or load after it
// starts another worker.
TEST_F(EngineThread, ClosedForTheExitItStopsTheRunAndStartsNoWorker) {
  // The second line would give a healthy worker, so a wrongly started one would show up as a
  // success below and as a second entry in starts().
  test::ScriptedWorkers workers({"hang_run=1", ""});
  EngineHandle e = engine(workers.launch(), true, EngineTimeouts{});
  ASSERT_TRUE(load_in_engine(e, tone(Backend::Cpu)));
  std::optional<base::Result<Transcript, DecodeStopped>> answer;
  std::thread caller = hanging_run(e, answer);
  close_engine_for_exit(*e.supervisor);
  caller.join();
  ASSERT_TRUE(answer && !*answer);
  EXPECT_EQ(answer->error(), DecodeStopped::cancelled());

  auto after = run(e);
  ASSERT_FALSE(after);
  // The run in flight was answered as cancelled, but commands after the close hear that the engine
  // has stopped, although its thread still serves the queue until the handle is dropped.
  EXPECT_EQ(after.error().to_string(), "the transcription engine has stopped");
  auto load = load_in_engine(e, tone(Backend::Cpu));
  ASSERT_FALSE(load);
  EXPECT_EQ(load.error(), "the transcription engine has stopped");
  EXPECT_EQ(workers.starts().size(), 1u);
  close(e);
}

TEST_F(EngineThread, PublishesNoModelWhenAnUnloadIsOnItsWay) {
  test::ScriptedWorkers workers({""});
  EngineHandle e = engine(workers.launch());
  // The caller's half of an unload that comes in while the load is being served: counted, not
  // yet sent.
  e.supervisor->loaded_model.lock()->unload_count += 1;
  // The load itself succeeds and its caller gets the record, but nothing is published while one
  // counted unload has not reached the engine. Otherwise other threads would see a model that is
  // about to go.
  auto loaded = load_in_engine(e, tone(Backend::Cpu));
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_FALSE(loaded_model_info(e));

  auto [reply, ack] = base::make_channel<Unit>(1);
  // The second half of the unload, sent by hand because request_engine_unload would count it once
  // more.
  ASSERT_TRUE(e.commands.send(engine_command::UnloadModel{reply}));
  EXPECT_TRUE(ack.recv());
  // The unload has been seen: the next load is published again.
  ASSERT_TRUE(load_in_engine(e, tone(Backend::Cpu)));
  EXPECT_TRUE(loaded_model_info(e));
  close(e);
}

}  // namespace
}  // namespace vimse
