#pragma once
// What the polish tests share: a data folder with placeholder model files, a product handle over
// settings the test changes, the fake server named by KVISL_FINPUSS_SERVER, the machine facts
// fixed, and everything process-wide put back afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "2_tools/polish/polish.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"
#include "2_tools/polish/sidecar/tests/sidecar_support.hpp"
#include "2_tools/polish/state/state.hpp"
#include "1_ground/product_settings/app_handle.hpp"
#include "3_managers/transcription/hearing.hpp"

namespace kvisl::testing {

namespace fs = std::filesystem;

// No polish model download running, asked to stop or counted, as at the start of a run.
inline void reset_polish_download_state() {
  auto& d = polish_download_state();
  d.current = 0;
  d.done = 0;
  d.total = 0;
  d.downloading = false;
  d.cancel = false;
  d.helhet = false;
}

class PolishWorld {
 public:
  explicit PolishWorld(nlohmann::json script = nlohmann::json::object()) : fake_(std::move(script)) {
    data_ = fake_.dir() / "data";
    fs::create_directories(data_);
    ::setenv("KVISL_FINPUSS_SERVER", fake_server_program().c_str(), 1);
    override_polish_facts_for_tests(PolishFacts{16, true});
    reset_polish_state_line_for_tests();
    set_key_up_source_for_tests([] { return std::optional<base::Instant>(); });
    auto handle = std::make_shared<ProductAppHandle>();
    handle->read_settings = [this] {
      std::lock_guard lock(mutex_);
      return settings_;
    };
    handle->app_data_dir = [this]() -> base::Result<fs::path, std::string> { return data_; };
    replace_product_app_handle_for_tests(handle);
  }
  ~PolishWorld() {
    stop_sidecar(*polish_sidecar());
    // A supervisor still polling the stopped server would outlive the test and the process's statics.
    EXPECT_TRUE(wait_for_supervisors(*polish_sidecar(), std::chrono::seconds(30)));
    replace_product_app_handle_for_tests(nullptr);
    override_polish_facts_for_tests(std::nullopt);
    reset_polish_state_line_for_tests();
    set_key_up_source_for_tests(nullptr);
    set_piece_wise_probe_for_tests(nullptr);
    vimse::pending_second_hearing().lock()->reset();
    ::unsetenv("KVISL_FINPUSS_SERVER");
  }

  void change(const std::function<void(PolishSettings&)>& fn) {
    std::lock_guard lock(mutex_);
    fn(settings_.polish);
  }
  void change_text(const std::function<void(TextSettings&)>& fn) {
    std::lock_guard lock(mutex_);
    fn(settings_.text);
  }
  void place(const FinpussModelFile& row) {
    fs::create_directories(data_ / "models" / "finpuss");
    std::ofstream(finpuss_model_path(data_, row.file)) << "";
  }
  // The polish server started with the piece-wise model and waited for.
  bool warm() {
    place(kStykkevisModel);
    auto config = resolve_finpuss_models(true);
    if (!config) return false;
    start_model_server_thread(polish_sidecar(), *config);
    return wait_for_sidecar_ready(*polish_sidecar(), std::chrono::seconds(60));
  }
  FakeScript& fake() { return fake_; }
  const fs::path& data() const { return data_; }

 private:
  FakeScript fake_;
  fs::path data_;
  std::mutex mutex_;
  KvislSettings settings_;
};

}  // namespace kvisl::testing
