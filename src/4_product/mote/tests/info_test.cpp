// What this computer can do for meetings: the bytes of the meeting model set still to fetch by
// what is on disk, the registry and a running download, and the flags of the information record.
#include "4_product/mote/info.hpp"
#include "2_tools/referat/model_check.hpp"
#include "4_product/mote/tests/meetings_fixture.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"
#include "2_tools/polish/state/state.hpp"
#include "1_ground/product_settings/app_handle.hpp"

namespace kvisl::mote {
namespace {

namespace fs = std::filesystem;
using testing::spit;

// Points the product's handle at the scratch data folder, so the model is looked for there and not
// in the user's own data. The handle and the download state are shared by the process, so TearDown
// has to put both back.
class MeetingInfo : public testing::MeetingsApp {
 protected:
  void SetUp() override {
    MeetingsApp::SetUp();
    auto handle = std::make_shared<ProductAppHandle>();
    handle->read_settings = [] { return KvislSettings{}; };
    // The lambda reads data_ through this, so the handle must be gone before the fixture is;
    // TearDown removes it before the base class clears the folder.
    handle->app_data_dir = [this]() -> base::Result<fs::path, std::string> { return data_; };
    replace_product_app_handle_for_tests(handle);
    ::setenv("KVISL_FINPUSS_SERVER", "/bin/sh", 1);
  }
  void TearDown() override {
    PolishDownloadState& d = polish_download_state();
    // A download left marked as running would make the next test report its total and no model.
    d.downloading = false, d.helhet = false, d.total = 0;
    replace_product_app_handle_for_tests(nullptr);
    ::unsetenv("KVISL_FINPUSS_SERVER");
    MeetingsApp::TearDown();
  }
  fs::path model_file() const { return finpuss_model_path(data_, referat::kMinutesModelFile); }
};

TEST_F(MeetingInfo, TheBytesLeftToFetch) {
  fs::create_directories(model_file().parent_path());
  // The last argument is the speech model's size in MiB: 190 * 1,048,576 = 199,229,440, exactly
  // the difference between this sum and the next. Without it the minutes model alone is counted.
  EXPECT_EQ(meeting_model_bytes(false, 0, data_, 190), 5'275'054'272u);
  EXPECT_EQ(meeting_model_bytes(false, 0, data_, std::nullopt), 5'075'824'832u) << "speech model unknown or on disk";
  EXPECT_EQ(meeting_model_bytes(false, 0, std::nullopt, 190), 5'275'054'272u) << "no data folder";
  // A running download of the set decides the answer alone: its total is returned as it is, and
  // disk and speech model size don't matter.
  EXPECT_EQ(meeting_model_bytes(true, 1234, data_, 190), 1234u) << "the set downloads";
  fs::create_directories(model_file());
  EXPECT_EQ(meeting_model_bytes(false, 0, data_, std::nullopt), 5'075'824'832u) << "a folder of that name";
  fs::remove(model_file());
  spit(data_ / "elsewhere.gguf", "");
  // The link's target exists, so a check that followed links would call the model present. Only a
  // regular file under the model's own name counts.
  fs::create_symlink(data_ / "elsewhere.gguf", model_file());
  EXPECT_EQ(meeting_model_bytes(false, 0, data_, std::nullopt), 5'075'824'832u) << "a link";
  fs::remove(model_file());
  // An empty file is enough here: presence is what counts, not size or content.
  spit(model_file(), "");
  EXPECT_EQ(meeting_model_bytes(false, 0, data_, 190), 0u) << "the speech model missing does not count then";
}

TEST_F(MeetingInfo, TheRecordFollowsDiskSettingsAndDownloads) {
  vimse::update_app_settings([](vimse::AppSettings& s) {
    s.kvisl.mote.behold_lyd = true;
    s.kvisl.mote.andre_talere = false;
    s.kvisl.mote.referat_claude = true;
  });
  MoteInfo info = meeting_info(*app_);
  EXPECT_FALSE(info.modell);
  // Without a registry the speech model's size is unknown, so the minutes model's bytes stand
  // alone.
  EXPECT_EQ(info.modell_bytes, kMinutesModelBytes) << "no registry in the managed state";
  EXPECT_TRUE(info.behold_lyd);
  EXPECT_FALSE(info.andre_talere);
  // The setting referat_claude was switched on above, yet the record still says false: the setting
  // alone doesn't raise the flag.
  EXPECT_FALSE(info.referat_claude || info.claude_nokkel || info.claude_tillatt || info.sky || info.modell_laster);
  EXPECT_EQ(base::json::to_string(info).rfind(R"({"systemlyd":)", 0), 0u);

  fs::create_directories(model_file().parent_path());
  spit(model_file(), "");
  // This check takes no path, so it has to find the scratch folder by itself; if it can't, the
  // comparisons below would mean nothing and the test stops.
  ASSERT_TRUE(referat::minutes_model_on_disk());
  info = meeting_info(*app_);
  EXPECT_TRUE(info.modell);
  EXPECT_EQ(info.modell_bytes, 0u);

  // The polish model alone downloading changes nothing.
  PolishDownloadState& d = polish_download_state();
  // The helhet flag tells the whole meeting set from the polish model alone. While it is false,
  // the 999 must not leak into the record, which is compared whole.
  d.total = 999, d.helhet = false, d.downloading = true;
  EXPECT_EQ(meeting_info(*app_), info);
  // The meeting set downloading: its total, and no model meanwhile.
  d.helhet = true;
  info = meeting_info(*app_);
  EXPECT_TRUE(info.modell_laster);
  // The model file is still on disk, but during a download of the set it is not reported as ready,
  // and the bytes are the download's total instead of 0.
  EXPECT_FALSE(info.modell);
  EXPECT_EQ(info.modell_bytes, 999u);
}

}  // namespace
}  // namespace kvisl::mote
