#pragma once
// What the engine worker tests share: the built executable, the tone model, a child process
// driven frame by frame over its pipes, and the check that a test leaves no thread or child.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/testing/await.hpp"
#include "2_tools/engine_supervisor/protocol.hpp"
#include "2_tools/engine_supervisor/supervisor.hpp"
#include "platform/child_process.hpp"

extern char** environ;

namespace vimse::test {

inline std::string kvisla_path() { return std::string(KV_BINARY_DIR) + "/bin/kvisla"; }
inline std::string tone_model_path() { return KVISL_TONE_MODEL_PATH; }

// Whether any of the lines (log messages, usually) holds the text.
inline bool any_contains(const std::vector<std::string>& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
}

// The threads of this process. A count taken before a test is compared with one after it, which
// assumes that only the test starts threads between them; but ThreadSanitizer's runtime starts a
// thread of its own beside the process's first thread, which would count as one left behind. So a
// thread is started and ended before the first count.
inline int thread_count() {
  static const bool runtime_threads_started = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)runtime_threads_started;
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

// Fails the test when a child of this process is still around (running or unreaped) or when the
// pipe threads have not ended a few seconds after the test let go of its workers. The threads are
// detached and end with their pipes; there is nothing to wait on but their count.
class NoLeftovers : public ::testing::Test {
 protected:
  void SetUp() override { threads_before_ = thread_count(); }
  void TearDown() override {
    int status = 0;
    errno = 0;
    const pid_t got = ::waitpid(-1, &status, WNOHANG);
    EXPECT_TRUE(got == -1 && errno == ECHILD) << "a child process was left behind (waitpid gave " << got << ")";
    EXPECT_TRUE(base::testing::await_state(
        "the detached threads to end", [&] { return thread_count() <= threads_before_; },
        [&] { return std::to_string(thread_count() - threads_before_) + " threads left behind"; }));
    EXPECT_EQ(thread_count(), threads_before_) << "threads were left behind";
  }

 private:
  int threads_before_ = 0;
};

// A child started with three pipes, driven by hand: frames in, frames out, its standard error
// collected whole, its exit awaited.
class ChildHarness {
 public:
  // `without_stdout`: the child starts with descriptor 1 closed.
  ChildHarness(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
               bool without_stdout = false) {
    int in[2], out[2], err[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      std::string_view entry(*e);
      const std::string_view name = entry.substr(0, entry.find('='));
      bool replaced = name == "KVISL_TRANSCRIBE_SIM" || name == "VIMSE_TRANSCRIBE_WORKER_LOG";
      for (const auto& [k, v] : env) replaced = replaced || name == k;
      if (!replaced) envs.emplace_back(entry);
    }
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    platform::ChildSpec child_request;
    child_request.program = args.at(0);
    child_request.args.assign(args.begin() + 1, args.end());
    child_request.environment = std::move(envs);
    child_request.streams = {in[0], without_stdout ? platform::kClosedStream : out[1], err[1]};
    child_request.tie = platform::ChildTie::Plain;
    auto spawned = platform::spawn_child(child_request);
    EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().message());
    pid_ = spawned ? spawned->pid : -1;
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    reader_ = std::make_unique<FrameReader>(out_);
    stderr_thread_ = std::thread([this, fd = err[0]] {
      char buf[4096];
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) stderr_.append(buf, static_cast<std::size_t>(n));
      ::close(fd);
    });
  }
  ChildHarness(ChildHarness&&) = delete;
  ~ChildHarness() {
    close_stdin();
    if (!exit_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (out_ >= 0) ::close(out_);
  }

  void send(std::span<const std::uint8_t> bytes) { ASSERT_TRUE(write_all(in_, bytes)); }
  // For a child that may stop reading: false once the write fails (SIGPIPE must be ignored).
  bool try_send(std::span<const std::uint8_t> bytes) { return static_cast<bool>(write_all(in_, bytes)); }
  void send(const Request& r, std::span<const float> samples = {}) {
    auto frame = encode_request(r, samples);
    ASSERT_TRUE(frame) << frame.error();
    send(*frame);
  }
  void close_stdin() {
    if (in_ >= 0) ::close(std::exchange(in_, -1));
  }

  // The JSON of the next response frame, whose PCM section must be empty; nullopt at the end.
  std::optional<std::string> next_json() {
    auto json = read_json_section(*reader_);
    EXPECT_TRUE(json) << json.error();
    if (!json || !*json) return std::nullopt;
    auto pcm = read_pcm_section(*reader_);
    EXPECT_TRUE(pcm && pcm->empty());
    return std::string((*json)->text());
  }
  // The next response, decoded, and checked to be written in the canonical form.
  Response next() {
    auto json = next_json();
    EXPECT_TRUE(json) << "the worker gave no answer";
    if (!json) return response::Error{"<no answer>"};
    auto r = decode_response(*json);
    EXPECT_TRUE(r) << r.error().to_string() << " in " << *json;
    if (!r) return response::Error{"<undecodable>"};
    EXPECT_EQ(response_json(*r), *json) << "not in the canonical compact form";
    return *r;
  }

  // Waits for the exit; standard error is complete afterwards.
  ChildExit wait() {
    if (!exit_) {
      int status = 0;
      struct rusage usage {};
      while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
      }
      max_rss_kib_ = usage.ru_maxrss;
      cpu_at_exit_ = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
      exit_ = WIFSIGNALED(status) ? ChildExit{ChildExit::Kind::Signal, WTERMSIG(status)}
                                  : ChildExit{ChildExit::Kind::Code, WEXITSTATUS(status)};
      if (stderr_thread_.joinable()) stderr_thread_.join();
    }
    return *exit_;
  }
  const std::string& stderr_text() const { return stderr_; }
  pid_t pid() const { return pid_; }
  // The child's peak resident memory, known after wait().
  long max_rss_kib() const { return max_rss_kib_; }
  // The processor time the child has used, all its threads together (as its exit left it, after
  // wait()): what its work cost, which a busy machine that preempts it does not stretch.
  std::chrono::nanoseconds cpu_time() const {
    if (exit_) return cpu_at_exit_;
    clockid_t clock{};
    timespec t{};
    if (::clock_getcpuclockid(pid_, &clock) != 0 || ::clock_gettime(clock, &t) != 0) {
      ADD_FAILURE() << "cannot read the processor time of child " << pid_;
      return {};
    }
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  }

 private:
  pid_t pid_ = 0;
  int in_ = -1;
  int out_ = -1;
  std::unique_ptr<FrameReader> reader_;
  std::thread stderr_thread_;
  std::string stderr_;
  std::optional<ChildExit> exit_;
  long max_rss_kib_ = 0;
  std::chrono::nanoseconds cpu_at_exit_{};
};

inline ChildExit exited(int code) { return {ChildExit::Kind::Code, code}; }

inline std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

inline std::vector<std::uint8_t> le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

// A frame written by hand: a JSON text and a PCM section of `pcm_len` zero bytes.
inline std::vector<std::uint8_t> raw_frame(std::string_view json, std::uint32_t pcm_len = 0) {
  std::vector<std::uint8_t> out;
  out.reserve(8 + json.size() + pcm_len);
  for (std::uint8_t b : le32(static_cast<std::uint32_t>(json.size()))) out.push_back(b);
  for (char c : json) out.push_back(static_cast<std::uint8_t>(c));
  for (std::uint8_t b : le32(pcm_len)) out.push_back(b);
  out.resize(out.size() + pcm_len, 0);
  return out;
}

}  // namespace vimse::test
