// Hub downloads against the loopback fake hub on a manual clock: the progress handler and the
// watchdog, the cache layout a download leaves, the attempt schedule with its back-offs, stalls
// and cancels, the check against the lists' digests, and the fall-back to the mirror.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/testing/await.hpp"
#include "1_ground/catalog/model_catalog.hpp"
#include "base/crypto.hpp"
#include "fake_hub.hpp"
#include "fake_model_host.hpp"
#include "small_disk.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "3_managers/model/cancel_download.hpp"
#include "3_managers/model/download/progress.hpp"
#include "3_managers/model/download/resume.hpp"
#include "3_managers/model/file_state.hpp"
#include "3_managers/model/hf_cache.hpp"
#include "3_managers/model/hub_part.hpp"
#include "3_managers/model/hub/hub_client.hpp"
#include "3_managers/model/hub/hub_download.hpp"
#include "3_managers/model/hub/hub_progress.hpp"
#include "3_managers/model/tests/model_fixture.hpp"
#include "base/runtime.hpp"

namespace vimse::model {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ManagerFixture;

using testing::object_bytes;
using testing::read_bytes;

// Waits for a condition another thread brings about, bounded by the limit every suite's waits
// share (10 s of its own was a fixed wait a loaded machine could outlast). Once a wait of the test has failed, every
// later one fails at once: a broken watchdog then ends the test instead of waiting out each cycle.
template <class F>
bool eventually(F&& done) {
  if (::testing::Test::HasFailure()) return done();
  const auto deadline = std::chrono::steady_clock::now() + base::testing::kEventLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Progress handler and watchdog

struct Recorded {
  std::mutex mutex;
  std::vector<DownloadProgress> reports;
  void add(const DownloadProgress& p) {
    std::lock_guard lock(mutex);
    reports.push_back(p);
  }
  std::vector<DownloadProgress> all() {
    std::lock_guard lock(mutex);
    return reports;
  }
};

TEST(HubProgressHandlerTest, ReportsTheFirstStepThenAtMostEvery100msAndTheLastPieceAtOnce) {
  base::ManualClock clock;
  auto rec = std::make_shared<Recorded>();
  const HubProgressHandler h([rec](const DownloadProgress& p) { rec->add(p); }, "m", clock);

  // A fresh file: the first report holds 0 bytes and no speed.
  h.on_start(1'000'000, "m.bin");
  EXPECT_TRUE(rec->all().empty());
  h.on_bytes(0);
  ASSERT_EQ(rec->all().size(), 1u);
  EXPECT_EQ(rec->all()[0], (DownloadProgress{"m", 0, 1'000'000, 0.0, std::nullopt}));

  // A piece every 10 ms for a second: about ten reports, not a hundred.
  for (int i = 0; i < 100; ++i) {
    clock.advance(10ms);
    h.on_bytes(1000);
  }
  const std::size_t reports = rec->all().size() - 1;
  EXPECT_GE(reports, 9u);
  EXPECT_LE(reports, 11u);
  // The piece that reaches the total is reported at once, 50 ms after the last report.
  clock.advance(50ms);
  const std::size_t before = rec->all().size();
  h.on_bytes(900'000);
  ASSERT_EQ(rec->all().size(), before + 1);
  const auto last = rec->all().back();
  EXPECT_EQ(last.downloaded, 1'000'000u);
  EXPECT_DOUBLE_EQ(last.percentage, 100.0);
}

TEST(HubProgressHandlerTest, ContinuedFileAndFinishAndNoTotal) {
  base::ManualClock clock;
  auto rec = std::make_shared<Recorded>();
  const HubProgressHandler h([rec](const DownloadProgress& p) { rec->add(p); }, "m", clock);

  h.on_start(1'000'000'000, "m.bin");
  h.on_bytes(300'000'000);
  ASSERT_EQ(rec->all().size(), 1u);
  EXPECT_EQ(rec->all()[0].downloaded, 300'000'000u);
  EXPECT_FALSE(rec->all()[0].bytes_per_sec);
  // 1,000 bytes every 100 ms: the speed counts only what came in this attempt.
  for (int i = 0; i < 20; ++i) {
    clock.advance(100ms);
    h.on_bytes(1000);
  }
  const auto later = rec->all().back();
  ASSERT_TRUE(later.bytes_per_sec);
  EXPECT_NEAR(*later.bytes_per_sec, 10'000.0, 1.0);

  // 999 of 1,000 finishing: 1,000 of 1,000 at 100 percent, without a speed.
  h.on_start(1000, "m.bin");
  h.on_bytes(0);
  clock.advance(200ms);
  h.on_bytes(999);
  h.on_finish();
  EXPECT_EQ(rec->all().back(), (DownloadProgress{"m", 1000, 1000, 100.0, std::nullopt}));

  // No total: percentage 0, and only the 100 ms rule reports.
  h.on_start(0, "m.bin");
  h.on_bytes(0);
  const std::size_t before = rec->all().size();
  h.on_bytes(50);
  EXPECT_EQ(rec->all().size(), before);
  clock.advance(100ms);
  h.on_bytes(50);
  ASSERT_EQ(rec->all().size(), before + 1);
  EXPECT_EQ(rec->all().back().percentage, 0.0);
  EXPECT_EQ(rec->all().back().downloaded, 100u);
}

TEST(HubProgressWatchdogTest, MoreThanSixtySecondsWithoutBytesIsAStall) {
  struct Case {
    std::chrono::milliseconds activity;  // after the state's creation
    int cycles_without_stall;            // watchdog cycles (one per second) that pass quietly
  };
  // Activity at 0.5 s: the cycle at 61 s sees 60.5 s. Activity at 1 s: the cycle at 61 s sees
  // exactly 60 s, which is no stall yet; the one at 62 s is.
  for (const Case c : {Case{500ms, 60}, Case{1000ms, 61}}) {
    SCOPED_TRACE(c.activity.count());
    base::ManualClock clock;
    base::Runtime runtime({.workers = 2, .clock = &clock});
    auto rec = std::make_shared<Recorded>();
    const HubProgressHandler h([rec](const DownloadProgress& p) { rec->add(p); }, "m", clock);
    base::CancelToken token;
    auto watchdog = runtime.spawn(hub_progress_watchdog(h, token));
    runtime.wait_for_sleeps(1);

    // Before any bytes: no heartbeat.
    clock.advance(c.activity);
    h.on_start(100, "m.bin");
    h.on_bytes(10);
    const auto next_cycle = [&] {
      clock.advance(1s);
      ASSERT_TRUE(eventually([&] { return watchdog.is_finished() || runtime.pending_sleeps() >= 1; }));
    };
    const base::Nanos to_first_cycle = 1s - c.activity;
    if (to_first_cycle > base::Nanos{0}) {
      clock.advance(to_first_cycle);
      ASSERT_TRUE(eventually([&] { return runtime.pending_sleeps() >= 1; }));
    } else {
      ASSERT_TRUE(eventually([&] { return runtime.pending_sleeps() >= 1; }));
    }
    for (int i = 1; i < c.cycles_without_stall; ++i) next_cycle();
    EXPECT_FALSE(token.is_triggered());
    // A heartbeat at least once a second while the transfer is silent.
    EXPECT_GE(rec->all().size(), 50u);
    next_cycle();
    EXPECT_TRUE(token.is_triggered());
    EXPECT_TRUE(std::move(watchdog).wait().has_value());
    runtime.shutdown();
  }
}

TEST(HubProgressWatchdogTest, EndsAtItsNextCycleOnceTheTokenIsCancelled) {
  base::ManualClock clock;
  base::Runtime runtime({.workers = 2, .clock = &clock});
  const HubProgressHandler h([](const DownloadProgress&) {}, "m", clock);
  base::CancelToken token;
  auto watchdog = runtime.spawn(hub_progress_watchdog(h, token));
  runtime.wait_for_sleeps(1);
  token.trigger();
  clock.advance(1s);
  EXPECT_TRUE(std::move(watchdog).wait().has_value());
  runtime.shutdown();
}

TEST(HubClientTest, ResolveAddressAndErrorTexts) {
  EXPECT_EQ(hub_resolve_url("https://h", "o/r", "refs/pr/1", "m.bin"), "https://h/o/r/resolve/refs%2Fpr%2F1/m.bin");
  EXPECT_EQ(hub_resolve_url("https://h", "o/r", "main", "m.bin"), "https://h/o/r/resolve/main/m.bin");
  EXPECT_EQ((HubError{HubError::Kind::Status, "503"}).debug_text(), "Status(\"503\")");
  EXPECT_EQ((HubError{HubError::Kind::Cancelled, ""}).debug_text(), "Cancelled");
}

// ---------------------------------------------------------------------------------------------
// Downloads against the fake hub

constexpr std::string_view kCatalogRepo = "o/cat";
constexpr std::string_view kCatalogFile = "cat.bin";
constexpr std::string_view kCatalogRevision = "rev1";

class HubDownloadTest : public ManagerFixture {
 protected:
  void SetUp() override {
    ManagerFixture::SetUp();
    ::setenv("HF_ENDPOINT", hub_.endpoint().c_str(), 1);
    ::unsetenv("HF_TOKEN");
    hub_.set_clock(&clock_);
    runtime_ = std::make_unique<base::Runtime>(base::RuntimeOptions{.workers = 2, .clock = &clock_});

    cat_bytes_ = object_bytes(6000, 3);
    catalog::CatalogModel model;
    model.id = "cat";
    model.name = "Cat";
    model.repository = std::string(kCatalogRepo);
    model.revision = std::string(kCatalogRevision);
    model.role = "asr";
    model.quant = "Q8_0";
    model.files["Q8_0"] = catalog::CatalogFile{std::string(kCatalogFile), cat_bytes_.size(), base::sha256_hex(cat_bytes_)};
    catalog_.schema = catalog::kCatalogSchema;
    catalog_.models.push_back(model);
  }
  void TearDown() override {
    hub_.stop();
    mirror_.stop();
    runtime_->shutdown();
    runtime_.reset();
    ::unsetenv("HF_ENDPOINT");
    ::unsetenv("HF_TOKEN");
    ManagerFixture::TearDown();
  }

  std::unique_ptr<ModelManager> make(ModelMap models) {
    ModelManagerEnv e = env();
    e.runtime = runtime_.get();
    e.catalog = &catalog_;
    e.mirror_base_url = mirror_.url("");
    return std::make_unique<ModelManager>(e, models_dir_, std::move(models));
  }
  std::unique_ptr<ModelManager> make_one(const ModelInfo& entry) {
    ModelMap models;
    models.emplace(entry.id, entry);
    return make(std::move(models));
  }
  base::JoinHandle<base::Result<void, std::string>> start(ModelManager& mgr, std::string id) {
    return runtime_->spawn(mgr.start_model_download(std::move(id)));
  }
  std::size_t complete_events(std::string_view id) const {
    std::size_t n = 0;
    for (const auto& e : events_->emitted())
      n += e.event == kModelDownloadCompleteEvent && e.json == base::json::quote(id);
    return n;
  }
  std::vector<base::Instant> head_times() const {
    std::vector<base::Instant> out;
    for (const auto& r : hub_.requests())
      if (r.method == "HEAD") out.push_back(*r.at);
    return out;
  }
  // The back-off after attempt n has begun: its deadline is fixed before its line is logged.
  void pass_backoff(const base::log::ScopedCapture& capture, std::string_view line, std::chrono::seconds backoff) {
    ASSERT_TRUE(eventually([&] { return capture.contains(line); })) << line;
    clock_.advance(backoff);
  }

  fakes::HubFile cat_file(std::string bytes) const {
    return {.repo = std::string(kCatalogRepo), .revision = std::string(kCatalogRevision), .commit = "cc1",
            .tag = "cat-tag", .filename = std::string(kCatalogFile), .bytes = std::move(bytes)};
  }
  ModelInfo cat_entry() const {
    return testing::hub_entry(std::string(kCatalogRepo) + "/" + std::string(kCatalogFile), std::string(kCatalogRepo),
                              std::string(kCatalogRevision), std::string(kCatalogFile));
  }

  base::ManualClock clock_;
  fakes::FakeHub hub_;
  fakes::FakeModelHost mirror_;
  std::unique_ptr<base::Runtime> runtime_;
  catalog::ModelCatalog catalog_;
  std::string cat_bytes_;
};

TEST_F(HubDownloadTest, TheDownloadLeavesWhatTheCacheLookupsReadAndReusesTheBlob) {
  // A token in the environment and one in the token file: neither is ever sent.
  ::setenv("HF_TOKEN", "hf_secret", 1);
  testing::write_file(hub_root_.parent_path() / "token", "hf_filetoken");
  const std::string bytes = object_bytes(5000);
  hub_.add_file({.repo = "o/r", .revision = "main", .commit = "c1", .tag = "t1", .filename = "m.bin", .bytes = bytes,
                 .linked = true});
  hub_.add_file({.repo = "o/r", .revision = "v2", .commit = "c2", .tag = "t1", .filename = "m.bin", .bytes = bytes});
  ModelMap models;
  models.emplace("m", testing::hub_entry("m", "o/r", "main", "m.bin"));
  models.emplace("m2", testing::hub_entry("m2", "o/r", "v2", "m.bin"));
  auto mgr = make(std::move(models));

  ASSERT_TRUE(MUST(start(*mgr, "m").wait()));
  const fs::path repo = hub_root_ / "models--o--r";
  const fs::path snapshot = repo / "snapshots" / "c1" / "m.bin";
  ASSERT_TRUE(fs::is_symlink(snapshot));
  EXPECT_EQ(fs::read_symlink(snapshot), fs::path("../../blobs/t1"));
  EXPECT_EQ(read_bytes(repo / "blobs" / "t1"), bytes);
  EXPECT_EQ(read_bytes(repo / "refs" / "main"), "c1");
  EXPECT_FALSE(fs::exists(repo / "blobs" / "t1.sync.part"));
  EXPECT_EQ(find_in_hf_cache({hub_root_}, "o/r", "main", "m.bin"), snapshot);
  const auto info = *mgr->lookup_model_info("m");
  EXPECT_TRUE(info.is_downloaded);
  EXPECT_FALSE(info.is_downloading);
  EXPECT_TRUE(mgr->cancel_tokens().lock()->empty());
  EXPECT_EQ(complete_events("m"), 1u);
  // The last report is the whole file.
  const auto all = events_->emitted();
  const DownloadProgress* last = nullptr;
  std::vector<DownloadProgress> reports;
  for (const auto& e : all)
    if (e.event == kModelDownloadProgressEvent) reports.push_back(MUST(base::json::from_str<DownloadProgress>(e.json)));
  ASSERT_FALSE(reports.empty());
  last = &reports.back();
  EXPECT_EQ(last->downloaded, 5000u);
  EXPECT_EQ(last->percentage, 100.0);

  // Another revision of the same content: only the metadata is asked for, the blob is reused.
  const std::size_t before = hub_.requests().size();
  auto settings = MUST(hub_client_settings_from_env(hub_root_, 4));
  const HubClient client(settings, *runtime_);
  const HubProgressHandler handler(*mgr, "m2", clock_);
  const auto second =
      MUST(runtime_->spawn(client.download_file("o/r", "v2", "m.bin", handler.sink(), base::CancelToken())).wait());
  ASSERT_TRUE(second) << second.error().debug_text();
  EXPECT_EQ(*second, repo / "snapshots" / "c2" / "m.bin");
  const auto after = hub_.requests();
  ASSERT_EQ(after.size(), before + 1);
  EXPECT_EQ(after.back().method, "HEAD");
  EXPECT_EQ(fs::canonical(*second), fs::canonical(repo / "blobs" / "t1"));
  refresh_model_file_states(*mgr);
  EXPECT_TRUE(mgr->lookup_model_info("m2")->is_downloaded);

  // A token already cancelled: no request at all.
  base::CancelToken cancelled;
  cancelled.trigger();
  const auto refused =
      MUST(runtime_->spawn(client.download_file("o/r", "v2", "m.bin", handler.sink(), cancelled)).wait());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_cancelled());
  EXPECT_EQ(hub_.requests().size(), before + 1);

  for (const auto& r : hub_.requests()) EXPECT_FALSE(r.authorization) << r.raw_target;
}

TEST_F(HubDownloadTest, StreamsAndBackOffsOfFourFailingAttempts) {
  // Four chunks of 10,000,000 bytes: the first attempt can use four streams.
  hub_.add_file({.repo = "o/r", .revision = "main", .commit = "c1", .tag = "t1", .filename = "m.bin",
                 .bytes = std::string(30'000'001, 'x')});
  auto first = std::make_shared<fakes::Gate>();
  hub_.script_attempt(1, {.fail_status = 503, .hold = first});
  for (std::size_t n = 2; n <= 4; ++n) hub_.script_attempt(n, {.fail_status = 503});
  ModelMap models;
  models.emplace("m", testing::hub_entry("m", "o/r", "main", "m.bin"));
  auto mgr = make(std::move(models));

  base::log::ScopedCapture capture;
  auto handle = start(*mgr, "m");
  first->wait_reached(4);
  first->open();
  pass_backoff(capture, "HF download attempt 1/4 failed for m using 4 concurrent stream(s):", 2s);
  pass_backoff(capture, "retrying with 1 stream(s) in 4s", 4s);
  pass_backoff(capture, "retrying with 1 stream(s) in 8s", 8s);
  const auto result = MUST(std::move(handle).wait());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Hugging Face download failed after 4 attempt(s): Status(\"503"))
      << result.error();

  EXPECT_EQ(hub_.attempts(), 4u);
  EXPECT_EQ((std::vector<std::size_t>{hub_.max_streams(1), hub_.max_streams(2), hub_.max_streams(3),
                                      hub_.max_streams(4)}),
            (std::vector<std::size_t>{4, 1, 1, 1}));
  const auto heads = head_times();
  ASSERT_EQ(heads.size(), 4u);
  EXPECT_EQ(heads[1] - heads[0], 2s);
  EXPECT_EQ(heads[2] - heads[1], 4s);
  EXPECT_EQ(heads[3] - heads[2], 8s);
  EXPECT_TRUE(capture.contains("HF download failed for m after 4 attempt(s): Status("));
  EXPECT_FALSE(mgr->lookup_model_info("m")->is_downloading);
  EXPECT_TRUE(mgr->cancel_tokens().lock()->empty());
}

TEST_F(HubDownloadTest, AStalledFourStreamAttemptIsRetriedOnceWithOneStream) {
  hub_.add_file({.repo = "o/r", .revision = "main", .commit = "c1", .tag = "t1", .filename = "m.bin",
                 .bytes = std::string(30'000'001, 'x')});
  auto first = std::make_shared<fakes::Gate>();
  auto second = std::make_shared<fakes::Gate>();
  hub_.script_attempt(1, {.hold = first});
  hub_.script_attempt(2, {.hold = second});
  ModelMap models;
  models.emplace("m", testing::hub_entry("m", "o/r", "main", "m.bin"));
  auto mgr = make(std::move(models));

  base::log::ScopedCapture capture;
  auto handle = start(*mgr, "m");
  first->wait_reached(4);
  runtime_->wait_for_sleeps(1);  // the watchdog
  clock_.advance(61s);
  pass_backoff(capture,
               "HF download attempt 1/4 stalled for m using 4 concurrent stream(s); retrying with 1 stream(s) in 2s",
               2s);
  second->wait_reached(1);
  ASSERT_TRUE(eventually([&] { return runtime_->pending_sleeps() >= 1; }));
  clock_.advance(61s);
  const auto result = MUST(std::move(handle).wait());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Hugging Face download failed after 2 attempt(s): transfer stalled: no progress for 60s");
  EXPECT_TRUE(capture.contains("HF download failed for m after 2 attempt(s): transfer stalled: no progress for 60s"));
  EXPECT_EQ(hub_.attempts(), 2u);
  EXPECT_EQ(complete_events("m"), 0u);
}

TEST_F(HubDownloadTest, ACancelEndsTheCallDuringAnAttemptAndDuringABackOff) {
  hub_.add_file({.repo = "o/r", .revision = "main", .commit = "c1", .tag = "t1", .filename = "m.bin",
                 .bytes = object_bytes(5000)});
  hub_.add_file({.repo = "o/s", .revision = "main", .commit = "c1", .tag = "t2", .filename = "s.bin",
                 .bytes = object_bytes(5000)});
  ModelMap models;
  models.emplace("m", testing::hub_entry("m", "o/r", "main", "m.bin"));
  models.emplace("s", testing::hub_entry("s", "o/s", "main", "s.bin"));
  auto mgr = make(std::move(models));

  // During an attempt: the held request is dropped, the call succeeds without a clock move.
  auto hold = std::make_shared<fakes::Gate>();
  hub_.script_attempt(1, {.hold = hold});
  base::log::ScopedCapture capture;
  auto during = start(*mgr, "m");
  hold->wait_reached(1);
  EXPECT_TRUE(mgr->lookup_model_info("m")->is_downloading);
  cancel_model_download(*mgr, "m");
  EXPECT_TRUE(MUST(std::move(during).wait()));
  EXPECT_TRUE(capture.contains("HF download cancelled for: m"));
  EXPECT_EQ(complete_events("m"), 0u);
  EXPECT_FALSE(mgr->lookup_model_info("m")->is_downloading);
  EXPECT_TRUE(mgr->cancel_tokens().lock()->empty());
  hold->open();

  // During a back-off: at once, without another attempt.
  hub_.script_attempt(2, {.fail_status = 500});
  auto backoff = start(*mgr, "s");
  ASSERT_TRUE(eventually([&] { return capture.contains("HF download attempt 1/4 failed for s"); }));
  cancel_model_download(*mgr, "s");
  EXPECT_TRUE(MUST(std::move(backoff).wait()));
  EXPECT_EQ(hub_.attempts(), 2u);
  EXPECT_TRUE(mgr->cancel_tokens().lock()->empty());
  EXPECT_EQ(complete_events("s"), 0u);
}

TEST_F(HubDownloadTest, AnAbortedCallStopsItsTransferSoTheRuntimeCanShutDown) {
  hub_.add_file({.repo = "o/r", .revision = "main", .commit = "c1", .tag = "t1", .filename = "m.bin",
                 .bytes = object_bytes(5000)});
  auto hold = std::make_shared<fakes::Gate>();
  hub_.script_attempt(1, {.hold = hold});
  ModelMap models;
  models.emplace("m", testing::hub_entry("m", "o/r", "main", "m.bin"));
  auto mgr = make(std::move(models));
  auto handle = start(*mgr, "m");
  hold->wait_reached(1);
  handle.abort();
  const auto joined = std::move(handle).wait();
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().kind, base::JoinError::Kind::Aborted);
  // The held request is dropped by the client, not released by the hub.
  runtime_->shutdown();
  EXPECT_FALSE(hold->is_open());
  EXPECT_TRUE(mgr->cancel_tokens().lock()->empty());
  hold->open();
}

TEST_F(HubDownloadTest, APartFileLeftByAStalledAttemptIsContinuedAndTheRevisionIsEscaped) {
  const std::string bytes = object_bytes(5000, 1);
  hub_.add_file({.repo = "o/r", .revision = "refs/pr/1", .commit = "c9", .tag = "t9", .filename = "m.bin",
                 .bytes = bytes});
  auto stall = std::make_shared<fakes::Gate>();
  hub_.script_attempt(1, {.stall = stall, .stall_after = 1500});
  ModelMap models;
  models.emplace("m", testing::hub_entry("m", "o/r", "refs/pr/1", "m.bin"));
  auto mgr = make(std::move(models));

  base::log::ScopedCapture capture;
  auto handle = start(*mgr, "m");
  stall->wait_reached(1);
  const fs::path part = hub_root_ / "models--o--r" / "blobs" / "t9.sync.part";
  ASSERT_TRUE(eventually([&] {
    std::error_code ec;
    return fs::file_size(part, ec) == 1500;
  }));
  runtime_->wait_for_sleeps(1);
  clock_.advance(61s);
  // The count is taken while the retry still waits on its back-off: taken after it, a loaded
  // machine may already have run the retry to its end.
  ASSERT_TRUE(eventually([&] { return capture.contains("retrying with 1 stream(s) in 2s"); }));
  const std::size_t events_before = events_->emitted().size();
  clock_.advance(2s);
  ASSERT_TRUE(MUST(std::move(handle).wait()));

  const auto requests = hub_.requests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[0].raw_target, "/o/r/resolve/refs%2Fpr%2F1/m.bin");
  EXPECT_EQ(requests.back().range, "bytes=1500-4999");
  EXPECT_EQ(read_bytes(hub_root_ / "models--o--r" / "blobs" / "t9"), bytes);
  EXPECT_EQ(read_bytes(hub_root_ / "models--o--r" / "refs" / "refs" / "pr" / "1"), "c9");
  EXPECT_TRUE(find_in_hf_cache({hub_root_}, "o/r", "refs/pr/1", "m.bin"));
  // The continued attempt's first report is what the part file held.
  const auto all = events_->emitted();
  bool reported = false;
  for (std::size_t i = events_before; i < all.size() && !reported; ++i) {
    if (all[i].event != kModelDownloadProgressEvent) continue;
    EXPECT_EQ(MUST(base::json::from_str<DownloadProgress>(all[i].json)).downloaded, 1500u);
    reported = true;
  }
  EXPECT_TRUE(reported) << "the continued attempt reported no progress";
}

// A download killed in its own process leaves a part file with holes where streams were still
// writing; the next start asks only for what the record beside it does not hold, the pages show
// that much as the partial size, and the file installed is the hub's, byte for byte.
TEST_F(HubDownloadTest, AHubDownloadKilledMidwayResumesOnlyWhatItsRecordLacks) {
  const std::string bytes = object_bytes(4500, 5);
  struct Kill {
    std::size_t streams;
    std::vector<std::uint64_t> stall_starts;  // the GETs held after 300 bytes (all when empty)
    std::size_t stalled;                      // how many of them reach the hold
    std::uint64_t part_length;                // the part file when it is killed
    std::uint64_t held;                       // what its record holds then
  };
  const std::vector<Kill> kills = {
      // Four streams, each 300 bytes into its chunk: nothing is whole yet.
      {4, {}, 4, 3300, 0},
      // Four streams: chunks 0, 2000 and 4000 whole, 1000 and 3000 begun.
      {4, {1000, 3000}, 2, 4500, 2500},
      // One stream: two chunks whole, the third begun.
      {1, {2000}, 1, 2300, 2000},
  };
  const fs::path blobs = hub_root_ / "models--o--r" / "blobs";
  const fs::path fetch = fs::path(KV_BINARY_DIR) / "bin" / "kv-hub-fetch";
  ASSERT_TRUE(fs::exists(fetch)) << fetch;
  std::size_t attempt = 0;
  for (std::size_t k = 0; k < kills.size(); ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    const Kill& kill = kills[k];
    const std::string tag = "tk" + std::to_string(k);
    const std::string file = "m" + std::to_string(k) + ".bin";
    hub_.add_file({.repo = "o/r", .revision = "main", .commit = "c1", .tag = tag, .filename = file, .bytes = bytes});
    auto stall = std::make_shared<fakes::Gate>();
    hub_.script_attempt(++attempt, {.stall = stall, .stall_after = 300, .stall_starts = kill.stall_starts});

    const std::string root = hub_root_.string();
    const std::string streams = std::to_string(kill.streams);
    std::vector<const char*> argv = {fetch.c_str(), root.c_str(), "o/r", "main", file.c_str(), streams.c_str(), "1000",
                                     nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, fetch.c_str(), nullptr, nullptr, const_cast<char* const*>(argv.data()), environ), 0);
    const fs::path part = blobs / (tag + ".sync.part");
    const fs::path record = blobs / (tag + ".sync.held");
    const auto held_now = [&] {
      const auto r = read_hub_part_record(record);
      return r ? r->held_bytes() : 0;
    };
    const bool settled = eventually([&] {
      std::error_code ec;
      return stall->reached() >= kill.stalled && fs::file_size(part, ec) == kill.part_length && !ec &&
             held_now() == kill.held;
    });
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(settled) << "part " << fs::file_size(part) << ", held " << held_now();
    ASSERT_TRUE(WIFSIGNALED(status));
    stall->open();

    // The pages see what the record holds, not the part file's length.
    ModelMap models;
    models.emplace("m", testing::hub_entry("m", "o/r", "main", file));
    auto mgr = make(std::move(models));
    refresh_model_file_states(*mgr);
    EXPECT_EQ(mgr->lookup_model_info("m")->partial_size, kill.held);

    ASSERT_TRUE(MUST(start(*mgr, "m").wait()));
    ++attempt;
    EXPECT_EQ(hub_.body_bytes(attempt), bytes.size() - kill.held);
    EXPECT_EQ(read_bytes(blobs / tag), bytes);
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(mgr->lookup_model_info("m")->is_downloaded);
  }
}

// Deleting a hub model whose download stopped removes its part file, its record and its lock; a
// part file whose download still runs is kept.
TEST_F(HubDownloadTest, DeletingAHubModelRemovesItsUnfinishedDownload) {
  hub_.add_file({.repo = "o/r", .revision = "main", .commit = "c1", .tag = "t1", .filename = "m.bin",
                 .bytes = object_bytes(5000)});
  auto stall = std::make_shared<fakes::Gate>();
  hub_.script_attempt(1, {.stall = stall, .stall_after = 1200});
  ModelMap models;
  models.emplace("m", testing::hub_entry("m", "o/r", "main", "m.bin"));
  auto mgr = make(std::move(models));
  const fs::path blobs = hub_root_ / "models--o--r" / "blobs";

  base::log::ScopedCapture capture;
  auto handle = start(*mgr, "m");
  stall->wait_reached(1);
  ASSERT_TRUE(eventually([&] {
    std::error_code ec;
    return fs::file_size(blobs / "t1.sync.part", ec) == 1200;
  }));
  // Running: the lock is held, so the files stay.
  ASSERT_TRUE(mgr->delete_model_files("m"));
  EXPECT_TRUE(fs::exists(blobs / "t1.sync.part"));
  EXPECT_TRUE(capture.contains("a download of it is running"));
  cancel_model_download(*mgr, "m");
  ASSERT_TRUE(MUST(std::move(handle).wait()));
  refresh_model_file_states(*mgr);
  EXPECT_EQ(mgr->lookup_model_info("m")->partial_size, 1200u);

  ASSERT_TRUE(mgr->delete_model_files("m"));
  for (const char* name : {"t1.sync.part", "t1.sync.held", "t1.lock"}) EXPECT_FALSE(fs::exists(blobs / name)) << name;
  EXPECT_EQ(mgr->lookup_model_info("m")->partial_size, 0u);
  stall->open();
}

// A cache on a disk too small for the file: the first write that finds no room ends the download
// at once (no other attempt, no back-off, no mirror) with the Norwegian text, and the model's
// deletion frees what was written.
TEST_F(HubDownloadTest, AFullDiskEndsTheDownloadAtOnceAndTheDeletionFreesIt) {
  fakes::SmallDisk disk(hub_root_, 256 << 10);
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  const std::uint64_t room = disk.free_bytes();
  hub_.add_file({.repo = std::string(kCatalogRepo), .revision = std::string(kCatalogRevision), .commit = "c1",
                 .tag = "big", .filename = std::string(kCatalogFile), .bytes = object_bytes(1 << 20, 7)});
  const ModelInfo entry = cat_entry();
  auto mgr = make_one(entry);

  base::log::ScopedCapture capture;
  auto handle = start(*mgr, entry.id);
  ASSERT_TRUE(eventually([&] { return handle.is_finished(); })) << "the download waits for another attempt";
  const auto result = MUST(std::move(handle).wait());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kModelDiskFullText);
  EXPECT_EQ(hub_.attempts(), 1u);
  EXPECT_EQ(mirror_.requests().size(), 0u);
  EXPECT_TRUE(capture.contains("HF download stopped for o/cat/cat.bin after 1 attempt(s): DiskFull("));
  EXPECT_LT(disk.free_bytes(), room / 4);

  ASSERT_TRUE(mgr->delete_model_files(entry.id));
  EXPECT_GE(disk.free_bytes(), room - (8 << 10));
}

// The direct road: a write that finds no room ends the download with the same text.
TEST_F(HubDownloadTest, AFullDiskEndsADirectDownloadWithTheNorwegianText) {
  fakes::SmallDisk disk(models_dir_, 256 << 10);
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  const std::string bytes = object_bytes(1 << 20, 8);
  mirror_.add_file("/m.bin", bytes);
  ModelInfo info = testing::hub_entry("m", "o/r", "main", "m.bin");
  info.source = UrlSource{mirror_.url("/m.bin"), base::sha256_hex(bytes)};
  auto mgr = make_one(info);
  const auto result = MUST(start(*mgr, "m").wait());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kModelDiskFullText);
  ASSERT_TRUE(mgr->delete_model_files("m"));
  EXPECT_FALSE(fs::exists(models_dir_ / "m.bin.partial"));
}

TEST_F(HubDownloadTest, ACatalogModelFallsBackToTheMirrorAfterFailuresAndWrongDigests) {
  // Two attempts the hub refuses, two whose bytes do not match the catalog's digest.
  hub_.add_file(cat_file(cat_bytes_));
  hub_.script_attempt(1, {.meta_status = 503});
  hub_.script_attempt(2, {.meta_status = 503});
  hub_.script_attempt(3, {.corrupt = true});
  hub_.script_attempt(4, {.corrupt = true});
  mirror_.add_file("/o/cat/rev1/cat.bin", cat_bytes_);
  const ModelInfo entry = cat_entry();
  auto mgr = make_one(entry);

  base::log::ScopedCapture capture;
  auto handle = start(*mgr, entry.id);
  pass_backoff(capture, "retrying with 1 stream(s) in 2s", 2s);
  pass_backoff(capture, "retrying with 1 stream(s) in 4s", 4s);
  pass_backoff(capture, "retrying with 1 stream(s) in 8s", 8s);
  ASSERT_TRUE(MUST(std::move(handle).wait()));

  EXPECT_TRUE(capture.contains("Falling back to mirror for o/cat/cat.bin: " + mirror_.url("/o/cat/rev1/cat.bin")));
  EXPECT_TRUE(capture.contains("Mirror download of o/cat/cat.bin completed and verified"));
  EXPECT_EQ(read_bytes(models_dir_ / "cat.bin"), cat_bytes_);
  // The corrupt blob and its snapshot entry are gone.
  const fs::path repo = hub_root_ / "models--o--cat";
  EXPECT_FALSE(fs::exists(repo / "blobs" / "cat-tag"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(repo / "snapshots" / "cc1" / "cat.bin")));
  EXPECT_EQ(complete_events(entry.id), 1u);
  EXPECT_TRUE(mgr->lookup_model_info(entry.id)->is_downloaded);
  EXPECT_TRUE(mgr->cancel_tokens().lock()->empty());
}

TEST_F(HubDownloadTest, ASecondCallJoinsTheRunningDownloadOfAVerifiedCatalogFile) {
  hub_.add_file(cat_file(cat_bytes_));
  auto hold = std::make_shared<fakes::Gate>();
  hub_.script_attempt(1, {.hold = hold});
  ModelMap models;
  const ModelInfo entry = cat_entry();
  models.emplace(entry.id, entry);
  auto mgr = make(std::move(models));

  auto a = start(*mgr, entry.id);
  hold->wait_reached(1);
  auto b = start(*mgr, entry.id);
  ASSERT_TRUE(eventually([&] { return mgr->download_joiners(entry.id) == 1; }));
  hold->open();
  EXPECT_TRUE(MUST(std::move(a).wait()));
  EXPECT_TRUE(MUST(std::move(b).wait()));
  EXPECT_EQ(hub_.attempts(), 1u);
  EXPECT_EQ(complete_events(entry.id), 1u);
  EXPECT_TRUE(find_in_hf_cache({hub_root_}, kCatalogRepo, kCatalogRevision, kCatalogFile));
  EXPECT_EQ(mirror_.requests().size(), 0u);
}

TEST_F(HubDownloadTest, AFileTheCatalogListsWithoutADigestIsNotDownloaded) {
  catalog_.models[0].files["Q8_0"].sha256 = "unknown";
  hub_.add_file(cat_file(cat_bytes_));
  ModelMap models;
  const ModelInfo entry = cat_entry();
  models.emplace(entry.id, entry);
  auto mgr = make(std::move(models));
  const auto result = MUST(start(*mgr, entry.id).wait());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Download verification failed for model o/cat/cat.bin: no checksum is known for this file.");
  EXPECT_EQ(hub_.requests().size(), 0u);
  EXPECT_TRUE(mgr->cancel_tokens().lock()->empty());
}

TEST_F(HubDownloadTest, AnEndpointOutsideTheAddressPolicyIsRefusedBeforeAnyRequest) {
  ::setenv("HF_ENDPOINT", "http://hub.example.org", 1);
  ModelMap models;
  models.emplace("m", testing::hub_entry("m", "o/r", "main", "m.bin"));
  auto mgr = make(std::move(models));
  const auto result = MUST(start(*mgr, "m").wait());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to init Hugging Face API: HF_ENDPOINT")) << result.error();
  EXPECT_EQ(hub_.requests().size(), 0u);
  EXPECT_FALSE(mgr->lookup_model_info("m")->is_downloading);
}

}  // namespace
}  // namespace vimse::model
