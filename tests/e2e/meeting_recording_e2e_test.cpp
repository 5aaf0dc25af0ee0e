// A meeting recorded by the built kvisla from a PulseAudio server of the test's own: the start and
// the pill's meeting form, the status while tone-coded speech plays into the microphone and into
// the output, the mute, the stop that keeps it for the job with both tracks in order, the discard,
// the deletion of the recording meeting; the ends of a run while a meeting records: a SIGKILL,
// whose meeting the next start takes up, and a SIGTERM, which still finishes both tracks; stops of
// the program of up to 30 s, and restarts of the system audio, after which both tracks hold every
// beep at its place; a system stream that gets nothing (suspended speakers), started again once;
// and a full disk, whose meeting a retry takes up once there is room.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "base/json.hpp"
#include "kvisla_run.hpp"
#include "platform/testing/pulse_server.hpp"
#include "platform/testing/run_command.hpp"
#include "tools/tone_encoder.hpp"
#include "tools/wav_writer.hpp"

namespace kvisla_e2e {
namespace {

std::string shell_out(const std::string& command) { return platform::testing::run_command(command).out; }

base::json::Value ok_answer(const std::string& answer) {
  auto tree = base::json::parse(answer);
  EXPECT_TRUE(tree && tree->find("ok")) << answer;
  return tree && tree->find("ok") ? *tree->find("ok") : base::json::Value();
}

// The length a stop answered with; none where it answered nothing.
double stopped_seconds(const base::json::Value& stopped) {
  const base::json::Value* length = stopped.find("varighet_s");
  return length ? length->as_f64() : -1.0;
}

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The log's lines that hold any of the needles, each with its line feed.
std::string lines_with(const std::string& log, std::initializer_list<std::string_view> needles) {
  std::string found;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (std::any_of(needles.begin(), needles.end(), [&](std::string_view n) { return line.find(n) != std::string::npos; }))
      found += line + "\n";
  return found;
}

// The 16-bit little-endian sample whose first byte is at `at` in a WAV file's bytes.
std::int16_t sample_at(const std::string& bytes, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// Where a 16 kHz mono track holds sound between two instants, for a run that fails.
std::string sound_span(const std::filesystem::path& wav, double from_s, double to_s) {
  const std::string bytes = vimse::test::slurp(wav);
  const auto at = [](double s) { return 44 + 2 * static_cast<std::size_t>(std::max(s, 0.0) * 16000.0); };
  std::optional<double> first, last;
  for (std::size_t i = at(from_s); i + 1 < bytes.size() && i < at(to_s); i += 2) {
    const auto sample = sample_at(bytes, i);
    if (sample == 0) continue;
    const double when = static_cast<double>(i - 44) / 32000.0;
    if (!first) first = when;
    last = when;
  }
  return first ? fmt::format("sound from {:.3f} to {:.3f} s", *first, *last) : std::string("no sound");
}

// How often `needle` occurs in `text` (defined below).
std::size_t occurrences(const std::string& text, std::string_view needle);

// Where a 16 kHz recording's beeps began, in seconds (defined with the beep checks below).
std::vector<double> beep_onsets(const std::filesystem::path& wav);

// A recorder of a sink's monitor, the raw file it writes and about when it began.
struct SinkReference {
  std::unique_ptr<platform::ChildProcess> recorder;
  std::filesystem::path raw;
  std::chrono::steady_clock::time_point began;
};

// The beeps a sink played, in seconds on its recorder's timeline, and about where a track that
// began at a known instant lies against that timeline (a track's instant minus the recorder's):
// beeps alike one second apart pair at any whole second, and this picks among equals.
struct Played {
  std::vector<double> onsets;
  double offset_guess = 0.0;
};

class MeetingRecordingRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = platform::testing::PulseServer::missing_program()) GTEST_SKIP() << *missing << " is missing";
    for (const char* tool : {"sox", "soxi", "ffprobe"})
      if (!platform::testing::find_program(tool)) GTEST_SKIP() << tool << " is missing";
    ASSERT_TRUE(pulse_.start());
    // Both sinks render in real time, so that what plays reaches the tracks as it plays.
    for (const char* sink : {"kvisl_feed", "kvisl_out"}) {
      auto held = pulse_.hold_latency(sink);
      ASSERT_TRUE(held) << held.error();
    }
    start_run();
  }
  void TearDown() override {
    for (auto& [sink, reference] : references_)
      if (reference.recorder) reference.recorder->terminate();
    references_.clear();
    pulse_.stop();
  }

  void start_run() {
    // The pill's debug lines tell when its window is there to listen to.
    const auto failed = run_.start({"KVISL_TEST_MICROPHONE=pulse", "PULSE_SERVER=" + pulse_.server_address(),
                                    "VIMSE_LOG=info,vimse_app_lib::overlay=debug"});
    ASSERT_FALSE(failed) << *failed;
    ASSERT_TRUE(run_.listen_events());
    ASSERT_TRUE(run_.log_shows("Recording overlay window created")) << run_.current_log();
    pill_ = run_.window_events("recording_overlay");
    ASSERT_TRUE(pill_) << "the pill's event stream did not open";
  }

  // The meetings keep their audio, which the job would otherwise remove from a silent one.
  void keep_audio() {
    EXPECT_NE(run_.invoke("set_kvisl_settings", R"({"patch":{"mote":{"behold_lyd":true}}})").find(R"("ok")"),
              std::string::npos);
  }
  // The meeting's record once it records.
  base::json::Value start_meeting() {
    const base::json::Value meta = ok_answer(run_.call("kvisl_mote_start", R"({"tittel":"Planning","deltakere":""})"));
    EXPECT_TRUE(run_.stream_holds("event: kvisl-mote\ndata: {\"id\":\"")) << run_.current_log();
    return meta;
  }
  // A meeting started, with the instants around the start call: the tracks begin somewhere inside
  // it, so an instant on them lies between its time since `started` and its time since `asked`.
  struct TimedStart {
    Clock::time_point asked;
    base::json::Value meta;
    Clock::time_point started;
  };
  TimedStart start_meeting_timed() {
    TimedStart s;
    s.asked = Clock::now();
    s.meta = start_meeting();
    s.started = Clock::now();
    return s;
  }
  std::filesystem::path folder(const base::json::Value& meta) const {
    return run_.data_dir() / "moter" / meta.find("id")->as_string();
  }
  // The meeting of a timed start stopped now: the instants its tracks' length lies between, the
  // stop's answer, its folder and the run's log, whole and the lines that hold any of `needles`.
  struct StoppedMeeting {
    double at_least = 0.0;
    double at_most = 0.0;
    base::json::Value answer;
    std::filesystem::path dir;
    std::string whole_log;
    std::string log;
  };
  StoppedMeeting stop_timed(Clock::time_point asked, const base::json::Value& meta, Clock::time_point started,
                            std::initializer_list<std::string_view> needles) {
    StoppedMeeting s;
    s.at_least = seconds_since(started);
    s.at_most = seconds_since(asked);
    const std::size_t summaries = occurrences(run_.current_log(), "Meeting: stopped; ");
    s.answer = ok_answer(run_.call("kvisl_mote_stop"));
    s.dir = folder(meta);
    // The stop logs its summary before it answers, and the line reaches the log file after.
    if (s.answer.find("varighet_s"))
      EXPECT_TRUE(eventually([&] { return occurrences(run_.current_log(), "Meeting: stopped; ") > summaries; }));
    s.whole_log = run_.current_log();
    s.log = lines_with(s.whole_log, needles);
    // A stop that got no answer: what the program wrote tells why (its end, when it ended).
    if (!s.answer.find("varighet_s")) {
      const int code = run_.wait_exit(std::chrono::seconds(1));
      const std::string state = code == -1 ? "runs on" : "ended, code " + std::to_string(code);
      ADD_FAILURE() << "the stop answered nothing; the program " << state << "; its output:\n" << run_.current_log();
    }
    return s;
  }
  // Tone-coded speech of at least `seconds`, at 48 kHz as an output plays it.
  std::filesystem::path speech(const std::string& name, std::string_view sentence, double seconds) {
    std::string text(sentence);
    transcribe::tools::ToneAudio audio = transcribe::tools::encode_tones(text, {.sample_rate = 48000});
    while (static_cast<double>(audio.samples.size()) / 48000.0 < seconds) {
      text += " ";
      text += sentence;
      audio = transcribe::tools::encode_tones(text, {.sample_rate = 48000});
    }
    const auto path = pulse_.dir() / name;
    std::string error;
    EXPECT_TRUE(transcribe::tools::write_wav(path.string(), audio.samples, 48000, transcribe::tools::WavFormat::Pcm16,
                                             &error))
        << error;
    return path;
  }
  // 40 ms beeps of 1 kHz every second for `seconds`, over a 250 Hz tone of amplitude `tone` (none
  // at 0), played into each of `sinks` (the microphone's feed and the speakers unless told), by a
  // player that asks for `latency_ms` when told. Gives the players, none when they did not start.
  std::vector<std::unique_ptr<platform::ChildProcess>> play_beeps(
      std::size_t seconds, float tone, std::initializer_list<const char*> sinks = {"kvisl_feed", "kvisl_out"},
      std::optional<int> latency_ms = std::nullopt) {
    std::vector<float> beeps(48000 * seconds, 0.0f);
    for (std::size_t i = 0; i < beeps.size(); ++i)
      beeps[i] = tone * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 250.0 * i / 48000.0 + 0.5));
    for (std::size_t second = 0; second < seconds; ++second)
      for (std::size_t i = 0; i < 1920; ++i)
        beeps[second * 48000 + i] = 0.5f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 1000.0 * i / 48000.0));
    const auto path = pulse_.dir() / "beeps.wav";
    std::string error;
    if (!transcribe::tools::write_wav(path.string(), beeps, 48000, transcribe::tools::WavFormat::Pcm16, &error)) {
      ADD_FAILURE() << error;
      return {};
    }
    std::vector<std::unique_ptr<platform::ChildProcess>> players;
    for (const char* sink : sinks) {
      std::vector<std::string> args = {"-d", sink, path.string()};
      if (latency_ms) args.insert(args.begin(), fmt::format("--latency-msec={}", *latency_ms));
      auto player = pulse_.run("paplay", std::move(args));
      if (!player) {
        ADD_FAILURE() << player.error();
        return {};
      }
      players.push_back(std::move(*player));
    }
    return players;
  }
  // What a sink really played, heard by a recorder of its monitor that is not the program: the
  // server keeps a record stream's audio whole while its reader waits (its queue holds minutes of
  // this format), so the recording's samples are the sink's own timeline, with every lateness of a
  // starved player in it. 16 kHz mono 16-bit, as the tracks.
  bool record_sink(const std::string& sink) { return record_source(sink, sink + ".monitor"); }
  // The same of any source, kept under `name`: what a microphone that is a source of its own heard.
  bool record_source(const std::string& name, const std::string& source) {
    const auto raw = pulse_.dir() / (name + ".reference.raw");
    auto recorder = pulse_.run("parec", {"-d", source, "--raw", "--format=s16le", "--rate=16000", "--channels=1",
                                         "--latency-msec=20", raw.string()});
    if (!recorder) {
      ADD_FAILURE() << recorder.error();
      return false;
    }
    references_[name] = SinkReference{std::move(*recorder), raw, Clock::now()};
    // The recorder connected: its file exists once its stream runs.
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(raw); })) << name;
    references_[name].began = Clock::now();
    return true;
  }
  // The beeps the sink played, as its recorder heard them (the recorder ended here), for a track
  // that began at `track_began`.
  Played played_beeps(const std::string& sink, Clock::time_point track_began) {
    auto it = references_.find(sink);
    if (it == references_.end() || !it->second.recorder) {
      ADD_FAILURE() << "no recorder of " << sink;
      return {};
    }
    it->second.recorder->terminate();
    (void)it->second.recorder->wait();
    it->second.recorder.reset();
    const std::string bytes = vimse::test::slurp(it->second.raw);
    std::vector<float> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(sample_at(bytes, 2 * i)) / 32768.0f;
    const auto wav = pulse_.dir() / (sink + ".reference.wav");
    std::string error;
    EXPECT_TRUE(transcribe::tools::write_wav(wav.string(), samples, 16000, transcribe::tools::WavFormat::Pcm16, &error))
        << error;
    return Played{beep_onsets(wav), std::chrono::duration<double>(it->second.began - track_began).count()};
  }
  // soxi's and ffprobe's type, rate, channels and bits of a track.
  std::string track_format(const std::filesystem::path& wav) {
    std::string out;
    for (const char* option : {"-t", "-r", "-c", "-b"})
      out += shell_out(fmt::format("soxi {} '{}' 2>&1 | tr '\\n' ' '", option, wav.string()));
    return out;
  }
  std::string probed_format(const std::filesystem::path& wav) {
    return shell_out(fmt::format("ffprobe -v error -show_entries format=format_name:stream=codec_name,sample_rate,"
                                 "channels,bits_per_sample -of default=noprint_wrappers=1 '{}' 2>&1 | tr '\\n' ' '",
                                 wav.string()));
  }
  double probed_seconds(const std::filesystem::path& wav) {
    return std::atof(
        shell_out(fmt::format("ffprobe -v error -show_entries format=duration -of csv=p=0 '{}' 2>/dev/null", wav.string()))
            .c_str());
  }
  double track_seconds(const std::filesystem::path& wav) {
    return std::atof(shell_out(fmt::format("soxi -D '{}' 2>/dev/null", wav.string())).c_str());
  }
  // sox's RMS amplitude of a stretch of a track; -1 when sox says nothing of it.
  double rms(const std::filesystem::path& wav, double from_s, double to_s) {
    const std::string stat =
        shell_out(fmt::format("sox '{}' -n trim {:.3f} ={:.3f} stat 2>&1", wav.string(), from_s, to_s));
    const std::size_t at = stat.find("RMS     amplitude:");
    return at == std::string::npos ? -1.0 : std::atof(stat.c_str() + at + 18);
  }
  double meta_seconds(const std::filesystem::path& dir) {
    auto tree = base::json::parse(vimse::test::slurp(dir / "meta.json"));
    return tree && tree->find("varighet_s") ? tree->find("varighet_s")->as_f64() : -1.0;
  }
  std::string meta_step(const std::filesystem::path& dir) {
    auto tree = base::json::parse(vimse::test::slurp(dir / "meta.json"));
    const base::json::Value* status = tree ? tree->find("status") : nullptr;
    return status && status->find("steg") ? status->find("steg")->as_string() : std::string("<none>");
  }
  // Both tracks as long as the time recorded, between the time since the start call returned and
  // the time since it was asked.
  void expect_recorded_lengths(const std::filesystem::path& dir, double at_least, double at_most,
                               const std::string& log) {
    for (const char* track : {"mikrofon.wav", "system.wav"}) {
      const double length = track_seconds(dir / track);
      std::printf("%s: %.3f s of %.3f to %.3f s recorded\n", track, length, at_least, at_most);
      EXPECT_GE(length, at_least - 0.1) << track << "\n" << log;
      EXPECT_LE(length, at_most + 0.1) << track << "\n" << log;
    }
  }
  // The players stopped and the run ended cleanly.
  void end_run(std::vector<std::unique_ptr<platform::ChildProcess>>& players) {
    for (auto& player : players) {
      player->terminate();
      (void)player->wait();
    }
    pill_.reset();
    EXPECT_EQ(run_.terminate(), 0) << run_.log();
  }
  // What the pill's page got from `from` on, up to a mark the main thread sends after everything
  // it had queued for the pill before. The mark leaves the pill's state alone: a pill state would
  // take the pill from a notice still waiting on the main thread.
  std::string pill_since(std::size_t from) {
    EXPECT_EQ(run_.invoke("__test_pill", R"({"flush":true})"), R"({"ok":null})");
    const std::string marker = "event: test-flush\n";
    EXPECT_TRUE(eventually([&] { return pill_->received().find(marker, from) != std::string::npos; }));
    const std::string all = pill_->received();
    return all.substr(from, all.find(marker, from) - from);
  }

  platform::testing::PulseServer pulse_;
  KvislaRun run_;
  std::map<std::string, SinkReference> references_;
  std::unique_ptr<vimse::test::EventStream> pill_;
};

constexpr std::string_view kPillOn = "event: kvisl-pille-mote\ndata: true\n";
constexpr std::string_view kPillOff = "event: kvisl-pille-mote\ndata: false\n";
constexpr std::string_view kSaved = "event: show-overlay\ndata: \"saved\"\n";

TEST_F(MeetingRecordingRun, StartStatusMuteAndStopKeepTheMeetingForTheJob) {
  // The tracks begin inside the start call: an instant lies on them between its time since
  // `started` and its time since `asked`. The status's seconds are the tracks' length, which lags
  // on a loaded machine, so the muted stretch is found by these clocks.
  const auto [asked, meta, started] = start_meeting_timed();
  ASSERT_EQ(meta.find("status")->find("steg")->as_string(), "tar_opp");
  EXPECT_EQ(meta.find("tittel")->as_string(), "Planning");
  EXPECT_TRUE(pill_->wait_for(std::string(kPillOn))) << pill_->received();
  EXPECT_TRUE(pill_->wait_for("event: show-overlay\ndata: \"meeting\"\n")) << pill_->received();
  EXPECT_EQ(run_.call("kvisl_mote_start", R"({"tittel":"","deltakere":""})"), R"({"err":"tar_opp_allerede"})");

  // Speech into the microphone and other speech out of the speakers, 3 s of it muted from 5 s on.
  auto mic = pulse_.run("paplay", {"-d", "kvisl_feed", speech("mic.wav", "Vi starter møtet nå.", 12).string()});
  ASSERT_TRUE(mic) << mic.error();
  auto out = pulse_.run("paplay", {"-d", "kvisl_out", speech("out.wav", "Hører dere meg?", 12).string()});
  ASSERT_TRUE(out) << out.error();
  double last = -1.0, status_at_mute = -1.0, status_at_unmute = -1.0;
  double mute_asked = -1.0, muted_by = -1.0, unmute_asked = -1.0;
  bool rose = true, mic_heard = false, system_heard = false;
  for (int i = 0; i < 55; ++i) {
    if (i == 25) {
      mute_asked = seconds_since(started);
      EXPECT_EQ(run_.invoke("kvisl_mote_demp", R"({"dempet":true})"), R"({"ok":true})");
      muted_by = seconds_since(asked);
    }
    if (i == 40) {
      unmute_asked = seconds_since(started);
      EXPECT_EQ(run_.invoke("kvisl_mote_demp", R"({"dempet":false})"), R"({"ok":false})");
    }
    const base::json::Value status = ok_answer(run_.invoke("kvisl_mote_status"));
    ASSERT_TRUE(status.find("id")) << "no meeting in the status";
    EXPECT_EQ(status.find("id")->as_string(), meta.find("id")->as_string());
    EXPECT_TRUE(status.find("systemlyd")->as_bool());
    EXPECT_EQ(status.find("dempet")->as_bool(), i >= 25 && i < 40) << i;
    const double s = status.find("sekunder")->as_f64();
    if (i > 0 && s < last) rose = false;
    last = s;
    if (i == 25) status_at_mute = s;
    if (i == 40) status_at_unmute = s;
    const double mic_level = status.find("mikrofon")->as_f64(), system_level = status.find("system")->as_f64();
    EXPECT_LE(mic_level, 1.0);
    EXPECT_LE(system_level, 1.0);
    if (mic_level > 0.0 && !(i >= 25 && i < 40)) mic_heard = true;
    if (system_level > 0.0) system_heard = true;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(rose);
  EXPECT_TRUE(mic_heard) << "the microphone meter never moved";
  EXPECT_TRUE(system_heard) << "the system meter never moved";
  ASSERT_TRUE((*mic)->wait());
  ASSERT_TRUE((*out)->wait());

  std::size_t pill_at = pill_->received().size();
  const base::json::Value stopped = ok_answer(run_.call("kvisl_mote_stop"));
  EXPECT_EQ(stopped.find("status")->find("steg")->as_string(), "i_ko");
  EXPECT_EQ(run_.invoke("kvisl_mote_status"), R"({"ok":null})");
  EXPECT_EQ(run_.call("kvisl_mote_stop"), R"({"err":"tar_ikke_opp"})");
  std::string pill = pill_since(pill_at);
  EXPECT_LT(pill.find(kPillOff), pill.find(kSaved)) << pill;
  EXPECT_NE(pill.find(kSaved), std::string::npos) << pill;

  const auto dir = folder(meta);
  // The job takes the queued meeting up at once, and without a speech model here it fails it and
  // keeps the tracks: the record has only left the recording.
  EXPECT_EQ(vimse::test::slurp(dir / "meta.json").find(R"("steg": "tar_opp")"), std::string::npos);
  const double seconds = meta_seconds(dir);
  EXPECT_GE(seconds, 10.0);
  for (const char* track : {"mikrofon.wav", "system.wav"}) {
    EXPECT_EQ(track_format(dir / track), "wav 16000 1 16 ") << track;
    EXPECT_EQ(probed_format(dir / track), "codec_name=pcm_s16le sample_rate=16000 channels=1 bits_per_sample=16 "
                                          "format_name=wav ")
        << track;
    EXPECT_NEAR(track_seconds(dir / track), seconds, 0.5) << track;
  }
  // The muted stretch is silence of its own length; the speech before it is not.
  const std::string times = fmt::format("start call {:.2f} s, mute asked at {:.2f}, muted by {:.2f}, unmute asked at {:.2f}",
                                        std::chrono::duration<double>(started - asked).count(), mute_asked, muted_by,
                                        unmute_asked);
  ASSERT_GT(status_at_mute, 1.5);
  ASSERT_GT(status_at_unmute, status_at_mute + 2.0);
  ASSERT_GT(unmute_asked, muted_by + 1.5) << times;
  EXPECT_GT(rms(dir / "mikrofon.wav", 0.5, mute_asked - 0.5), 0.01) << times;
  EXPECT_EQ(rms(dir / "mikrofon.wav", muted_by + 0.5, unmute_asked - 0.5), 0.0)
      << sound_span(dir / "mikrofon.wav", muted_by + 0.5, unmute_asked - 0.5) << "; " << times;

  // A meeting of a moment without notes is thrown away: no saved notice.
  const base::json::Value brief = start_meeting();
  pill_at = pill_->received().size();
  EXPECT_EQ(run_.call("kvisl_mote_stop"), R"({"err":"forkastet"})");
  EXPECT_TRUE(run_.stream_holds(R"("feil":"forkastet")"));
  EXPECT_FALSE(std::filesystem::exists(folder(brief)));
  pill = pill_since(pill_at);
  EXPECT_NE(pill.find(kPillOff), std::string::npos) << pill;
  EXPECT_EQ(pill.find(kSaved), std::string::npos) << pill;

  // The recording meeting deleted: nothing of it stays, and the pill leaves its meeting form.
  const base::json::Value doomed = start_meeting();
  pill_at = pill_->received().size();
  EXPECT_EQ(run_.call("kvisl_mote_delete", fmt::format(R"({{"id":"{}"}})", doomed.find("id")->as_string())),
            R"({"ok":null})");
  EXPECT_FALSE(std::filesystem::exists(folder(doomed)));
  EXPECT_EQ(run_.invoke("kvisl_mote_status"), R"({"ok":null})");
  pill = pill_since(pill_at);
  EXPECT_NE(pill.find(kPillOff), std::string::npos) << pill;
  EXPECT_EQ(pill.find(kSaved), std::string::npos) << pill;
  pill_.reset();
  EXPECT_EQ(run_.terminate(), 0) << run_.log();
}

TEST_F(MeetingRecordingRun, AKilledRunsMeetingIsTakenUpAndATerminatedRunFinishesItsTracks) {
  // Killed 7 s in, before the tracks' first header refresh, and 15 s in, after it: the headers
  // say 0 s and 10 s, and the record still says it records.
  keep_audio();
  for (const int killed_at : {7, 15}) {
    const base::json::Value killed = start_meeting();
    std::this_thread::sleep_for(std::chrono::seconds(killed_at));
    pill_.reset();
    run_.kill_now();
    const auto killed_dir = folder(killed);
    ASSERT_EQ(meta_step(killed_dir), "tar_opp");
    EXPECT_NEAR(track_seconds(killed_dir / "mikrofon.wav"), killed_at < 10 ? 0.0 : 10.0, 0.01) << killed_at;

    // The next start sets the headers to the whole samples each file holds, gives the meeting its
    // length from them and queues it: every player reads the kept audio at its true length.
    start_run();
    EXPECT_TRUE(eventually([&] { return meta_step(killed_dir) != "tar_opp"; })) << meta_step(killed_dir);
    const double seconds = meta_seconds(killed_dir);
    EXPECT_GE(seconds, killed_at - 1.0) << killed_at;
    EXPECT_LE(seconds, killed_at + 2.0) << killed_at;
    for (const char* track : {"mikrofon.wav", "system.wav"}) {
      const double held = static_cast<double>(fs::file_size(killed_dir / track) - 44) / 32000.0;
      EXPECT_EQ(fs::file_size(killed_dir / track) % 2, 0u) << track;
      EXPECT_NEAR(track_seconds(killed_dir / track), held, 1e-4) << track << " killed at " << killed_at;
      EXPECT_NEAR(probed_seconds(killed_dir / track), held, 1e-3) << track << " killed at " << killed_at;
      EXPECT_NEAR(held, seconds, 0.5) << track << " killed at " << killed_at;
    }
  }

  const base::json::Value meta = start_meeting();
  // A meeting 11 s long, past the tracks' first header refresh.
  std::this_thread::sleep_for(11s);
  pill_.reset();
  EXPECT_EQ(run_.terminate(), 0) << run_.log();
  const auto dir = folder(meta);
  EXPECT_EQ(meta_step(dir), "i_ko") << vimse::test::slurp(dir / "meta.json");
  const double seconds = meta_seconds(dir);
  EXPECT_GE(seconds, 10.0);
  for (const char* track : {"mikrofon.wav", "system.wav"})
    EXPECT_NEAR(track_seconds(dir / track), seconds, 0.5) << track;
}

TEST_F(MeetingRecordingRun, AProgramStoppedForTwoSecondsKeepsBothTracksToTheRecordedTime) {
  keep_audio();
  auto mic = pulse_.run("paplay", {"-d", "kvisl_feed", speech("mic.wav", "Vi starter møtet nå.", 20).string()});
  ASSERT_TRUE(mic) << mic.error();
  auto out = pulse_.run("paplay", {"-d", "kvisl_out", speech("out.wav", "Hører dere meg?", 20).string()});
  ASSERT_TRUE(out) << out.error();
  // The tracks begin somewhere inside the start call, so an instant here lies between its time
  // since `started` and its time since `asked` on the tracks; on a loaded machine the call takes
  // longer than the margins below.
  const auto [asked, meta, started] = start_meeting_timed();
  std::this_thread::sleep_for(4s);
  // Muted from about 4 s; stopped from about 6 s to 8 s; the mute taken off as soon as it runs
  // again, while the microphone's backlog of the stopped time, heard muted, is still to come.
  const double mute_asked = seconds_since(started);
  EXPECT_EQ(run_.invoke("kvisl_mote_demp", R"({"dempet":true})"), R"({"ok":true})");
  const double muted_by = seconds_since(asked);
  std::this_thread::sleep_for(2s);
  ASSERT_EQ(::kill(run_.pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(2s);
  const double resumed_at = seconds_since(started);
  ASSERT_EQ(::kill(run_.pid(), SIGCONT), 0);
  EXPECT_EQ(run_.invoke("kvisl_mote_demp", R"({"dempet":false})"), R"({"ok":false})");
  const double unmuted_by = seconds_since(asked);
  std::this_thread::sleep_for(5s);
  const double at_least = seconds_since(started);
  const double at_most = seconds_since(asked);
  const base::json::Value stopped = ok_answer(run_.call("kvisl_mote_stop"));
  const auto dir = folder(meta);
  for (const char* track : {"mikrofon.wav", "system.wav"}) {
    const double length = track_seconds(dir / track);
    EXPECT_GE(length, at_least - 0.1) << track;
    EXPECT_LE(length, at_most + 0.1) << track;
  }
  EXPECT_NEAR(stopped_seconds(stopped), track_seconds(dir / "system.wav"), 0.1);
  // Silent from the mute to the end of the stopped time, audio before and after.
  std::string times =
      fmt::format("start call {:.2f} s, mute asked at {:.2f}, muted by {:.2f}, resumed at {:.2f}, unmuted by {:.2f}",
                  std::chrono::duration<double>(started - asked).count(), mute_asked, muted_by, resumed_at, unmuted_by);
  std::printf("stopped meeting: %s\n", times.c_str());
  // Where the tracks' starts settled and what audio they lost, for a run that fails.
  times += "\n" + lines_with(run_.current_log(), {"start settled at", "audio lost", "of silence in the"});
  EXPECT_GT(rms(dir / "mikrofon.wav", 0.5, mute_asked - 0.5), 0.01) << times;
  EXPECT_EQ(rms(dir / "mikrofon.wav", muted_by + 0.3, resumed_at - 0.3), 0.0)
      << sound_span(dir / "mikrofon.wav", muted_by + 0.3, resumed_at - 0.3) << "; " << times;
  EXPECT_GT(rms(dir / "mikrofon.wav", unmuted_by + 0.5, at_least - 0.5), 0.01) << times;
  ASSERT_TRUE((*mic)->wait());
  ASSERT_TRUE((*out)->wait());
  pill_.reset();
  EXPECT_EQ(run_.terminate(), 0) << run_.log();
}

// Where each beep of a 16 kHz track begins and ends, in seconds: its first loud sample after at
// least half a second of quiet, and its last loud one. A beep is cut when it is shorter than the
// track's longest and silent on one side where the soft tone under the beeps should sound: its
// front fell where no stream ran, and its end still shows where it lies; or the silence took its
// end. Such silence need not be a gap as `silent_stretches` finds them: a microphone opened again
// at once leaves less than 50 ms (20 ms seen), and the resampler's lead-in into the new stream (a
// faint ringing before the beep) leaves it not exactly zero.
struct BeepSpan {
  double onset = 0.0;
  double end = 0.0;
  bool front_cut = false;
  bool end_cut = false;
};
std::vector<BeepSpan> beep_spans(const std::filesystem::path& wav) {
  const std::string bytes = vimse::test::slurp(wav);
  std::vector<BeepSpan> spans;
  std::optional<std::size_t> last_loud;
  for (std::size_t at = 44, i = 0; at + 1 < bytes.size(); at += 2, ++i) {
    const auto sample = sample_at(bytes, at);
    if (sample < 8000 && sample > -8000) continue;
    const double when = static_cast<double>(i) / 16000.0;
    if (!last_loud || i - *last_loud > 8000) spans.push_back({when, when});
    spans.back().end = when;
    last_loud = i;
  }
  double longest = 0.0;
  for (const BeepSpan& span : spans) longest = std::max(longest, span.end - span.onset);
  // Quiet from `from` to `to` seconds: the tone (about 650) is louder over any 2.5 ms of it.
  const auto quiet = [&](double from, double to) {
    const auto first = static_cast<std::size_t>(std::max(from, 0.0) * 16000.0);
    const auto last = static_cast<std::size_t>(std::max(to, 0.0) * 16000.0);
    for (std::size_t i = first; i <= last && 44 + 2 * i + 1 < bytes.size(); ++i)
      if (std::abs(sample_at(bytes, 44 + 2 * i)) >= 200) return false;
    return true;
  };
  // Where the track's sound ends: the stop's instant, which may fall inside a beep, or before it
  // the last sample its stream gave, the rest up to the stop filled with zeros as the track
  // closes (which a track with no soft tone cannot tell from a front lost). Beeps due before it
  // that are not there are still counted missing.
  std::size_t sounding = bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0;
  while (sounding > 0 && sample_at(bytes, 44 + 2 * (sounding - 1)) == 0) --sounding;
  const double track_end = static_cast<double>(sounding) / 16000.0;
  for (BeepSpan& span : spans) {
    if (span.end - span.onset >= longest - 0.003) continue;
    if (span.end >= track_end - 0.003) {
      span.end_cut = true;
      continue;
    }
    span.front_cut = quiet(span.onset - 0.003, span.onset - 0.0005);
    span.end_cut = !span.front_cut && quiet(span.end + 0.0005, span.end + 0.003);
  }
  return spans;
}
// A beep whose front the recording lost is placed by its end. When a starved player's audio comes
// again, the sink takes back the silence it rendered meanwhile, and each stream of its monitor (and
// of a source over it) keeps of that silence what it had already been given, 0 to 20 ms apart from
// stream to stream: where the audio starts again differs between them, where it goes on does not.
std::vector<double> beep_onsets(const std::filesystem::path& wav) {
  const std::vector<BeepSpan> spans = beep_spans(wav);
  double whole = 0.0;
  for (const BeepSpan& span : spans) whole = std::max(whole, span.end - span.onset);
  std::vector<double> onsets;
  for (const BeepSpan& span : spans) onsets.push_back(span.front_cut ? span.end - whole : span.onset);
  return onsets;
}

// Where a track's beeps belong: the beeps its sink played (`played`, on the sink recorder's
// timeline) moved onto the track's timeline. The two timelines differ by an offset (when each
// began) and by the rate of the sink's clock against the program's (tens of ppm: 4 ms over 80 s
// at the -52 ppm seen), both taken from the track's whole beeps before `fit_until` s: the offset
// as their median, the rate by the median of their pairs' slopes (over at least 10 s of them, else
// none). What a starved player played late, the sink played late, so it is late here too.
struct Schedule {
  std::vector<double> onsets;
  double offset_s = 0.0;
  double drift_ppm = 0.0;
  std::size_t fitted = 0;
};
double median_of(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}
// The nearest of `at` (sorted) to `x`, and its index.
std::size_t nearest_index(const std::vector<double>& at, double x) {
  auto it = std::lower_bound(at.begin(), at.end(), x);
  if (it == at.end()) return at.size() - 1;
  if (it != at.begin() && x - *(it - 1) < *it - x) --it;
  return static_cast<std::size_t>(it - at.begin());
}
Schedule schedule_of(const std::vector<BeepSpan>& track, const Played& heard, double fit_until) {
  const std::vector<double>& played = heard.onsets;
  Schedule sched;
  std::vector<double> whole;
  for (const BeepSpan& span : track)
    if (span.onset >= 1.0 && span.onset < fit_until && !span.front_cut && !span.end_cut) whole.push_back(span.onset);
  if (whole.empty() || played.empty()) return sched;
  // Which played beep the track's first whole one is: the offset that pairs the beeps closest (a
  // starved player's late beeps tell), and of offsets alike to 1 ms in all, the nearest the guess.
  double best_score = 1e9, offset = 0.0;
  for (const double r : played) {
    const double c = whole.front() - r;
    double score = 0.0;
    for (const double t : whole) score += std::min(std::fabs(t - c - played[nearest_index(played, t - c)]), 0.5);
    const bool alike = std::fabs(score - best_score) <= 0.001;
    if ((!alike && score < best_score) ||
        (alike && std::fabs(c - heard.offset_guess) < std::fabs(offset - heard.offset_guess))) {
      best_score = std::min(score, best_score);
      offset = c;
    }
  }
  std::vector<double> rs, errors;
  for (const double t : whole) {
    const double r = played[nearest_index(played, t - offset)];
    if (std::fabs(t - offset - r) > 0.1) continue;
    rs.push_back(r);
    errors.push_back(t - r);
  }
  sched.fitted = rs.size();
  double slope = 0.0;
  if (rs.size() >= 8 && rs.back() - rs.front() >= 10.0) {
    std::vector<double> slopes;
    for (std::size_t a = 0; a < rs.size(); ++a)
      for (std::size_t b = a + 1; b < rs.size(); ++b)
        if (rs[b] - rs[a] >= 5.0) slopes.push_back((errors[b] - errors[a]) / (rs[b] - rs[a]));
    slope = median_of(slopes);
  }
  const double r0 = rs.empty() ? 0.0 : rs.front();
  std::vector<double> offsets;
  for (std::size_t k = 0; k < rs.size(); ++k) offsets.push_back(errors[k] - slope * (rs[k] - r0));
  sched.offset_s = median_of(offsets);
  sched.drift_ppm = slope * 1e6;
  for (const double r : played) sched.onsets.push_back(r + sched.offset_s + slope * (r - r0));
  return sched;
}

// The stretches, in seconds, of at least 50 ms (`shortest` samples) of exact digital silence
// inside a 16 kHz track, not at its ends: where audio that is never silent shows the time no
// capture ran. (A stream's start settles in its first second by a few milliseconds of silence or
// cut, which stay shorter.)
struct Stretch {
  double from = 0.0;
  double to = 0.0;
};
std::vector<Stretch> silent_stretches(const std::filesystem::path& wav, std::size_t shortest = 800) {
  const std::string bytes = vimse::test::slurp(wav);
  std::vector<Stretch> stretches;
  std::optional<std::size_t> run_from;
  for (std::size_t at = 44, i = 0; at + 1 < bytes.size(); at += 2, ++i) {
    if (sample_at(bytes, at) == 0) {
      if (!run_from) run_from = i;
      continue;
    }
    if (run_from && *run_from > 0 && i - *run_from >= shortest)
      stretches.push_back({static_cast<double>(*run_from) / 16000.0, static_cast<double>(i) / 16000.0});
    run_from.reset();
  }
  return stretches;
}

// The count, the first and the worst error of a track's beeps in place, and those out of it.
struct BeepCheck {
  std::size_t beeps = 0;
  double first = -1.0;
  double worst_ms = 0.0;
  std::string misplaced;
};

// The beeps of a track each in its place on the schedule of what its sink played, except where the
// track is silent (`gaps`): a beep that fell there is lost, whole or its front; a cut beep's end is
// in its place, whether a gap or a shorter silence where no stream ran took its front. Every beep
// is in its place to 5 ms, before the first gap and after it, where it comes from a stream started
// again or from what followed a drop, placed by the sound server's instants as the first stream
// is; a track placed by anything but its instants is out by the time the restart or the drop took,
// 100 ms or more. Besides the figures: the beeps lost so, and the worst error after the first gap
// (or after `after`, in seconds, where a new stream may leave none).
struct GapBeeps {
  BeepCheck placed;
  Schedule schedule;
  std::size_t lost = 0;
  double worst_after_ms = 0.0;
  // The mean signed error after the first gap: a shift of all that followed it shows here.
  double mean_after_ms = 0.0;
  // Each gap's worst signed error, of the beeps in place between it and the next.
  std::vector<double> worst_after_gap_ms;
};
GapBeeps check_beeps_around(const std::filesystem::path& wav, const std::vector<Stretch>& gaps, double length,
                            const Played& played, std::optional<double> after = std::nullopt) {
  GapBeeps r;
  std::vector<BeepSpan> spans = beep_spans(wav);
  std::erase_if(spans, [](const BeepSpan& s) { return s.onset < 1.0; });
  if (spans.empty()) return r;
  const double fit_until = std::min(after.value_or(length), gaps.empty() ? length : gaps.front().from);
  r.schedule = schedule_of(spans, played, fit_until);
  const std::vector<double>& due = r.schedule.onsets;
  if (due.empty()) {
    r.placed.misplaced = " nothing to place the beeps by;";
    return r;
  }
  const double whole = spans.front().end - spans.front().onset;
  r.placed.first = spans.front().onset;
  // A beep of 40 ms that begins here has some of it in a gap.
  const auto gap_of = [&](double onset) -> const Stretch* {
    for (const Stretch& gap : gaps)
      if (onset >= gap.from - 0.045 && onset <= gap.to) return &gap;
    return nullptr;
  };
  // From the first beep due in the track's second second.
  std::size_t slot = nearest_index(due, spans.front().onset);
  std::size_t counted_after = 0;
  r.worst_after_gap_ms.assign(gaps.size(), 0.0);
  const auto note_after_gap = [&](double onset, double off_ms) {
    // The last gap that ended before the beep.
    std::size_t after_gap = 0;
    while (after_gap < gaps.size() && gaps[after_gap].to <= onset + 0.005) ++after_gap;
    if (after_gap > 0 && std::fabs(off_ms) > std::fabs(r.worst_after_gap_ms[after_gap - 1]))
      r.worst_after_gap_ms[after_gap - 1] = off_ms;
  };
  const auto missing_up_to = [&](std::size_t k) {
    for (; slot < k; ++slot) {
      if (gap_of(due[slot]))
        ++r.lost;
      else
        r.placed.misplaced += fmt::format(" beep due at {:.4f} s missing;", due[slot]);
    }
  };
  for (const BeepSpan& span : spans) {
    // A beep whose front was lost is found by its end.
    const std::size_t k = nearest_index(due, span.front_cut ? span.end - whole : span.onset);
    if (k < slot) {
      r.placed.misplaced += fmt::format(" a second beep at {:.4f} s;", span.onset);
      continue;
    }
    missing_up_to(k);
    slot = k + 1;
    const double off_ms = (span.onset - due[k]) * 1000.0;
    const bool restarted = after ? span.onset > *after : !gaps.empty() && span.onset > gaps.front().from;
    if (span.front_cut) {
      // Its front lost: judged by its end.
      const double end_ms = (span.end - whole - due[k]) * 1000.0;
      if (std::fabs(end_ms) <= 5.0)
        ++r.lost;
      else
        r.placed.misplaced += fmt::format(" beep {} cut, its end at {:.4f} s ({:+.1f} ms);", k, span.end, end_ms);
      note_after_gap(span.onset, end_ms);
    } else if (std::fabs(off_ms) <= 5.0) {
      ++r.placed.beeps;
      double& worst = restarted ? r.worst_after_ms : r.placed.worst_ms;
      worst = std::max(worst, std::fabs(off_ms));
      if (restarted) {
        r.mean_after_ms += off_ms;
        ++counted_after;
      }
      note_after_gap(span.onset, off_ms);
    } else {
      r.placed.misplaced += fmt::format(" beep {} at {:.4f} s ({:+.1f} ms);", k, span.onset, off_ms);
      note_after_gap(span.onset, off_ms);
    }
  }
  // The slots up to the track's end that a whole beep fits before.
  std::size_t end_slot = slot;
  while (end_slot < due.size() && due[end_slot] + 0.05 <= length) ++end_slot;
  missing_up_to(end_slot);
  if (counted_after > 0) r.mean_after_ms /= static_cast<double>(counted_after);
  return r;
}

// A track that ran throughout: every beep its sink played from the track's first second on, each
// in its place.
void expect_every_beep(const std::filesystem::path& wav, double length, const Played& played,
                       const std::string& log) {
  const GapBeeps beeps = check_beeps_around(wav, {}, length, played);
  std::printf("%s: %zu beeps from %.4f s, worst %.2f ms off what the sink played (offset %.4f s, drift %+.1f ppm, "
              "fitted on %zu)\n",
              wav.filename().c_str(), beeps.placed.beeps, beeps.placed.first, beeps.placed.worst_ms,
              beeps.schedule.offset_s, beeps.schedule.drift_ppm, beeps.schedule.fitted);
  EXPECT_GE(static_cast<double>(beeps.placed.beeps), length - beeps.placed.first - 1.0) << wav.filename();
  EXPECT_LT(beeps.placed.first, 2.0) << wav.filename();
  EXPECT_EQ(beeps.placed.misplaced, "") << wav.filename() << "\n" << log;
}

std::size_t occurrences(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The beeps the two tracks both hold, paired by the second they lie in: the worst gap between the
// tracks, and the pairs further apart than 5 ms. Whole beeps are compared by their onsets; where
// either track lost a beep's front (audio lost, or a stream opened again), by their ends.
struct TrackPairs {
  std::size_t pairs = 0;
  double worst_ms = 0.0;
  std::string apart;
};
TrackPairs compare_tracks(const std::filesystem::path& mic, const std::filesystem::path& system) {
  const auto spans_after_first_second = [](const std::filesystem::path& wav) {
    std::vector<BeepSpan> spans = beep_spans(wav);
    std::erase_if(spans, [](const BeepSpan& s) { return s.onset < 1.0; });
    return spans;
  };
  const std::vector<BeepSpan> heard = spans_after_first_second(system);
  const std::vector<BeepSpan> mic_spans = spans_after_first_second(mic);
  TrackPairs r;
  if (heard.empty() || mic_spans.empty()) return r;
  for (const BeepSpan& at : mic_spans) {
    const auto near =
        std::find_if(heard.begin(), heard.end(), [&](const BeepSpan& s) { return std::fabs(s.end - at.end) < 0.5; });
    if (near == heard.end()) continue;
    const bool by_end = at.front_cut || near->front_cut;
    // One track lost the beep's front and the other its end: nothing of it is in both.
    if (by_end && (at.end_cut || near->end_cut)) continue;
    ++r.pairs;
    const double gap_ms = (by_end ? at.end - near->end : at.onset - near->onset) * 1000.0;
    r.worst_ms = std::max(r.worst_ms, std::fabs(gap_ms));
    if (std::fabs(gap_ms) > 5.0)
      r.apart += fmt::format(" {:.4f} s ({:+.1f} ms{});", at.onset, gap_ms, by_end ? ", by its end" : "");
  }
  return r;
}

// The seconds of audio the log says a track lost (its "{} s of ... audio lost" lines).
double logged_loss(const std::string& log, std::string_view what) {
  double lost = 0.0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(what);
    if (at == std::string::npos) continue;
    const std::size_t from = line.rfind("Meeting: ", at);
    if (from != std::string::npos) lost += std::atof(line.c_str() + from + 9);
  }
  return lost;
}

// The time a microphone was away (`reopens` times) is silence in its track, and the log says as
// much lost, as long as it was. A stream opened again at once is away for less than 50 ms, so the
// silence is counted from 5 ms, the placement's tolerance. A new stream here often begins with 12
// to 20 ms of exact zeros that the recorder delivers as audio (the beeps after them lie in place):
// silence the sink cannot tell from audio, so each reopening's silence may be longer than its loss
// by up to 25 ms, never shorter.
void expect_mic_silence_logged_lost(const std::filesystem::path& wav, const std::string& whole_log,
                                    const std::string& log, std::size_t reopens) {
  double silent = 0.0;
  std::string text;
  for (const Stretch& gap : silent_stretches(wav, 80)) {
    text += fmt::format(" {:.4f} to {:.4f} s;", gap.from, gap.to);
    silent += gap.to - gap.from;
  }
  const double lost = logged_loss(whole_log, "s of microphone audio lost");
  std::printf("mikrofon.wav: silent from 5 ms%s %.3f s in all, %.3f s logged lost\n", text.c_str(), silent, lost);
  EXPECT_GE(silent, lost - 0.01) << text << "\n" << log;
  EXPECT_LE(silent, lost + 0.025 * static_cast<double>(reopens)) << text << "\n" << log;
}

// The microphones a meeting test records the speakers by, so that one sound reaches both tracks
// from one sink: the sink's own monitor, and a virtual source over it, as the noise and echo
// filters on users' desktops are (a source of its own, with latencies of its own).
struct MicrophoneSetUp {
  const char* what;
  const char* device_name;
  // The server's name of the source.
  const char* source;
};
constexpr std::array<MicrophoneSetUp, 2> kMicrophoneSetUps = {{
    {"the monitor as microphone", "Monitor of KvislOut", "kvisl_out.monitor"},
    {"a virtual source over the monitor", "KvislFilter", "kvisl_filter"},
}};
// Loads the virtual source over the speakers' monitor; the set-ups then choose by name. Gives its
// module's index.
int add_virtual_source() {
  const std::string loaded = shell_out(
      "pactl load-module module-virtual-source source_name=kvisl_filter master=kvisl_out.monitor "
      "source_properties=device.description=KvislFilter 2>&1");
  EXPECT_GT(std::atoi(loaded.c_str()), 0) << loaded;
  return std::atoi(loaded.c_str());
}

// The meeting records the speakers' monitor as its microphone too, so that one beep played out
// reaches both tracks from one sink.
class MeetingStops : public MeetingRecordingRun {
 protected:
  // Stops the program, or with `server` the sound server, for each of `stops`.
  void stop_and_check(std::initializer_list<std::chrono::milliseconds> stops,
                      const MicrophoneSetUp& set_up = kMicrophoneSetUps[0], bool server = false) {
    keep_audio();
    EXPECT_EQ(run_.call("set_selected_microphone", fmt::format(R"({{"deviceName":"{}"}})", set_up.device_name)),
              R"({"ok":null})");
    double playing = 4.0;
    for (const auto stop : stops) playing += std::chrono::duration<double>(stop).count() + 2.0;
    // A soft tone under the beeps is never exactly silent, so that a track's silence shows where
    // its audio was lost. A player that asks for 100 ms writes so that the server holds about
    // 10 ms of each 20 ms block back from the monitor's streams throughout, which its timing
    // replies leave out: what follows a loss, placed by them alone, lies that much late.
    ASSERT_TRUE(record_sink("kvisl_out"));
    // A source of its own over the monitor may keep more or less of the silence a starved player
    // left than the monitor's streams do (see `beep_onsets`): the microphone's silence is judged by
    // what that source gave.
    const bool own_source = std::string_view(set_up.source) != kMicrophoneSetUps[0].source;
    if (own_source) ASSERT_TRUE(record_source(set_up.source, set_up.source));
    auto players = play_beeps(static_cast<std::size_t>(playing) + 4, 0.02f, {"kvisl_out"}, 100);
    ASSERT_EQ(players.size(), 1u);
    const auto [asked, meta, started] = start_meeting_timed();
    std::this_thread::sleep_for(2s);
    std::string stopped_at;
    const int stopped_pid = server ? pulse_.server_pid() : run_.pid();
    for (const auto stop : stops) {
      ASSERT_EQ(::kill(stopped_pid, SIGSTOP), 0);
      const double from = seconds_since(started);
      std::this_thread::sleep_for(stop);
      ASSERT_EQ(::kill(stopped_pid, SIGCONT), 0);
      stopped_at += fmt::format(" {:.2f} to {:.2f} s;", from, seconds_since(started));
      std::this_thread::sleep_for(2s);
    }
    const auto [at_least, at_most, stopped, dir, whole_log, log] =
        stop_timed(asked, meta, started,
                   {"start settled at", "audio lost", "the microphone failed", "of silence in the",
                    "the system audio stopped", "recorder failed", "did not run for", "dropped",
                    "loopback starts again", "loopback stream error", "the sound server"});
    std::printf("stopped:%s\n%s", stopped_at.c_str(), log.c_str());
    // Both tracks come from the one sink.
    const Played played = played_beeps("kvisl_out", asked);
    const Played mic_heard = own_source ? played_beeps(set_up.source, asked) : played;
    // Where the sink itself played nothing (its player starved), on the recorder's timeline.
    const std::vector<Stretch> sink_silent = silent_stretches(pulse_.dir() / "kvisl_out.reference.wav");
    const std::vector<Stretch> mic_source_silent =
        own_source ? silent_stretches(pulse_.dir() / (std::string(set_up.source) + ".reference.wav")) : sink_silent;
    double silent_in_either = 0.0;
    const std::map<std::string, std::string_view> loss_line = {{"mikrofon.wav", "s of microphone audio lost"},
                                                               {"system.wav", "s of system audio lost"}};
    for (const auto& [track, lost_line] : loss_line) {
      const double length = track_seconds(dir / track);
      std::printf("%s: %.3f s of %.3f to %.3f s recorded\n", track.c_str(), length, at_least, at_most);
      EXPECT_GE(length, at_least - 0.1) << track << "\n" << log;
      EXPECT_LE(length, at_most + 0.1) << track << "\n" << log;
      // Silent only where the sound server dropped what it could not hold, as much as the log says,
      // or where the sink played silence, which the track holds at the same place.
      const std::vector<Stretch> gaps = silent_stretches(dir / track);
      // Every beep delivered in its place to 5 ms, whatever the track lost before it: the sound
      // server's word on when it captured what followed a drop places it as exactly as the rest.
      // A track placed by anything but its instants is out by the seconds dropped.
      const bool mic = track == "mikrofon.wav";
      const GapBeeps beeps = check_beeps_around(dir / track, gaps, length, mic ? mic_heard : played);
      const std::vector<Stretch>& source_silent = mic ? mic_source_silent : sink_silent;
      const auto the_sinks = [&](const Stretch& gap) {
        return std::any_of(source_silent.begin(), source_silent.end(), [&](const Stretch& played_silence) {
          const double offset = beeps.schedule.offset_s;
          return std::fabs(gap.from - (played_silence.from + offset)) < 0.02 &&
                 std::fabs(gap.to - (played_silence.to + offset)) < 0.02;
        });
      };
      std::string gap_text;
      double silent = 0.0;
      for (const Stretch& gap : gaps) {
        const bool sinks = the_sinks(gap);
        gap_text += fmt::format(" {:.3f} to {:.3f} s{};", gap.from, gap.to, sinks ? " (the sink's)" : "");
        if (!sinks) silent += gap.to - gap.from;
      }
      const double lost = logged_loss(whole_log, lost_line);
      std::printf("%s: silent%s %.3f s in all, %.3f s logged lost\n", track.c_str(), gap_text.c_str(), silent, lost);
      EXPECT_NEAR(silent, lost, 0.05) << track << ":" << gap_text << "\n" << log;
      silent_in_either += silent;
      std::string after_each;
      for (const double worst : beeps.worst_after_gap_ms) after_each += fmt::format(" {:+.2f}", worst);
      std::printf("%s: %zu beeps in place from %.4f s, %zu lost, worst %.2f ms off what the sink played before "
                  "the first loss and %.2f ms after it (after each loss:%s ms; offset %.4f s, drift %+.1f ppm, "
                  "fitted on %zu)\n",
                  track.c_str(), beeps.placed.beeps, beeps.placed.first, beeps.lost, beeps.placed.worst_ms,
                  beeps.worst_after_ms, after_each.c_str(), beeps.schedule.offset_s, beeps.schedule.drift_ppm,
                  beeps.schedule.fitted);
      EXPECT_LT(beeps.placed.first, 2.0) << track;
      EXPECT_EQ(beeps.placed.misplaced, "") << track << ":" << gap_text << "\n" << log;
    }
    // The tracks against each other, beep by beep.
    const TrackPairs pairs = compare_tracks(dir / "mikrofon.wav", dir / "system.wav");
    std::printf("tracks: %zu beeps in both, at most %.2f ms apart\n", pairs.pairs, pairs.worst_ms);
    // A beep a second in both, but where either lost it, where the sink played none (its player
    // starved while the server stood still) and in the first second.
    double sink_played_nothing = 0.0;
    for (const Stretch& quiet : sink_silent) sink_played_nothing += quiet.to - quiet.from;
    EXPECT_GE(static_cast<double>(pairs.pairs), at_least - silent_in_either - sink_played_nothing - 3.0);
    EXPECT_EQ(pairs.apart, "") << log;
    EXPECT_NEAR(stopped_seconds(stopped), track_seconds(dir / "system.wav"), 0.1);
    // No stop is taken for a dead device.
    for (const char* wrong : {"the microphone failed", "of silence in the", "the system audio stopped",
                              "recorder failed"})
      EXPECT_EQ(log.find(wrong), std::string::npos) << wrong << "\n" << log;
    end_run(players);
  }
};

TEST_F(MeetingStops, StopsOfHalfASecondToThirtySecondsKeepEveryDeliveredBeepOfBothTracksInItsPlace) {
  // The program stopped as a starved laptop stops it: the sound server keeps what it captured
  // meanwhile, as much as the stream's buffer holds, so both tracks come out whole up to that, each
  // beep where it was heard; what the server dropped is silence at its place, and logged.
  stop_and_check({500ms, 2000ms, 3500ms, 5000ms, 8000ms, 15000ms, 30000ms});
}

TEST_F(MeetingStops, StopsOfTheProgramKeepEveryBeepOfAVirtualSourceInItsPlace) {
  // The same with a microphone of its own over the monitor, as a noise filter is: 11 s outlasts
  // the stall bounds of the microphone's watchdog, 30 s what the server keeps.
  add_virtual_source();
  stop_and_check({2000ms, 11000ms, 30000ms}, kMicrophoneSetUps[1]);
}

TEST_F(MeetingStops, StallsOfTheSoundServerLoseNothingItKept) {
  // The sound server stopped, as a starved machine stops it: it holds the streams, and hands on
  // what it kept when it runs again. No microphone is opened again for it, which would lose that.
  stop_and_check({2000ms, 11000ms}, kMicrophoneSetUps[0], true);
}
TEST_F(MeetingStops, StallsOfTheSoundServerLoseNothingAVirtualSourceKept) {
  add_virtual_source();
  stop_and_check({2000ms, 11000ms}, kMicrophoneSetUps[1], true);
}

// The source output index of the program's stream of that media name ("Kvisla system audio",
// "Kvisla microphone"), from pactl's listing; empty when none is there.
std::string source_output_named(std::string_view name) {
  std::istringstream listing(shell_out("pactl list source-outputs 2>&1"));
  const std::string wanted = fmt::format("media.name = \"{}\"", name);
  std::string index;
  for (std::string line; std::getline(listing, line);) {
    if (line.rfind("Source Output #", 0) == 0) index = line.substr(15);
    if (line.find(wanted) != std::string::npos) return index;
  }
  return {};
}

// Ends a source output as the sound server does when it takes a stream away. pactl cannot; the
// server's command line, loaded on a socket in `dir`, can. Gives what the command line answered,
// or why it could not be asked.
std::string kill_source_output(const std::filesystem::path& dir, const std::string& index) {
  const std::string socket_path = (dir / "cli").string();
  if (!std::filesystem::exists(socket_path))
    (void)shell_out("pactl load-module module-cli-protocol-unix socket=" + socket_path + " 2>&1");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "no socket";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof(address.sun_path)) {
    ::close(fd);
    return "the socket's path is too long";
  }
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return "the command line did not answer";
  }
  const std::string command = "kill-source-output " + index + "\n";
  std::string reply;
  if (::write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size())) {
    // The command line ends the session at the end of its input, after its answer.
    ::shutdown(fd, SHUT_WR);
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

TEST_F(MeetingRecordingRun, RestartsOfTheSystemAudioKeepEveryBeepOfItInItsPlace) {
  // 40 ms beeps every second into the microphone and out of the speakers, while the system audio
  // starts again three times: asked for by the page, after its stream was killed in the sound
  // server, and asked for again. Each new capture is placed by when it heard its audio on the
  // meeting's timeline, so the beeps after a restart lie where those before it do. A soft tone
  // under the beeps is never exactly silent, so that the track's silence shows where no capture
  // ran.
  keep_audio();
  ASSERT_TRUE(record_sink("kvisl_feed"));
  ASSERT_TRUE(record_sink("kvisl_out"));
  auto players = play_beeps(40, 0.02f);
  ASSERT_EQ(players.size(), 2u);
  const auto [asked, meta, started] = start_meeting_timed();
  const auto back = [&](std::size_t times) {
    return eventually([&] { return occurrences(run_.current_log(), "Meeting: the system audio is back") >= times; });
  };
  std::string restarts;
  for (std::size_t restart = 1; restart <= 3; ++restart) {
    // Recorded for a while between two restarts, a length of the test's choosing.
    std::this_thread::sleep_for(3s);
    const double from = seconds_since(started);
    std::string answer;
    if (restart == 2) {
      const std::string stream = source_output_named("Kvisla system audio");
      ASSERT_FALSE(stream.empty()) << shell_out("pactl list source-outputs 2>&1");
      answer = kill_source_output(pulse_.dir(), stream);
    } else {
      answer = run_.invoke("kvisl_mote_systemlyd_igjen");
      EXPECT_EQ(answer, R"({"ok":null})");
    }
    ASSERT_TRUE(back(restart)) << answer << "\n" << run_.current_log();
    restarts += fmt::format(" {:.2f} to {:.2f} s;", from, seconds_since(started));
  }
  // The recording runs on after the last restart, a length of the test's choosing.
  std::this_thread::sleep_for(3s);
  const auto [at_least, at_most, stopped, dir, whole_log, log] =
      stop_timed(asked, meta, started,
                 {"start settled at", "audio lost", "the microphone failed", "of silence in the", "the system audio",
                  "loopback stream error", "recorder failed", "Meeting: stopped"});
  std::printf("restarted:%s\n%s", restarts.c_str(), log.c_str());
  EXPECT_EQ(occurrences(whole_log, "Meeting: the system audio starts again (asked for)"), 2u) << log;
  EXPECT_EQ(occurrences(whole_log, "Meeting: the system audio stopped; starting it again"), 1u) << log;
  EXPECT_NE(whole_log.find("restarted 3)"), std::string::npos) << log;
  expect_recorded_lengths(dir, at_least, at_most, log);
  // The microphone ran throughout: every beep, each in its place.
  expect_every_beep(dir / "mikrofon.wav", track_seconds(dir / "mikrofon.wav"), played_beeps("kvisl_feed", asked), log);
  // The system track: silent only where a restart left it without a capture, once for each, and
  // the beeps of every capture in their places around those gaps.
  const double system_length = track_seconds(dir / "system.wav");
  const std::vector<Stretch> gaps = silent_stretches(dir / "system.wav");
  std::string gap_text;
  for (const Stretch& gap : gaps) gap_text += fmt::format(" {:.3f} to {:.3f} s;", gap.from, gap.to);
  std::printf("system.wav: silent%s\n", gap_text.c_str());
  EXPECT_EQ(gaps.size(), 3u) << gap_text;
  const GapBeeps system_beeps = check_beeps_around(dir / "system.wav", gaps, system_length, played_beeps("kvisl_out", asked));
  std::printf("system.wav: %zu beeps in place from %.4f s, %zu lost in the gaps, worst %.2f ms off what the sink "
              "played before the first restart and %.2f ms after it (drift %+.1f ppm)\n",
              system_beeps.placed.beeps, system_beeps.placed.first, system_beeps.lost, system_beeps.placed.worst_ms,
              system_beeps.worst_after_ms, system_beeps.schedule.drift_ppm);
  EXPECT_LT(system_beeps.placed.first, 2.0);
  EXPECT_EQ(system_beeps.placed.misplaced, "") << gap_text << "\n" << log;
  EXPECT_NEAR(stopped_seconds(stopped), system_length, 0.1);
  for (const char* wrong : {"audio lost", "the microphone failed", "of silence in the", "recorder failed"})
    EXPECT_EQ(log.find(wrong), std::string::npos) << wrong << "\n" << log;
  end_run(players);
}

TEST_F(MeetingRecordingRun, ASystemStreamThatGetsNothingIsStartedAgainOnceThoughItsFillKeepsTheTracksLength) {
  // The speakers suspended for 8 s: the system audio's stream stays but gets nothing, while its
  // fill keeps the track's length. The guard judges the stall by what the stream gave, so it starts
  // the capture again once; the new stream gets nothing either until the speakers run, and is not
  // started again for that. Beeps into the microphone show that it ran on throughout.
  keep_audio();
  ASSERT_TRUE(record_sink("kvisl_feed"));
  auto players = play_beeps(24, 0.0f);
  ASSERT_EQ(players.size(), 2u);
  const auto [asked, meta, started] = start_meeting_timed();
  std::this_thread::sleep_for(3s);
  // On the tracks an instant lies between its time since the start call returned and its time
  // since it was asked: a start that took a second (the system capture slow to start) moves it.
  const std::string suspended = shell_out("pactl suspend-sink kvisl_out 1 2>&1");
  const double suspended_at = seconds_since(started), suspended_by = seconds_since(asked);
  std::this_thread::sleep_for(8s);
  const std::string resumed = shell_out("pactl suspend-sink kvisl_out 0 2>&1");
  const double resumed_at = seconds_since(started), resumed_by = seconds_since(asked);
  EXPECT_EQ(suspended + resumed, "");
  std::this_thread::sleep_for(4s);
  const auto [at_least, at_most, stopped, dir, whole_log, log] =
      stop_timed(asked, meta, started,
                 {"start settled at", "audio lost", "the microphone failed", "the system audio", "loopback stream",
                  "Meeting: stopped"});
  std::printf("suspended from %.2f to %.2f s (%.2f to %.2f s since the start was asked)\n%s", suspended_at, resumed_at,
              suspended_by, resumed_by, log.c_str());
  EXPECT_EQ(occurrences(whole_log, "Meeting: the system audio stopped; starting it again"), 1u) << log;
  EXPECT_EQ(occurrences(whole_log, "Meeting: the system audio is back"), 1u) << log;
  EXPECT_NE(whole_log.find("restarted 1)"), std::string::npos) << log;
  expect_recorded_lengths(dir, at_least, at_most, log);
  // The system track: sound before the speakers stopped and after they ran again, silence between.
  const auto system = dir / "system.wav";
  EXPECT_GT(rms(system, 0.5, suspended_at - 0.5), 0.01) << sound_span(system, 0.0, at_least);
  EXPECT_EQ(rms(system, suspended_by + 0.5, resumed_at - 0.5), 0.0) << sound_span(system, suspended_at, resumed_by);
  EXPECT_GT(rms(system, resumed_by + 1.0, at_least - 0.5), 0.01) << sound_span(system, resumed_at, at_least) << "\n"
                                                                   << log;
  EXPECT_NEAR(stopped_seconds(stopped), track_seconds(system), 0.1);
  expect_every_beep(dir / "mikrofon.wav", track_seconds(dir / "mikrofon.wav"), played_beeps("kvisl_feed", asked), log);
  end_run(players);
}

// The microphone's stream taken away by the sound server three times: each time the microphone
// opens again and joins its track where its instants put it, so the time it was away is silence at
// its place and every beep after it lies where those before it do, to the 5 ms a track keeps, in
// the track and against the system track. The microphone is the speakers' monitor, which feeds
// both tracks from one sink (this server's virtual microphone leaves out the render-ahead of the
// sink it is fed from, up to a 20 ms block, and so is placed anywhere within that at each opening).
// The server holds part of a monitor's audio back from a record stream, and its timing replies
// leave that out; the capture measures it, and a stream goes by the earliest of its first
// second's instants. A soft tone under the beeps is never exactly silent, so that the track's
// silence shows where no stream ran.
class MeetingMicrophoneReopens : public MeetingRecordingRun {
 protected:
  void reopen_and_check(const MicrophoneSetUp& set_up);
  // Stops the meeting whose microphone failed and opened again `reopens` times, the first at
  // `first_reopen` s (`what` says when), and checks both tracks against what the speakers played.
  void stop_and_check_reopened(Clock::time_point asked, const base::json::Value& meta, Clock::time_point started,
                               std::size_t reopens, double first_reopen, const std::string& what);
};

TEST_F(MeetingMicrophoneReopens, AMicrophoneOpenedAgainKeepsEveryBeepInItsPlaceAndWithTheSystemTrack) {
  reopen_and_check(kMicrophoneSetUps[0]);
}
TEST_F(MeetingMicrophoneReopens, AVirtualSourceOpenedAgainKeepsEveryBeepInItsPlaceAndWithTheSystemTrack) {
  add_virtual_source();
  reopen_and_check(kMicrophoneSetUps[1]);
}

void MeetingMicrophoneReopens::reopen_and_check(const MicrophoneSetUp& set_up) {
  keep_audio();
  EXPECT_EQ(run_.call("set_selected_microphone", fmt::format(R"({{"deviceName":"{}"}})", set_up.device_name)),
            R"({"ok":null})");
  ASSERT_TRUE(record_sink("kvisl_out"));
  auto players = play_beeps(30, 0.02f, {"kvisl_out"});
  ASSERT_EQ(players.size(), 1u);
  const auto [asked, meta, started] = start_meeting_timed();
  const auto open_again = [&](std::size_t times) {
    return eventually(
        [&] { return occurrences(run_.current_log(), "Meeting: the microphone is open again") >= times; });
  };
  // Each stream is taken away at a set time (3.45, 6.45 and 9.45 s), found beforehand so that a
  // loaded machine's slow listing neither delays the kill nor adds up over the three. Where the
  // gap falls against the beeps is left to the start's phase: a beep that it cuts is judged by its
  // end.
  std::string reopens;
  double first_reopen = 0.0;
  for (std::size_t reopen = 1; reopen <= 3; ++reopen) {
    const std::string stream = source_output_named("Kvisla microphone");
    ASSERT_FALSE(stream.empty()) << shell_out("pactl list source-outputs 2>&1");
    std::this_thread::sleep_until(started + std::chrono::milliseconds(450 + 3000 * reopen));
    const double from = seconds_since(started);
    if (reopen == 1) first_reopen = from;
    const std::string answer = kill_source_output(pulse_.dir(), stream);
    ASSERT_TRUE(open_again(reopen)) << answer << "\n" << run_.current_log();
    reopens += fmt::format(" {:.2f} to {:.2f} s;", from, seconds_since(started));
  }
  // The recording runs on after the last reopening, a length of the test's choosing.
  std::this_thread::sleep_for(3s);
  stop_and_check_reopened(asked, meta, started, 3, first_reopen, "reopened:" + reopens);
  end_run(players);
}

void MeetingMicrophoneReopens::stop_and_check_reopened(Clock::time_point asked, const base::json::Value& meta,
                                                       Clock::time_point started, std::size_t reopens,
                                                       double first_reopen, const std::string& what) {
  const auto [at_least, at_most, stopped, dir, whole_log, log] =
      stop_timed(asked, meta, started,
                 {"start settled at", "audio lost", "the microphone", "of silence in the", "the system audio",
                  "recorder failed", "Meeting: stopped"});
  std::printf("%s\n%s", what.c_str(), log.c_str());
  EXPECT_EQ(occurrences(whole_log, "Meeting: the microphone failed"), reopens) << log;
  expect_recorded_lengths(dir, at_least, at_most, log);
  // The system track ran throughout: every beep, each in its place.
  // Both tracks come from the one sink.
  const Played played = played_beeps("kvisl_out", asked);
  expect_every_beep(dir / "system.wav", track_seconds(dir / "system.wav"), played, log);
  // The microphone track: silent where no stream ran, and the beeps of every stream in place.
  const double mic_length = track_seconds(dir / "mikrofon.wav");
  const std::vector<Stretch> gaps = silent_stretches(dir / "mikrofon.wav");
  std::string gap_text;
  for (const Stretch& gap : gaps) gap_text += fmt::format(" {:.3f} to {:.3f} s;", gap.from, gap.to);
  std::printf("mikrofon.wav: silent%s\n", gap_text.c_str());
  expect_mic_silence_logged_lost(dir / "mikrofon.wav", whole_log, log, reopens);
  const GapBeeps mic_beeps = check_beeps_around(dir / "mikrofon.wav", gaps, mic_length, played, first_reopen);
  std::printf("mikrofon.wav: %zu beeps in place from %.4f s, %zu lost in the gaps, worst %.2f ms off before the "
              "first reopening and %.2f ms after it (%+.2f ms on average)\n",
              mic_beeps.placed.beeps, mic_beeps.placed.first, mic_beeps.lost, mic_beeps.placed.worst_ms,
              mic_beeps.worst_after_ms, mic_beeps.mean_after_ms);
  std::string per_gap;
  for (const double worst : mic_beeps.worst_after_gap_ms) per_gap += fmt::format(" {:+.2f}", worst);
  std::printf("mikrofon.wav: worst after each gap (ms):%s\n", per_gap.c_str());
  EXPECT_LT(mic_beeps.placed.first, 2.0);
  EXPECT_GE(static_cast<double>(mic_beeps.placed.beeps + mic_beeps.lost), mic_length - mic_beeps.placed.first - 1.0);
  EXPECT_EQ(mic_beeps.placed.misplaced, "") << gap_text << "\n" << log;
  const TrackPairs pairs = compare_tracks(dir / "mikrofon.wav", dir / "system.wav");
  std::printf("tracks: %zu beeps in both, at most %.2f ms apart\n", pairs.pairs, pairs.worst_ms);
  EXPECT_GE(static_cast<double>(pairs.pairs), at_least - 3.0 - static_cast<double>(mic_beeps.lost));
  EXPECT_EQ(pairs.apart, "") << log;
  EXPECT_NEAR(stopped_seconds(stopped), track_seconds(dir / "system.wav"), 0.1);
  for (const char* wrong : {"system audio lost", "the system audio stopped"})
    EXPECT_EQ(log.find(wrong), std::string::npos) << wrong << "\n" << log;
}

// How many samples of exact silence a 16-bit track ends with.
std::size_t trailing_silence(const std::filesystem::path& wav) {
  const std::string bytes = vimse::test::slurp(wav);
  std::size_t silent = 0;
  for (std::size_t at = bytes.size(); at >= 46 && sample_at(bytes, at - 2) == 0; at -= 2) ++silent;
  return silent;
}

TEST_F(MeetingRecordingRun, AToneThroughTheStopIsInBothTracksUpToTheirOneEnd) {
  // The sound server hands a stream its audio tens of milliseconds after it was heard: a stop
  // that ended the microphone at once left that much of its track a fill of zeros while the system
  // track held the tone to its end. Both tracks hold what was heard up to the stop, and end at
  // one sample.
  keep_audio();
  add_virtual_source();
  std::vector<float> tone(48000 * 120);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.3f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 250.0 * i / 48000.0));
  const auto tone_wav = pulse_.dir() / "tone.wav";
  std::string error;
  ASSERT_TRUE(transcribe::tools::write_wav(tone_wav.string(), tone, 48000, transcribe::tools::WavFormat::Pcm16, &error))
      << error;
  auto player = pulse_.run("paplay", {"-d", "kvisl_out", tone_wav.string()});
  ASSERT_TRUE(player) << player.error();
  for (const MicrophoneSetUp& set_up : kMicrophoneSetUps) {
    EXPECT_EQ(run_.call("set_selected_microphone", fmt::format(R"({{"deviceName":"{}"}})", set_up.device_name)),
              R"({"ok":null})");
    for (int stop = 0; stop < 3; ++stop) {
      const base::json::Value meta = start_meeting();
      std::this_thread::sleep_for(std::chrono::milliseconds(10300 + 170 * stop));
      (void)ok_answer(run_.call("kvisl_mote_stop"));
      const auto dir = folder(meta);
      const std::size_t mic = trailing_silence(dir / "mikrofon.wav");
      const std::size_t system = trailing_silence(dir / "system.wav");
      std::printf("%s, stop %d: the tone ends %.2f ms before the microphone track's end, %.2f ms before the system "
                  "track's\n",
                  set_up.what, stop, static_cast<double>(mic) / 16.0, static_cast<double>(system) / 16.0);
      EXPECT_EQ(std::filesystem::file_size(dir / "mikrofon.wav"), std::filesystem::file_size(dir / "system.wav"))
          << set_up.what << "\n" << lines_with(run_.current_log(), {"Meeting:", "heard up to", "recording stopped"});
      EXPECT_LE(mic, 16u) << set_up.what << "\n" << lines_with(run_.current_log(), {"Meeting:", "heard up to"});
      EXPECT_LE(system, 16u) << set_up.what;
    }
  }
  (*player)->terminate();
  (void)(*player)->wait();
  pill_.reset();
  EXPECT_EQ(run_.terminate(), 0) << run_.log();
}

// Where a track first gets loud, in seconds; -1 when it never does.
double first_loud(const std::filesystem::path& wav) {
  const std::string bytes = vimse::test::slurp(wav);
  for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
    const auto sample = sample_at(bytes, at);
    if (sample > 16000 || sample < -16000) return static_cast<double>(at - 44) / 32000.0;
  }
  return -1.0;
}

TEST_F(MeetingRecordingRun, AClickIntoBothTracksLandsAtOneInstantInBoth) {
  keep_audio();
  // The microphone records the output, so that one click reaches both tracks from one sink: its
  // monitor, and a virtual source over the monitor, whose latency the server tells as the
  // source's own. A sink that plays into two sinks may feed them a fragment apart on a busy
  // machine, which would be measured as a gap between the tracks. Both tracks place the sink's
  // audio by when it plays it, each to the 5 ms a track keeps; nothing is fitted between them.
  add_virtual_source();
  std::vector<float> click(48000, 0.0f);
  std::fill_n(click.begin() + 24000, 480, 0.9f);  // 10 ms at 0.5 s
  const auto click_wav = pulse_.dir() / "click.wav";
  std::string error;
  ASSERT_TRUE(transcribe::tools::write_wav(click_wav.string(), click, 48000, transcribe::tools::WavFormat::Pcm16, &error))
      << error;
  for (const MicrophoneSetUp& set_up : kMicrophoneSetUps) {
    EXPECT_EQ(run_.call("set_selected_microphone", fmt::format(R"({{"deviceName":"{}"}})", set_up.device_name)),
              R"({"ok":null})");
    const std::size_t settles = occurrences(run_.current_log(), "start settled at");
    const base::json::Value meta = start_meeting();
    std::this_thread::sleep_for(3s);
    auto played = pulse_.run("paplay", {"-d", "kvisl_out", click_wav.string()});
    ASSERT_TRUE(played) << played.error();
    ASSERT_TRUE((*played)->wait());
    // The recording runs on after the click, a length of the test's choosing.
    std::this_thread::sleep_for(7s);
    (void)ok_answer(run_.call("kvisl_mote_stop"));
    const auto dir = folder(meta);
    const double mic = first_loud(dir / "mikrofon.wav");
    const double system = first_loud(dir / "system.wav");
    ASSERT_GT(mic, 2.0) << set_up.what;
    ASSERT_GT(system, 2.0) << set_up.what;
    // No stray sound before the click: nothing is written where it was not heard.
    EXPECT_NEAR(mic, system, 0.5) << set_up.what << ": a loud sound in the microphone track at " << mic << " s";
    // Both tracks begin at one instant and place the devices' audio by when it was heard.
    std::printf("%s: click in the microphone track at %.4f s, in the system track at %.4f s, %+.1f ms apart\n",
                set_up.what, mic, system, (mic - system) * 1000.0);
    // How each track's start settled, for a run that fails.
    const std::string settled = lines_with(run_.current_log(), {"start settled at"});
    EXPECT_NEAR(mic, system, 0.005) << set_up.what << ": microphone " << mic << " s, system " << system << " s\n"
                                    << settled;
    EXPECT_EQ(occurrences(run_.current_log(), "start settled at"), settles + 2) << settled;
  }
  pill_.reset();
  EXPECT_EQ(run_.terminate(), 0) << run_.log();
}

TEST_F(MeetingRecordingRun, AMeetingStartedBeforeTheShortcutsGetsItsMuteShortcutOnceTheyAreUp) {
  // Started hidden, no page has set the shortcuts up yet when the meeting starts.
  (void)start_meeting();
  ASSERT_TRUE(run_.log_shows("could not register the mute shortcut: VimseKeysState not initialized")) << run_.current_log();
  ASSERT_EQ(run_.notepad_in_front(), std::nullopt);
  ASSERT_TRUE(run_.log_shows("Meeting: the mute shortcut is registered")) << run_.current_log();
  const auto chord = [&] {
    const auto [status, body] = run_.post(
        "/test/keys", R"({"keys":[{"key":"ctrl_left","down":true},{"key":"alt_left","down":true},)"
                      R"({"key":"shift_left","down":true},{"key":"m","down":true},{"key":"m","down":false},)"
                      R"({"key":"shift_left","down":false},{"key":"alt_left","down":false},{"key":"ctrl_left","down":false}]})");
    EXPECT_EQ(status, 200) << body;
  };
  const auto muted = [&] { return ok_answer(run_.invoke("kvisl_mote_status")).find("dempet")->as_bool(); };
  EXPECT_FALSE(muted());
  chord();
  EXPECT_TRUE(eventually(muted));
  chord();
  EXPECT_TRUE(eventually([&] { return !muted(); }));
  pill_.reset();
  EXPECT_EQ(run_.terminate(), 0) << run_.log();
}

// The meetings folder on a small file system of the test's own, which it can fill and empty again.
class SmallDisk {
 public:
  explicit SmallDisk(fs::path at) : at_(std::move(at)) {
    fs::create_directories(at_);
    mounted_ = shell_out(fmt::format("mount -t tmpfs -o size=1100m kvisl-full '{}' 2>&1 && echo mounted", at_.string()))
                   .find("mounted") != std::string::npos;
  }
  ~SmallDisk() {
    if (mounted_) (void)shell_out(fmt::format("umount -l '{}' 2>&1", at_.string()));
  }
  bool mounted() const { return mounted_; }
  // Room for `kib` more, in whole pages.
  bool leave(std::uint64_t kib) {
    const auto space = fs::space(at_);
    const std::uint64_t used_kib = (space.capacity - space.free) / 1024;
    return resize(used_kib + kib);
  }
  bool resize(std::uint64_t kib) {
    return shell_out(fmt::format("mount -o remount,size={}k '{}' 2>&1 && echo done", kib, at_.string())).find("done") !=
           std::string::npos;
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// The meetings folder on a small disk of its own, and a meeting that records on for 8 s after the
// disk refused its audio, some 3 s after the start.
class FullDiskMeeting : public MeetingRecordingRun {
 protected:
  void SetUp() override {
    MeetingRecordingRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    disk_.emplace(run_.data_dir() / "moter");
    if (!disk_->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  void TearDown() override {
    disk_.reset();
    MeetingRecordingRun::TearDown();
  }
  fs::path record_into_full_disk() {
    keep_audio();
    const auto dir = folder(start_meeting());
    std::this_thread::sleep_for(4s);
    // Some 3 s more of both tracks fit; then the disk refuses the audio and the record alike.
    EXPECT_TRUE(disk_->leave(192));
    EXPECT_TRUE(eventually([&] { return run_.current_log().find("the disk refused the audio") != std::string::npos; }))
        << run_.current_log();
    std::this_thread::sleep_for(8s);
    return dir;
  }
  // The seconds a track's data holds.
  static double held_seconds(const fs::path& track) { return static_cast<double>(fs::file_size(track) - 44) / 32000.0; }

  std::optional<SmallDisk> disk_;
};

TEST_F(FullDiskMeeting, AFullDiskIsNotReportedAsSavedAndTheTracksKeepTheirTrueLength) {
  const fs::path dir = record_into_full_disk();
  ASSERT_FALSE(HasFailure());

  const std::size_t pill_at = pill_->received().size();
  EXPECT_EQ(run_.call("kvisl_mote_stop"), R"({"err":"lagring"})");
  const std::string pill = pill_since(pill_at);
  EXPECT_NE(pill.find("event: show-overlay\ndata: \"not_saved\"\n"), std::string::npos) << pill;
  EXPECT_EQ(pill.find(kSaved), std::string::npos) << pill;
  EXPECT_EQ(meta_step(dir), "tar_opp");
  // Each track says what reached the disk.
  std::map<std::string, double> held;
  for (const char* track : {"mikrofon.wav", "system.wav"}) {
    held[track] = held_seconds(dir / track);
    EXPECT_GT(held[track], 3.0) << track;
    EXPECT_LT(held[track], 10.0) << track;
    EXPECT_NEAR(track_seconds(dir / track), held[track], 1e-4) << track;
    EXPECT_NEAR(probed_seconds(dir / track), held[track], 1e-3) << track;
  }

  // The stop, then the job as it took the meeting up, tried the record and could not write it: it
  // still says it records, and the job leaves it to the retry.
  const auto refused = [&] {
    const std::string log = run_.current_log();
    std::size_t n = 0;
    for (std::size_t at = log.find("Meeting: metadata not saved"); at != std::string::npos;
         at = log.find("Meeting: metadata not saved", at + 1))
      ++n;
    return n;
  };
  EXPECT_TRUE(eventually([&] { return refused() >= 2; })) << run_.current_log();
  EXPECT_EQ(meta_step(dir), "tar_opp");
  EXPECT_EQ(meta_seconds(dir), 0.0);
  // The page is shown a save that failed, to retry, not a meeting that records.
  const std::string id = dir.filename().string();
  const std::string failed_save = R"("status":{"steg":"feilet","feil":"lagring"})";
  EXPECT_NE(run_.call("kvisl_mote_list").find(failed_save), std::string::npos) << run_.call("kvisl_mote_list");
  const std::string shown = run_.call("kvisl_mote_get", fmt::format(R"({{"id":"{}"}})", id));
  EXPECT_NE(shown.find(failed_save), std::string::npos) << shown;
  // A retry while the disk is still full says so and leaves the record as it was.
  const std::string before = vimse::test::slurp(dir / "meta.json");
  EXPECT_EQ(run_.call("kvisl_mote_retry", fmt::format(R"({{"id":"{}"}})", id)), R"({"err":"lagring"})");
  EXPECT_EQ(vimse::test::slurp(dir / "meta.json"), before);
  // The retry's line reaches the log file after its answer: awaited, then counted.
  EXPECT_TRUE(eventually([&] { return refused() >= 3; })) << run_.current_log();
  EXPECT_EQ(refused(), 3u) << run_.current_log();

  // Space again: a retry from the page, without a restart, gives the meeting the length its tracks
  // hold and sends it on to its job.
  ASSERT_TRUE(disk_->resize(1100 * 1024));
  EXPECT_EQ(run_.call("kvisl_mote_retry", fmt::format(R"({{"id":"{}"}})", id)), R"({"ok":null})");
  EXPECT_TRUE(eventually([&] { return meta_step(dir) != "tar_opp"; })) << meta_step(dir);
  EXPECT_NEAR(meta_seconds(dir), std::max(held["mikrofon.wav"], held["system.wav"]), 1e-3);
  pill_.reset();
  EXPECT_EQ(run_.terminate(), 0) << run_.log();
}

TEST_F(FullDiskMeeting, AnExitAfterAFullDiskSavesTheLengthTheTracksHold) {
  const fs::path dir = record_into_full_disk();
  ASSERT_FALSE(HasFailure());
  // Space for the record again: the exit keeps the meeting with what reached the tracks, not with
  // the time it recorded.
  ASSERT_TRUE(disk_->resize(1100 * 1024));
  pill_.reset();
  EXPECT_EQ(run_.terminate(), 0) << run_.log();
  EXPECT_EQ(meta_step(dir), "i_ko");
  const double held = std::max(held_seconds(dir / "mikrofon.wav"), held_seconds(dir / "system.wav"));
  EXPECT_LT(held, 10.0);
  EXPECT_NEAR(meta_seconds(dir), held, 1e-3);
}

// The virtual source the meeting records as its microphone unloaded and loaded again mid-meeting,
// as a filter is when its settings change: the microphone's stream ends with it, and the
// microphone opens again once the source is back (the default source is the speakers' monitor
// here, which is no microphone, so nothing else is opened meanwhile). Its beeps after the
// reopening lie where the system track's do, to the 5 ms a track keeps, and the time it was away
// is logged as lost, as long as it was.
class MeetingSourceReloaded : public MeetingMicrophoneReopens {};

TEST_F(MeetingSourceReloaded, AVirtualSourceUnloadedAndLoadedAgainKeepsTheMicrophoneWithTheSystemTrack) {
  keep_audio();
  const int filter = add_virtual_source();
  EXPECT_EQ(shell_out("pactl set-default-source kvisl_out.monitor 2>&1"), "");
  EXPECT_EQ(run_.call("set_selected_microphone", R"({"deviceName":"KvislFilter"})"), R"({"ok":null})");
  ASSERT_TRUE(record_sink("kvisl_out"));
  auto players = play_beeps(20, 0.02f, {"kvisl_out"});
  ASSERT_EQ(players.size(), 1u);
  const auto [asked, meta, started] = start_meeting_timed();
  std::this_thread::sleep_until(started + std::chrono::milliseconds(4450));
  const double from = seconds_since(started);
  const std::string unloaded = shell_out(fmt::format("pactl unload-module {} 2>&1", filter));
  EXPECT_EQ(unloaded, "");
  ASSERT_TRUE(eventually([&] { return occurrences(run_.current_log(), "Meeting: the microphone did not open again") >= 1; }))
      << run_.current_log();
  (void)add_virtual_source();
  ASSERT_TRUE(eventually([&] { return occurrences(run_.current_log(), "Meeting: the microphone is open again") >= 1; }))
      << run_.current_log();
  const double back = seconds_since(started);
  // The recording runs on after the source came back, past the 10 s a meeting is kept from.
  std::this_thread::sleep_for(7s);
  stop_and_check_reopened(asked, meta, started, 1, from,
                          fmt::format("unloaded at {:.2f} s, open again by {:.2f} s", from, back));
  end_run(players);
}

}  // namespace
}  // namespace kvisla_e2e
