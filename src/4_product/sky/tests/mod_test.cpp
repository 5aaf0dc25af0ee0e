// The cloud helpers: the in-use rule, the cut of long takes, the word-list header, the audio
// encodings (read back by soxi), the cloud status and the waiting-meetings check over a meetings
// folder on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "1_ground/settings/tests/scratch_data.hpp"
#include "shell/application.hpp"
#include "2_tools/audio_toolkit/audio/wav.hpp"
#include "base/encoding.hpp"
#include "base/json.hpp"
#include "4_product/sky/mod.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "shell/testing/app_without_pages.hpp"
#include "base/testing/test_files.hpp"
#include "platform/testing/run_command.hpp"

namespace kvisl::sky {
namespace {

namespace fs = std::filesystem;

TEST(SkyInUse, TheUsersSwitchWinsElseTheCloudWritesWhenNoLocalModelCan) {
  EXPECT_TRUE(sky_in_use(SkySettings{}, false));
  EXPECT_FALSE(sky_in_use(SkySettings{}, true));
  EXPECT_FALSE(sky_in_use(SkySettings{false, std::nullopt}, false));
  EXPECT_TRUE(sky_in_use(SkySettings{true, std::nullopt}, true));
}

TEST(SplitTakeForUpload, CutsLongTakesAtTheQuietestWindow) {
  const std::size_t max = kMaxUploadSamples;
  EXPECT_EQ(split_take_for_upload(std::vector<float>(max, 0.1f)), (std::vector<UploadPiece>{{0, max}}));
  EXPECT_EQ(split_take_for_upload({}), (std::vector<UploadPiece>{{0, 0}}));

  // Equally loud everywhere: the earliest window wins, the cut lies at 510.1 s.
  std::vector<float> loud(max + 1, 0.1f);
  EXPECT_EQ(split_take_for_upload(loud), (std::vector<UploadPiece>{{0, 8'161'600}, {8'161'600, max + 1 - 8'161'600}}));

  // Silent only from 520.0 s to 520.2 s: the cut lies at 520.1 s; the rest is 60 s or more.
  std::fill(loud.begin() + 8'320'000, loud.begin() + 8'323'200, 0.0f);
  const auto pieces = split_take_for_upload(loud);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], (UploadPiece{0, 8'321'600}));
  EXPECT_GE(pieces[1].length, 60u * 16000);

  // A window that is not a number never wins.
  std::vector<float> odd(max + 1, 0.1f);
  odd[8'160'000] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(split_take_for_upload(odd)[0].length, 8'161'600u + 1600u);

  // A long take: consecutive pieces, none over 540 s once it is cut.
  std::vector<float> hour(3600 * 16000, 0.2f);
  const auto cut = split_take_for_upload(hour);
  std::size_t at = 0;
  for (const auto& p : cut) {
    EXPECT_EQ(p.start, at);
    EXPECT_LE(p.length, 540u * 16000);
    at += p.length;
  }
  EXPECT_EQ(at, hour.size());
}

std::vector<std::string> decoded_list(const std::optional<std::string>& header) {
  auto bytes = base::base64_decode(header.value());
  return MUST(base::json::from_str<std::vector<std::string>>(bytes.value()));
}

TEST(EncodeListHeader, TakesDistinctTrimmedTextsWithinItsLimits) {
  EXPECT_EQ(encode_list_header(std::vector<std::string>{}), std::nullopt);
  EXPECT_EQ(encode_list_header(std::vector<std::string>{" ", "\t"}), std::nullopt);
  const std::string c200(200, 'x'), c201(201, 'y');
  const std::vector<std::string> texts{" Kvisla ", "Kvisla", "to\nlinjer", "c\rr", c200, c201, "Ålesund"};
  EXPECT_EQ(decoded_list(encode_list_header(texts)), (std::vector<std::string>{"Kvisla", c200, "Ålesund"}));
  EXPECT_EQ(*encode_list_header(std::vector<std::string>{"a", "ø"}), base::base64_encode(R"(["a","ø"])"));

  // At most 200 texts; later ones are not looked at.
  std::vector<std::string> many;
  for (int i = 0; i < 250; ++i) many.push_back("t" + std::to_string(i));
  const auto taken = decoded_list(encode_list_header(many));
  ASSERT_EQ(taken.size(), 200u);
  EXPECT_EQ(taken.back(), "t199");

  // At most 8,192 counted bytes: 2 + (quoted length + 1) per text; 40 texts of 200 bytes fill it.
  std::vector<std::string> big;
  for (int i = 0; i < 50; ++i) big.push_back(std::string(197, 'a') + std::to_string(100 + i));
  EXPECT_EQ(decoded_list(encode_list_header(big)).size(), (8192u - 2) / 203);
}

TEST(Pcm16Bytes, ClampsScalesAndRoundsHalfAwayFromZero) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> samples{1.5f, -1.5f, 0.5f, -0.5f, 0.0f, -0.0f, kNan, -kNan, kInf, -kInf, 1.0000001f, -0.25f};
  const std::string bytes = pcm16_bytes(samples);
  ASSERT_EQ(bytes.size(), 2 * samples.size());
  std::vector<std::int16_t> values(samples.size());
  std::memcpy(values.data(), bytes.data(), bytes.size());
  EXPECT_EQ(values, (std::vector<std::int16_t>{32767, -32767, 16384, -16384, 0, 0, 0, 0, 32767, -32767, 32767, -8192}));
}

std::string run(const std::string& command) {
  std::string out = platform::testing::run_command(command).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(WavBytes, IsAWavFileThatSoxiReadsAndTheSampleCheckCounts) {
  const fs::path path = fs::temp_directory_path() / ("kv-sky-wav-" + std::to_string(::getpid()) + ".wav");
  std::vector<float> samples(16000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
  const std::string wav = wav_bytes(samples);
  ASSERT_EQ(wav.size(), 44u + 32000u);
  EXPECT_EQ(wav.substr(44), pcm16_bytes(samples));
  std::ofstream(path, std::ios::binary) << wav;
  EXPECT_EQ(run("soxi -r '" + path.string() + "'"), "16000");
  EXPECT_EQ(run("soxi -c '" + path.string() + "'"), "1");
  EXPECT_EQ(run("soxi -b '" + path.string() + "'"), "16");
  EXPECT_EQ(run("soxi -s '" + path.string() + "'"), "16000");
  EXPECT_TRUE(vimse::audio_toolkit::check_wav_sample_count(path, 16000));
  auto mismatch = vimse::audio_toolkit::check_wav_sample_count(path, 16001);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error(), "WAV sample count mismatch: expected 16001, got 16000");
  fs::remove(path);
}

// An application without a page server or a transcription manager, on a data folder of its own.
class SkyApp : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("kv-sky");
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    data_ = dir_ / "no.brattelidan.dictation";
    auto built = shell::test_support::build_app_without_pages();
    ASSERT_TRUE(built) << built.error();
    app_ = std::move(*built);
    sky_before_ = vimse::read_app_settings().kvisl.sky;
  }
  void TearDown() override {
    app_.reset();
    // The process's settings store outlives the test: its cloud settings go back as they were.
    vimse::update_app_settings([&](vimse::AppSettings& s) { s.kvisl.sky = sky_before_; });
    (void)vimse::testing::remove_scratch_data(dir_);
  }
  fs::path dir_, data_;
  std::unique_ptr<shell::App> app_;
  decltype(vimse::AppSettings{}.kvisl.sky) sky_before_;
};

TEST_F(SkyApp, TheStatusFollowsTheSwitchAndTheLocalModel) {
  // No transcription manager: no local model can write.
  EXPECT_EQ(base::json::to_string(kvisl_sky_status(*app_)), R"({"i_bruk":true,"lokal_klar":false,"valgt":null})");
  vimse::update_app_settings([](vimse::AppSettings& s) { s.kvisl.sky.paa = false; });
  EXPECT_EQ(base::json::to_string(kvisl_sky_status(*app_)), R"({"i_bruk":false,"lokal_klar":false,"valgt":false})");
  vimse::update_app_settings([](vimse::AppSettings& s) { s.kvisl.sky.paa = true; });
  EXPECT_EQ(base::json::to_string(kvisl_sky_status(*app_)), R"({"i_bruk":true,"lokal_klar":false,"valgt":true})");
}

}  // namespace
}  // namespace kvisl::sky
