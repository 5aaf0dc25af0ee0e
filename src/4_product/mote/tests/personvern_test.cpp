// The privacy marker: written once with "1\n", through a link to the folder too, again after the
// user deleted it, and a warning at each start where it cannot be written.
#include <sys/stat.h>

#include "4_product/mote/personvern.hpp"
#include "meetings_fixture.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl::mote {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;

class PrivacyMarker : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("kv-personvern");
    fs::create_directories(dir_ / "data");
    base::log::add_sink(lines_);
  }
  void TearDown() override {
    base::log::remove_sink(lines_);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::shared_ptr<testing::LogLines> lines_ = std::make_shared<testing::LogLines>("vimse_app_lib::kvisl::mote::privat");
};

TEST_F(PrivacyMarker, WrittenOnceAndAgainWhenDeleted) {
  const fs::path marker = dir_ / "data" / ".personvern-1";
  privacy_pass(dir_ / "data", true);
  EXPECT_EQ(slurp(marker), "1\n");
  spit(marker, "the user's own");
  privacy_pass(dir_ / "data", false);
  EXPECT_EQ(slurp(marker), "the user's own") << "an existing marker is left alone";
  fs::remove(marker);
  privacy_pass(dir_ / "data", true);
  EXPECT_EQ(slurp(marker), "1\n");

  fs::create_directory_symlink(dir_ / "data", dir_ / "link");
  fs::remove(marker);
  privacy_pass(dir_ / "link", true);
  EXPECT_EQ(slurp(marker), "1\n") << "written in the linked folder";
  privacy_pass(dir_ / "nowhere", true);
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  EXPECT_TRUE(lines_->take().empty());
}

TEST_F(PrivacyMarker, AFolderThatTakesNoFileWarnsAtEachStart) {
  // A read-only folder; root writes there anyway, so it takes /proc, where nobody can make a file.
  fs::path folder = dir_ / "data";
  if (::geteuid() == 0) folder = "/proc";
  else fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  privacy_pass(folder, true);
  privacy_pass(folder, true);
  fs::permissions(dir_ / "data", fs::perms::owner_all);
  const auto warned = lines_->take();
  ASSERT_EQ(warned.size(), 2u);
  EXPECT_EQ(warned[0].rfind("WARN personvern: marker not written (", 0), 0u) << warned[0];
  EXPECT_FALSE(fs::exists(folder / ".personvern-1"));
}

}  // namespace
}  // namespace kvisl::mote
