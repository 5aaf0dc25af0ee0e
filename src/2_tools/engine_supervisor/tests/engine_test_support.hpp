#pragma once
// What the engine thread's tests (and the transcription manager's) share: a worker launcher that
// gives each worker it starts its own simulation switches, so a test can let the first worker
// crash and the second one succeed, and that records how every worker was started.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/await.hpp"
#include "2_tools/engine_supervisor/engine.hpp"
#include "test_support.hpp"

namespace vimse::test {

// A shell script in a scratch folder that starts the built executable as the worker. Worker n
// (from 1) runs with line n of `sims` as KVISL_TRANSCRIBE_SIM, the last line for every later
// worker. A line "exit N" makes that worker exit with N before it answers.
class ScriptedWorkers {
 public:
  explicit ScriptedWorkers(std::vector<std::string> sims) {
    static std::atomic<int> serial{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("engine-workers-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    {
      std::ofstream lines(dir_ / "sims");
      for (const auto& s : sims) lines << s << "\n";
    }
    const std::string count = std::to_string(sims.size());
    std::ofstream script(dir_ / "worker.sh");
    script << "#!/bin/sh\n"
           << "d='" << dir_.string() << "'\n"
           << "n=$(cat \"$d/count\" 2>/dev/null || echo 0)\n"
           << "n=$((n+1))\n"
           << "echo $n > \"$d/count\"\n"
           << "echo \"$*\" >> \"$d/starts\"\n"
           << "line=$n; [ $line -gt " << count << " ] && line=" << count << "\n"
           << "sim=$(sed -n \"${line}p\" \"$d/sims\")\n"
           << "case \"$sim\" in exit\\ *) exit ${sim#exit };; esac\n"
           << "KVISL_TRANSCRIBE_SIM=\"$sim\" exec '" << kvisla_path() << "' \"$@\"\n";
    script.close();
    ::chmod((dir_ / "worker.sh").c_str(), 0755);
  }
  ScriptedWorkers(const ScriptedWorkers&) = delete;
  ~ScriptedWorkers() { std::filesystem::remove_all(dir_); }

  WorkerLaunch launch() const {
    WorkerLaunch l;
    l.program = dir_ / "worker.sh";
    return l;
  }

  // The arguments after the program of every worker started so far, in order.
  std::vector<std::string> starts() const {
    std::vector<std::string> out;
    std::ifstream in(dir_ / "starts");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::filesystem::path dir_;
};

// The built executable as every worker, all with the same simulation switches.
inline WorkerLaunch real_workers(std::string sim = "") {
  WorkerLaunch launch;
  launch.program = kvisla_path();
  launch.environment.emplace_back("KVISL_TRANSCRIBE_SIM", std::move(sim));
  return launch;
}

// Time-outs short enough for a hang to be seen at once: the floors in milliseconds, the audio
// barely counted.
inline EngineTimeouts short_timeouts(std::chrono::milliseconds gpu = std::chrono::milliseconds(1000),
                                     std::chrono::milliseconds cpu = std::chrono::milliseconds(1000)) {
  EngineTimeouts t;
  t.run_gpu = {gpu, 0.01};
  t.run_cpu = {cpu, 0.01};
  t.stream_gpu = {gpu, 0.01};
  t.stream_cpu = {cpu, 0.01};
  t.stream_control = std::chrono::seconds(5);
  return t;
}

// Waits for a condition another thread brings about; false when it did not come within the limit
// every suite's waits share.
template <class F>
bool eventually(F&& condition) {
  const auto deadline = std::chrono::steady_clock::now() + base::testing::kEventLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Drops the handle and waits for the engine thread to end, having stopped its worker.
inline void stop_engine(EngineHandle& e) {
  std::weak_ptr<EngineSupervisor> shared = e.supervisor;
  e = EngineHandle{};
  EXPECT_TRUE(eventually([&] { return shared.expired(); }))
      << "the engine thread did not end";
}

// Runs and stream feeds held out by the worker until the test lets them go, so that whatever is
// to meet them in flight (a cancel, a silent engine) does, however slow the machine.
class HeldFeed {
 public:
  HeldFeed() : file_(std::filesystem::temp_directory_path() / ("held-feed-" + std::to_string(::getpid()))) { hold(); }
  ~HeldFeed() { release(); }
  std::string sim() const { return "hold=" + file_.string(); }
  void hold() { std::ofstream(file_) << "held"; }
  void release() { std::filesystem::remove(file_); }

 private:
  std::filesystem::path file_;
};

}  // namespace vimse::test
