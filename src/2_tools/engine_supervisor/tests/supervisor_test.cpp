// The supervisor's side of the worker: texts, the capture of standard error, device changes and
// the GPU mark on their own; then real workers (the built executable, with the engine library's
// simulation switches) and misbehaving ones (this test executable playing a part) started, fed,
// killed and reported. Every test that starts a process leaves no child and no thread behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "2_tools/engine_supervisor/supervisor.hpp"
#include "base/log.hpp"
#include "test_support.hpp"
#include "tools/tone_encoder.hpp"

namespace vimse {
namespace {

using namespace std::chrono_literals;

// Follows a worker from start to end and checks each outcome twice where it can: as the result or
// WorkerError handed to the caller, and as the lines logged meanwhile. A process test builds a
// WorkerLaunch, spawns from it, exchanges frames through the returned WorkerProcess and then reads
// the log. The log capture is opened before the worker starts, so that early lines are caught too.
// Where the message of interest comes from letting a worker go, the worker sits in an inner block
// that closes before the log is read. The helper here counts matching lines, so two matches within
// one line count once.
std::size_t count_containing(const std::vector<std::string>& lines, std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; }));
}

// Standard error without line breaks cannot grow the line being read without bound: a line keeps
// its first bytes up to the limit, and the lines after it are read as usual.
TEST(WorkerErrorOutput, CutsOverlongLines) {
  base::log::ScopedCapture logs;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The 48 blocks of 64 KiB make 3 MiB, far more than a pipe holds, so they are written from a
  // second thread. Written on the test's own thread before the reading starts, they would block
  // for ever.
  std::thread writer([fd = fds[1]] {
    const std::string block(64 * 1024, 'x');
    for (int i = 0; i < 48; ++i) ASSERT_TRUE(write_all(fd, {reinterpret_cast<const std::uint8_t*>(block.data()), block.size()}));
    // The first "x" still belongs to the long line, which is therefore 3,145,729 bytes before the
    // cut. The rest covers a CRLF ending, whose "\r" must go, an empty line, and a last line that
    // only the closing of the pipe ends.
    const std::string rest = "x\r\nshort\r\n\ntail";
    ASSERT_TRUE(write_all(fd, {reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()}));
    ::close(fd);
  });
  auto capture = std::make_shared<NativeOutputCapture>();
  auto [done_tx, done_rx] = base::make_channel<Unit>();
  // Runs on the test's own thread and returns once the writer has closed its end. The writer can
  // be joined afterwards without a deadlock, because everything it wrote has been read by then.
  read_worker_error_output(fds[0], std::move(done_tx), capture);
  writer.join();
  // try_recv does not wait, so this also shows that the end was signalled before the reading
  // function returned.
  EXPECT_TRUE(done_rx.try_recv().has_value());
  EXPECT_EQ(capture->lines(), (std::vector<std::string>{std::string(kWorkerErrorLineLimit, 'x'), "short", "", "tail"}));
}

TEST(WorkerTexts, ReadAsTheSupervisorReportsThem) {
  using K = ChildExit::Kind;
  EXPECT_EQ(exit_reason_text({K::Code, 3}), "exit code: 3");
  EXPECT_EQ(exit_reason_text({K::Code, 0}), "exit code: 0");
  // The cast makes the code negative (-1073741819). Negative codes are shown as their 32 bits in
  // hexadecimal, small ones such as 3 in decimal.
  EXPECT_EQ(exit_reason_text({K::Code, static_cast<std::int32_t>(0xC0000005u)}), "exit code: 0xc0000005");
  EXPECT_EQ(exit_reason_text({K::Code, -1}), "exit code: 0xffffffff");
  EXPECT_EQ(exit_reason_text({K::Signal, 9}), "signal 9");

  // ENOENT is 2 on Linux; the text joins the system's message for the code with its number.
  EXPECT_EQ(WorkerError::start(std::error_code(ENOENT, std::system_category())).to_string(),
            "failed to start transcription worker: No such file or directory (os error 2)");
  EXPECT_EQ(WorkerError::message("no model loaded").to_string(), "no model loaded");
  EXPECT_EQ(WorkerError::crashed("exit code: 3").to_string(), "transcription worker crashed (exit code: 3)");
  EXPECT_EQ(WorkerError::timeout(60s).to_string(), "transcription worker did not respond within 60s");
  // The unit follows the length: whole seconds stay "60s", 1500 ms becomes "1.5s", and below one
  // second the text stays in milliseconds.
  EXPECT_EQ(WorkerError::timeout(1500ms).to_string(), "transcription worker did not respond within 1.5s");
  EXPECT_EQ(WorkerError::timeout(250ms).to_string(), "transcription worker did not respond within 250ms");
  EXPECT_EQ(WorkerError::cancelled().to_string(), "cancelled");
}

TEST(NativeOutput, KeepsTheLast64LinesAndReportsOnlyTheLibrarysOwn) {
  NativeOutputCapture capture;
  // Every tenth entry starts with the \x01 mark of a structured log record, as worker_log_lines
  // writes it; the others stand for plain output of the library.
  for (int i = 1; i <= 100; ++i) capture.push(i % 10 == 0 ? "\x01INFO\tt\trecord " + std::to_string(i) : "line " + std::to_string(i));
  capture.push("");
  const auto all = capture.lines();
  ASSERT_EQ(all.size(), 64u);
  EXPECT_EQ(all.front(), "line 38");
  const auto native = native_output_lines(capture);
  EXPECT_EQ(native.size(), 64u - 7u);  // records 40, 50, ..., 100 left out; the empty line stays
  EXPECT_EQ(native.front(), "line 38");
  EXPECT_EQ(native.back(), "");
  EXPECT_FALSE(test::any_contains(native, "record"));
}

TEST(KnownDevicesList, LogsOnlyAChangeOfKeysOrIndexes) {
  auto dev = [](std::string name, std::string key, std::optional<std::uint64_t> index) {
    DeviceInfo d;
    d.name = std::move(name);
    d.kind = "GPU";
    d.key = std::move(key);
    d.index = index;
    return d;
  };
  const std::vector<DeviceInfo> first = {dev("CPU", "c", 0), dev("GPU", "g", 1)};
  // The steps share one KnownDevices, so each list is compared with the one before it and their
  // order matters. "A device removed", for instance, logs only because the step before it had
  // added a third device.
  struct Step {
    std::string name;
    std::vector<DeviceInfo> list;
    bool logs;
  };
  const std::vector<Step> steps = {
      {"the first list", first, false},
      {"names and memory differ", {dev("cpu!", "c", 0), dev("Renamed", "g", 1)}, false},
      {"a device added", {dev("CPU", "c", 0), dev("GPU", "g", 1), dev("GPU 2", "h", 2)}, true},
      {"a device removed", first, true},
      {"a key changed", {dev("CPU", "c", 0), dev("GPU", "g2", 1)}, true},
      {"an index gone", {dev("CPU", "c", 0), dev("GPU", "g2", std::nullopt)}, true},
      {"the same order reversed", {dev("GPU", "g2", std::nullopt), dev("CPU", "c", 0)}, true},
  };
  KnownDevices known;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // A fresh capture for each step, so that a message from an earlier step cannot pass for one of
    // this step.
    base::log::ScopedCapture logs;
    update_known_devices(known, step.list);
    // The stored list is replaced even when nothing is logged: after the second step the new names
    // must be there although the keys and indexes are the same.
    EXPECT_EQ(*known.lock(), std::optional(step.list));
    const auto lines = logs.messages(kSupervisorLogTarget);
    if (!step.logs) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    std::string text = "engine_binding compute devices changed: [";
    // Every device made by dev() has the kind "GPU", so even the one named CPU is written "CPU
    // (GPU)".
    for (std::size_t i = 0; i < step.list.size(); ++i) text += (i ? ", " : "") + step.list[i].name + " (GPU)";
    EXPECT_EQ(lines, std::vector<std::string>{text + "]"});
  }
}

TEST(GpuMark, WarnsOnceAndClearsQuietlyWhenUnset) {
  EngineSupervisor sup(true);
  base::log::ScopedCapture logs;
  // No mark is set yet, so this must log nothing. Of the four calls only the first mark and the
  // clear that follows it leave a message.
  clear_gpu_unavailable(sup, "accelerator setting changed");
  mark_gpu_unavailable(sup, "first");
  mark_gpu_unavailable(sup, "second");
  EXPECT_TRUE(sup.gpu_marked_unavailable.load());
  clear_gpu_unavailable(sup, "GPU device setting changed");
  EXPECT_FALSE(sup.gpu_marked_unavailable.load());
  EXPECT_EQ(logs.messages(kSupervisorLogTarget),
            (std::vector<std::string>{"Transcription GPU marked unavailable: first",
                                      "Transcription GPU no longer marked unavailable: GPU device setting changed"}));
  // Nothing in flight: a cancel only moves the generation.
  cancel_worker_run(sup);
  EXPECT_EQ(sup.generation.load(), 1u);
  EXPECT_EQ(logs.messages(kSupervisorLogTarget).size(), 2u);
}

// The base class checks for leftovers in TearDown, after the test body has returned. The workers
// and supervisors local to a test are gone by then, and any child not yet reaped or any pipe
// thread still running fails the test.
class Supervisor : public test::NoLeftovers {
 protected:
  // The built executable as the worker, with the engine library's simulation switches.
  static WorkerLaunch real(std::string sim = "") {
    WorkerLaunch launch;
    launch.program = test::kvisla_path();
    if (!sim.empty()) launch.environment.emplace_back("KVISL_TRANSCRIBE_SIM", sim);
    return launch;
  }
  // This test executable as a worker playing a part.
  static WorkerLaunch fake(std::string part) {
    // The program is left unset here, unlike in real(); only the environment variable tells the
    // started process which part to play.
    WorkerLaunch launch;
    launch.environment.emplace_back("KV_FAKE_WORKER", std::move(part));
    return launch;
  }
  static ModelLoad tone(Backend backend = Backend::Auto) { return {test::tone_model_path(), backend, DeviceAuto{}}; }

  // One whole exchange: encodes the samples into a Run frame, sends it and waits for its answer. A
  // test that must act while the run is in flight cannot use it and sends the frame itself.
  static base::Result<Response, WorkerError> run(WorkerProcess& worker, const std::vector<float>& samples,
                                                 std::chrono::nanoseconds timeout) {
    auto frame = encode_worker_request(request::Run{}, samples);
    EXPECT_TRUE(frame);
    EXPECT_TRUE(send_frame(*worker.process(), std::move(*frame)));
    return await_worker_response(worker, RequestKind::Run, timeout);
  }

  const std::vector<float> audio_ = transcribe::tools::encode_tones("hei verden").samples;
};

TEST_F(Supervisor, StartsGreetsLoadsAndRuns) {
  base::log::ScopedCapture logs;
  EngineSupervisor sup(true, real("gpu"));
  {
    auto worker = spawn_worker_with_model(sup, tone());
    ASSERT_TRUE(worker) << worker.error().to_string();
    ASSERT_TRUE(worker->loaded());
    EXPECT_EQ(worker->loaded()->variant, "tone");
    // The Hello of a worker that may use the GPU carries the devices.
    auto known = *sup.known_devices.lock();
    ASSERT_TRUE(known);
    // The "gpu" switch adds a simulated GPU to the CPU, hence two.
    EXPECT_EQ(known->size(), 2u);

    auto answer = run(*worker, audio_, 60s);
    ASSERT_TRUE(answer) << answer.error().to_string();
    EXPECT_EQ(std::get<Transcript>(*answer).text, "hei verden");
    // An Error answer is the request's failure.
    ASSERT_TRUE(send_frame(*worker->process(), *encode_worker_request(request::Feed{})));
    // No stream was begun, so the worker refuses the Feed but stays alive. Its text arrives
    // unchanged as a Message error, distinct from Crashed and Timeout.
    auto refused = await_worker_response(*worker, RequestKind::Feed, 60s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), WorkerError::Kind::Message);
    EXPECT_EQ(refused.error().to_string(), "no active stream");
  }
  {
    // A CPU load starts a CPU-only worker, which is not asked for devices.
    auto worker = spawn_worker_with_model(sup, tone(Backend::Cpu));
    ASSERT_TRUE(worker) << worker.error().to_string();
    // Still the first worker's list. A CPU-only worker reports just its CPU, so asking this one
    // would have cut the list to one device.
    EXPECT_EQ(sup.known_devices.lock()->value().size(), 2u);
  }
  // Read after both blocks, so the messages of stopping the two workers are included.
  const auto lines = logs.messages(kSupervisorLogTarget);
  EXPECT_EQ(count_containing(lines, "Started transcription worker (pid "), 1u);
  EXPECT_EQ(count_containing(lines, "Started CPU-only transcription worker (pid "), 1u);
  EXPECT_FALSE(test::any_contains(lines, "did not exit within 2s"));
  // The worker's log records come back under its own target, marked with theirs.
  EXPECT_TRUE(test::any_contains(logs.messages(kWorkerRelogTarget), "[vimse_app_lib::engine_binding] transcribe "));
}

TEST_F(Supervisor, ReportsACrashWithTheLastNativeLine) {
  base::log::ScopedCapture logs;
  EngineSupervisor sup(true, real("crash_run=1;print=stderr"));
  auto worker = spawn_worker_with_model(sup, tone());
  ASSERT_TRUE(worker) << worker.error().to_string();
  auto answer = run(*worker, audio_, 60s);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), WorkerError::Kind::Crashed);
  // The short text carries just the last native line after the reason; the log message below
  // carries all that were kept.
  EXPECT_EQ(answer.error().to_string(), "transcription worker crashed (signal 6: transcribe native: model loaded)");
  const std::string died = fmt::format("Transcription worker (pid {}) died: signal 6. Native output before exit:\n"
                                       "transcribe native: backends ready\ntranscribe native: model loaded",
                                       worker->pid());
  EXPECT_TRUE(test::any_contains(logs.messages(kSupervisorLogTarget), died)) << died;
}

TEST_F(Supervisor, KillsAWorkerThatHangs) {
  base::log::ScopedCapture logs;
  EngineSupervisor sup(true, real("hang_run=1;print=stderr"));
  // Lives outside the block because the log is checked after the worker object is gone.
  std::uint32_t pid = 0;
  {
    auto worker = spawn_worker_with_model(sup, tone());
    ASSERT_TRUE(worker) << worker.error().to_string();
    pid = worker->pid();
    auto answer = run(*worker, audio_, 300ms);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), WorkerError::Kind::Timeout);
    EXPECT_EQ(answer.error().to_string(), "transcription worker did not respond within 300ms");
  }
  const auto lines = logs.messages(kSupervisorLogTarget);
  EXPECT_TRUE(test::any_contains(lines, fmt::format("Transcription worker (pid {}) did not answer transcription within "
                                              "300ms; killed it. Native output before the hang:\ntranscribe native: "
                                              "backends ready\ntranscribe native: model loaded",
                                              pid)));
  // The killed worker is stopped without the wait for an exit.
  EXPECT_FALSE(test::any_contains(lines, "did not exit within 2s"));
}

TEST_F(Supervisor, CancelKillsTheWorkerOfTheRunInFlight) {
  base::log::ScopedCapture logs;
  EngineSupervisor sup(true, real("hang_run=1"));
  auto worker = spawn_worker_with_model(sup, tone());
  ASSERT_TRUE(worker) << worker.error().to_string();
  // Sent without waiting for the answer, so that the run is still in flight when it is cancelled.
  // The test then fills current_run itself, in the place of the run's owner.
  ASSERT_TRUE(send_frame(*worker->process(), *encode_worker_request(request::Run{}, audio_)));
  *sup.current_run.lock() = std::make_pair(std::string("transcription"), worker->process());
  // Takes the process out of current_run, kills it and moves the generation on; the slot must be
  // empty afterwards.
  cancel_worker_run(sup);
  EXPECT_EQ(sup.generation.load(), 1u);
  EXPECT_FALSE(*sup.current_run.lock());
  // The owner sees the answers end long before its own time-out.
  auto answer = await_worker_response(*worker, RequestKind::Run, 60s);
  ASSERT_FALSE(answer);
  // Signal 9 is the supervisor's own SIGKILL. The owner learns of it as a crash, and no native
  // line follows because this worker printed none.
  EXPECT_EQ(answer.error().to_string(), "transcription worker crashed (signal 9)");
  EXPECT_TRUE(test::any_contains(logs.messages(kSupervisorLogTarget),
                           fmt::format("Cancelling the transcription by stopping its worker (pid {})", worker->pid())));
}

TEST_F(Supervisor, ReportsAWorkerThatDiesBeforeItsGreeting) {
  base::log::ScopedCapture logs;
  KnownDevices known;
  auto worker = spawn_worker(fake("lines-then-exit"), known, false, true);
  ASSERT_FALSE(worker);
  EXPECT_EQ(worker.error().to_string(), "transcription worker crashed (exit code: 3: native line 100)");
  // The devices come with the greeting, so a worker that dies before it leaves the list unset.
  EXPECT_FALSE(*known.lock());

  // Only the last 64 lines are kept, the four records among them; none of those is reported.
  const auto lines = logs.messages(kSupervisorLogTarget);
  const auto died = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("died") != l.npos; });
  ASSERT_NE(died, lines.end());
  std::string expected = "died: exit code: 3. Native output before exit:";
  for (int i = 41; i <= 100; ++i) expected += "\nnative line " + std::to_string(i);
  EXPECT_NE(died->find(expected), std::string::npos) << *died;
  EXPECT_EQ(died->find("structured"), std::string::npos);
  EXPECT_EQ(died->substr(died->size() - 16), "\nnative line 100");

  // Every line was logged again: records at their level under their own target, the rest as they are.
  const auto relogged = logs.messages(kWorkerRelogTarget);
  EXPECT_EQ(relogged.size(), 104u);
  EXPECT_EQ(relogged.front(), "native line 1");
  EXPECT_EQ(relogged.back(), "[fake::target] structured 4");
}

TEST_F(Supervisor, RefusesAWrongGreeting) {
  KnownDevices known;
  auto worker = spawn_worker(fake("wrong-answer"), known, false, true);
  ASSERT_FALSE(worker);
  // A well-formed answer of the wrong kind is neither a crash nor a time-out. The worker must
  // still be stopped, which the fixture checks.
  EXPECT_EQ(worker.error().kind(), WorkerError::Kind::Message);
  EXPECT_EQ(worker.error().to_string(), "unexpected transcription worker response: Ok");
}

TEST_F(Supervisor, TreatsAMalformedFrameAsTheEndOfTheWorker) {
  base::log::ScopedCapture logs;
  KnownDevices known;
  auto worker = spawn_worker(fake("garbage"), known, false, true);
  ASSERT_FALSE(worker);
  // The worker stays alive after its output broke off, so it is killed.
  EXPECT_EQ(worker.error().to_string(), "transcription worker crashed (unresponsive after closing its output; killed)");
  const auto lines = logs.messages(kSupervisorLogTarget);
  EXPECT_TRUE(test::any_contains(lines, "Transcription worker protocol error: "));
  EXPECT_TRUE(test::any_contains(lines, "died: unresponsive after closing its output; killed"));
}

TEST_F(Supervisor, KillsAWorkerThatNeverGreets) {
  base::log::ScopedCapture logs;
  KnownDevices known;
  WorkerLaunch launch = fake("silent");
  // Shortened so that the test need not sit out the usual wait for a greeting.
  launch.hello_timeout = 200ms;
  auto worker = spawn_worker(launch, known, false, true);
  ASSERT_FALSE(worker);
  EXPECT_EQ(worker.error().kind(), WorkerError::Kind::Timeout);
  EXPECT_EQ(worker.error().to_string(), "transcription worker did not respond within 200ms");
  const auto lines = logs.messages(kSupervisorLogTarget);
  EXPECT_TRUE(test::any_contains(lines, "did not answer hello within 200ms; killed it"));
  // This worker printed nothing, so the message leaves out the whole section on native output.
  EXPECT_FALSE(test::any_contains(lines, "Native output"));
}

TEST_F(Supervisor, KillsAWorkerThatDoesNotExitWhenItsInputCloses) {
  base::log::ScopedCapture logs;
  KnownDevices known;
  std::uint32_t pid = 0;
  {
    auto worker = spawn_worker(fake("greet-then-linger"), known, true, false);
    ASSERT_TRUE(worker) << worker.error().to_string();
    pid = worker->pid();
  }
  // Letting the worker go closes its input and allows it two seconds before the kill, so this test
  // takes at least that long.
  EXPECT_TRUE(test::any_contains(logs.messages(kSupervisorLogTarget),
                           fmt::format("Transcription worker (pid {}) did not exit within 2s; killing it", pid)));
}

TEST_F(Supervisor, ReportsAProgramThatCannotStart) {
  KnownDevices known;
  WorkerLaunch launch;
  launch.program = "/nonexistent/kvisla";
  auto worker = spawn_worker(launch, known, false, true);
  ASSERT_FALSE(worker);
  EXPECT_EQ(worker.error().kind(), WorkerError::Kind::Start);
  EXPECT_EQ(worker.error().to_string(), "failed to start transcription worker: No such file or directory (os error 2)");
}

TEST_F(Supervisor, ListsDevicesOnceForConcurrentCallers) {
  base::log::ScopedCapture logs;
  EngineSupervisor sup(true, real("gpu"));
  std::optional<std::vector<DeviceInfo>> a, b;
  // Both calls may arrive before any list is known. Whichever comes first starts the worker and
  // the other must take its result; a is read only after the join.
  std::thread other([&] { a = list_compute_devices(sup); });
  b = list_compute_devices(sup);
  other.join();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 2u);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(list_compute_devices(sup), a);
  // One start for all three calls, the later one on this thread included.
  EXPECT_EQ(count_containing(logs.messages(kSupervisorLogTarget), "Started transcription worker"), 1u);
}

TEST_F(Supervisor, MarksTheGpuWhenAListingWorkerCrashes) {
  base::log::ScopedCapture logs;
  EngineSupervisor sup(true, fake("lines-then-exit"));
  EXPECT_EQ(list_compute_devices(sup), std::nullopt);
  EXPECT_TRUE(sup.gpu_marked_unavailable.load());
  EXPECT_EQ(list_compute_devices(sup), std::nullopt);  // starts no worker while marked
  const auto lines = logs.messages(kSupervisorLogTarget);
  // The second call gave nullopt as well, so only this count tells a refusal to start from a
  // second crash.
  EXPECT_EQ(count_containing(lines, "Started transcription worker"), 1u);
  EXPECT_TRUE(test::any_contains(lines, "Could not start a transcription worker to list compute devices: transcription "
                                  "worker crashed (exit code: 3: native line 100)"));
  EXPECT_TRUE(test::any_contains(lines, "Transcription GPU marked unavailable: a worker with GPU backends transcription "
                                  "worker crashed (exit code: 3: native line 100) while listing compute devices"));
}

}  // namespace
}  // namespace vimse
