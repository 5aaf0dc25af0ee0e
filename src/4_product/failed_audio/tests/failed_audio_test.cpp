// Keeping a failed dictation's audio as a waiting file, without ever losing another file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>

#include "2_tools/audio_toolkit/audio/wav.hpp"
#include "base/fs.hpp"
#include "4_product/failed_audio/failed_audio.hpp"
#include "base/log.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl {
namespace {

namespace fs = std::filesystem;

class FailedAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("kvisl-failed-audio");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write_file(const std::string& name, std::string_view bytes) {
    base::testing::spit(dir_ / name, bytes);
  }
  std::string read(const std::string& name) { return *base::read_file(dir_ / name); }
  std::set<std::string> names() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  }
  static std::shared_ptr<const std::vector<float>> samples(std::size_t n) {
    return std::make_shared<const std::vector<float>>(n, 0.25f);
  }

  fs::path dir_;
};

TEST(WaitingFileName, ReplacesOnlyALowerCaseWavEnding) {
  EXPECT_EQ(waiting_file_name("vimse-1.wav"), "vimse-1-venter.wav");
  EXPECT_EQ(waiting_file_name("vimse-1.WAV"), "vimse-1.WAV-venter.wav");
  EXPECT_EQ(waiting_file_name("vimse-1"), "vimse-1-venter.wav");
  EXPECT_EQ(waiting_file_name("vimse-1.wav", 2), "vimse-1-2-venter.wav");
}

TEST_F(FailedAudio, ATakeOnDiskIsRenamed) {
  write_file("vimse-1.wav", "take");
  EXPECT_EQ(keep_failed_dictation_audio(dir_, "vimse-1.wav", samples(3), true), "vimse-1-venter.wav");
  EXPECT_EQ(names(), (std::set<std::string>{"vimse-1-venter.wav"}));
  EXPECT_EQ(read("vimse-1-venter.wav"), "take");
}

TEST_F(FailedAudio, ATakeInMemoryIsWrittenWithEverySample) {
  EXPECT_EQ(keep_failed_dictation_audio(dir_, "vimse-1.wav", samples(1234), false), "vimse-1-venter.wav");
  EXPECT_EQ(names(), (std::set<std::string>{"vimse-1-venter.wav"}));
  EXPECT_TRUE(vimse::audio_toolkit::check_wav_sample_count(dir_ / "vimse-1-venter.wav", 1234));
  EXPECT_EQ(fs::file_size(dir_ / "vimse-1-venter.wav"), 44u + 2 * 1234);
}

TEST_F(FailedAudio, AnExistingWaitingFileIsNeverReplaced) {
  // Two earlier failures of takes with the same name already wait.
  write_file("vimse-1-venter.wav", "first");
  write_file("vimse-1-2-venter.wav", "second");
  write_file("vimse-1.wav", "take");
  EXPECT_EQ(keep_failed_dictation_audio(dir_, "vimse-1.wav", samples(3), true), "vimse-1-3-venter.wav");
  EXPECT_EQ(read("vimse-1-venter.wav"), "first");
  EXPECT_EQ(read("vimse-1-2-venter.wav"), "second");
  EXPECT_EQ(read("vimse-1-3-venter.wav"), "take");
  EXPECT_FALSE(fs::exists(dir_ / "vimse-1.wav"));

  // The same for a take written from memory.
  EXPECT_EQ(keep_failed_dictation_audio(dir_, "vimse-1.wav", samples(5), false), "vimse-1-4-venter.wav");
  EXPECT_EQ(read("vimse-1-venter.wav"), "first");
  EXPECT_TRUE(vimse::audio_toolkit::check_wav_sample_count(dir_ / "vimse-1-4-venter.wav", 5));
}

TEST_F(FailedAudio, AFailedRenameRemovesNothing) {
  write_file("vimse-1-venter.wav", "earlier");
  base::log::ScopedCapture log;
  // The take is missing, so the rename fails.
  EXPECT_EQ(keep_failed_dictation_audio(dir_, "vimse-1.wav", samples(3), true), std::nullopt);
  EXPECT_EQ(read("vimse-1-venter.wav"), "earlier");
  EXPECT_EQ(names(), (std::set<std::string>{"vimse-1-venter.wav"}));
  auto lines = log.messages("vimse_app_lib::kvisl::privacy_settings");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Could not keep a failed dictation's audio on disk: ")) << lines[0];
}

// Files may grow to this size only, so the WAV write fails partway (EFBIG instead of a signal).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit small = old_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(FailedAudio, AWriteThatFailsHalfwayRemovesOnlyItsOwnFile) {
  write_file("vimse-1-venter.wav", "earlier");
  base::log::ScopedCapture log;
  {
    FileSizeLimit limit(4096);
    EXPECT_EQ(keep_failed_dictation_audio(dir_, "vimse-1.wav", samples(100000), false), std::nullopt);
  }
  EXPECT_EQ(names(), (std::set<std::string>{"vimse-1-venter.wav"}));
  EXPECT_EQ(read("vimse-1-venter.wav"), "earlier");
  EXPECT_EQ(log.messages("vimse_app_lib::kvisl::privacy_settings"),
            std::vector<std::string>{"Could not keep a failed dictation's audio on disk: File too large (os error 27)"});
}

TEST_F(FailedAudio, ANameThatIsNotPlainIsRefused) {
  base::log::ScopedCapture log;
  EXPECT_EQ(keep_failed_dictation_audio(dir_, "../vimse-1.wav", samples(3), false), std::nullopt);
  EXPECT_TRUE(names().empty());
  EXPECT_TRUE(log.contains("Could not keep a failed dictation's audio on disk: "));
}

}  // namespace
}  // namespace kvisl
