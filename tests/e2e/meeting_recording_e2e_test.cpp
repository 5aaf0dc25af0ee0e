// A meeting recorded by the built kvisla from a PulseAudio server of the test's own: the start,
// the status while a tone plays into the microphone, the stop that keeps it for the job, and the
// SIGTERM while a meeting records, which still finishes both tracks and queues the meeting.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include <fmt/core.h>

#include "json.hpp"
#include "kvisla_run.hpp"
#include "testing/pulse_server.hpp"
#include "testing/wav_tone.hpp"

namespace kvisla_e2e {
namespace {

std::string shell_out(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

base::json::Value ok_answer(const std::string& answer) {
  auto tree = base::json::parse(answer);
  EXPECT_TRUE(tree && tree->find("ok")) << answer;
  return tree && tree->find("ok") ? *tree->find("ok") : base::json::Value();
}

class MeetingRecordingRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = platform::testing::PulseServer::missing_program()) GTEST_SKIP() << *missing << " is missing";
    if (!platform::testing::find_program("soxi")) GTEST_SKIP() << "soxi is missing";
    ASSERT_TRUE(pulse_.start());
    auto held = pulse_.hold_latency("kvisl_feed");
    ASSERT_TRUE(held) << held.error();
    const auto failed = run_.start({"KVISL_TEST_MICROPHONE=pulse", "PULSE_SERVER=" + pulse_.server_address()});
    ASSERT_FALSE(failed) << *failed;
    ASSERT_TRUE(run_.listen_events());
  }
  void TearDown() override { pulse_.stop(); }

  // The meeting's folder and record once it records.
  base::json::Value start_meeting() {
    const base::json::Value meta = ok_answer(run_.call("kvisl_mote_start", R"({"tittel":"Planning"})"));
    EXPECT_TRUE(run_.stream_holds("event: kvisl-mote\ndata: {\"id\":\"", 30s)) << run_.current_log();
    return meta;
  }
  std::filesystem::path folder(const base::json::Value& meta) const {
    return run_.data_dir() / "moter" / meta.find("id")->as_string();
  }
  // soxi's type, rate, channels and bits of a track.
  std::string track_format(const std::filesystem::path& wav) {
    std::string out;
    for (const char* option : {"-t", "-r", "-c", "-b"})
      out += shell_out(fmt::format("soxi {} '{}' 2>&1 | tr '\\n' ' '", option, wav.string()));
    return out;
  }
  double track_seconds(const std::filesystem::path& wav) {
    return std::atof(shell_out(fmt::format("soxi -D '{}' 2>/dev/null", wav.string())).c_str());
  }
  double meta_seconds(const std::filesystem::path& dir) {
    auto tree = base::json::parse(vimse::test::slurp(dir / "meta.json"));
    return tree && tree->find("varighet_s") ? tree->find("varighet_s")->as_f64() : -1.0;
  }

  platform::testing::PulseServer pulse_;
  KvislaRun run_;
};

TEST_F(MeetingRecordingRun, StartStatusAndStopKeepTheMeetingForTheJob) {
  const base::json::Value meta = start_meeting();
  ASSERT_EQ(meta.find("status")->find("steg")->as_string(), "tar_opp");
  EXPECT_EQ(meta.find("tittel")->as_string(), "Planning");
  EXPECT_EQ(run_.call("kvisl_mote_start"), R"({"err":"tar_opp_allerede"})");

  const auto tone = pulse_.dir() / "tone.wav";
  platform::testing::write_tone_wav(tone, {48000, 1, 440, 0.5, 0.0, 6.0, 0.0});
  auto feed = pulse_.run("paplay", {"-d", "kvisl_feed", tone.string()});
  ASSERT_TRUE(feed) << feed.error();
  double last = -1.0;
  bool rose = true, heard = false;
  for (int i = 0; i < 25; ++i) {
    const base::json::Value status = ok_answer(run_.invoke("kvisl_mote_status"));
    ASSERT_TRUE(status.find("id")) << "no meeting in the status";
    EXPECT_EQ(status.find("id")->as_string(), meta.find("id")->as_string());
    const double s = status.find("sekunder")->as_f64();
    if (i > 0 && s < last) rose = false;
    last = s;
    const double mic = status.find("mikrofon")->as_f64();
    EXPECT_LE(mic, 1.0);
    if (mic > 0.0) heard = true;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(rose);
  EXPECT_TRUE(heard) << "the microphone meter never moved";
  ASSERT_TRUE((*feed)->wait());
  std::this_thread::sleep_for(6s);  // past the ten seconds a kept meeting needs

  const base::json::Value stopped = ok_answer(run_.call("kvisl_mote_stop"));
  EXPECT_EQ(stopped.find("status")->find("steg")->as_string(), "i_ko");
  EXPECT_EQ(run_.invoke("kvisl_mote_status"), R"({"ok":null})");
  EXPECT_EQ(run_.call("kvisl_mote_stop"), R"({"err":"tar_ikke_opp"})");
  const auto dir = folder(meta);
  EXPECT_NE(vimse::test::slurp(dir / "meta.json").find(R"("steg": "i_ko")"), std::string::npos);
  const double seconds = meta_seconds(dir);
  EXPECT_GE(seconds, 10.0);
  for (const char* track : {"mikrofon.wav", "system.wav"}) {
    EXPECT_EQ(track_format(dir / track), "wav 16000 1 16 ") << track;
    EXPECT_NEAR(track_seconds(dir / track), seconds, 0.5) << track;
  }

  // A meeting of a moment without notes is thrown away.
  const base::json::Value brief = start_meeting();
  EXPECT_EQ(run_.call("kvisl_mote_stop"), R"({"err":"forkastet"})");
  EXPECT_TRUE(run_.stream_holds(R"("feil":"forkastet")", 30s));
  EXPECT_FALSE(std::filesystem::exists(folder(brief)));

  // The recording meeting deleted: nothing of it stays.
  const base::json::Value doomed = start_meeting();
  EXPECT_EQ(run_.call("kvisl_mote_delete", fmt::format(R"({{"id":"{}"}})", doomed.find("id")->as_string())),
            R"({"ok":null})");
  EXPECT_FALSE(std::filesystem::exists(folder(doomed)));
  EXPECT_EQ(run_.invoke("kvisl_mote_status"), R"({"ok":null})");
  EXPECT_EQ(run_.terminate(), 0) << run_.log();
}

TEST_F(MeetingRecordingRun, ATerminatedRunFinishesTheTracksAndQueuesTheMeeting) {
  const base::json::Value meta = start_meeting();
  std::this_thread::sleep_for(11s);
  EXPECT_EQ(run_.terminate(), 0) << run_.log();
  const auto dir = folder(meta);
  EXPECT_NE(vimse::test::slurp(dir / "meta.json").find(R"("steg": "i_ko")"), std::string::npos)
      << vimse::test::slurp(dir / "meta.json");
  const double seconds = meta_seconds(dir);
  EXPECT_GE(seconds, 10.0);
  for (const char* track : {"mikrofon.wav", "system.wav"})
    EXPECT_NEAR(track_seconds(dir / track), seconds, 0.5) << track;
}

}  // namespace
}  // namespace kvisla_e2e
