// The polish model commands through the bridge: the downloads' answers, the progress event on the
// application, the cancel flag, and the status record.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "commands_fixture.hpp"
#include "4_product/polish_model/download.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"
#include "1_ground/product_settings/app_handle.hpp"

namespace vimse::commands {
namespace {

namespace fs = std::filesystem;

// The product handle, the download settings and the download state belong to the process, not to
// the application object. The fixture replaces them for each test and puts them back afterwards.
class PolishCommands : public testing::CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    // The process id in the name keeps test programs that run at the same time out of each other's
    // folder.
    data_ = fs::temp_directory_path() / ("polish-commands-" + std::to_string(::getpid()));
    fs::create_directories(data_);
    auto handle = std::make_shared<kvisl::ProductAppHandle>();
    handle->read_settings = [] { return kvisl::KvislSettings{}; };
    handle->app_data_dir = [this]() -> base::Result<fs::path, std::string> { return data_; };
    kvisl::replace_product_app_handle_for_tests(handle);
    kvisl::FinpussDownloadConfig config;
    config.hub_base = "http://127.0.0.1:9";  // nothing is fetched here
    // Counts the request instead of starting a program, so a test can check that a finished
    // download asks for the server exactly once.
    config.start_server = [this] { ++server_starts_; };
    kvisl::set_finpuss_download_config_for_tests(config);
    reset_state();
    app_->listen(std::string(kvisl::kFinpussProgressEvent), [this](std::string_view json) {
      std::lock_guard lock(mutex_);
      progress_.emplace_back(json);
    });
  }
  void TearDown() override {
    CommandsFixture::TearDown();
    // The server hook and the folder hook both capture this fixture, so they must be taken out
    // before it is destroyed.
    kvisl::set_finpuss_download_config_for_tests(std::nullopt);
    kvisl::replace_product_app_handle_for_tests(nullptr);
    kvisl::override_polish_facts_for_tests(std::nullopt);
    reset_state();
    fs::remove_all(data_);
  }
  static void reset_state() {
    auto& d = kvisl::polish_download_state();
    d.current = d.done = d.total = 0;
    d.downloading = d.cancel = d.helhet = false;
  }
  std::vector<std::string> progress() {
    // Returns a copy and keeps the list, so a count covers everything since the set-up.
    std::lock_guard lock(mutex_);
    return progress_;
  }

  fs::path data_;
  std::atomic<int> server_starts_{0};
  std::mutex mutex_;
  std::vector<std::string> progress_;
};

TEST_F(PolishCommands, ADownloadWithoutTheServerProgramIsRejected) {
  // The second fact says that there is no server program. Both downloads are then refused with the
  // same text, and no progress is sent.
  kvisl::override_polish_facts_for_tests(kvisl::PolishFacts{16, false});
  EXPECT_EQ(call("kvisl_finpuss_download"), rejected(kvisl::kNoServerProgramText));
  EXPECT_EQ(call("kvisl_mote_modell_download"), rejected(kvisl::kNoServerProgramText));
  EXPECT_TRUE(progress().empty());
}

TEST_F(PolishCommands, AFileOnDiskResolvesAndTellsTheApplication) {
  kvisl::override_polish_facts_for_tests(kvisl::PolishFacts{16, true});
  const fs::path model = kvisl::finpuss_model_path(data_, kvisl::kStykkevisModel.file);
  fs::create_directories(model.parent_path());
  // The file is empty, yet it counts as downloaded: its presence decides, not its size. The event
  // therefore reports the model's listed 1280835840 bytes as both downloaded and total.
  std::ofstream(model) << "";
  EXPECT_EQ(call("kvisl_finpuss_download"), resolved("null"));
  EXPECT_EQ(progress(), std::vector<std::string>{R"({"downloaded":1280835840,"total":1280835840,"helhet":false})"});
  EXPECT_EQ(server_starts_.load(), 1);
}

TEST_F(PolishCommands, ARunUnderWayAnswersBySameChainAndCancelSetsTheFlag) {
  kvisl::override_polish_facts_for_tests(kvisl::PolishFacts{16, true});
  auto& d = kvisl::polish_download_state();
  // A run is imitated by setting its flags. With helhet off, the first command belongs to the run
  // under way and resolves, while the other one asks for a different chain and is refused.
  d.downloading = true;
  d.helhet = false;
  EXPECT_EQ(call("kvisl_finpuss_download"), resolved("null"));
  EXPECT_EQ(call("kvisl_mote_modell_download"), rejected(kvisl::kAlreadyDownloadingText));
  EXPECT_EQ(call("kvisl_finpuss_cancel_download"), resolved("null"));
  // With no real run to react, the flag stays set and can be read here. Cancelling sends no
  // progress event of its own.
  EXPECT_TRUE(d.cancel.load());
  EXPECT_TRUE(progress().empty());
}

// The status fields these rows look at, as the page receives them.
std::string status_field(const std::string& answer, const std::string& field) {
  // The quotes and the colon are part of the search, so a longer field name that ends the same way
  // is not taken for this one.
  const auto at = answer.find("\"" + field + "\":");
  if (at == std::string::npos) return "<missing " + field + ">";
  // Skips the name, its two quotes and the colon. For enabled that is 7 + 3 = 10 characters. The
  // value then runs to the next comma or brace, which suits numbers and booleans but not text or
  // nested values.
  const auto from = at + field.size() + 3;
  return answer.substr(from, answer.find_first_of(",}", from) - from);
}

TEST_F(PolishCommands, AFolderNamedLikeTheModelIsNoModel) {
  kvisl::override_polish_facts_for_tests(kvisl::PolishFacts{16, true});
  const fs::path model = kvisl::finpuss_model_path(data_, kvisl::kStykkevisModel.file);
  // Makes a folder at the model's own path, not just its parent. It must not count as a download,
  // and model_bytes still gives the listed size.
  fs::create_directories(model);
  const std::string folder = call("kvisl_finpuss_status").json;
  EXPECT_EQ(status_field(folder, "model_downloaded"), "false") << folder;
  EXPECT_EQ(status_field(folder, "model_bytes"), "1280835840") << folder;
  // The empty folder has to go first, since a file cannot be opened for writing where a folder has
  // the name.
  fs::remove(model);
  std::ofstream(model) << "";
  const std::string file = call("kvisl_finpuss_status").json;
  EXPECT_EQ(status_field(file, "model_downloaded"), "true") << file;
}

TEST_F(PolishCommands, ACancelWithNothingRunningLeavesTheNextDownloadAlone) {
  kvisl::override_polish_facts_for_tests(kvisl::PolishFacts{16, true});
  EXPECT_EQ(call("kvisl_finpuss_cancel_download"), resolved("null"));
  // The flag stays on after a cancel with nothing to stop. The next download must clear it itself,
  // or it would begin as already cancelled.
  EXPECT_TRUE(kvisl::polish_download_state().cancel.load());
  const fs::path model = kvisl::finpuss_model_path(data_, kvisl::kStykkevisModel.file);
  fs::create_directories(model.parent_path());
  std::ofstream(model) << "";
  EXPECT_EQ(call("kvisl_finpuss_download"), resolved("null"));
  EXPECT_FALSE(kvisl::polish_download_state().cancel.load());
  EXPECT_EQ(progress().size(), 1u);
  EXPECT_EQ(server_starts_.load(), 1);
}

TEST_F(PolishCommands, TheServerProgramIsLookedForAnewWhilePolishKeepsItsFirstAnswer) {
  // The first look found no server program, so polish stays off for this run.
  kvisl::override_polish_facts_for_tests(kvisl::PolishFacts{16, false});
  ::unsetenv("KVISL_FINPUSS_SERVER");
  // The variable is removed first, so that a value from the machine running the test cannot supply
  // a server program.
  const std::string before = call("kvisl_finpuss_status").json;
  EXPECT_EQ(status_field(before, "server_available"), "false") << before;
  EXPECT_EQ(status_field(before, "enabled"), "false") << before;
  // A program put in place later is seen at once; the gate does not change until a restart.
  const fs::path program = data_ / "llama-server";
  std::ofstream(program) << "#!/bin/sh\n";
  // A newly written file has no execute permission, so it is added before the program is looked
  // for.
  fs::permissions(program, fs::perms::owner_all);
  ::setenv("KVISL_FINPUSS_SERVER", program.c_str(), 1);
  // The facts still say that no program was found. Only server_available follows the variable,
  // which shows that the two fields have different sources.
  const std::string after = call("kvisl_finpuss_status").json;
  ::unsetenv("KVISL_FINPUSS_SERVER");
  EXPECT_EQ(status_field(after, "server_available"), "true") << after;
  EXPECT_EQ(status_field(after, "enabled"), "false") << after;
}

}  // namespace
}  // namespace vimse::commands
