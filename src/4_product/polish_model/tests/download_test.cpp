// The polish model downloads against a loopback hub: one file's resume, checks and failures, the
// run's order, totals and events, the speech-model step and the page commands.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include "base/testing/await.hpp"
#include "2_tools/net_policy/net.hpp"
#include "4_product/polish_model/tests/finpuss_hub_world.hpp"
#include "base/log.hpp"

#include <thread>

namespace kvisl {
namespace {

using fakes::Reply;
using testing::FinpussHubWorld;
using testing::generated_bytes;
using testing::slurp;
using testing::write_file;
using namespace std::chrono_literals;

// The size of the main row in the fake hub's world; the body lengths and the progress figures
// below are counted from it.
constexpr std::uint64_t N = FinpussHubWorld::kMainSize;

// Success becomes the empty string, so one EXPECT_EQ checks both outcomes and prints the
// unexpected error when it fails.
std::string error_of(const base::Result<void, std::string>& r) { return r ? "" : r.error(); }

// Runs the piece-wise chain, which has a single file, once per row of the table and checks the
// error, the request sent, the files left on disk, the progress events and the server start.
TEST(FinpussFile, Table) {
  const std::string good = generated_bytes(N);
  enum class Disk { none, final_only, partial_stays };
  struct Case {
    const char* name;
    std::optional<std::string> final_before;    // the final file before the run
    std::optional<std::string> partial_before;  // the partial file before the run
    std::optional<Reply> reply;                 // none: the hub has no such file (404)
    std::string hub;                            // a hub address of its own, else the fake's
    std::string error;                          // empty: success, the final file holds `good`
    std::size_t requests;
    std::optional<std::string> range;           // the Range header of the one request
    Disk disk;
  };
  // Resuming depends on the partial's length. 1000 bytes ask for "bytes=1000-"; N + 5 bytes cannot
  // be a prefix and start over; exactly N bytes are hashed without a request and either renamed or
  // fetched anew. In the 200 case the old bytes are all 'X', so success shows that both the file
  // and the running hash were reset. Failures differ in what they leave: a short body or a 404
  // keeps the partial for a later resume, while a wrong size or digest removes it.
  const Case cases[] = {
      {"a final file is taken as it is", std::string("anything"), std::nullopt, std::nullopt, "", "", 0,
       std::nullopt, Disk::final_only},
      {"fresh download", std::nullopt, std::nullopt, Reply::generated(N).with_ranges(), "", "", 1, std::nullopt,
       Disk::final_only},
      {"a partial file resumes with a range", std::nullopt, good.substr(0, 1000), Reply::generated(N).with_ranges(),
       "", "", 1, "bytes=1000-", Disk::final_only},
      {"an oversized partial starts over without a range", std::nullopt, good + "extra",
       Reply::generated(N).with_ranges(), "", "", 1, std::nullopt, Disk::final_only},
      {"200 to a range restarts file and hash", std::nullopt, std::string(1000, 'X'), Reply::generated(N), "", "", 1,
       "bytes=1000-", Disk::final_only},
      {"a complete partial is renamed without a request", std::nullopt, good, std::nullopt, "", "", 0, std::nullopt,
       Disk::final_only},
      {"a complete partial that does not match starts over", std::nullopt, std::string(N, 'X'),
       Reply::generated(N).with_ranges(), "", "", 1, std::nullopt, Disk::final_only},
      {"too many bytes", std::nullopt, std::nullopt, Reply::generated(N + 200'000), "", "size", 1, std::nullopt,
       Disk::none},
      {"a short body", std::nullopt, std::nullopt, Reply::generated(N - 100), "",
       fmt::format("incomplete: {} of {} bytes", N - 100, N), 1, std::nullopt, Disk::partial_stays},
      {"a wrong digest", std::nullopt, std::nullopt, Reply::bytes(200, std::string(N, 'z')), "", "sha256 mismatch", 1,
       std::nullopt, Disk::none},
      {"http 404 keeps the partial", std::nullopt, good.substr(0, 1000), std::nullopt, "", "http 404", 1,
       "bytes=1000-", Disk::partial_stays},
      {"a host off the list", std::nullopt, std::nullopt, std::nullopt, "https://Hub.Example", "host not allowed: Hub.Example",
       0, std::nullopt, Disk::none},
      {"a local source is refused", std::nullopt, std::nullopt, std::nullopt, "file:///srv/models",
       "only https (or http to loopback) is allowed", 0, std::nullopt, Disk::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FinpussHubWorld w;
    const FinpussModelFile row = w.config().stykkevis;
    if (!c.hub.empty()) {
      w.config().hub_base = c.hub;
      w.apply_config();
    }
    if (c.final_before) write_file(w.final_path(row), *c.final_before);
    if (c.partial_before) write_file(w.partial_path(row), *c.partial_before);
    // A row without a reply leaves the fake hub without that file, so a request for it would be
    // answered with 404.
    if (c.reply) w.serve(row, *c.reply);

    const auto result = w.run(true);
    if (c.error == "size") {
      // The block that crosses the size decides the count.
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().starts_with("size ") && result.error().ends_with(fmt::format(" != {}", N)))
          << result.error();
    } else {
      EXPECT_EQ(error_of(result), c.error);
    }
    const auto requests = w.hub().requests();
    ASSERT_EQ(requests.size(), c.requests);
    // An empty range means that the header must be absent, as in a download from byte 0. The rows
    // that expect no request have nothing to index.
    if (!requests.empty()) EXPECT_EQ(requests[0].header("range"), c.range);

    const bool final_exists = std::filesystem::exists(w.final_path(row));
    const bool partial_exists = std::filesystem::exists(w.partial_path(row));
    switch (c.disk) {
      case Disk::none:
        EXPECT_FALSE(final_exists);
        EXPECT_FALSE(partial_exists);
        break;
      case Disk::final_only:
        EXPECT_FALSE(partial_exists);
        ASSERT_TRUE(final_exists);
        // A final file that was there before the run keeps its own content, here "anything": its
        // presence is enough and its digest is not checked.
        EXPECT_EQ(slurp(w.final_path(row)), c.final_before.value_or(good));
        break;
      case Disk::partial_stays:
        EXPECT_FALSE(final_exists);
        EXPECT_TRUE(partial_exists);
        // The 404 row must keep its 1000 bytes unchanged. The short-body row had no partial before
        // the run, so its existence is all that is checked.
        if (c.partial_before) EXPECT_EQ(slurp(w.partial_path(row)), *c.partial_before);
        break;
    }
    // Without the clock moving, a file sends one event when it lands and the run one at its end.
    const auto progress = w.progress();
    ASSERT_FALSE(progress.empty());
    if (c.error.empty()) {
      // The last event shows the full N even when the final file was there already and no byte was
      // transferred.
      EXPECT_EQ(progress.back(), FinpussHubWorld::progress_json(N, N, false));
    }
    // True when a file was put in place by this run. That includes the complete partial that was
    // renamed without a request, which also sends a landing event.
    const bool fetched = c.error.empty() && !c.final_before;
    EXPECT_EQ(progress.size(), fetched ? 2u : 1u);
    // A failed run must not start the server; a successful one starts it because the settings
    // select the same piece-wise chain.
    EXPECT_EQ(w.server_starts(), c.error.empty() ? 1 : 0);
  }
}

// A body that waits at a gate after its first block, with the run started and waiting there.
struct Stalled {
  FinpussHubWorld& world;
  std::shared_ptr<fakes::Gate> gate = std::make_shared<fakes::Gate>();
  base::JoinHandle<base::Result<void, std::string>> run;
  // Returns once the hub's body has reached the gate, with 100'000 bytes let through. The client
  // may still be reading those bytes then; a test that needs them counted calls wait_taken() as
  // well. The test must open the gate itself for the rest of the body to come.
  explicit Stalled(FinpussHubWorld& w) : world(w) {
    w.serve(w.config().stykkevis, Reply::generated(N).with_body_stall(100'000, gate));
    run = w.start(true);
    gate->wait_reached();
  }
  // Until the client has taken every byte before the gate (nothing signals that; generous bound).
  void wait_taken() {
    ASSERT_TRUE(base::testing::await_state(
        "every byte before the gate taken", [] { return polish_download_state().current.load() >= 100'000; },
        [] { return std::to_string(polish_download_state().current.load()) + " bytes taken"; },
        std::chrono::milliseconds(1)));
    // Exactly the bytes before the gate: a larger count would mean that the body had passed it.
    ASSERT_EQ(polish_download_state().current.load(), 100'000u);
  }
};

// Covers the two places where a cancel can be noticed: between blocks that keep arriving, and
// while no data comes at all.
TEST(FinpussFile, ACancelEndsTheFileMidBodyAndDuringAStall) {
  for (const bool stall : {false, true}) {
    SCOPED_TRACE(stall ? "during a stall" : "mid-body");
    FinpussHubWorld w;
    Stalled s(w);
    kvisl_finpuss_cancel_download();
    // Opened after the cancel flag is set, so the blocks behind the gate arrive at a transfer that
    // is already cancelled.
    if (!stall) s.gate->open();
    // During the stall no block comes: the transfer's own wake reads the flag.
    EXPECT_EQ(error_of(FinpussHubWorld::wait(std::move(s.run))), "cancelled");
    const auto partial = w.partial_path(w.config().stykkevis);
    ASSERT_TRUE(std::filesystem::exists(partial));
    // How much was written before the cancel took effect depends on timing, so just the upper
    // bound is checked.
    EXPECT_LE(std::filesystem::file_size(partial), N);
    EXPECT_FALSE(polish_download_state().downloading.load());
    // In the stall case the body is still held at the gate and is released here; in the other case
    // the gate is open already.
    s.gate->open();
  }
}

TEST(FinpussFile, AStallPastTheLimitFailsAndKeepsThePartial) {
  FinpussHubWorld w;
  Stalled s(w);
  // The limit is read on the handle's clock; move it on until the transfer notices (its wake comes
  // every 100 ms of real time, and bytes still in flight reset the limit).
  std::optional<base::Result<base::Result<void, std::string>, base::JoinError>> joined;
  // Each round waits up to 50 ms of real time for the run and then moves the world's clock on by
  // 61 s, just past the 60 s limit. A single advance might be undone by bytes that arrive after
  // it.
  while (!(joined = s.run.wait_until(base::system_clock(), base::system_clock().monotonic() + 50ms)))
    w.clock().advance(61s);
  // The outer result tells whether the task could be joined, the inner one is the download's own.
  ASSERT_TRUE(joined->has_value());
  const auto& result = **joined;
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("stalled: no data for 60 s"), std::string::npos) << result.error();
  EXPECT_TRUE(std::filesystem::exists(w.partial_path(w.config().stykkevis)));
  s.gate->open();
}

// Checks the throttling of progress events: time stands still except for one step of 150 ms, so
// just one event may fall due inside the file.
TEST(FinpussFile, ProgressDuringAFileWaitsForTheClock) {
  FinpussHubWorld w;
  Stalled s(w);
  // The first 100'000 bytes are counted while the clock stands still, so no event is due before
  // the advance below.
  s.wait_taken();
  w.clock().advance(150ms);
  s.gate->open();
  ASSERT_TRUE(FinpussHubWorld::wait(std::move(s.run)));
  const auto progress = w.progress();
  // One event once 100 ms had passed, the file's landing and the run's end.
  ASSERT_EQ(progress.size(), 3u);
  auto mid = base::json::parse(progress[0]);
  ASSERT_TRUE(mid);
  // The exact figure depends on where the blocks are cut, so the event is checked to lie strictly
  // inside the file.
  EXPECT_GT(mid->find("downloaded")->as_u64(), 0u);
  EXPECT_LT(mid->find("downloaded")->as_u64(), N);
  EXPECT_EQ(progress[1], FinpussHubWorld::progress_json(N, N, false));
  EXPECT_EQ(progress[2], FinpussHubWorld::progress_json(N, N, false));
}

TEST(FinpussRun, WholeTextWithTheSpeechModelPresentNeedsNoManagerCall) {
  FinpussHubWorld w;
  // The real rows: both files already on disk, so nothing is fetched.
  w.config().helhet = kHelhetModel;
  w.config().draft = kHelhetDraftModel;
  w.apply_config();
  // Empty files are enough here, because a file at its final path is accepted without a look at
  // its size or digest.
  write_file(w.final_path(kHelhetModel), "");
  write_file(w.final_path(kHelhetDraftModel), "");
  w.hearing_model(/*downloaded=*/true);
  ASSERT_TRUE(w.run(false));
  EXPECT_EQ(w.speech_calls(), 0);
  EXPECT_TRUE(w.hub().requests().empty());
  // The sizes of the two real rows added up; the speech model adds nothing because the manager
  // reports it as downloaded.
  EXPECT_EQ(polish_download_state().total.load(), 5'075'824'832u);
  EXPECT_EQ(w.progress(), std::vector<std::string>{FinpussHubWorld::progress_json(5'075'824'832, 5'075'824'832, true)});
}

// Checks the order of a whole-text run and how the speech model's progress is added on top of the
// two finished files. All the cases must succeed with the same events, since the speech step
// decides neither the result nor the final figure.
TEST(FinpussRun, WholeTextFetchesBothFilesThenTheSpeechModel) {
  // The bytes of a missing speech model of 190 MB, 199'229'440, which the run counts into its
  // total from the start.
  constexpr std::uint64_t missing = 190ull * 1'048'576;
  const std::uint64_t files = FinpussHubWorld::kHelhetSize + FinpussHubWorld::kDraftSize;
  const std::uint64_t total = files + missing;
  const auto progress_of = [](std::uint64_t downloaded) {
    return fmt::format(R"({{"model_id":"{}","downloaded":{},"total":1,"percentage":0,"bytes_per_sec":null}})",
                       kHearingSpeechModel, downloaded);
  };
  struct Case {
    const char* name;
    base::Result<void, std::string> speech;
    bool cancel_midway;
  };
  const Case cases[] = {
      {"the speech model downloads", {}, false},
      {"its failure does not fail the run", base::err(std::string("No download source for model")), false},
      {"a cancel during the speech step does not stop it", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FinpussHubWorld w;
    base::log::ScopedCapture log;
    // The settings must select the whole-text chain, or the run would end without starting the
    // server.
    w.change([](PolishSettings& s) { s.chain = Chain::Helhet; });
    w.serve_good(w.config().helhet);
    w.serve_good(w.config().draft);
    w.hearing_model(/*downloaded=*/false);
    // Another model's event, a payload that does not parse, progress, and a figure past the size.
    w.speech_script({R"({"model_id":"other","downloaded":5,"total":9,"percentage":0,"bytes_per_sec":null})", "{",
                     progress_of(1000), progress_of(missing + 5000)},
                    c.speech, c.cancel_midway);

    ASSERT_TRUE(w.run(false));
    EXPECT_EQ(w.speech_calls(), 1);
    ASSERT_EQ(w.hub().requests().size(), 2u);
    EXPECT_EQ(w.hub().requests()[0].target, FinpussHubWorld::path_of(w.config().helhet));
    EXPECT_EQ(w.hub().requests()[1].target, FinpussHubWorld::path_of(w.config().draft));
    EXPECT_EQ(slurp(w.final_path(w.config().draft)), generated_bytes(FinpussHubWorld::kDraftSize));
    // The scripted event for another model and the broken payload leave no entry. The report of
    // 1000 bytes becomes files + 1000, and the one of missing + 5000 is cut to missing, so the bar
    // cannot pass the total.
    const std::vector<std::string> expected = {
        FinpussHubWorld::progress_json(FinpussHubWorld::kHelhetSize, total, true),  // the main file lands
        FinpussHubWorld::progress_json(files, total, true),                         // the draft head lands
        FinpussHubWorld::progress_json(files + 1000, total, true),
        FinpussHubWorld::progress_json(files + missing, total, true),  // capped at the missing bytes
        FinpussHubWorld::progress_json(total, total, true),            // the run's end
    };
    EXPECT_EQ(w.progress(), expected);
    const bool failed = !c.speech;
    std::size_t cancelled_events = 0;
    for (const auto& e : w.events())
      if (e.name == kModelDownloadCancelledEvent) {
        ++cancelled_events;
        // The payload is a JSON string, so the quotes belong to it.
        EXPECT_EQ(e.json, "\"nb-whisper-small-q5_0\"");
      }
    // The run sends this event itself when the speech step fails, naming the model; after a
    // success, even one with a cancel midway, none is sent.
    EXPECT_EQ(cancelled_events, failed ? 1u : 0u);
    EXPECT_EQ(log.contains("finpuss: the second hearing's model did not download (No download source for model)"),
              failed);
    // The chain in the settings is the one fetched.
    EXPECT_EQ(w.server_starts(), 1);
  }
}

// The draft is served and the main file is not, so the single request and the absent draft show
// that the run ended at its first file.
TEST(FinpussRun, AFailedMainFileStopsTheRun) {
  FinpussHubWorld w;
  w.change([](PolishSettings& s) { s.chain = Chain::Helhet; });
  w.serve_good(w.config().draft);
  w.hearing_model(/*downloaded=*/false);
  EXPECT_EQ(error_of(w.run(false)), "http 404");
  EXPECT_EQ(w.hub().requests().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(w.final_path(w.config().draft)));
  EXPECT_EQ(w.speech_calls(), 0);
  EXPECT_EQ(w.server_starts(), 0);
  EXPECT_FALSE(polish_download_state().downloading.load());
}

// A refused start must leave the shared state as it was, because that state may belong to a run
// under way. The counters get recognisable values, 7, 3 and 2, and the cancel flag is set, so that
// any reset would show.
TEST(FinpussRun, RefusalsBeforeTheStartChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(FinpussHubWorld&)> setup;
    std::string error;
  };
  const Case cases[] = {
      {"no server program", [](FinpussHubWorld&) { override_polish_facts_for_tests(PolishFacts{16, false}); },
       std::string(kNoServerProgramText)},
      {"no data folder", [](FinpussHubWorld& w) { w.fail_data_dir("no folder for the data"); },
       "no folder for the data"},
      {"a run under way",
       [](FinpussHubWorld&) {
         // Poses as a whole-text run, while the call below asks for the piece-wise chain.
         auto& d = polish_download_state();
         d.downloading = true;
         d.helhet = true;
       },
       std::string(kAlreadyDownloadingText)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FinpussHubWorld w;
    w.serve_good(w.config().stykkevis);
    auto& d = polish_download_state();
    d.total = 7;
    d.done = 3;
    d.current = 2;
    d.cancel = true;
    c.setup(w);
    // Read after the setup, since the last case changes these two flags itself; the comparison is
    // against the moment just before the call.
    const bool downloading = d.downloading.load();
    const bool helhet = d.helhet.load();
    EXPECT_EQ(error_of(w.run(true)), c.error);
    EXPECT_EQ(d.total.load(), 7u);
    EXPECT_EQ(d.done.load(), 3u);
    EXPECT_EQ(d.current.load(), 2u);
    EXPECT_TRUE(d.cancel.load());
    EXPECT_EQ(d.downloading.load(), downloading);
    EXPECT_EQ(d.helhet.load(), helhet);
    EXPECT_TRUE(w.events().empty());
    EXPECT_TRUE(w.hub().requests().empty());
  }
}

// A start for the chain already being fetched reports success, and a start for the other chain is
// refused, whether it comes from the meeting command or from changed settings.
TEST(FinpussCommands, TheSameChainJoinsAndAnyOtherStartIsRefused) {
  FinpussHubWorld w;
  Stalled s(w);  // a piece-wise run waits inside its file
  // Waits for the command while the gate is still closed, so a command that waited for the running
  // download would hang here. Joining therefore means returning at once.
  const auto now = [&](base::Task<base::Result<void, std::string>> task) {
    return FinpussHubWorld::wait(w.runtime().spawn(std::move(task)));
  };
  const FinpussApp app = w.app();
  EXPECT_EQ(error_of(now(finpuss_download_for(app))), "");
  EXPECT_EQ(error_of(now(mote_modell_download_for(app))), kAlreadyDownloadingText);
  // The same command that joined above now asks for the whole-text chain, because it takes its
  // chain from the settings.
  w.change([](PolishSettings& p) { p.chain = Chain::Helhet; });
  EXPECT_EQ(error_of(now(finpuss_download_for(app))), kAlreadyDownloadingText);
  // The total is still the piece-wise file's and the hub saw one request, so none of the three
  // calls started a run of its own.
  EXPECT_EQ(polish_download_state().total.load(), N);
  EXPECT_EQ(w.hub().requests().size(), 1u);
  s.gate->open();
  EXPECT_TRUE(FinpussHubWorld::wait(std::move(s.run)));
  // The settings now select the other chain: the piece-wise server is not started.
  EXPECT_EQ(w.server_starts(), 0);
}

// The meeting command fetches the whole-text chain whatever the settings select, while the server
// start follows the settings; here the two differ.
TEST(FinpussCommands, TheMeetingModelUnderPieceWiseSettingsStartsNoServer) {
  FinpussHubWorld w;
  w.serve_good(w.config().helhet);
  w.serve_good(w.config().draft);
  const FinpussApp app = w.app();
  ASSERT_TRUE(FinpussHubWorld::wait(w.runtime().spawn(mote_modell_download_for(app))));
  EXPECT_EQ(w.server_starts(), 0);
  // The flag keeps the chain of the last run after that run has ended.
  EXPECT_TRUE(polish_download_state().helhet.load());
  // No manager: the speech step is skipped.
  EXPECT_EQ(w.speech_calls(), 0);
  // The piece-wise command fetches its own file and starts the server.
  w.serve_good(w.config().stykkevis);
  // A second run in the same world: the first must have released the state, or this one would be
  // refused.
  ASSERT_TRUE(FinpussHubWorld::wait(w.runtime().spawn(finpuss_download_for(app))));
  EXPECT_EQ(w.server_starts(), 1);
}

TEST(FinpussPaths, AddressAndPartialName) {
  EXPECT_EQ(finpuss_file_url("https://huggingface.co", kStykkevisModel),
            "https://huggingface.co/unsloth/Qwen3.5-2B-GGUF/resolve/f6d5376be1edb4d416d56da11e5397a961aca8ae/"
            "Qwen3.5-2B-Q4_K_M.gguf");
  // Just the last extension is replaced, so the dot inside "Qwen3.5" does not cut the name short.
  EXPECT_EQ(finpuss_partial_path("/d/models/finpuss/Qwen3.5-2B-Q4_K_M.gguf"),
            "/d/models/finpuss/Qwen3.5-2B-Q4_K_M.gguf.partial");
  // The build's hub is on the download purpose's list.
  set_finpuss_download_config_for_tests(std::nullopt);
  // With the test configuration removed, this address is built from the real hub base, so a hub
  // that the network policy does not list for model downloads fails here.
  const auto url = finpuss_file_url(finpuss_download_config().hub_base, kHelhetModel);
  EXPECT_TRUE(url.starts_with("https://")) << url;
  EXPECT_TRUE(check_address(NetPurpose::ModelDownload, url)) << url;
}

}  // namespace
}  // namespace kvisl
