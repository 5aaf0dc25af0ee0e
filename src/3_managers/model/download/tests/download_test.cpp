// Direct model downloads against the loopback model host, on a manual clock: the progress record
// and speed window, the digest check, the ranged resume's edge cases and start_model_download.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

#include "base/testing/await.hpp"
#include "base/crypto.hpp"
#include "fake_model_host.hpp"
#include "base/json.hpp"
#include "3_managers/model/download/progress.hpp"
#include "3_managers/model/download/resume.hpp"
#include "3_managers/model/download/verify.hpp"
#include "3_managers/model/tests/model_fixture.hpp"
#include "base/runtime.hpp"

namespace vimse::model {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ManagerFixture;

using testing::object_bytes;
using testing::read_bytes;

base::Instant at(double seconds) { return base::Instant{std::chrono::nanoseconds(static_cast<long long>(seconds * 1e9))}; }

// ---------------------------------------------------------------------------------------------
// Progress record and speed window

TEST(DownloadProgressTest, JsonInMemberOrderWithNullsAndReadsBack) {
  // 1000 of 5000 bytes gives the 20.0 expected in the text. The unset speed is written as null and
  // not left out.
  const DownloadProgress p{"small", 1000, 5000, download_percentage(1000, 5000), std::nullopt};
  EXPECT_EQ(base::json::to_string(p),
            R"({"model_id":"small","downloaded":1000,"total":5000,"percentage":20.0,"bytes_per_sec":null})");
  DownloadProgress nan = p;
  // JSON has no NaN, so a speed that isn't a number must also come out as null for the text to
  // stay parseable.
  nan.bytes_per_sec = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(base::json::to_string(nan).find(R"("bytes_per_sec":null)"), std::string::npos);

  EXPECT_EQ(MUST(base::json::from_str<DownloadProgress>(base::json::to_string(p))), p);
  // A plain array is read too, matched by position: "m", 5, 0, 0.0 and 12.5 fill the members in
  // their declared order.
  const auto from_array = MUST(base::json::from_str<DownloadProgress>(R"(["m",5,0,0.0,12.5])"));
  EXPECT_EQ(from_array, (DownloadProgress{"m", 5, 0, 0.0, 12.5}));
  // A total of 0 gives 0.0 and not a division by zero.
  EXPECT_EQ(download_percentage(7, 0), 0.0);
  EXPECT_EQ(download_percentage(6000, 5000), 120.0);  // not clamped
}

TEST(SpeedWindowTest, Table) {
  {  // nothing new since the start: no sample, no speed
    // The constructor takes the byte count the transfer starts from, here 1000 bytes already on
    // disk. An update with the same count adds no sample, so resumed bytes don't show up as speed.
    SpeedWindow w(1000);
    EXPECT_EQ(w.update_speed(1000, at(0)), std::nullopt);
    EXPECT_TRUE(w.samples().empty());
  }
  {  // half a second is too short
    SpeedWindow w(0);
    EXPECT_EQ(w.update_speed(100, at(0)), std::nullopt);
    EXPECT_EQ(w.update_speed(600, at(0.5)), std::nullopt);
  }
  {
    SpeedWindow w(0);
    EXPECT_EQ(w.update_speed(1000, at(0)), std::nullopt);
    // The speed is the growth between the oldest and newest sample over their distance in time:
    // (5000 - 1000) / 2 s = 2000.
    EXPECT_EQ(w.update_speed(5000, at(2)), 2000.0);
  }
  {  // a stall shows a falling speed, never a negative one
    SpeedWindow w(0);
    w.update_speed(1000, at(0));
    // No growth over 2 s is a known speed of 0.0, which differs from the empty result for "too
    // early to tell".
    EXPECT_EQ(w.update_speed(1000, at(2)), 0.0);
  }
  {  // 10 s at 1,000 bytes a second, reported every 100 ms on the manual clock
    base::ManualClock clock;
    SpeedWindow w(0);
    std::optional<double> speed;
    for (int i = 1; i <= 100; ++i) {
      clock.advance(100ms);
      speed = w.update_speed(static_cast<std::uint64_t>(i) * 100, clock.monotonic());
    }
    ASSERT_TRUE(speed);
    EXPECT_NEAR(*speed, 1000.0, 1e-6);
    // Updates come every 100 ms, so the oldest sample kept must be between 5 s and 5.1 s old. That
    // shows old samples are dropped while one that reaches back the full 5 s remains; without
    // trimming it would be 9.9 s old.
    const base::Nanos oldest = clock.monotonic() - w.samples().front().first;
    EXPECT_GE(oldest, 5s);
    EXPECT_LE(oldest, 5100ms);
  }
}

// ---------------------------------------------------------------------------------------------
// Fixture: a manager with a recording sink, a runtime on a manual clock and the model host.

struct ResumeRow;

class DownloadFixture : public ManagerFixture {
 public:
  void SetUp() override {
    ManagerFixture::SetUp();
    // The runtime keeps a pointer to `clock_`, which is declared before `runtime_` so that it is
    // destroyed after it. Time passes for the runtime's deadlines and tickers only when a test
    // advances this clock.
    runtime_ = std::make_unique<base::Runtime>(base::RuntimeOptions{.workers = 2, .clock = &clock_});
  }
  void TearDown() override {
    host_.stop();
    runtime_->shutdown();
    runtime_.reset();
    ManagerFixture::TearDown();
  }

  ModelManagerEnv download_env() {
    ModelManagerEnv e = env();
    // This is a bare pointer, so a manager built from this environment can use its runtime only
    // until `TearDown` resets it.
    e.runtime = runtime_.get();
    return e;
  }

  // The events as "progress:<downloaded>" and bare names, consecutive repeats folded.
  std::vector<std::string> events(std::size_t from = 0) const {
    // `from` lets a table case skip the events of earlier cases, since the sink collects them over
    // the whole test.
    std::vector<std::string> out;
    const auto all = events_->emitted();
    for (std::size_t i = from; i < all.size(); ++i) {
      const auto& e = all[i];
      std::string s = e.event;
      if (e.event == kModelDownloadProgressEvent)
        s = "progress:" + std::to_string(MUST(base::json::from_str<DownloadProgress>(e.json)).downloaded);
      else if (e.event == kModelVerificationStartedEvent)
        s = "started";
      else if (e.event == kModelVerificationCompletedEvent)
        s = "completed";
      else if (e.event == kModelDownloadCompleteEvent)
        s = "complete:" + e.json;
      else if (e.event == kModelsUpdatedEvent)
        continue;
      // The number of ticks before a byte count shows up depends on thread timing, so equal
      // neighbours are folded to make the lists comparable. A skipped models-updated event doesn't
      // break up a run: "progress:0", skipped, "progress:0" gives one entry.
      if (out.empty() || out.back() != s) out.push_back(s);
    }
    return out;
  }

  // Moves the clock a second at a time (each tick reports) until a report shows `bytes`.
  void tick_until_reported(std::uint64_t bytes) {
    // Fifty steps add at most 50 s, which is less than the 60 s stall limit, so the search doesn't
    // run into that limit when the newest piece has just arrived.
    for (int i = 0; i < 50; ++i) {
      // The count is taken before the clock moves; taken afterwards, it could already include the
      // report and the wait would be for one too many.
      const std::size_t seen = events_->emitted().size();
      clock_.advance(1s);
      // Waiting after each step keeps the clock from running ahead of the transfer. A failed
      // assertion leaves only this helper, not the test that called it.
      ASSERT_TRUE(events_->wait_for(seen + 1, base::testing::kEventLimit));
      const auto last = events_->emitted().back();  // a copy
      if (last.event == kModelDownloadProgressEvent &&
          MUST(base::json::from_str<DownloadProgress>(last.json)).downloaded == bytes)
        return;
    }
    FAIL() << "no report of " << bytes << " bytes";
  }

  // Moves the clock by `d` and waits for the report that the transfer's next wake makes.
  void advance_and_await_report(base::Nanos d) {
    // Once this returns, the transfer has woken at the new instant, so what the test does next,
    // such as opening a gate, happens after that report.
    const std::size_t seen = events_->emitted().size();
    clock_.advance(d);
    ASSERT_TRUE(events_->wait_for(seen + 1, base::testing::kEventLimit)) << "no report after the clock moved";
  }

  // The ranged resume's cases over `object`, and one case run against the host.
  std::vector<ResumeRow> resume_rows(const std::string& object);
  void check_resume_row(ModelManager& mgr, const ResumeRow& row, const std::string& sha);

  base::ManualClock clock_;
  std::unique_ptr<base::Runtime> runtime_;
  fakes::FakeModelHost host_;
};

// ---------------------------------------------------------------------------------------------
// Verification

TEST_F(DownloadFixture, VerificationTable) {
  auto mgr = std::make_unique<ModelManager>(download_env(), models_dir_, ModelMap{});
  const std::string good = object_bytes(3000);
  const std::string digest = base::sha256_hex(good);
  std::string off_by_one = digest;
  // Picks a replacement that differs from the present character in either case, so exactly one
  // position is wrong.
  off_by_one[10] = off_by_one[10] == 'a' ? 'b' : 'a';
  std::string upper = digest;
  // The cast to `unsigned char` is needed because `toupper` is undefined for negative values. The
  // row that uses this digest shows that the comparison is case-sensitive.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string empty_digest = base::sha256_hex("");

  // In the rows below a failure always goes with a deleted file and a lone "started"; "completed"
  // is expected only where the digest matches and the file stays.
  struct Row {
    std::string name;
    std::optional<std::string> content;  // none: no file at all
    std::optional<std::string> expected;
    std::optional<std::string> error;    // none: success
    bool file_stays;
    std::vector<std::string> events;
  };
  // A missing digest counts as a failure, not as a check to skip: the file is deleted even though
  // its content is good.
  const std::vector<Row> rows = {
      {"no digest", good, std::nullopt,
       "Download verification failed for model m: no checksum is known for this file.", false, {"started"}},
      {"match", good, digest, std::nullopt, true, {"started", "completed"}},
      {"one character off", good, off_by_one, "Download verification failed for model m: file is corrupt. Please retry.",
       false, {"started"}},
      {"upper case", good, upper, "Download verification failed for model m: file is corrupt. Please retry.", false,
       {"started"}},
      {"file removed", std::nullopt, digest,
       "Failed to verify download for model m: No such file or directory (os error 2). Please retry.", false,
       {"started"}},
      {"empty file", std::string(), empty_digest, std::nullopt, true, {"started", "completed"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = models_dir_ / "m.bin.partial";
    // A successful row leaves its file behind, and the "file removed" row depends on finding none.
    fs::remove(file);
    if (row.content) testing::write_file(file, *row.content);
    const std::size_t before = events_->emitted().size();
    DownloadEventSink sink(*mgr, "m");
    // `MUST` unwraps the result of the spawned task; what remains is the verification's own
    // result, which the row then judges.
    auto result = MUST(runtime_->spawn(verify_download(*runtime_, row.expected, "m", file, sink)).wait());
    if (row.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *row.error);
    } else {
      EXPECT_TRUE(result) << result.error();
    }
    EXPECT_EQ(fs::exists(file), row.file_stays);
    std::vector<std::string> names;
    const auto all = events_->emitted();
    for (std::size_t i = before; i < all.size(); ++i) {
      const auto& e = all[i];
      // The payload of both events is the bare id as a JSON string, quotes included. A progress
      // event, whose payload is an object, would fail here before being labelled "completed"
      // below.
      EXPECT_EQ(e.json, "\"m\"");
      names.push_back(e.event == kModelVerificationStartedEvent ? "started" : "completed");
    }
    EXPECT_EQ(names, row.events);
  }
}

// ---------------------------------------------------------------------------------------------
// Ranged download with resume

TEST(ContentRangeTest, Start) {
  // Spaces around the value and a plus sign are accepted, and the end and total aren't required:
  // "bytes 12" gives 12. 18446744073709551616 is 2^64, one more than fits, and must give none
  // instead of wrapping to 0. In "bytes -5/10" no number stands before the dash, so there is no
  // start.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> rows = {
      {"bytes 100-199/200", 100}, {"  bytes 0-4999/5000 ", 0}, {"bytes */200", std::nullopt},
      {"items 1-2/3", std::nullopt}, {"bytes +7-9/10", 7},      {"bytes", std::nullopt},
      {"bytes 18446744073709551616-1/2", std::nullopt},       {"bytes 12", 12},
      {"bytes -5/10", std::nullopt},
  };
  for (const auto& [value, want] : rows) EXPECT_EQ(parse_content_range_start(value), want) << value;
}

constexpr std::uint64_t kObject = 5000;

// One case of the ranged download: the state on disk, the host's behaviour and the call's
// arguments, followed by what must hold afterwards. `check_resume_row` runs it.
struct ResumeRow {
  std::string name;
  std::optional<std::string> partial;  // on disk before the call
  fakes::ModelReplyScript script;
  std::optional<std::uint64_t> expected_size;
  // False passes no digest to the call at all, which matters when the host answers 416.
  bool sha = true;
  // Drives the call while it runs; the token is the call's.
  std::function<void(DownloadFixture&, const base::CancelToken&, const fakes::ModelReplyScript&)> drive;
  // "" success, "cancelled", or the error text.
  std::string outcome;
  // None means the partial file must be gone. Rows that keep it can be resumed by a later call;
  // rows that drop it force a fresh start.
  std::optional<std::string> partial_after;
  std::vector<std::string> events;
  // Two levels: the outer none means no request may be made, while an inner none means a request
  // without a Range header. That is why rows write `std::optional<std::string>()` for the second
  // and a bare `std::nullopt` for the first.
  std::optional<std::optional<std::string>> range;  // the first request's Range; none: no request
};

std::vector<ResumeRow> DownloadFixture::resume_rows(const std::string& object) {
  const std::string head_1000 = object.substr(0, 1000);
  const std::string stall_message = "transfer stalled: no data for 60s";
  // Makes a new gate on each call, so opening one row's gate can't release another row's reply.
  auto stall_gate = [] { return std::make_shared<fakes::Gate>(); };

  std::vector<ResumeRow> rows;
  rows.push_back({"no partial file", std::nullopt, {}, std::nullopt, true, nullptr, "", object,
                  {"progress:0", "progress:5000", "started", "completed"}, std::optional<std::string>()});
  rows.push_back({"206 continues", head_1000, {}, std::nullopt, true, nullptr, "", object,
                  {"progress:1000", "progress:5000", "started", "completed"}, "bytes=1000-"});
  // The kept 1000 bytes are different content, and the host ignores the range and sends the whole
  // object. The file must be restarted from 0; appending would give 6000 bytes and a wrong digest.
  rows.push_back({"200 replaces", object_bytes(1000, 9), {.ranges = false}, std::nullopt, true, nullptr, "", object,
                  {"progress:0", "progress:5000", "started", "completed"}, "bytes=1000-"});
  // The reply begins at 0 while the file ends at 1000, so appending would misplace the bytes. The
  // call fails before any progress report and drops the partial file.
  rows.push_back({"range from 0", head_1000, {.content_range = "bytes 0-4999/5000"}, std::nullopt, true, nullptr,
                  "server returned Content-Range starting at Some(0), expected 1000", std::nullopt, {}, "bytes=1000-"});
  rows.push_back({"no Content-Range", head_1000, {.no_content_range = true}, std::nullopt, true, nullptr,
                  "server returned Content-Range starting at None, expected 1000", std::nullopt, {}, "bytes=1000-"});
  // The digest covers the kept bytes too: kept bytes that went bad are caught.
  rows.push_back({"206 continues a damaged partial", object_bytes(1000, 9), {}, std::nullopt, true, nullptr,
                  "Download verification failed for model m: file is corrupt. Please retry.", std::nullopt,
                  {"progress:1000", "progress:5000", "started"}, "bytes=1000-"});
  // Asking from 5000 in an object of 5000 bytes can't be satisfied, hence the 416. The partial
  // file may already be whole, and the digest decides that; the next row has no digest to prove
  // it, so the call fails and the file is deleted.
  rows.push_back({"whole partial, 416, digest", object, {}, std::nullopt, true, nullptr, "", object,
                  {"started", "completed"}, "bytes=5000-"});
  rows.push_back({"whole partial, 416, no digest", object, {}, std::nullopt, false, nullptr,
                  "server object ends before the expected size (HTTP 416)", std::nullopt, {}, "bytes=5000-"});
  // 6000 bytes on disk can't be the start of a 5000-byte object, so they are discarded and the
  // request carries no Range.
  rows.push_back({"expected 5000, partial 6000", object_bytes(6000, 3), {}, kObject, true, nullptr, "", object,
                  {"progress:0", "progress:5000", "started", "completed"}, std::optional<std::string>()});
  // The size already matches, so only the digest check runs, with no request and no progress
  // event.
  rows.push_back({"expected 5000, partial 5000", object, {}, kObject, true, nullptr, "", object,
                  {"started", "completed"}, std::nullopt});
  // 1000 bytes on disk plus 3000 advertised is 4000, not 5000. This is noticed from the head
  // alone, before a body byte is written, so the partial file is kept as it was.
  rows.push_back({"advertised size differs", head_1000, {.content_length = 3000}, kObject, true, nullptr,
                  "server advertises 4000 bytes, expected 5000", head_1000, {}, "bytes=1000-"});
  // The host sends 5000 + 10 bytes without announcing a length, so the excess only shows while the
  // body is being read. The file is dropped.
  rows.push_back({"more bytes than expected", std::nullopt, {.no_content_length = true, .extra = "0123456789"}, kObject,
                  true, nullptr, "server sent more than the expected 5000 bytes", std::nullopt, {"progress:0"},
                  std::optional<std::string>()});
  // Without a length the closed connection looks like a normal end, and only the expected size
  // reveals that 3000 bytes are too few. Here the file is dropped.
  rows.push_back({"closed early without a length", std::nullopt, {.no_content_length = true, .close_after = 3000},
                  kObject, true, nullptr, "download incomplete: expected 5000 bytes, got 3000", std::nullopt,
                  {"progress:0", "progress:3000"}, std::optional<std::string>()});
  rows.push_back({"404", head_1000, {.status = 404}, std::nullopt, true, nullptr,
                  "server returned HTTP 404 Not Found", head_1000, {}, "bytes=1000-"});
  {
    ResumeRow r{"stall mid-body", std::nullopt, {.stall_body = stall_gate(), .stall_after = 2000}, std::nullopt, true};
    r.drive = [](DownloadFixture& f, const base::CancelToken&, const fakes::ModelReplyScript& s) {
      // The gate shows that the host has sent 2000 bytes, and the report shows that the transfer
      // has received them. Without the second wait the clock could jump first and the late bytes
      // would then renew the deadline.
      s.stall_body->wait_reached();
      f.tick_until_reported(2000);
      // 61 s is just past the 60 s stall limit, measured from the newest piece.
      f.clock_.advance(61s);
    };
    r.outcome = stall_message;
    r.partial_after = object.substr(0, 2000);
    r.events = {"progress:0", "progress:2000"};
    r.range = std::optional<std::string>();
    rows.push_back(std::move(r));
  }
  {
    // Pieces at 0 s and 51 s, then 21 s of silence: 72 s after the first piece but well inside the
    // limit counted from the newest, so only a deadline renewed by each piece lets it finish.
    ResumeRow r{"a slow transfer lives on its pieces", std::nullopt,
          {.stall_body = stall_gate(), .stall_after = 1000, .stall_again = stall_gate(), .stall_again_after = 3000},
          std::nullopt, true};
    r.drive = [](DownloadFixture& f, const base::CancelToken&, const fakes::ModelReplyScript& s) {
      s.stall_body->wait_reached();
      f.tick_until_reported(1000);
      // Reported at the new instant, so the pieces that follow at that instant go unreported.
      f.advance_and_await_report(50s);
      s.stall_body->open();
      s.stall_again->wait_reached();
      // Waits until the second piece has been taken in, and the deadline with it renewed, before
      // the clock moves on by another 20 s.
      f.tick_until_reported(3000);
      f.advance_and_await_report(20s);
      s.stall_again->open();
    };
    r.outcome = "";
    r.partial_after = object;
    r.events = {"progress:0", "progress:1000", "progress:3000", "progress:5000", "started", "completed"};
    r.range = std::optional<std::string>();
    rows.push_back(std::move(r));
  }
  {
    ResumeRow r{"cancel waiting for the head", head_1000, {.hold_head = stall_gate()}, std::nullopt, true};
    r.drive = [](DownloadFixture&, const base::CancelToken& token, const fakes::ModelReplyScript& s) {
      s.hold_head->wait_reached();
      // The test's token and the call's copy share one state, so this reaches the running call.
      // The host is still holding its head, so no progress has been reported and the 1000 bytes
      // must be untouched.
      token.trigger();
    };
    r.outcome = "cancelled";
    r.partial_after = head_1000;
    r.range = "bytes=1000-";
    rows.push_back(std::move(r));
  }
  {
    ResumeRow r{"cancel during the body", std::nullopt, {.stall_body = stall_gate(), .stall_after = 2000}, std::nullopt, true};
    r.drive = [](DownloadFixture& f, const base::CancelToken& token, const fakes::ModelReplyScript& s) {
      s.stall_body->wait_reached();
      f.tick_until_reported(2000);
      // The clock doesn't move after this, so the cancellation itself has to wake the transfer. If
      // it were noticed only at the next tick, the wait for the result would hang.
      token.trigger();
    };
    r.outcome = "cancelled";
    r.partial_after = object.substr(0, 2000);
    r.events = {"progress:0", "progress:2000"};
    r.range = std::optional<std::string>();
    rows.push_back(std::move(r));
  }
  {
    // A silent server before its head: the 60 s answer limit on the manual clock.
    ResumeRow r{"no answer within 60 s", head_1000, {.hold_head = stall_gate()}, std::nullopt, true};
    r.drive = [](DownloadFixture& f, const base::CancelToken&, const fakes::ModelReplyScript& s) {
      s.hold_head->wait_reached();
      // No head has arrived, so the response limit applies here and not the stall limit; the two
      // have the same length but different error texts.
      f.clock_.advance(61s);
    };
    r.outcome = "no response within 60s from " + host_.url("/m.bin");
    r.partial_after = head_1000;
    r.range = "bytes=1000-";
    rows.push_back(std::move(r));
  }
  return rows;
}

void DownloadFixture::check_resume_row(ModelManager& mgr, const ResumeRow& row, const std::string& sha) {
  const fs::path partial = models_dir_ / "m.bin.partial";
  fs::remove(partial);
  if (row.partial) testing::write_file(partial, *row.partial);
  // The host and the sink keep their records over the whole table, so each row compares against
  // the counts from before its own call.
  const std::size_t requests_before = host_.requests().size();
  const std::size_t events_before = events_->emitted().size();
  // A script is used up by one request. Set for a row that makes no request, it would be left over
  // for the next row's reply.
  if (row.range) host_.script(row.script);
  base::CancelToken token;
  // Spawned and not waited for at once, because `drive` has to move the clock, open gates or
  // trigger the token from the test thread while the call runs.
  auto handle = runtime_->spawn(download_with_resume(*runtime_, mgr, "m", host_.url("/m.bin"), partial, token,
                                                     row.sha ? std::optional<std::string>(sha) : std::nullopt,
                                                     row.expected_size));
  if (row.drive) row.drive(*this, token, row.script);
  auto result = MUST(std::move(handle).wait());
  // Stalled and cancelled rows end with the host still held at a gate. Opening whichever gates the
  // row has lets those replies finish before the next row.
  if (row.script.hold_head) row.script.hold_head->open();
  if (row.script.stall_body) row.script.stall_body->open();
  if (row.script.stall_again) row.script.stall_again->open();

  if (row.outcome.empty()) {
    ASSERT_TRUE(result) << result.error();
    // False is "complete and verified" and true is "cancelled"; both are successes of the call, so
    // the value has to be checked as well.
    EXPECT_FALSE(*result);
  } else if (row.outcome == "cancelled") {
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(*result);
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), row.outcome);
  }
  EXPECT_EQ(read_bytes(partial), row.partial_after);
  EXPECT_EQ(events(events_before), row.events);
  const auto requests = host_.requests();
  if (row.range) {
    // Exactly one request more: a failed call makes no second attempt on its own.
    ASSERT_EQ(requests.size(), requests_before + 1);
    EXPECT_EQ(requests.back().range, *row.range);
    EXPECT_EQ(requests.back().authorization, std::nullopt);
  } else {
    EXPECT_EQ(requests.size(), requests_before);
  }
}

TEST_F(DownloadFixture, ResumeTable) {
  auto mgr = std::make_unique<ModelManager>(download_env(), models_dir_, ModelMap{});
  const std::string object = object_bytes(kObject);
  const std::string sha = base::sha256_hex(object);
  host_.add_file("/m.bin", object);
  for (const ResumeRow& row : resume_rows(object)) {
    SCOPED_TRACE(row.name);
    check_resume_row(*mgr, row, sha);
    // A fatal assertion in `check_resume_row` returns only from that method. The loop has to stop
    // here, since later rows share the same host, clock and manager.
    if (HasFatalFailure()) return;
  }
}

// ---------------------------------------------------------------------------------------------
// start_model_download

ModelInfo url_entry(std::string id, std::string filename, std::string url, std::optional<std::string> sha) {
  ModelInfo m;
  m.id = std::move(id);
  // Copies from `m.id` because `id` has already been moved from.
  m.name = m.id;
  m.filename = std::move(filename);
  m.source = UrlSource{std::move(url), std::move(sha)};
  return m;
}

class StartDownloadTest : public DownloadFixture {
 protected:
  void SetUp() override {
    // Must come first: the manager built below needs the runtime that the base set-up creates.
    DownloadFixture::SetUp();
    object_ = object_bytes(kObject);
    host_.add_file("/tiny.bin", object_);
    ModelMap models;
    models.emplace("tiny", url_entry("tiny", "tiny.bin", host_.url("/tiny.bin"), base::sha256_hex(object_)));
    models.emplace("mine", testing::local_entry("mine", "mine.bin"));
    // Plain http to a host that isn't loopback; the refusal test needs an entry that passes the
    // lookup and is then turned down for its address.
    models.emplace("far", url_entry("far", "far.bin", "http://models.example.org/far.bin", std::nullopt));
    mgr_ = std::make_unique<ModelManager>(download_env(), models_dir_, std::move(models));
  }
  // Blocks until the download is over, so it suits only tests that needn't act meanwhile; the
  // cancel and join tests spawn the call themselves. The returned result is the download's own.
  base::Result<void, std::string> start(std::string id) {
    return MUST(runtime_->spawn(mgr_->start_model_download(std::move(id))).wait());
  }

  std::string object_;
  std::unique_ptr<ModelManager> mgr_;
};

TEST_F(StartDownloadTest, SuccessInstallsTheFileAndAnnouncesIt) {
  ASSERT_TRUE(start("tiny"));
  const auto info = *mgr_->lookup_model_info("tiny");
  EXPECT_TRUE(info.is_downloaded);
  EXPECT_FALSE(info.is_downloading);
  EXPECT_EQ(info.partial_size, 0u);
  EXPECT_FALSE(fs::exists(models_dir_ / "tiny.bin.partial"));
  EXPECT_EQ(read_bytes(models_dir_ / "tiny.bin"), object_);
  EXPECT_EQ(events(), (std::vector<std::string>{"progress:0", "progress:5000", "started", "completed",
                                                "complete:\"tiny\""}));
  // Both the success path and the guard must leave no token behind; here it is the success path
  // that removed it.
  EXPECT_TRUE(mgr_->cancel_tokens().lock()->empty());

  // Already there: no request, no event.
  const std::size_t emitted = events_->emitted().size();
  ASSERT_TRUE(start("tiny"));
  // Still the single request of the first start: the finished file on disk is enough for the
  // second one to succeed.
  EXPECT_EQ(host_.requests().size(), 1u);
  EXPECT_EQ(events_->emitted().size(), emitted);
}

TEST_F(StartDownloadTest, RefusalsAndTheirTexts) {
  auto local = start("mine");
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error(), "No download source for model");
  auto unknown = start("nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Model not found: nope");
  // Plain http to another host never reaches the network.
  auto far = start("far");
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error(), "only https (or http to loopback) is allowed");
  // The refusal comes after the flag was set, so this checks that the guard cleared it on the
  // error path.
  EXPECT_FALSE(mgr_->lookup_model_info("far")->is_downloading);
  EXPECT_EQ(host_.connections(), 0u);
}

TEST_F(StartDownloadTest, AFailedAttemptResumesOnTheNextStart) {
  host_.script({.close_after = 2000});  // Content-Length says 5000, the connection ends at 2000
  auto first = start("tiny");
  ASSERT_FALSE(first);
  // The announced length shows that the transfer was cut off, so the 2000 bytes are kept. Compare
  // the table's early close without a length, where the file is dropped.
  EXPECT_EQ(read_bytes(models_dir_ / "tiny.bin.partial"), object_.substr(0, 2000));
  EXPECT_FALSE(mgr_->lookup_model_info("tiny")->is_downloading);
  EXPECT_TRUE(mgr_->cancel_tokens().lock()->empty());

  ASSERT_TRUE(start("tiny"));
  const auto requests = host_.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The second start continues at byte 2000, so the installed file joins 2000 bytes from the first
  // attempt to 3000 from the second, and the digest covers both.
  EXPECT_EQ(requests[1].range, "bytes=2000-");
  EXPECT_EQ(read_bytes(models_dir_ / "tiny.bin"), object_);
}

TEST_F(StartDownloadTest, CancelKeepsThePartialFile) {
  auto gate = std::make_shared<fakes::Gate>();
  host_.script({.stall_body = gate, .stall_after = 1500});
  auto handle = runtime_->spawn(mgr_->start_model_download("tiny"));
  gate->wait_reached();
  // Makes sure the 1500 bytes have arrived before the cancel; otherwise the size of the partial
  // file checked below would depend on timing.
  tick_until_reported(1500);
  EXPECT_TRUE(mgr_->lookup_model_info("tiny")->is_downloading);
  (*mgr_->cancel_tokens().lock())["tiny"].trigger();
  // A cancelled start reports success, so the flags and the missing complete event below are what
  // tell it from an installed model.
  ASSERT_TRUE(MUST(std::move(handle).wait()));
  // Opened only after the call has ended, which shows that the cancellation didn't need the host
  // to continue.
  gate->open();
  const auto info = *mgr_->lookup_model_info("tiny");
  EXPECT_FALSE(info.is_downloading);
  EXPECT_FALSE(info.is_downloaded);
  EXPECT_EQ(read_bytes(models_dir_ / "tiny.bin.partial"), object_.substr(0, 1500));
  for (const auto& e : events_->emitted()) EXPECT_NE(e.event, kModelDownloadCompleteEvent);
}

TEST_F(StartDownloadTest, ASecondStartJoinsTheRunningDownload) {
  auto gate = std::make_shared<fakes::Gate>();
  host_.script({.hold_head = gate});
  auto a = runtime_->spawn(mgr_->start_model_download("tiny"));
  // The first start has sent its request by now, so it is surely registered and the second can
  // only join it.
  gate->wait_reached();
  auto b = runtime_->spawn(mgr_->start_model_download("tiny"));
  // Uses real time because the manual clock stands still in this test. A joiner announces itself
  // by no event, so its count is polled, with 30 s as the limit before the assertion fails.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (mgr_->download_joiners("tiny") < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(mgr_->download_joiners("tiny"), 1u);
  // One token for two starts: the joiner returns before `begin_download` and so never makes its
  // own.
  EXPECT_EQ(mgr_->cancel_tokens().lock()->size(), 1u);
  gate->open();
  EXPECT_TRUE(MUST(std::move(a).wait()));
  EXPECT_TRUE(MUST(std::move(b).wait()));
  // Both calls succeeded, yet there was one request and, as counted below, one complete event: the
  // joiner only received the outcome.
  EXPECT_EQ(host_.requests().size(), 1u);
  std::size_t complete = 0;
  for (const auto& e : events_->emitted()) complete += e.event == kModelDownloadCompleteEvent;
  EXPECT_EQ(complete, 1u);
  EXPECT_EQ(read_bytes(models_dir_ / "tiny.bin"), object_);
}

}  // namespace
}  // namespace vimse::model
