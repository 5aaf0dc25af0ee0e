// A recorded meeting through the real job: the meeting model (the tone test model) in the real
// engine worker, the user's words in the first minute of the microphone and the other side's in
// the second minute of the system audio, and scripted minutes.
#include <future>
#include <thread>

#include "shell/application.hpp"
#include "2_tools/dict_store/owner_data.hpp"
#include "4_product/mote/jobb/tests/job_fixture.hpp"
#include "3_managers/transcription/tests/manager_fixture.hpp"
#include "4_product/mote/jobb/steps.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "shell/testing/app_without_pages.hpp"

namespace kvisl::mote {
namespace {

namespace fs = std::filesystem;

constexpr const char* kId = "20250101-100000-ab12";
const std::string kMine = "vi starter med planen for neste uke. jeg tar ansvar for budsjettet og sender det fredag. ";
const std::string kTheirs = "takk for det. vi i regionen trenger tallene tidlig slik at styret kan behandle saken. ";

class MeetingJobE2e : public vimse::transcription_testing::TranscriptionFixture {
 protected:
  void SetUp() override {
    TranscriptionFixture::SetUp();
    // The cloud's address is a loopback one (plain http), as the test build's program takes.
    kvisl::set_loopback_http_everywhere(true);
    ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
    ::setenv("KVISL_MOTE_MODELL", "kvisl-tone-test", 1);
    data_ = dir_ / "xdg" / "no.brattelidan.dictation";
    fs::create_directories(data_ / "moter");
    auto built = shell::test_support::build_app_without_pages();
    ASSERT_TRUE(built) << built.error();
    app_ = std::move(*built);
    app_->listen("kvisl-mote", [this](std::string_view json) { heard(json); });
    // The built-in voice activity detector needs no model file beside the test program.
    vimse::update_app_settings([](vimse::AppSettings& s) { s.vad_backend = vimse::VadBackend::Earshot; });
    vimse::model::ModelMap map;
    // The tone family's variant that writes sentence marks: without them a transcript is one
    // paragraph, and no paragraph would lie in one minute alone.
    map.emplace("kvisl-tone-test", tone_model("kvisl-tone-test", "tone-marks"));
    start_manager(std::move(map), vimse::test::real_workers(),
                  vimse::test::short_timeouts(std::chrono::seconds(20), std::chrono::seconds(20)));
    app_->manage(tm_);
    app_->manage(std::shared_ptr<MinutesEngines>(engines_));
    // The signed-in account's runtime lives for the process: counted before, not left behind.
    testing::sign_in();
    threads_before_ = vimse::test::thread_count();
  }
  void TearDown() override {
    app_.reset();
    // The meeting's own engines end once their handles are gone.
    EXPECT_TRUE(vimse::test::eventually([&] { return vimse::test::thread_count() <= threads_before_; }))
        << "the meeting's engines' threads did not end: " << vimse::test::thread_count() << " against "
        << threads_before_ << " before";
    vimse::settings_store().wait_for_backup();
    ::unsetenv("KVISL_MOTE_MODELL");
    TranscriptionFixture::TearDown();
  }

  // The words as tones, placed at `at` seconds in a track of `length` seconds.
  void track(const std::string& name, const std::string& words, double at, double length) {
    const fs::path tones = dir_ / (name + ".tones.wav");
    const fs::path tool = fs::path(vimse::test::kvisla_path()).parent_path() / "kvisl-tone";
    const std::string make = "'" + tool.string() + "' --lead 0 --tail 0 -o '" + tones.string() + "' " + words;
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const std::string pad = fmt::format("sox '{}' '{}' pad {} 0 trim 0 {}", tones.string(),
                                        (data_ / "moter" / kId / name).string(), at, length);
    ASSERT_EQ(std::system(pad.c_str()), 0) << pad;
  }
  void heard(std::string_view json) {
    auto v = base::json::parse(json);
    if (!v || v->find("id")->as_string() != kId) return;
    const auto* st = v->find("status");
    std::string step = st->find("steg")->as_string();
    if (const auto* p = st->find("prosent")) step += " " + std::to_string(p->as_u64());
    std::lock_guard lock(mutex_);
    steps_.push_back(step);
    if (step == "ferdig" || step == "feilet" || step == "venter") done_.set_value();
  }

  fs::path data_;
  std::unique_ptr<shell::App> app_;
  std::shared_ptr<testing::ScriptedEngines> engines_ = std::make_shared<testing::ScriptedEngines>();
  std::mutex mutex_;
  std::vector<std::string> steps_;
  std::promise<void> done_;
};

TEST_F(MeetingJobE2e, ARecordedMeetingEndsWithItsTranscriptSpeakersAndMinutes) {
  const fs::path dir = data_ / "moter" / kId;
  fs::create_directories(dir);
  testing::spit(dir / "meta.json",
                fmt::format(R"({{"id":"{}","tittel":"Budsjett","startet":1,"varighet_s":120.0,"status":{{"steg":"i_ko"}},)"
                            R"("referat_vei":"sky"}})",
                            kId));
  ASSERT_TRUE(write_owner_marker(dir, "user-1"));  // the signed-in account's, as its start marks it
  std::string mine, theirs;
  for (int i = 0; i < 6; ++i) mine += kMine, theirs += kTheirs;  // about 90 words each
  track("mikrofon.wav", mine, 1.0, 120.0);
  track("system.wav", theirs, 61.0, 120.0);
  // The minutes come from the scripted cloud engine for the signed-in user.
  vimse::update_app_settings([](vimse::AppSettings& s) {
    s.kvisl.sky.paa = true;
    s.kvisl.sky.adresse = "http://127.0.0.1:9";
  });
  std::thread job([this] { run_meeting_job(*app_); });
  enqueue_meeting_job(kId);
  ASSERT_EQ(done_.get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready);
  stop_meeting_job();
  job.join();

  {
    std::lock_guard lock(mutex_);
    ASSERT_GE(steps_.size(), 4u);
    EXPECT_EQ(steps_.front(), "skriver 0");
    EXPECT_EQ(std::vector<std::string>(steps_.end() - 2, steps_.end()),
              (std::vector<std::string>{"lager_referat", "ferdig"}));
    int last = -1;
    for (auto it = steps_.begin(); it != steps_.end() - 2; ++it) {
      ASSERT_EQ(it->rfind("skriver ", 0), 0u) << *it;
      const int p = std::stoi(it->substr(8));
      if (p != 0) {
        EXPECT_GT(p, last) << "rising";
      }
      EXPECT_LE(p, 99);
      last = p;
    }
  }
  const std::string transcript = testing::slurp(dir / "transkript.txt");
  EXPECT_EQ(transcript.rfind("[S0001 ~00:00] ", 0), 0u) << transcript;
  for (const char* word : {"budsjettet", "fredag", "regionen", "styret"})
    EXPECT_NE(transcript.find(word), std::string::npos) << word << "\n" << transcript;

  const auto segments = referat::parse_transcript_lines(transcript);
  ASSERT_GE(segments.size(), 3u);
  auto speakers = base::json::parse(testing::slurp(dir / "talere.json"));
  ASSERT_TRUE(speakers);
  const auto* by_segment = speakers->find("segmenter");
  ASSERT_TRUE(by_segment);
  constexpr std::uint64_t kMinute = 2000;  // frames
  int mine_seen = 0, theirs_seen = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::uint64_t start = segment_start_frame(segments[i].line, 4000);
    const std::uint64_t end = i + 1 < segments.size() ? segment_start_frame(segments[i + 1].line, 4000) : 4000;
    const auto* who = by_segment->find(segments[i].sid);
    if (end <= kMinute) {
      ASSERT_TRUE(who) << segments[i].line;
      EXPECT_EQ(who->as_string(), "deg") << segments[i].line;
      ++mine_seen;
    } else if (start >= kMinute) {
      ASSERT_TRUE(who) << segments[i].line;
      EXPECT_EQ(who->as_string(), "andre") << segments[i].line;
      ++theirs_seen;
    }
  }
  EXPECT_GE(mine_seen, 1);
  EXPECT_GE(theirs_seen, 1) << transcript;
  EXPECT_EQ(testing::slurp(dir / "referat.json"), referat::minutes_json(testing::scripted_minutes(referat::Motor::claude)));
  EXPECT_FALSE(fs::exists(dir / "mikrofon.wav"));
  EXPECT_FALSE(fs::exists(dir / "system.wav"));
  const MoteMeta meta = read_meeting_meta(dir).value();
  EXPECT_TRUE(meta.lyd_slettet);
  EXPECT_EQ(meta.tider->modell, "kvisl-tone-test");
  EXPECT_GT(meta.tider->tale_s, 0.0);
}

}  // namespace
}  // namespace kvisl::mote
