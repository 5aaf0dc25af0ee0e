// The update state and checks on a manual clock, against the manifest and installers of the kit.
#include "1_ground/env/env_flags.hpp"
#include "gate.hpp"
#include "updater_fixture.hpp"

namespace kvisl::oppdatering {
namespace {

using namespace std::chrono_literals;
using testing::UpdaterTest;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class UpdateCheck : public UpdaterTest {};

// Fixes the exact JSON the pages receive, key order and nulls included. The running version is
// 0.3.14, so the fixture's 0.3.15 counts as newer and a manifest with 0.3.14 as up to date.
TEST_F(UpdateCheck, TheStatusAtStartIsEmpty) {
  start_app();
  const OppdateringStatus s = status();
  EXPECT_EQ(base::json::to_string(s),
            R"({"aktiv":true,"laast":false,"versjon":"0.3.14","tilstand":"ingen","ny_versjon":null,)"
            R"("sist_sjekket":null,"siste_feil":false,"notater":null,"uten_bygg":false})");
}

TEST_F(UpdateCheck, TheDisableSwitchReadsLikeEveryFlag) {
  struct Row {
    const char* value;
    bool locks;
  } rows[] = {{"  FALSE ", false}, {"", false}, {"0", false}, {"off", false}, {"1", true}, {"true", true}, {"Ja", true}};
  // Spaces around the text and its case do not matter, and a word outside the off values, such as
  // "Ja", switches the flag on.
  for (const Row& row : rows) EXPECT_EQ(vimse::flag_text_enabled(row.value), row.locks) << '"' << row.value << '"';

  // Locked: no check runs and automatic checks read off although the setting is on.
  locked_ = true;
  // Neither text is usable, and neither is fetched: the manifest is served only so that a check
  // that did run would show in the request count.
  serve("x", "y");
  start_app();
  // check() asks as a manual check by default, so the lock holds back even what the user starts.
  EXPECT_EQ(check(), CheckOutcome::Skipped);
  EXPECT_EQ(manifest_requests(), 0u);
  EXPECT_TRUE(status().laast);
  EXPECT_FALSE(status().aktiv);
  EXPECT_TRUE(statuses().empty());
}

TEST_F(UpdateCheck, AGoodlySignedInstallerBecomesReady) {
  const std::string installer = "installer 0.3.15";
  serve(installer, testing::sign(key_, dir_, installer));
  start_app();
  EXPECT_EQ(check(), CheckOutcome::Ready);
  const OppdateringStatus s = status();
  EXPECT_EQ(s.tilstand, Tilstand::Klar);
  EXPECT_EQ(s.ny_versjon, "0.3.15");
  // From the notes "## Nytt" and "- Raskere oppstart" the first line is taken, with its heading
  // marks removed.
  EXPECT_EQ(s.notater, "Nytt");
  // The manual clock's wall time starts at this second, and no test step has moved it yet.
  EXPECT_EQ(s.sist_sjekket, 1'700'000'000);
  EXPECT_FALSE(s.siste_feil);
  EXPECT_TRUE(updates(*app_)->installer_pending());
  // Every change went to the pages, in order.
  std::vector<std::string> seen;
  for (const std::string& json : statuses()) seen.push_back(base::json::parse(json)->find("tilstand")->as_string());
  // The order shows that each step is announced as it happens. The first state, "ingen", is not
  // sent, as it is no change.
  EXPECT_EQ(seen, (std::vector<std::string>{"sjekker", "laster", "klar"}));
  EXPECT_EQ(log_->take(), (std::vector<std::string>{"INFO oppdatering: 0.3.15 found; downloading",
                                                    "INFO oppdatering: 0.3.15 downloaded; installs on \u00abStart p\u00e5 nytt\u00bb"}));

  // While ready, a check asks nothing and announces nothing.
  const std::size_t events = statuses().size();
  // The answer is Ready again from what is already held. The request count stays at 1, so the
  // installer is not downloaded a second time.
  EXPECT_EQ(check(), CheckOutcome::Ready);
  EXPECT_EQ(manifest_requests(), 1u);
  EXPECT_EQ(statuses().size(), events);
}

// Each row breaks one link between key, signature, installer and version, and each has to end as a
// failed check with nothing kept.
TEST_F(UpdateCheck, AnyChangedByteOrForeignKeyLeavesNothingInstalled) {
  const std::string installer = "installer 0.3.15 with some bytes";
  const std::string good = testing::sign(key_, dir_, installer);
  const testing::KeyPair other = testing::make_key(dir_ / "keys", "other");

  std::string flipped_installer = installer;
  // Turns the first "l" of "installer" into "L": one bit differs and the length stays the same.
  flipped_installer[5] ^= 0x20;
  // A byte of the signature itself (inside the signature line) flipped.
  std::string sig_file = *base::base64_decode(good);
  const std::size_t line = sig_file.find('\n') + 1;
  std::string sig_line = *base::base64_decode(sig_file.substr(line, sig_file.find('\n', line) - line));
  // The signature starts after 2 bytes of algorithm and 8 of key id, so index 40 is its byte 30.
  // The algorithm and the key id stay valid, and only the signature itself is wrong.
  sig_line[40] ^= 0x01;
  std::string flipped_sig = sig_file.substr(0, line) + base::base64_encode(sig_line) + sig_file.substr(sig_file.find('\n', line));
  // The trusted comment edited.
  std::string edited = sig_file;
  // The stamp 1700000000 becomes 91700000000. The file's own signature still holds, so only the
  // one over the comment can refuse this row.
  edited.replace(edited.find("timestamp:"), 10, "timestamp:9");

  struct Row {
    const char* what;
    std::string bytes;
    std::string signature;
  } rows[] = {
      {"a flipped installer byte", flipped_installer, good},
      {"a flipped signature byte", installer, base::base64_encode(flipped_sig)},
      {"an edited trusted comment", installer, base::base64_encode(edited)},
      {"another key's signature", installer, testing::sign(other, dir_, installer)},
      // The manifest is not signed; the installer's signature says which version it is.
      {"an older installer offered as the newer version", installer,
       testing::sign(key_, dir_, installer, false, "timestamp:1700000000\tfile:kvisla-setup.exe\tversion:0.3.14")},
      {"a signature that names no version", installer,
       testing::sign(key_, dir_, installer, false, "timestamp:1700000000\tfile:kvisla-setup.exe")},
  };
  serve(installer, good);
  // One application takes all the rows in turn, so a refused download must also leave the updater
  // able to check again.
  start_app();
  for (const Row& row : rows) {
    serve(row.bytes, row.signature);
    (void)log_->take();
    EXPECT_EQ(check(), CheckOutcome::Failed) << row.what;
    const OppdateringStatus s = status();
    EXPECT_EQ(s.tilstand, Tilstand::Ingen) << row.what;
    EXPECT_TRUE(s.siste_feil) << row.what;
    EXPECT_FALSE(s.ny_versjon) << row.what;
    EXPECT_FALSE(s.notater) << row.what;
    EXPECT_FALSE(updates(*app_)->installer_pending()) << row.what;
    const auto lines = log_->take();
    // Two lines mean the newer version was found and its download begun; the refusal is the
    // second.
    ASSERT_EQ(lines.size(), 2u) << row.what;
    EXPECT_TRUE(lines[1].starts_with("WARN oppdatering: 0.3.15 not installed (")) << lines[1];
  }
}

TEST_F(UpdateCheck, ChecksOffLeaveThePeriodicPassesIdleButAManualCheckRuns) {
  set_enabled(false);
  server_.route("GET", "/latest.json", fakes::Reply::bytes(200, manifest("0.3.14", std::nullopt)));
  start_app();
  (void)runtime_->spawn(update_check_loop(*app_));
  // The loop has to be asleep before the clock moves, or the advance could pass before its
  // deadline is set.
  runtime_->wait_for_sleeps(1);
  clock_.advance(180s);
  // Asleep again, so the pass that was due has ended and the missing request is not merely late.
  runtime_->wait_for_sleeps(1);
  EXPECT_EQ(manifest_requests(), 0u);

  auto answer = runtime_->spawn(kvisl_oppdatering_sjekk(*app_)).wait();
  ASSERT_TRUE(answer);
  // A manual check does not switch the setting on.
  EXPECT_FALSE(answer->aktiv);
  EXPECT_EQ(answer->tilstand, Tilstand::Ingen);
  // The start second plus the 180 that were advanced.
  EXPECT_EQ(answer->sist_sjekket, 1'700'000'180);
  EXPECT_EQ(manifest_requests(), 1u);
  EXPECT_EQ(log_->take(), std::vector<std::string>{"INFO oppdatering: up to date"});
}

TEST_F(UpdateCheck, TwoManualChecksAtOnceMakeOneRequest) {
  auto hold = std::make_shared<fakes::Gate>();
  server_.route("GET", "/latest.json", fakes::Reply::bytes(200, manifest("0.3.14", std::nullopt)).with_head_held(hold));
  start_app();
  auto first = runtime_->spawn(kvisl_oppdatering_sjekk(*app_));
  hold->wait_reached();
  // The second call does not wait for the first: it returns at once with the state as it stands,
  // while the reply is still held.
  auto second = runtime_->spawn(kvisl_oppdatering_sjekk(*app_)).wait();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->tilstand, Tilstand::Sjekker);
  hold->open();
  auto done = std::move(first).wait();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->tilstand, Tilstand::Ingen);
  // Counted after both have ended, so a request that was merely put off would show as well.
  EXPECT_EQ(manifest_requests(), 1u);
}

TEST_F(UpdateCheck, NoBuildWaitsFourHoursAndAFailureHalfAnHour) {
  // Without a signature the manifest's platform list is empty: a newer version, but no build to
  // fetch.
  server_.route("GET", "/latest.json", fakes::Reply::bytes(200, manifest(kNewVersion, std::nullopt)));
  start_app();
  (void)runtime_->spawn(update_check_loop(*app_));
  // Moves the clock only between two sleeps of the loop, so the checks that fall due have finished
  // when it returns.
  auto advance = [&](std::chrono::seconds d) {
    runtime_->wait_for_sleeps(1);
    clock_.advance(d);
    runtime_->wait_for_sleeps(1);
  };
  // The first periodic check comes 180 seconds after the start.
  advance(180s);
  EXPECT_EQ(manifest_requests(), 1u);
  OppdateringStatus s = status();
  EXPECT_EQ(s.tilstand, Tilstand::Ingen);
  EXPECT_TRUE(s.uten_bygg);
  EXPECT_FALSE(s.siste_feil);
  EXPECT_EQ(log_->take(), std::vector<std::string>{"INFO oppdatering: the newer version has no build for this platform yet"});

  // A failure next: four hours on, then half an hour until the next try.
  server_.route("GET", "/latest.json", fakes::Reply::bytes(503, "busy"));
  // One second short of the deadline nothing is asked; the next second brings the request. The
  // half hour below is tested by the same pair of steps.
  advance(4h - 1s);
  EXPECT_EQ(manifest_requests(), 1u);
  advance(1s);
  EXPECT_EQ(manifest_requests(), 2u);
  s = status();
  EXPECT_TRUE(s.siste_feil);
  // A failed check says nothing about builds, so the earlier finding is taken back.
  EXPECT_FALSE(s.uten_bygg);
  const auto lines = log_->take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "INFO oppdatering: check failed (the manifest answered 503 Service Unavailable); trying again later");

  // A success after that clears the failure.
  server_.route("GET", "/latest.json", fakes::Reply::bytes(200, manifest("0.3.14", std::nullopt)));
  advance(30min - 1s);
  EXPECT_EQ(manifest_requests(), 2u);
  advance(1s);
  EXPECT_EQ(manifest_requests(), 3u);
  EXPECT_FALSE(status().siste_feil);
}

TEST_F(UpdateCheck, AWallClockSetBackStillChecks) {
  server_.route("GET", "/latest.json", fakes::Reply::bytes(200, manifest("0.3.14", std::nullopt)));
  // Has to be set before start_app, which hands the updater this clock only if it exists by then.
  wall_ = std::make_unique<testing::ShiftedWallClock>(clock_);
  start_app();
  (void)runtime_->spawn(update_check_loop(*app_));
  runtime_->wait_for_sleeps(1);
  // Forty days back. A loop that waited for the old wall time to return would stay silent for as
  // long; the check still comes after 180 seconds.
  wall_->shift(-std::chrono::hours(24 * 40));
  clock_.advance(180s);
  runtime_->wait_for_sleeps(1);
  EXPECT_EQ(manifest_requests(), 1u);
  // And a wall clock that jumps past the deadline starts the check at the next comparison.
  wall_->shift(std::chrono::hours(24 * 40 + 4));
  // The two shifts add up to four hours ahead, so the wait for the next check has passed on the
  // wall clock although only 60 seconds were advanced.
  clock_.advance(60s);
  runtime_->wait_for_sleeps(1);
  EXPECT_EQ(manifest_requests(), 2u);
}

TEST_F(UpdateCheck, AnUnusableConfigurationAndRedirectsFollowTheRule) {
  // An endpoint that is plain http to another host.
  start_app([](UpdaterEnv& env) {
    // The key stays as it was; only the list of endpoints is emptied and given the one address.
    env.plugin->set("endpoints", base::json::Value::array());
    env.plugin->find("endpoints")->as_array().push_back(base::json::Value("http://updates.example/latest.json"));
  });
  // An endpoint that is refused counts as a failed check, so the user sees an error and not "up to
  // date".
  EXPECT_EQ(check(), CheckOutcome::Failed);
  EXPECT_TRUE(status().siste_feil);
  const auto lines = log_->take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("WARN oppdatering: updater not available (")) << lines[0];

  // Five redirects are followed, a sixth is not.
  for (int i = 0; i < 6; ++i)
    server_.route("GET", fmt::format("/r{}", i), fakes::Reply::redirect(302, server_.url(fmt::format("/r{}", i + 1))));
  // The chain runs from /r0 to /r6. From /r1 it takes five redirects to reach the manifest, from
  // /r0 six.
  server_.route("GET", "/r6", fakes::Reply::bytes(200, manifest("0.3.14", std::nullopt)));
  for (auto [start, ok] : {std::pair{1, true}, std::pair{0, false}}) {
    // The endpoint is handed over when the application starts, so each starting point needs a new
    // one.
    app_.reset();
    start_app([&, start = start](UpdaterEnv& env) { env.plugin = plugin(server_.url(fmt::format("/r{}", start))); });
    // Done and not Ready: the manifest at the end of the chain names the running version.
    EXPECT_EQ(check(), ok ? CheckOutcome::Done : CheckOutcome::Failed) << "from /r" << start;
  }
}

}  // namespace
}  // namespace kvisl::oppdatering
