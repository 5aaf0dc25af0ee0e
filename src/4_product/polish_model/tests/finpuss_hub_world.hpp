/*
 * Sets up a whole download environment in its constructor and takes it down again in its
 * destructor. The configured file rows point at a local server, so a test first serves replies for
 * the rows it needs, then runs the download as a runtime task and inspects the result, the files
 * and the recorded events. The product code reaches this world through callbacks that capture it,
 * and these run on runtime threads, so the state they share with the test thread sits behind one
 * mutex or in atomics. The overrides are process-wide, which means two worlds must not be alive at
 * the same time.
 */
#pragma once
// What the polish download tests share: a loopback stand-in for the model hub with small fixture
// rows of their own digests, a data folder, a product handle on a manual clock, the recorded
// events of the run, a fake speech-model step that emits the manager's progress and can fail, and
// everything process-wide put back afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include <fmt/core.h>

#include "base/crypto.hpp"
#include "fake_http.hpp"
#include "base/json.hpp"
#include "4_product/polish_model/download.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"
#include "2_tools/polish/tests/polish_fixture.hpp"
#include "2_tools/polish/state/state.hpp"
#include "1_ground/product_settings/app_handle.hpp"
#include "3_managers/model/model_manager.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl::testing {

namespace fs = std::filesystem;

// The bytes the hub fake serves for a generated body of `size` bytes.
inline std::string generated_bytes(std::uint64_t size) {
  // The byte at a position depends on that position alone, so a 50,000-byte body is a prefix of a
  // 200,000-byte one, and their digests still differ.
  std::string out(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) out[i] = fakes::pattern_byte(i);
  return out;
}

using base::testing::slurp;

// Written with its folder, which a test's file is often the first in.
inline void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  base::testing::spit(path, bytes);
}

// Owns its texts, because the emit callback receives views that need not outlive the call.
struct Event {
  std::string name;
  std::string json;
};

// Must stay at one address while in use: the callbacks hold `this`, and the app holds a pointer to
// the runtime member.
class FinpussHubWorld {
 public:
  // Small rows under the real file names, so the polish state finds them where it looks.
  static constexpr std::uint64_t kMainSize = 300'000;
  // The three sizes differ, so the rows get different digests and one row's body cannot pass for
  // another's.
  static constexpr std::uint64_t kHelhetSize = 200'000;
  static constexpr std::uint64_t kDraftSize = 50'000;

  FinpussHubWorld() {
    static std::atomic<int> serial{0};
    // The process id separates test programs running side by side, and the serial separates worlds
    // made one after another in the same process.
    root_ = fs::temp_directory_path() / ("finpuss-hub-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    // A process id can come round again, so a folder left behind by an earlier run is cleared
    // first.
    fs::remove_all(root_);
    data_ = root_ / "data";
    fs::create_directories(data_);
    // The overrides and resets come before the handle and the config, so that nothing an earlier
    // test left behind is still in force when this world is installed.
    override_polish_facts_for_tests(PolishFacts{16, true});
    reset_polish_state_line_for_tests();
    reset_polish_download_state();

    auto handle = std::make_shared<ProductAppHandle>();
    handle->read_settings = [this] {
      std::lock_guard lock(mutex_);
      return settings_;
    };
    handle->app_data_dir = [this]() -> base::Result<fs::path, std::string> {
      std::lock_guard lock(mutex_);
      // The injected error wins over the folder, and it is looked up on every call, so a test can
      // make the folder fail after construction.
      if (data_error_) return base::err(*data_error_);
      return data_;
    };
    handle->model_manager = [this] {
      std::lock_guard lock(mutex_);
      return manager_;
    };
    handle->clock = &clock_;
    replace_product_app_handle_for_tests(handle);

    config_.hub_base = hub_.url("/");
    config_.stykkevis = row(kStykkevisModel, kMainSize);
    config_.helhet = row(kHelhetModel, kHelhetSize);
    config_.draft = row(kHelhetDraftModel, kDraftSize);
    config_.speech_download = [this](std::shared_ptr<vimse::model::ModelManager>, std::string id) {
      return fake_speech(this, id);
    };
    config_.start_server = [this] { ++server_starts_; };
    // Installs the config as it stands now. A test that alters config() afterwards calls
    // apply_config() to install it again.
    set_finpuss_download_config_for_tests(config_);

    app_.emit = [this](std::string_view name, std::string_view json) {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), std::string(json)});
    };
    app_.listen = [this](std::string name, std::function<void(std::string_view)> handler) -> std::function<void()> {
      std::lock_guard lock(mutex_);
      // Ids are not reused within a world, so two listeners on the same event name can be removed
      // independently.
      const int id = next_listener_++;
      listeners_[id] = {std::move(name), std::move(handler)};
      // The returned function removes exactly this listener. Calling it twice is harmless, since
      // erasing an absent id does nothing.
      return [this, id] {
        std::lock_guard inner(mutex_);
        listeners_.erase(id);
      };
    };
    app_.runtime = &runtime_;
  }

  ~FinpussHubWorld() {
    // The server and the runtime are stopped before the overrides are withdrawn and the members
    // die, because download tasks use the callbacks that point into this object.
    hub_.stop();
    runtime_.shutdown();
    set_finpuss_download_config_for_tests(std::nullopt);
    replace_product_app_handle_for_tests(nullptr);
    override_polish_facts_for_tests(std::nullopt);
    reset_polish_state_line_for_tests();
    reset_polish_download_state();
    // With an error code the removal reports a failure here instead of throwing out of a
    // destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A fixture row: the real row's place and name with a small generated body's size and digest.
  static FinpussModelFile row(const FinpussModelFile& real, std::uint64_t size) {
    // Hashing is done once per size and kept for the whole process, as every world asks for the
    // same few sizes. The mutex is static too, because the map is shared by all worlds.
    static std::map<std::uint64_t, std::string> digests;
    static std::mutex digests_mutex;
    std::lock_guard lock(digests_mutex);
    auto [it, fresh] = digests.try_emplace(size);
    if (fresh) it->second = base::sha256_hex(generated_bytes(size));
    FinpussModelFile out = real;
    out.size = size;
    // The map's nodes do not move when it grows, so the digest text stays in place even if a row
    // merely refers to it.
    out.sha256 = it->second;
    return out;
  }

  // The path the hub serves a row at.
  static std::string path_of(const FinpussModelFile& r) {
    // Repo "a/b", revision "c" and file "d.bin" give "/a/b/resolve/c/d.bin".
    return "/" + std::string(r.repo) + "/resolve/" + std::string(r.revision) + "/" + std::string(r.file);
  }
  void serve(const FinpussModelFile& r, fakes::Reply reply) { hub_.route("GET", path_of(r), std::move(reply)); }
  // The row's own bytes, answering ranges.
  void serve_good(const FinpussModelFile& r) { serve(r, fakes::Reply::generated(r.size).with_ranges()); }

  // Both paths come from the product's own functions, so a test looks where the download code
  // writes.
  fs::path final_path(const FinpussModelFile& r) const { return finpuss_model_path(data_, r.file); }
  fs::path partial_path(const FinpussModelFile& r) const { return finpuss_partial_path(final_path(r)); }

  base::Result<void, std::string> run(bool stykkevis) {
    return wait(runtime_.spawn(download_finpuss_models(app_, stykkevis)));
  }
  // Returns while the download is still running, so a test can act in the middle of it; hand the
  // result to wait() afterwards.
  base::JoinHandle<base::Result<void, std::string>> start(bool stykkevis) {
    return runtime_.spawn(download_finpuss_models(app_, stykkevis));
  }
  // Flattens two layers of failure: if the task itself failed, its text becomes the error,
  // otherwise the download's own result is passed on.
  static base::Result<void, std::string> wait(base::JoinHandle<base::Result<void, std::string>> handle) {
    auto joined = std::move(handle).wait();
    if (!joined) return base::err(std::string(joined.error().text()));
    return std::move(*joined);
  }

  void change(const std::function<void(PolishSettings&)>& fn) {
    // The function runs with the mutex held, so it must not call back into members that lock it,
    // such as events(); the mutex is not recursive.
    std::lock_guard lock(mutex_);
    fn(settings_.polish);
  }
  void fail_data_dir(std::string text) {
    std::lock_guard lock(mutex_);
    // Nothing in this class clears the error again, so it lasts as long as the world does.
    data_error_ = std::move(text);
  }
  // A manager that knows the speech model with this state.
  void hearing_model(bool downloaded, std::uint64_t size_mb = 190) {
    vimse::model::ModelInfo info;
    info.id = std::string(kHearingSpeechModel);
    info.size_mb = size_mb;
    info.is_downloaded = downloaded;
    vimse::model::ModelMap models;
    models.emplace(info.id, info);
    auto manager = std::make_shared<vimse::model::ModelManager>(vimse::model::ModelManagerEnv{}, root_ / "models",
                                                                std::move(models));
    // The manager is built before the lock is taken and then swapped in. Before the first call to
    // this method the handle returns a null manager; a task that already holds an older one keeps
    // it alive through its shared pointer.
    std::lock_guard lock(mutex_);
    manager_ = std::move(manager);
  }

  // What the fake speech step does: these payloads on "model-download-progress", then this result.
  void speech_script(std::vector<std::string> payloads, base::Result<void, std::string> result,
                     bool cancel_midway = false) {
    // All three parts change under one lock, so the speech step cannot pick up a mixture of two
    // scripts.
    std::lock_guard lock(mutex_);
    speech_payloads_ = std::move(payloads);
    speech_result_ = std::move(result);
    speech_cancels_ = cancel_midway;
  }
  int speech_calls() const { return speech_calls_.load(); }
  int server_starts() const { return server_starts_.load(); }

  std::vector<Event> events() const {
    // Returns a copy, so the caller can go through it while tasks still record events.
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The progress payloads as (downloaded, total, helhet) texts, checking the cap on the way.
  std::vector<std::string> progress() const {
    // Returns the JSON texts unchanged, in the order they were emitted, ready to compare with
    // progress_json().
    std::vector<std::string> out;
    for (const auto& e : events()) {
      if (e.name != kFinpussProgressEvent) continue;
      auto v = base::json::parse(e.json);
      EXPECT_TRUE(v.has_value()) << e.json;
      if (!v) continue;
      const auto downloaded = v->find("downloaded")->as_u64();
      const auto total = v->find("total")->as_u64();
      // A total of zero has no cap to compare with, so such a payload is listed without this
      // check.
      if (total > 0) EXPECT_LE(downloaded, total) << e.json;
      out.push_back(e.json);
    }
    return out;
  }
  static std::string progress_json(std::uint64_t downloaded, std::uint64_t total, bool helhet) {
    // Doubled braces print as single ones: 5, 10 and true give
    // {"downloaded":5,"total":10,"helhet":true}. Comparison is by text, so key order and spacing
    // matter.
    return fmt::format(R"({{"downloaded":{},"total":{},"helhet":{}}})", downloaded, total, helhet);
  }

  fakes::FakeHttpServer& hub() { return hub_; }
  base::ManualClock& clock() { return clock_; }
  FinpussDownloadConfig& config() { return config_; }
  void apply_config() { set_finpuss_download_config_for_tests(config_); }
  const FinpussApp& app() const { return app_; }
  base::Runtime& runtime() { return runtime_; }
  const fs::path& data() const { return data_; }

 private:
  // The id is taken by value so that the coroutine frame owns it across suspensions.
  static base::Task<base::Result<void, std::string>> fake_speech(FinpussHubWorld* w, std::string id) {
    ++w->speech_calls_;
    EXPECT_EQ(id, kHearingSpeechModel);
    std::vector<std::string> payloads;
    base::Result<void, std::string> result;
    bool cancels = false;
    {
      // The script is copied and the lock released before anything is sent, because bus() takes
      // the same mutex.
      std::lock_guard lock(w->mutex_);
      payloads = w->speech_payloads_;
      result = w->speech_result_;
      cancels = w->speech_cancels_;
    }
    for (const auto& p : payloads) w->bus("model-download-progress", p);
    // The cancel comes after the last payload and before the result, so the caller gets a scripted
    // result with a cancel already requested.
    if (cancels) kvisl_finpuss_cancel_download();
    co_return result;
  }
  void bus(const std::string& name, const std::string& json) {
    // Handlers are copied out and called without the lock, since a handler may emit an event or
    // remove its own listener, and both lock the mutex.
    std::vector<std::function<void(std::string_view)>> handlers;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [_, l] : listeners_)
        if (l.first == name) handlers.push_back(l.second);
    }
    for (const auto& h : handlers) h(json);
  }

  fs::path root_;
  fs::path data_;
  base::ManualClock clock_;
  base::Runtime runtime_;
  fakes::FakeHttpServer hub_;
  FinpussDownloadConfig config_;
  FinpussApp app_;
  // Guards the settings, the data error, the manager, the events, the listeners and the speech
  // script. It is mutable so that const readers can lock it.
  mutable std::mutex mutex_;
  KvislSettings settings_;
  std::optional<std::string> data_error_;
  std::shared_ptr<vimse::model::ModelManager> manager_;
  std::vector<Event> events_;
  std::map<int, std::pair<std::string, std::function<void(std::string_view)>>> listeners_;
  int next_listener_ = 1;
  std::vector<std::string> speech_payloads_;
  base::Result<void, std::string> speech_result_;
  bool speech_cancels_ = false;
  std::atomic<int> speech_calls_{0};
  std::atomic<int> server_starts_{0};
};

}  // namespace kvisl::testing
