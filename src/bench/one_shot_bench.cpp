// Wall time of `kvisla --transcribe-file` on a 10-second tone-coded take, split into its phases:
// the process's own start (a parse-only run), the engine start up to the worker's first answer (a
// listing, which starts the engine before it prints), and the model load and decode that the
// tool's JSON line reports. Run by hand: build with -DKVISLA_BENCHMARKS=ON.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json.hpp"
#include "tools/tone_encoder.hpp"
#include "tools/wav_writer.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kBinary = fs::path(KV_BINARY_DIR) / "bin" / "kvisla";

// A scratch home named after the process id, so two runs at once do not share files. wav is built
// from root, so root must stay declared first.
struct Home {
  fs::path root = fs::temp_directory_path() / ("kvisla-bench-" + std::to_string(::getpid()));
  fs::path wav = root / "take.wav";
  Home() {
    fs::create_directories(root / "run");
    std::string sentence;
    // Adds sentences until one more would pass 160,000 samples, which is 10 s at 16 kHz. Each try
    // is encoded in full, and the longest text that still fits is kept.
    while (true) {
      const auto audio = transcribe::tools::encode_tones(sentence + "dette er en prøve. ");
      if (audio.samples.size() > 160'000) break;
      sentence += "dette er en prøve. ";
    }
    const auto audio = transcribe::tools::encode_tones(sentence);
    std::string error;
    if (!transcribe::tools::write_wav(wav.string(), audio.samples, 16000, transcribe::tools::WavFormat::Pcm16, &error))
      std::abort();
  }
  ~Home() { fs::remove_all(root); }
};

Home& home() {
  // Built on first use and removed with its folder when the process exits normally.
  static Home h;
  return h;
}

// Runs kvisla with the arguments; its standard output, or nothing when it failed.
std::string run(std::vector<std::string> args) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // Drops the variables that lead to the user's own folders, display and session bus. HOME and
    // two of the XDG folders are then set to the scratch home, so the tool does not work on the
    // user's data.
    std::string_view v(*e);
    if (v.starts_with("XDG_") || v.starts_with("HOME=") || v.starts_with("DISPLAY=") ||
        v.starts_with("DBUS_SESSION_BUS_ADDRESS="))
      continue;
    env.emplace_back(v);
  }
  env.push_back("HOME=" + home().root.string());
  env.push_back("XDG_DATA_HOME=" + (home().root / "data").string());
  env.push_back("XDG_RUNTIME_DIR=" + (home().root / "run").string());
  const fs::path out = home().root / "out.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output goes to a file, not a pipe, so the child cannot block on a full pipe while this process
  // only waits for it to end. The file is emptied for each run.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  args.insert(args.begin(), kBinary.string());
  // These arrays point into the strings of args and env, which must not change until the spawn has
  // returned. Both end with a null pointer, as posix_spawn requires.
  std::vector<char*> argv, envp;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  int status = 0;
  // A signal may interrupt the wait; it is then taken up again, so the child is still collected.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An end by a signal counts as a failure, just like a nonzero exit status.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::ifstream in(out);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Measures the whole call of run: preparing the environment, the spawn, the wait for the exit and
// reading the output back.
double timed_ms(const std::vector<std::string>& args, std::string* out = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  std::string text = run(args);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (out) *out = std::move(text);
  return ms;
}

void BM_ProcessStart(benchmark::State& state) {
  // The library expects seconds, so 250 ms is handed over as 0.25.
  for (auto _ : state) state.SetIterationTime(timed_ms({"--help"}) / 1000.0);
}

// A listing starts the engine and waits for the worker's device report before it prints.
void BM_ProcessStartToFirstWorkerAnswer(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(timed_ms({"--list-models"}) / 1000.0);
}

// The iteration time is the whole process, while load and decode are summed from the tool's own
// report and shown as averages beside it.
void BM_TranscribeFile10s(benchmark::State& state) {
  double load = 0, decode = 0, runs = 0;
  for (auto _ : state) {
    std::string out;
    const double ms = timed_ms(
        {"--transcribe-file", home().wav.string(), "--model", "kvisl-tone-test", "--json"}, &out);
    state.SetIterationTime(ms / 1000.0);
    // Cuts the line break at the end before parsing. A failed run gives an empty text, which is
    // replaced by "{}": it has no load_ms and so ends in the error branch below.
    auto line = base::json::parse(out.empty() ? "{}" : out.substr(0, out.size() - 1));
    if (!line || !line->find("load_ms")) {
      state.SkipWithError("the tool failed");
      // Leaves before the averages, which would otherwise divide by zero when the first run fails.
      return;
    }
    load += static_cast<double>(line->find("load_ms")->as_u64());
    decode += static_cast<double>(line->find("best_ms")->as_u64());
    runs += 1;
  }
  state.counters["model_load_ms"] = load / runs;
  state.counters["decode_ms"] = decode / runs;
}

// Manual time makes the library use the values passed to SetIterationTime. The iteration counts
// are fixed, so it does not search for one by starting the program many more times.
BENCHMARK(BM_ProcessStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ProcessStartToFirstWorkerAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TranscribeFile10s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
