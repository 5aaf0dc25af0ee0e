// The engine worker: its start-up choices on their own, then the built executable started as a
// worker and driven frame by frame with a tone model.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "2_tools/engine_supervisor/worker.hpp"
#include "test_support.hpp"
#include "tools/tone_encoder.hpp"

namespace vimse {
namespace {

using test::ChildHarness;
using test::exited;
using test::raw_frame;

const char* const kWorkerSentence = "Møtet starter klokka 9. Husk rapporten";

TEST(WorkerStartup, ReadsItsSwitches) {
  EXPECT_TRUE(worker_cpu_only({"kvisla", "--transcribe-worker", "--cpu-only"}));
  EXPECT_TRUE(worker_cpu_only({"--cpu-only", "kvisla", "--transcribe-worker"}));
  EXPECT_FALSE(worker_cpu_only({"kvisla", "--transcribe-worker", "--cpu-only=1", "--CPU-ONLY", "--cpu-onl"}));

  using L = base::log::Level;
  const std::vector<std::pair<const char*, std::optional<L>>> levels = {
      {nullptr, L::Info}, {"debug", L::Debug}, {"DeBuG", L::Debug}, {"TRACE", L::Trace}, {"warn", L::Warn},
      {"Error", L::Error}, {"OFF", std::nullopt}, {"verbose", L::Info}, {"", L::Info}, {"\xff", L::Info},
  };
  for (const auto& [raw, level] : levels) EXPECT_EQ(worker_log_level(raw), level) << (raw ? raw : "(unset)");

  const std::vector<std::pair<const char*, std::uint32_t>> threads = {
      {"+4", 4}, {"4", 4}, {"2147483647", 2147483647}, {"0", 0}, {"-2", 0}, {"4a", 0}, {"", 0},
      {" 4", 0}, {"+", 0}, {"2147483648", 0}, {nullptr, 0},
  };
  for (const auto& [raw, n] : threads) EXPECT_EQ(worker_engine_threads(raw), n) << (raw ? raw : "(unset)");
}

TEST(WorkerStartup, WritesLogRecordsAsMarkedLines) {
  using L = base::log::Level;
  EXPECT_EQ(worker_log_lines(L::Warn, "t", "one"), "\x01WARN\tt\tone\n");
  EXPECT_EQ(worker_log_lines(L::Info, "t", "a\r\nb\n"), "\x01INFO\tt\ta\n\x01INFO\tt\tb\n");
  EXPECT_EQ(worker_log_lines(L::Error, "t", "a\n\nb"), "\x01""ERROR\tt\ta\n\x01""ERROR\tt\t\n\x01""ERROR\tt\tb\n");
  EXPECT_EQ(worker_log_lines(L::Debug, "t", ""), "");
}

// The worker's own log lines on its standard error (the library's forwarded records left out).
std::vector<std::string> marked_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    const std::string line = text.substr(start, nl - start);
    if (line.rfind('\x01', 0) == 0 && line.find("\tvimse_app_lib::engine_supervisor::worker\t") != line.npos)
      out.push_back(line);
  }
  return out;
}

const std::string kReadFailed = "\x01""ERROR\tvimse_app_lib::engine_supervisor::worker\tProtocol read failed: ";

ChildHarness worker(std::vector<std::pair<std::string, std::string>> env = {}, bool cpu_only = false) {
  std::vector<std::string> args = {test::kvisla_path(), "--transcribe-worker"};
  if (cpu_only) args.emplace_back("--cpu-only");
  env.emplace_back("VIMSE_TRANSCRIBE_WORKER_LOG", "info");
  return ChildHarness(std::move(args), std::move(env));
}

TEST(WorkerProcess, EndsByItsInput) {
  {
    SCOPED_TRACE("empty input");
    auto w = worker();
    w.close_stdin();
    EXPECT_EQ(w.next_json(), std::nullopt);
    EXPECT_EQ(w.wait(), exited(0));
    EXPECT_TRUE(marked_lines(w.stderr_text()).empty()) << w.stderr_text();
  }
  struct Case {
    std::string name;
    std::vector<std::uint8_t> input;
    std::string error;
  };
  auto six = raw_frame(R"("Feed")", 6);
  const std::vector<Case> cases = {
      {"two bytes of a length", {4, 0}, "failed to fill whole buffer"},
      {"a JSON section cut short", {9, 0, 0, 0, '"'}, "failed to fill whole buffer"},
      {"lower-case variant", raw_frame(R"("feed")"), "unknown variant `feed`"},
      {"variant with fields as a name", raw_frame(R"("Hello")"), "invalid type"},
      {"six PCM bytes", six, "PCM section is not a whole number of f32s"},
      {"oversized section", {1, 0, 0, 0x40, '"'}, "frame section too large: 1073741825"},
      {"JSON followed by a NUL", raw_frame(std::string_view("\"Feed\"\0x", 8)), "trailing characters at line 1 column 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = worker();
    w.send(c.input);
    w.close_stdin();
    EXPECT_EQ(w.next_json(), std::nullopt) << "a bad frame is never answered";
    EXPECT_EQ(w.wait(), exited(1));
    const auto lines = marked_lines(w.stderr_text());
    ASSERT_EQ(lines.size(), 1u) << w.stderr_text();
    EXPECT_EQ(lines[0].rfind(kReadFailed, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
  }
}

// The worker's address space at rest, from one started and greeted now.
std::size_t worker_at_rest_kib() {
  std::size_t rest_kib = 0;
  auto idle = worker();
  idle.send(request::Hello{false});
  EXPECT_EQ(idle.next(), Response(response::Hello{}));
  std::ifstream status("/proc/" + std::to_string(idle.pid()) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) rest_kib = std::stoul(line.substr(7));
  EXPECT_GT(rest_kib, 0u);
  return rest_kib;
}

// Leaves the started worker 96 MiB of address space beyond what one needs at rest. The limit is
// set on the started worker: ThreadSanitizer's runtime needs the whole address space at its start,
// and a process started under a limit executes itself again without it.
void limit_address_space(const ChildHarness& w, std::size_t rest_kib) {
  const rlim_t limit = static_cast<rlim_t>(rest_kib + 96 * 1024) * 1024;
  const rlimit address_space{limit, limit};
  ASSERT_EQ(::prlimit(w.pid(), RLIMIT_AS, &address_space, nullptr), 0) << std::strerror(errno);
}

// A section's memory follows the bytes that arrive: a claimed gibibyte that never comes costs
// nothing, and one that cannot be held fails the frame like any other fault.
TEST(WorkerProcess, AFrameSectionCostsOnlyWhatArrives) {
  const std::size_t rest_kib = worker_at_rest_kib();
  {
    SCOPED_TRACE("a truncated gibibyte of audio");
    auto w = worker();
    w.send(request::Hello{false});
    ASSERT_EQ(w.next(), Response(response::Hello{}));
    // Memory is judged by an address-space limit on the worker, not by the peak resident size its
    // exit reports: a forked child's peak counts the parent's pages at the fork, which a whole test
    // binary's run had grown past any bound for the worker.
    limit_address_space(w, rest_kib);
    std::vector<std::uint8_t> frame = raw_frame(R"("Feed")");
    frame.resize(frame.size() - 4);
    for (std::uint8_t b : test::le32(0x40000000)) frame.push_back(b);
    frame.resize(frame.size() + 4000, 0);
    // The frame's cost is the worker's processor time, which a busy machine does not stretch as it
    // does the wall time.
    const auto before = w.cpu_time();
    w.send(frame);
    w.close_stdin();
    EXPECT_EQ(w.wait(), exited(1));
    // The frame and the exit take about 5 ms; writing the claimed gibibyte takes about 800.
    EXPECT_LT(w.cpu_time() - before, std::chrono::milliseconds(100));
    // Under the limit, the claimed gibibyte would have been "out of memory for the frame".
    const auto lines = marked_lines(w.stderr_text());
    ASSERT_EQ(lines.size(), 1u) << w.stderr_text();
    EXPECT_EQ(lines[0], kReadFailed + "failed to fill whole buffer");
  }
  {
    SCOPED_TRACE("a gibibyte of JSON under a memory limit");
    auto w = worker();
    w.send(request::Hello{false});
    ASSERT_EQ(w.next(), Response(response::Hello{}));
    limit_address_space(w, rest_kib);
    // The worker stops reading when it fails; the write then fails instead of ending this process.
    auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
    bool open = w.try_send(test::le32(0x40000000));
    const std::vector<std::uint8_t> chunk(1 << 20, ' ');
    for (int i = 0; open && i < 1024; ++i) open = w.try_send(chunk);
    ::signal(SIGPIPE, old_pipe);
    EXPECT_FALSE(open) << "the worker took a whole gibibyte under its limit";
    EXPECT_EQ(w.wait(), exited(1));
    const auto lines = marked_lines(w.stderr_text());
    ASSERT_EQ(lines.size(), 1u) << w.stderr_text();
    EXPECT_EQ(lines[0], kReadFailed + "out of memory for the frame");
  }
}

TEST(WorkerProcess, NeedsAStandardOutputToClaim) {
  ChildHarness w({test::kvisla_path(), "--transcribe-worker"}, {}, true);
  w.close_stdin();
  EXPECT_EQ(w.wait(), exited(2));
  EXPECT_EQ(w.stderr_text(), "transcribe worker: failed to claim stdout: Bad file descriptor (os error 9)\n");
}

TEST(WorkerProcess, ServesAToneModel) {
  const auto audio = transcribe::tools::encode_tones(kWorkerSentence);
  const std::string expected = transcribe::tools::expected_text(audio, false);
  auto w = worker({{"KVISL_ENGINE_THREADS", "+2"}});

  w.send(request::Hello{false});
  EXPECT_EQ(w.next(), Response(response::Hello{}));
  w.send(request::Hello{true});
  auto hello = std::get<response::Hello>(w.next());
  ASSERT_TRUE(hello.devices);
  ASSERT_EQ(hello.devices->size(), 1u);
  const DeviceInfo cpu = hello.devices->front();
  EXPECT_EQ(cpu.kind, "CPU");
  EXPECT_EQ(cpu.device_type, DeviceType::Cpu);
  EXPECT_EQ(cpu.index, std::optional<std::uint64_t>(0));
  EXPECT_EQ(cpu.key, R"(["CPU","name","CPU"])");

  w.send(request::Feed{});
  EXPECT_EQ(w.next(), Response(response::Error{"no active stream"}));
  w.send(request::Run{}, audio.samples);
  EXPECT_EQ(w.next(), Response(response::Error{"no model loaded"}));

  w.send(request::Load{test::tone_model_path(), Backend::Auto, DeviceAuto{}});
  LoadedInfo info{"whisper", "tone", "cpu", cpu.description, false,
                  Capabilities{16000, {"nb", "nn", "en"}, {"en"}, TimestampKind::Token, true, true, true, false,
                               3600000},
                  true, true, true};
  EXPECT_EQ(w.next(), Response(info));

  w.send(request::Run{}, audio.samples);
  auto transcript = std::get<Transcript>(w.next());
  EXPECT_EQ(transcript.text, expected);
  EXPECT_EQ(transcript.words.size(), audio.words.size());

  // A stream of the same audio in pieces; other requests wait until it ends.
  w.send(request::StreamBegin{});
  EXPECT_EQ(w.next(), Response(response::Ok{}));
  w.send(request::Run{}, audio.samples);
  EXPECT_EQ(w.next(), Response(response::Error{"a stream is active; finalize or reset it first"}));
  w.send(request::Load{test::tone_model_path(), Backend::Auto, DeviceAuto{}});
  EXPECT_EQ(w.next(), Response(response::Error{"a stream is active; finalize or reset it first"}));
  const std::size_t piece = 16000;
  for (std::size_t at = 0; at < audio.samples.size(); at += piece) {
    const auto part = std::span<const float>(audio.samples).subspan(at, std::min(piece, audio.samples.size() - at));
    w.send(request::Feed{}, part);
    auto fed = std::get<response::Fed>(w.next());
    EXPECT_EQ(fed.text.has_value(), fed.update.committed_changed || fed.update.tentative_changed);
  }
  w.send(request::Finalize{true});
  auto fin = std::get<response::Finalized>(w.next());
  EXPECT_EQ(fin.text.full, expected);
  EXPECT_TRUE(fin.update.is_final);
  w.send(request::Feed{});
  EXPECT_EQ(w.next(), Response(response::Error{"no active stream"}));

  // Finalize without the language, and a reset.
  w.send(request::StreamBegin{});
  EXPECT_EQ(w.next(), Response(response::Ok{}));
  w.send(request::Finalize{false});
  EXPECT_EQ(std::get<response::Finalized>(w.next()).language, std::nullopt);
  w.send(request::StreamBegin{});
  EXPECT_EQ(w.next(), Response(response::Ok{}));
  w.send(request::StreamReset{});
  EXPECT_EQ(w.next(), Response(response::Ok{}));
  w.send(request::StreamReset{});
  EXPECT_EQ(w.next(), Response(response::Error{"no active stream"}));

  // A load that fails leaves no model.
  w.send(request::Load{"/nonexistent/model.gguf", Backend::Auto, DeviceAuto{}});
  auto failed = std::get<response::Error>(w.next());
  EXPECT_EQ(failed.message.rfind("Failed to load model: ", 0), 0u) << failed.message;
  w.send(request::Run{}, audio.samples);
  EXPECT_EQ(w.next(), Response(response::Error{"no model loaded"}));
  w.send(request::Load{test::tone_model_path(), Backend::Auto, DeviceByIndex{5}});
  EXPECT_EQ(w.next(), Response(response::Error{"No compute device with index 5 (see --list-devices)"}));

  // The input closing in the middle of a stream ends the worker as well.
  w.send(request::Load{test::tone_model_path(), Backend::Auto, DeviceAuto{}});
  EXPECT_TRUE(std::holds_alternative<LoadedInfo>(w.next()));
  w.send(request::StreamBegin{});
  EXPECT_EQ(w.next(), Response(response::Ok{}));
  w.close_stdin();
  EXPECT_EQ(w.next_json(), std::nullopt);
  EXPECT_EQ(w.wait(), exited(0));
  // Nothing heard reaches standard error.
  EXPECT_EQ(w.stderr_text().find("starter"), std::string::npos);
}

TEST(WorkerProcess, KeepsAStreamOpenAfterAFailedFeedButNotAfterAFailedFinalize) {
  const auto audio = transcribe::tools::encode_tones("hei");
  auto w = worker({{"KVISL_TRANSCRIBE_SIM", "fail=stream_feed:1:8;fail=stream_finalize:1:8"}});
  w.send(request::Load{test::tone_model_path(), Backend::Auto, DeviceAuto{}});
  EXPECT_TRUE(std::holds_alternative<LoadedInfo>(w.next()));
  w.send(request::StreamBegin{});
  EXPECT_EQ(w.next(), Response(response::Ok{}));
  w.send(request::Feed{}, audio.samples);
  auto failed = std::get<response::Error>(w.next());
  EXPECT_EQ(failed.message.rfind("backend error: stream feed: ", 0), 0u) << failed.message;
  w.send(request::Feed{}, audio.samples);
  EXPECT_TRUE(std::holds_alternative<response::Fed>(w.next()));
  w.send(request::Finalize{false});
  failed = std::get<response::Error>(w.next());
  EXPECT_EQ(failed.message.rfind("backend error: stream finalize: ", 0), 0u) << failed.message;
  w.send(request::Feed{}, audio.samples);
  EXPECT_EQ(w.next(), Response(response::Error{"no active stream"}));
  // The model is free for a batch run again.
  w.send(request::Run{}, audio.samples);
  EXPECT_EQ(std::get<Transcript>(w.next()).text, "hei");
  w.close_stdin();
  EXPECT_EQ(w.wait(), exited(0));
}

TEST(WorkerProcess, EndsAtOnceWhenItsInputClosesDuringARun) {
  // The run takes five seconds of the library's time; the end of input does not wait for it.
  const auto audio = transcribe::tools::encode_tones("hei");
  auto w = worker({{"KVISL_TRANSCRIBE_SIM", "rtf=5"}});
  w.send(request::Load{test::tone_model_path(), Backend::Auto, DeviceAuto{}});
  EXPECT_TRUE(std::holds_alternative<LoadedInfo>(w.next()));
  const auto started = std::chrono::steady_clock::now();
  w.send(request::Run{}, audio.samples);
  w.close_stdin();
  EXPECT_EQ(w.next_json(), std::nullopt);
  EXPECT_EQ(w.wait(), exited(0));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST(WorkerProcess, KeepsFramesCleanOfWhatTheLibraryPrints) {
  const auto audio = transcribe::tools::encode_tones("hei");
  auto w = worker({{"KVISL_TRANSCRIBE_SIM", "print=both"}});
  w.send(request::Hello{false});
  EXPECT_EQ(w.next(), Response(response::Hello{}));
  w.send(request::Load{test::tone_model_path(), Backend::Cpu, DeviceAuto{}});
  EXPECT_TRUE(std::holds_alternative<LoadedInfo>(w.next()));
  w.send(request::Run{}, audio.samples);
  EXPECT_EQ(std::get<Transcript>(w.next()).text, "hei");
  w.close_stdin();
  EXPECT_EQ(w.next_json(), std::nullopt);
  EXPECT_EQ(w.wait(), exited(0));
  // Both the library's standard output and its standard error went to standard error.
  const std::string& err = w.stderr_text();
  std::size_t native = 0;
  for (std::size_t at = 0; (at = err.find("transcribe native: run\n", at)) != std::string::npos; ++at) ++native;
  EXPECT_EQ(native, 2u) << err;
}

TEST(WorkerProcess, StartsItsBackendsAsAsked) {
  {
    SCOPED_TRACE("a simulated GPU, and a key that no longer matches");
    auto w = worker({{"KVISL_TRANSCRIBE_SIM", "gpu"}, {"VIMSE_TRANSCRIBE_WORKER_LOG", "DEBUG"}});
    w.send(request::Hello{true});
    auto devices = std::get<response::Hello>(w.next()).devices;
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->size(), 2u);
    w.send(request::Load{test::tone_model_path(), Backend::Auto, DeviceByKey{R"(["GPU","id","gone"])"}});
    EXPECT_TRUE(std::holds_alternative<LoadedInfo>(w.next()));
    w.close_stdin();
    EXPECT_EQ(w.wait(), exited(0));
    const auto lines = marked_lines(w.stderr_text());
    auto has = [&](std::string_view text) {
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    };
    EXPECT_TRUE(has("\x01""DEBUG\tvimse_app_lib::engine_supervisor::worker\tengine_binding allowed backends: 0x"));
    EXPECT_TRUE(has("\x01WARN\tvimse_app_lib::engine_supervisor::worker\tStored transcribe GPU device "
                    "'[\"GPU\",\"id\",\"gone\"]' is no longer available; using automatic device selection"));
  }
  {
    SCOPED_TRACE("CPU only, logging off");
    auto w = worker({{"KVISL_TRANSCRIBE_SIM", "gpu"}, {"VIMSE_TRANSCRIBE_WORKER_LOG", "off"}}, true);
    w.send(request::Hello{true});
    auto devices = std::get<response::Hello>(w.next()).devices;
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 1u);
    EXPECT_EQ(devices->front().device_type, DeviceType::Cpu);
    w.close_stdin();
    EXPECT_EQ(w.wait(), exited(0));
    EXPECT_EQ(w.stderr_text().find('\x01'), std::string::npos) << w.stderr_text();
  }
  {
    SCOPED_TRACE("failed backend start");
    auto w = worker({{"KVISL_TRANSCRIBE_SIM", "fail=init_backends_default:1:8"}});
    w.send(request::Hello{false});
    auto error = std::get<response::Error>(w.next());
    EXPECT_EQ(error.message.rfind("Failed to initialize engine_binding backends: backend error: init_backends_default: ", 0),
              0u)
        << error.message;
    w.send(request::Hello{true});
    EXPECT_EQ(w.next(), Response(error));
    w.close_stdin();
    EXPECT_EQ(w.wait(), exited(0));
  }
}

}  // namespace
}  // namespace vimse
