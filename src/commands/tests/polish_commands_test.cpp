// The polish model download commands through the bridge: their answers, the progress event on the
// application and the cancel flag.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "commands_fixture.hpp"
#include "kvisl/polish/model/download.hpp"
#include "kvisl/polish/sidecar/sidecar.hpp"
#include "kvisl/product_settings/app_handle.hpp"

namespace vimse::commands {
namespace {

namespace fs = std::filesystem;

// Replaces the process-wide product handle, download configuration and polish facts, so the
// commands work in a temporary folder and start no real server.
class PolishCommands : public testing::CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    // The process id keeps test programs that run side by side apart. Tests within one process
    // share the path, which is why TearDown removes the folder.
    data_ = fs::temp_directory_path() / ("polish-commands-" + std::to_string(::getpid()));
    fs::create_directories(data_);
    auto handle = std::make_shared<kvisl::ProductAppHandle>();
    handle->read_settings = [] { return kvisl::KvislSettings{}; };
    handle->app_data_dir = [this]() -> base::Result<fs::path, std::string> { return data_; };
    kvisl::replace_product_app_handle_for_tests(handle);
    kvisl::FinpussDownloadConfig config;
    config.hub_base = "http://127.0.0.1:9";  // nothing is fetched here
    config.start_server = [this] { ++server_starts_; };
    kvisl::set_finpuss_download_config_for_tests(config);
    reset_state();
    // Events are collected under the mutex, and progress() hands out a copy under the same lock.
    app_->listen(std::string(kvisl::kFinpussProgressEvent), [this](std::string_view json) {
      std::lock_guard lock(mutex_);
      progress_.emplace_back(json);
    });
  }
  // The handle, the configuration and the listener hold `this`; the first two are withdrawn here,
  // before the fixture is destroyed.
  void TearDown() override {
    CommandsFixture::TearDown();
    kvisl::set_finpuss_download_config_for_tests(std::nullopt);
    kvisl::replace_product_app_handle_for_tests(nullptr);
    kvisl::override_polish_facts_for_tests(std::nullopt);
    reset_state();
    fs::remove_all(data_);
  }
  // The download state outlives each test. A `downloading` left at true would make the next
  // download call answer as if a run were under way.
  static void reset_state() {
    auto& d = kvisl::polish_download_state();
    d.current = d.done = d.total = 0;
    d.downloading = d.cancel = d.helhet = false;
  }
  std::vector<std::string> progress() {
    std::lock_guard lock(mutex_);
    return progress_;
  }

  fs::path data_;
  std::atomic<int> server_starts_{0};
  std::mutex mutex_;
  std::vector<std::string> progress_;
};

// With no server program both downloads are refused before any progress is sent.
TEST_F(PolishCommands, ADownloadWithoutTheServerProgramIsRejected) {
  kvisl::override_polish_facts_for_tests(kvisl::PolishFacts{16, false});
  EXPECT_EQ(call("kvisl_finpuss_download"), rejected(kvisl::kNoServerProgramText));
  EXPECT_EQ(call("kvisl_mote_modell_download"), rejected(kvisl::kNoServerProgramText));
  EXPECT_TRUE(progress().empty());
}

// A model file already at its path counts as done: one event with `downloaded` equal to `total`,
// and one start of the server.
TEST_F(PolishCommands, AFileOnDiskResolvesAndTellsTheApplication) {
  kvisl::override_polish_facts_for_tests(kvisl::PolishFacts{16, true});
  const fs::path model = kvisl::finpuss_model_path(data_, kvisl::kStykkevisModel.file);
  fs::create_directories(model.parent_path());
  std::ofstream(model) << "";
  EXPECT_EQ(call("kvisl_finpuss_download"), resolved("null"));
  EXPECT_EQ(progress(), std::vector<std::string>{R"({"downloaded":1280835840,"total":1280835840,"helhet":false})"});
  EXPECT_EQ(server_starts_.load(), 1);
}

// The run is faked by setting the state by hand. With `helhet` false the first command belongs to
// the running chain and resolves, while the other chain's is rejected. Cancelling is seen only as
// the raised flag.
TEST_F(PolishCommands, ARunUnderWayAnswersBySameChainAndCancelSetsTheFlag) {
  kvisl::override_polish_facts_for_tests(kvisl::PolishFacts{16, true});
  auto& d = kvisl::polish_download_state();
  d.downloading = true;
  d.helhet = false;
  EXPECT_EQ(call("kvisl_finpuss_download"), resolved("null"));
  EXPECT_EQ(call("kvisl_mote_modell_download"), rejected(kvisl::kAlreadyDownloadingText));
  EXPECT_EQ(call("kvisl_finpuss_cancel_download"), resolved("null"));
  EXPECT_TRUE(d.cancel.load());
  EXPECT_TRUE(progress().empty());
}

}  // namespace
}  // namespace vimse::commands
