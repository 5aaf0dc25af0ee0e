#pragma once
// The command tests over a data folder of their own (the user's data folder pointed at a scratch
// folder) and a clock that stands still, with the word list the process keeps active reset at
// both ends.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "commands_fixture.hpp"
#include "2_tools/dict_store/active.hpp"

namespace vimse::commands::testing {

class DataHomeFixture : public CommandsFixture {
 protected:
  DataHomeFixture(const std::string& name, base::WallTime at)
      : xdg_(std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(::getpid()))),
        clock_(std::make_shared<base::ManualClock>(at)) {}
  void SetUp() override {
    data_home_.emplace(xdg_);
    kvisl::reset_active_dictionary_for_tests();
    CommandsFixture::SetUp();
    app_->manage(std::shared_ptr<base::Clock>(clock_));
  }
  void TearDown() override {
    CommandsFixture::TearDown();
    data_home_.reset();
    std::filesystem::remove_all(xdg_);
    kvisl::reset_active_dictionary_for_tests();
  }
  // The application data folder inside the scratch folder.
  std::filesystem::path data() const { return xdg_ / "no.brattelidan.dictation"; }

  std::filesystem::path xdg_;
  std::optional<ScopedDataHome> data_home_;
  std::shared_ptr<base::ManualClock> clock_;
};

}  // namespace vimse::commands::testing
