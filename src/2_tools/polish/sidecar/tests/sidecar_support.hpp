#pragma once
// What the supervisor's tests share: a clock whose time jumps to the next sleeper's wake-up when a
// test drives it, the fake server program with its script, and a record whose hooks count starts.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"

namespace kvisl::testing {

using namespace std::chrono_literals;

// Time stands still until drive() moves it to the earliest wake-up of a sleeping thread.
class StepClock final : public base::Clock {
 public:
  base::Instant monotonic() const override {
    std::lock_guard l(m_);
    return base::Instant{now_};
  }
  base::Instant boot_time() const override { return monotonic(); }
  base::WallTime wall() const override {
    std::lock_guard l(m_);
    return base::WallTime{} + std::chrono::duration_cast<std::chrono::system_clock::duration>(now_);
  }
  void sleep_for(base::Nanos d) const override {
    std::unique_lock l(m_);
    const base::Nanos until = now_ + d;
    auto it = pending_.insert(until);
    cv_.notify_all();
    cv_.wait(l, [&] { return now_ >= until; });
    pending_.erase(it);
  }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, base::Instant deadline,
                  const std::function<bool()>& pred) const override {
    {
      std::lock_guard l(m_);
      foreign_.push_back(&cv);
    }
    bool ok = false;
    while (true) {
      if (pred()) {
        ok = true;
        break;
      }
      if (monotonic() >= deadline) break;
      cv.wait_for(lock, 5ms);  // the bound covers an advance that raced the wait
    }
    std::lock_guard l(m_);
    foreign_.erase(std::find(foreign_.begin(), foreign_.end(), &cv));
    return ok;
  }
  void advance(base::Nanos d) {
    std::lock_guard l(m_);
    now_ += d;
    notify();
  }
  // Moves time to each next wake-up until `done` holds; false when nothing happened for 60 s of
  // real time. Time moves only while `may_advance` holds: a child process starts in real time.
  bool drive(const std::function<bool()>& done, const std::function<bool()>& may_advance = [] { return true; }) {
    // A long run of test time (240 s of health checks, each a real request) takes a while on a
    // busy machine, so the limit counts from the last step time took, not from the start. A
    // thread that sleeps again and again (a watch poll) always offers a next step: a day of test
    // time without `done` ends the drive too, where it would otherwise step on for good.
    auto give_up = std::chrono::steady_clock::now() + 60s;
    const base::Nanos last_step = [&] {
      std::lock_guard l(m_);
      return now_ + std::chrono::hours(24);
    }();
    while (!done()) {
      const bool advance_ok = may_advance();
      std::unique_lock l(m_);
      auto next = std::find_if(pending_.begin(), pending_.end(), [&](base::Nanos t) { return t > now_; });
      if (next != pending_.end() && *next > last_step) return false;
      if (next != pending_.end() && advance_ok) {
        now_ = *next;
        notify();
        give_up = std::chrono::steady_clock::now() + 60s;
        continue;
      }
      if (std::chrono::steady_clock::now() > give_up) return false;
      cv_.wait_for(l, 5ms);  // until a thread sleeps, or `done` may hold
    }
    return true;
  }

 private:
  void notify() const {
    cv_.notify_all();
    for (auto* cv : foreign_) cv->notify_all();
  }
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  base::Nanos now_{std::chrono::hours(1)};
  mutable std::multiset<base::Nanos> pending_;
  mutable std::vector<std::condition_variable*> foreign_;
};

inline std::filesystem::path fake_server_program() { return std::filesystem::path(KV_BINARY_DIR) / "fakes" / "fake_model_server"; }

// A folder of the test's own with the fake's script and record.
class FakeScript {
 public:
  explicit FakeScript(nlohmann::json script = nlohmann::json::object()) {
    dir_ = std::filesystem::temp_directory_path() /
           ("sidecar-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(dir_);
    script["record"] = (dir_ / "record.jsonl").string();
    write(script);
    ::setenv("KVISL_FAKE_MODEL_SERVER", (dir_ / "script.json").c_str(), 1);
  }
  ~FakeScript() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void write(nlohmann::json script) {
    script["record"] = (dir_ / "record.jsonl").string();
    std::ofstream(dir_ / "script.json") << script.dump();
  }
  // Servers that have bound their port or found it taken: those a health check can settle. The
  // drive loop asks after every step and the record gains a line for each health check, so this
  // reads on from where it stopped, each complete line once (a whole read each time made a long
  // health wait cost time quadratic in its checks).
  int settled() const {
    std::lock_guard l(settled_mutex_);
    std::ifstream in(dir_ / "record.jsonl", std::ios::binary);
    if (!in) return settled_;
    in.seekg(static_cast<std::streamoff>(settled_read_));
    const std::string rest{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t from = 0;
    for (std::size_t nl = rest.find('\n'); nl != std::string::npos; from = nl + 1, nl = rest.find('\n', from)) {
      const auto e = nlohmann::json::parse(rest.begin() + static_cast<std::ptrdiff_t>(from),
                                           rest.begin() + static_cast<std::ptrdiff_t>(nl), nullptr, false);
      if (e.is_discarded()) continue;
      const std::string kind = e.value("event", "");
      if (kind == "bound" || kind == "port_taken") ++settled_;
    }
    settled_read_ += from;  // a line still being written is read whole next time
    return settled_;
  }
  std::vector<nlohmann::json> events(const std::string& kind) const {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir_ / "record.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      auto e = nlohmann::json::parse(line, nullptr, false);
      if (!e.is_discarded() && e.value("event", "") == kind) out.push_back(e);
    }
    return out;
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  static std::atomic<int>& counter() {
    static std::atomic<int> n{0};
    return n;
  }
  std::filesystem::path dir_;
  mutable std::mutex settled_mutex_;
  mutable std::size_t settled_read_ = 0;  // bytes of the record settled() has read
  mutable int settled_ = 0;
};

// A thread start for the sidecar that counts the threads it starts and, as each body returns, the
// ones that ended: a test's end waits until every thread it started is gone.
inline std::function<base::Result<void, std::error_code>(std::string, base::ThreadBody)> counted_thread_start(
    std::atomic<int>& started, std::atomic<int>& ended) {
  return [&started, &ended](std::string name, base::ThreadBody body) -> base::Result<void, std::error_code> {
    ++started;
    auto t = base::spawn_thread(std::move(name), 0, [&ended, body = std::move(body)]() mutable {
      body();
      ++ended;
    });
    if (!t) return base::err(t.error());
    t->detach();
    return {};
  };
}

// A record on the step clock whose spawns are counted, with the real system otherwise.
struct Harness {
  StepClock clock;
  std::atomic<int> spawns{0};
  std::atomic<int> running_spawns{0};  // spawns that started a process
  const FakeScript* fake = nullptr;     // when set, time waits for each started fake to bind
  std::atomic<int> supervisors_ended{0};
  std::mutex pids_mutex;
  std::vector<int> pids;
  std::shared_ptr<Sidecar> sidecar;

  explicit Harness(SidecarEnv env = {}, const FakeScript* f = nullptr) : fake(f) {
    env.clock = &clock;
    auto inner_spawn = env.spawn ? env.spawn : platform::spawn_hidden_child;
    env.spawn = [this, inner_spawn](const platform::ChildSpec& spec) {
      ++spawns;
      auto spawned = inner_spawn(spec);
      if (spawned) {
        ++running_spawns;
        std::lock_guard l(pids_mutex);
        pids.push_back(spawned->child->pid());
      }
      return spawned;
    };
    if (!env.start_thread) env.start_thread = counted_thread_start(started, supervisors_ended);
    sidecar = new_sidecar(std::move(env));
  }
  ~Harness() {
    stop_sidecar(*sidecar);
    // Lets a supervisor that still sleeps see the stop and end before the clock goes away.
    clock.drive([&] { return supervisors_ended.load() >= started_supervisors(); });
  }
  bool drive(const std::function<bool()>& done) {
    return clock.drive(done, [&] { return fake == nullptr || fake->settled() >= running_spawns.load(); });
  }
  int started_supervisors() const { return started.load(); }
  std::atomic<int> started{0};

  void start(const SidecarConfig& config) { start_model_server_thread(sidecar, config); }
  Phase phase() { return sidecar->state.lock()->phase; }
  bool drive_to(Phase p) {
    const bool ok = drive([&] { return phase() == p; });
    if (!ok) ADD_FAILURE() << "phase " << phase_name(phase()) << ", " << spawns.load() << " spawns";
    return ok;
  }
  int last_pid() {
    std::lock_guard l(pids_mutex);
    return pids.empty() ? 0 : pids.back();
  }
};

inline SidecarConfig fake_config(std::string model = "/models/Qwen3.5-2B-Q4_K_M.gguf") {
  SidecarConfig c;
  c.program = fake_server_program();
  c.model = std::move(model);
  return c;
}

}  // namespace kvisl::testing
