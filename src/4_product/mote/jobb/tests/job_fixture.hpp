#pragma once
// What the meeting job's tests share: a meetings application whose minutes engines are scripted,
// meeting folders with tracks or a transcript, the account signed in with a token held in memory,
// and the job's statuses as the pages heard them.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "2_tools/konto/tests/fresh_session.hpp"
#include "2_tools/konto/tests/memory_credentials.hpp"
#include "2_tools/dict_store/owner_data.hpp"
#include "2_tools/konto/account.hpp"
#include "2_tools/konto/mod.hpp"
#include "4_product/mote/jobb/engines.hpp"
#include "4_product/mote/jobb/job.hpp"
#include "4_product/mote/jobb/queue.hpp"
#include "4_product/mote/jobb/transcript_file.hpp"
#include "2_tools/net_policy/net.hpp"
#include "2_tools/referat/record.hpp"
#include "4_product/mote/tests/meetings_fixture.hpp"
#include "base/pcm_wav.hpp"

namespace kvisl::mote::testing {

// 16-bit samples as a WAV file of any rate and channel count. The samples go in with one copy where
// memory holds them little-endian already: a meeting's minutes of audio byte by byte in the tests'
// unoptimised code cost seconds.
inline void write_track(const fs::path& path, const std::vector<std::int16_t>& samples, std::uint32_t rate = 16000,
                        std::uint16_t channels = 1) {
  const auto head = base::pcm16_wav_header(static_cast<std::uint32_t>(samples.size() * 2), rate, channels);
  std::string b(head.size() + samples.size() * 2, '\0');
  std::memcpy(b.data(), head.data(), head.size());
  char* out = b.data() + head.size();
  if constexpr (std::endian::native == std::endian::little) {
    if (!samples.empty()) std::memcpy(out, samples.data(), samples.size() * 2);
  } else {
    for (std::int16_t s : samples) {
      *out++ = static_cast<char>(static_cast<std::uint16_t>(s) & 0xFF);
      *out++ = static_cast<char>(static_cast<std::uint16_t>(s) >> 8);
    }
  }
  spit(path, b);
}

// Minutes as an engine gives them: `calls` model calls of which `failed` failed.
inline referat::Referat scripted_minutes(referat::Motor motor, std::uint64_t calls = 3, std::uint64_t failed = 0) {
  referat::Referat r;
  r.sammendrag = "Vi ble enige om planen.";
  referat::Punkt p;
  p.type = referat::Typ::poeng;
  p.tekst = "Planen er klar";
  p.kilde_segment = "S0001";
  r.poeng.push_back(p);
  r.logg.kall = calls;
  r.logg.kall_feil = failed;
  r.oppsett = referat::kCurrentLayout;
  r.motor = motor;
  return r;
}

// One cloud attempt's answer: minutes, or the driver's failure with the client's last error.
struct CloudAnswer {
  std::optional<referat::Referat> minutes;
  CloudMinutesError failure;
  std::optional<sky::SkyError> last_error;
};

class ScriptedEngines final : public MinutesEngines {
 public:
  std::optional<SidecarConfig> minutes_model_on_disk() override { return model; }
  std::optional<referat::Referat> make_minutes(const std::shared_ptr<Sidecar>& server,
                                               const std::function<bool()>& keep_going,
                                               const std::vector<referat::TranscriptSegment>& segments,
                                               const MinutesContext& context) override {
    ++local_runs;
    seen_server = server;
    seen_segments = segments;
    seen_context = context;
    if (during_local) during_local();
    if (!keep_going()) return std::nullopt;
    return local;
  }
  base::Result<referat::Referat, CloudMinutesError> make_minutes_with_cloud_llm(
      const sky::SkyClient& client, CloudLastError& last_error, const std::string& meeting_id,
      const std::vector<referat::TranscriptSegment>& segments, const MinutesContext& context,
      const base::Clock&) override {
    tokens.push_back(client.token);
    meeting_ids.push_back(meeting_id);
    seen_segments = segments;
    seen_context = context;
    if (during_cloud) during_cloud();
    CloudAnswer answer = cloud.empty() ? CloudAnswer{scripted_minutes(referat::Motor::claude), {}, {}} : cloud.front();
    if (!cloud.empty()) cloud.pop_front();
    if (answer.minutes) return *answer.minutes;
    *last_error.lock() = answer.last_error;
    return base::err(answer.failure);
  }
  void refresh_access_token_blocking(shell::App&) override { ++refreshes; }
  void refresh_after_unauthorized(shell::App&) override { ++forced_refreshes; }

  std::optional<SidecarConfig> model;
  std::optional<referat::Referat> local = scripted_minutes(referat::Motor::lokal);
  std::deque<CloudAnswer> cloud;
  std::function<void()> during_cloud, during_local;
  int local_runs = 0, refreshes = 0, forced_refreshes = 0;
  std::vector<std::string> tokens;
  std::vector<std::string> meeting_ids;
  std::shared_ptr<Sidecar> seen_server;
  std::vector<referat::TranscriptSegment> seen_segments;
  MinutesContext seen_context;
};

// Whether sign_in() left the process's account signed in, for the fixture to sign it out: the
// account outlives the test, and a later suite of the same process expects nobody signed in.
inline bool& signed_in_by_test() {
  static bool signed_in = false;
  return signed_in;
}

// Signs out what sign_in() signed in, at a fixture's end.
inline void sign_out_if_signed_in_by_test() {
  if (std::exchange(signed_in_by_test(), false)) (void)konto::account_state().forget_session(base::system_clock().wall());
}

using konto::test_support::memory_account;

// The process's account signed in with a token that stays fresh; a renewal would go nowhere.
inline void sign_in() {
  konto::AccountState& state = memory_account();
  signed_in_by_test() = true;
  konto::test_support::keep_fresh_session(state);
}

// The process's account signed in as `user_id` with the token "tok-" and the id, kept as a sign-in
// keeps it; signed out again at the fixture's end like sign_in().
inline void sign_in_as(const std::string& user_id) {
  sign_in();
  konto::TokenResponse answer;
  answer.access_token = "tok-" + user_id;
  answer.expires_in = 100'000;
  answer.refresh_token = "refresh-" + user_id;
  konto::User user;
  user.id = user_id;
  answer.user = user;
  ASSERT_TRUE(konto::account_state().keep_session(konto::AuthProvider::Email, answer, base::system_clock().wall()));
}

// Signed in, with the cloud on and sent to `address` (a fake's, plain http on loopback, which the
// test build's program takes everywhere).
inline void sign_in_to_cloud_at(const std::string& address) {
  kvisl::set_loopback_http_everywhere(true);
  sign_in();
  vimse::update_app_settings([&](vimse::AppSettings& s) {
    s.kvisl.sky.paa = true;
    s.kvisl.sky.adresse = address;
  });
}

// `n` words of a meeting as tagged lines of 35 words, one a minute.
inline std::string transcript_of(std::size_t n) {
  std::string text, line;
  std::size_t in_line = 0, number = 0;
  for (std::size_t i = 0; i < n; ++i) {
    line += (in_line ? " " : "") + std::string("ord") + std::to_string(i);
    if (++in_line == 35 || i + 1 == n) {
      ++number;
      text += referat::segment_line(number, 60.0 * static_cast<double>(number - 1), line) + "\n";
      line.clear();
      in_line = 0;
    }
  }
  return text;
}

class MeetingJob : public MeetingsApp {
 protected:
  void SetUp() override {
    MeetingsApp::SetUp();
    // The cloud's addresses here are loopback ones (plain http), as the test build's program takes.
    kvisl::set_loopback_http_everywhere(true);
    engines_ = std::make_shared<ScriptedEngines>();
    app_->manage(std::shared_ptr<MinutesEngines>(engines_));
    base::log::add_sink(log_);
  }
  void TearDown() override {
    base::log::remove_sink(log_);
    sign_out_if_signed_in_by_test();
    MeetingsApp::TearDown();
  }

  // A stopped meeting of `seconds` with `words` words already transcribed and both tracks.
  fs::path transcribed(const std::string& id, std::size_t words = 150, double seconds = 1800,
                       const std::string& more = "") {
    fs::create_directories(meeting(id));
    spit(meeting(id) / "meta.json",
         fmt::format(R"({{"id":"{}","tittel":"Planmøte","startet":1,"varighet_s":{},"status":{{"steg":"i_ko"}},)"
                     R"("deltakere":"Ada Berg, leder"{}}})",
                     id, seconds, more));
    spit(meeting(id) / std::string(kTranscriptFile), transcript_of(words));
    mark_for_signed_in(id);
    write_track(meeting(id) / "mikrofon.wav", std::vector<std::int16_t>(4800, 1000));
    write_track(meeting(id) / "system.wav", std::vector<std::int16_t>(4800, 0));
    return meeting(id);
  }
  // A meeting made while signed in is the account's, as the recording's start marks it.
  void mark_for_signed_in(const std::string& id) {
    if (auto account = current_account()) EXPECT_TRUE(write_owner_marker(meeting(id), account->user_id));
  }
  MoteMeta meta(const std::string& id) { return read_meeting_meta(meeting(id)).value(); }
  Status status(const std::string& id) { return meta(id).status; }
  bool has_audio(const std::string& id) { return fs::exists(meeting(id) / "mikrofon.wav"); }
  // The `steg` of every `kvisl-mote` event so far, with the percentage of `skriver`.
  std::vector<std::string> steps() {
    std::vector<std::string> out;
    for (const std::string& e : events()) {
      if (e.rfind("kvisl-mote ", 0) != 0) continue;
      auto json = base::json::parse(e.substr(11));
      if (!json) continue;
      const auto* st = json->find("status");
      if (!st) continue;
      std::string step = st->find("steg")->as_string();
      if (const auto* p = st->find("prosent")) step += " " + std::to_string(p->as_u64());
      out.push_back(step);
    }
    return out;
  }
  void cloud_on() {
    vimse::update_app_settings([](vimse::AppSettings& s) {
      s.kvisl.sky.paa = true;
      s.kvisl.sky.adresse = "http://127.0.0.1:9";  // nobody answers: the engines are scripted
    });
  }

  std::shared_ptr<ScriptedEngines> engines_;
  std::shared_ptr<LogLines> log_ = std::make_shared<LogLines>(std::string(kJobLogTarget));
};

}  // namespace kvisl::mote::testing
