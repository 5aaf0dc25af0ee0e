// The background jobs on a real history file with the real worker and the tone model: the
// queue's order and duplicate rule, cancels, the audio sources, the write-back with its waiting
// file, the unload after the last job, a crash inside a job and the signed-out cloud. The pages'
// side is the recorded `transcription-job` events.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>
#include <latch>
#include <set>
#include <thread>
#include <stdexcept>

#include "2_tools/audio_toolkit/audio/decode.hpp"
#include "2_tools/audio_toolkit/audio/wav.hpp"
#include "2_tools/audio_toolkit/tests/audio_fixtures.hpp"
#include "base/log.hpp"
#include "base/unique_fd.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/history/migration.hpp"
#include "3_managers/history/page_ops.hpp"
#include "3_managers/history/tests/history_fixture.hpp"
#include "3_managers/transcription_jobs/file_transcription.hpp"
#include "3_managers/transcription/take.hpp"
#include "3_managers/transcription/tests/manager_fixture.hpp"
#include "3_managers/transcription_jobs/job_queue.hpp"
#include "fake_cloud.hpp"
#include "4_product/sky/jobs_cloud.hpp"
#include "4_product/sky_tekst/text.hpp"
#include "1_ground/settings/tests/scratch_data.hpp"
#include "base/testing/scoped_env.hpp"
#include "base/testing/test_files.hpp"
#include "7_commands/commands/command_table.hpp"
#include "shell/application.hpp"

namespace vimse::transcription_testing {
namespace {

using namespace transcription_jobs;

// The JSON the pages receive for this status, for comparing with recorded events.
std::string job(std::int64_t id, TranscriptionJobStatus status) {
  return base::json::to_string(TranscriptionJob{id, std::move(status)});
}

// Each case gets a fresh history database and a loaded tone model. The queue takes env_ by value
// when it is made, so hooks must be set before make_queue or start_worker. Values the hooks read
// through `this`, such as product_ and dictating_, can still be changed while the queue lives.
class JobQueue : public TranscriptionFixture {
 protected:
  // The cloud job's text steps read the stored settings, whose credential store keeps its own
  // threads for the life of the process: they start before a case counts its threads. The
  // settings are a data folder's of the suite's own, never the user's.
  static void SetUpTestSuite() {
    // The process id keeps test programs that run at the same time out of each other's folder.
    data_home() = fs::path(::testing::TempDir()) / ("kv-job-queue-data-" + std::to_string(::getpid()));
    // Must be set before the call below, which is what first reads the settings.
    data_env().emplace("XDG_DATA_HOME", data_home().string());
    (void)::kvisl::after_sky_text(::kvisl::CloudText{"hei", std::nullopt, false}, vimse::AppKind::Annet);
  }
  static void TearDownTestSuite() {
    (void)vimse::testing::remove_scratch_data(data_home());
    data_env().reset();
  }
  static fs::path& data_home() {
    static fs::path dir;
    return dir;
  }
  static std::optional<base::testing::ScopedEnv>& data_env() {
    static std::optional<base::testing::ScopedEnv> env;
    return env;
  }
  void SetUp() override {
    TranscriptionFixture::SetUp();
    start_with_tone_loaded();
    // A fatal assertion inside a called function leaves only that function, so the set-up has to
    // ask before it goes on.
    if (HasFatalFailure()) return;
    fs::create_directories(recordings());
    history::HistoryManagerEnv henv;
    henv.db_path = dir_ / "history.db";
    henv.recordings_dir = recordings();
    henv.events = events_;
    // Read at each call, so a case can change the retention between two jobs.
    henv.privacy = [this] { return product_.privacy; };
    henv.owner_key = [] { return std::optional<std::string>(); };
    // Runs the compaction on the calling thread, so it is over when the call returns.
    henv.start_compaction = [](std::function<void()> body) { body(); };
    history_ = std::make_shared<history::HistoryManager>(std::move(henv));
    ASSERT_TRUE(history::migrate_history_db(*history_));

    // The cloud, post-processing and decode hooks stay empty: the account counts as signed out,
    // the text is stored without post-processing, and the real engine decodes. A case that needs
    // another behaviour fills in its own hook.
    env_.history = history_;
    env_.manager = tm_;
    env_.events = events_;
    env_.dictating = [this] { return dictating_.load(); };
    env_.sync_tray = [this] { ++tray_syncs_; };
    env_.product_settings = [this] { return product_; };
    env_.resources = take_services().resources();
  }
  // The order matters: stop() lets a running job end, the join waits for that, and only then do
  // the queue and the hooks go, which the worker uses until its end. Hooks that capture a case's
  // local variables must not run after the case returns, so such a case waits for its last job
  // itself.
  void TearDown() override {
    if (queue_) queue_->stop();
    if (worker_) worker_->join();
    queue_.reset();
    env_ = {};
    TranscriptionFixture::TearDown();
  }

  fs::path recordings() const { return dir_ / "recordings"; }
  std::string sql(const std::string& s) const { return history_test::sqlite(dir_ / "history.db", s); }

  void make_queue() { queue_ = std::make_shared<TranscriptionJobQueue>(env_); }
  void start_worker() {
    // A case that needs jobs in the queue before the worker runs calls make_queue itself first.
    if (!queue_) make_queue();
    auto started = start_transcription_job_worker(queue_);
    ASSERT_TRUE(started);
    worker_.emplace(std::move(*started));
  }

  // A saved dictation with its text and, when `audio` is given, its recording.
  std::int64_t dictation(const std::string& file_name, const std::string& text, const char* audio = nullptr) {
    // Without audio the row still names a file, but no such file exists.
    if (audio) write_recording(file_name, audio);
    auto saved = history::save_dictation_to_history(*history_, file_name, text, false, std::nullopt, std::nullopt, {}, history_->owner_key());
    EXPECT_TRUE(saved);
    // ASSERT cannot be used in a function that returns a value; 0 stands for a save that failed.
    return saved ? saved->id : 0;
  }
  // A row with a source name and no text, as an added file has before its job has run.
  std::int64_t file_row(const std::string& file_name, const char* audio) {
    write_recording(file_name, audio);
    history::HistoryEntry e;
    e.file_name = file_name;
    e.timestamp = 1'772'000'000;
    e.source_name = "opptak.mp3";
    auto inserted = history::insert_history_entry(*history_, e);
    EXPECT_TRUE(inserted);
    return inserted ? inserted->id : 0;
  }
  void write_recording(const std::string& file_name, const char* words) {
    // The tones encode the words themselves, so the tone model gives back the words that were
    // written.
    ASSERT_TRUE(audio_toolkit::save_wav_file(recordings() / file_name, transcribe::tools::encode_tones(words).samples));
  }
  // Read straight from the database file, not through the history manager, so it shows what was
  // really stored.
  std::string text_of(std::int64_t id) {
    return sql("SELECT transcription_text FROM transcription_history WHERE id = " + std::to_string(id) + ";");
  }

  std::vector<std::string> job_events() const {
    std::vector<std::string> out;
    for (const auto& e : events_->emitted())
      if (e.event == "transcription-job") out.push_back(e.json);
    return out;
  }
  std::vector<std::string> job_events(std::int64_t id) const {
    std::vector<std::string> out;
    // The comma after the number keeps entry 1 from matching the events of entry 12.
    const std::string prefix = "{\"entry_id\":" + std::to_string(id) + ",";
    for (auto& e : job_events())
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
  bool has_event(const std::string& json) const {
    for (auto& e : job_events())
      if (e == json) return true;
    return false;
  }
  // Waits for the job's end, `finished` or `failed`; its events in order.
  std::vector<std::string> ended(std::int64_t id) {
    // Any earlier end of the same entry would satisfy the wait at once, so it suits an id whose
    // job ends once in a case. After a timeout the expectation fails and the events so far are
    // still returned.
    EXPECT_TRUE(test::eventually([&] {
      for (auto& e : job_events(id))
        if (e.find("\"finished\"") != std::string::npos || e.find("\"failed\"") != std::string::npos) return true;
      return false;
    })) << "job " << id << " did not end";
    return job_events(id);
  }
  // The decode of the dictation engine, as the job would run it.
  base::Result<Transcript, DecodeStopped> real_decode(std::vector<float> piece, const PreparedRun& run) {
    // Loads the generation at the call, as the job does without the hook.
    return tm_->transcribe_once(tm_->engine().supervisor->generation.load(), std::move(piece), run.request.options,
                                run.model_id);
  }

  std::shared_ptr<history::HistoryManager> history_;
  ::kvisl::KvislSettings product_;
  // Atomic because the case's thread and the worker both use it.
  std::atomic<bool> dictating_{false};
  std::atomic<int> tray_syncs_{0};
  JobQueueEnv env_;
  std::shared_ptr<TranscriptionJobQueue> queue_;
  std::optional<base::Thread> worker_;
  bool crashed_ = false;
};

TEST_F(JobQueue, ARetryAskedTwiceRunsOnceAndMovesTheStatistics) {
  const std::int64_t id = dictation("vimse-1.wav", "hei", "hei verden");
  make_queue();
  // Both requests come before the worker starts, so the second one surely meets a job that is
  // still queued.
  queue_->enqueue_transcription_job(id, true);
  queue_->enqueue_transcription_job(id, true);
  EXPECT_TRUE(tm_->background_jobs_pending().load());
  start_worker();
  // One `queued` for two requests. The recording is a single piece, so the percentage goes from 0
  // straight to 100.
  EXPECT_EQ(ended(id), (std::vector<std::string>{job(id, JobQueued{}), job(id, JobRunning{0}), job(id, JobRunning{100}),
                                                 job(id, JobFinished{})}));
  EXPECT_EQ(text_of(id), "Hei verden.");
  // The saved text had one word and the new one has two, while the number of dictations stays at
  // 1: the retry replaces the old count and adds no second dictation.
  EXPECT_EQ(sql("SELECT words || '/' || dictations FROM kvisl_stats_day;"), "2/1");
  // Checked as soon as `finished` is seen, so the queue has to clear the flag before it sends that
  // event.
  EXPECT_FALSE(tm_->background_jobs_pending().load());
  EXPECT_GE(tray_syncs_.load(), 2);
}

TEST_F(JobQueue, ARetryRunsBeforeWaitingFilesButNeverInterruptsTheRunningJob) {
  const std::int64_t f1 = file_row("vimse-file-1.wav", "en");
  const std::int64_t f2 = file_row("vimse-file-2.wav", "to");
  const std::int64_t retry = dictation("vimse-3.wav", "", "tre");
  std::atomic<int> calls{0};
  env_.decode_piece = [&](std::vector<float> piece, const PreparedRun& run) {
    // Called on the worker's own thread in the middle of a decode, so the worker must not hold a
    // lock there that enqueueing also takes. Only the first decode asks for the retry.
    if (calls++ == 0) queue_->enqueue_transcription_job(retry, true);
    return real_decode(std::move(piece), run);
  };
  make_queue();
  queue_->enqueue_transcription_job(f1, false);
  queue_->enqueue_transcription_job(f2, false);
  start_worker();
  // The second file is expected last, so its end means that all three jobs are over.
  ended(f2);
  std::vector<std::int64_t> started;
  for (const auto& e : job_events())
    for (std::int64_t id : {f1, f2, retry})
      if (e == job(id, JobRunning{0})) started.push_back(id);
  // The first file was already running and finishes; the retry then passes the second file,
  // although that was queued earlier.
  EXPECT_EQ(started, (std::vector<std::int64_t>{f1, retry, f2}));
  EXPECT_EQ(text_of(f1), "En.");
  EXPECT_EQ(text_of(retry), "Tre.");
  EXPECT_EQ(text_of(f2), "To.");
  // The files never enter the statistics; the failed dictation now counts.
  EXPECT_EQ(sql("SELECT words || '/' || dictations FROM kvisl_stats_day;"), "1/1");
}

// A page's retry (the command it calls) gives an entry the text the dictation gave: for a
// Norwegian selection the normaliser's, for another language the cleanup's, and for a failed
// take's row (no text, no application kind) the dictation's into no application.
TEST_F(JobQueue, ARetryThroughThePagesCommandGivesTheTextTheDictationGave) {
  // The command table needs a runtime; it belongs to the case and is shut down at its end.
  base::Runtime runtime(base::RuntimeOptions{.workers = 1});
  make_queue();
  shell::AppBuilder builder;
  // The same queue the worker serves, so a command's job is really run.
  builder.manage(queue_);
  const auto table = commands::build_command_table(runtime);
  builder.invoke_handler([table](shell::App& app, shell::InvokeRecord record) { return table->handle(app, std::move(record)); });
  shell::AppConfig config;
  config.serve_pages = false;
  auto app = builder.build(std::move(config));
  ASSERT_TRUE(app) << app.error();
  start_worker();

  struct Case {
    const char* language;
    std::optional<AppKind> kind;  // none: a failed take's row
    const char* words;
  };
  const Case cases[] = {{"no", AppKind::Dokument, "første rad"},
                        {"nb", AppKind::Meldinger, "hei uhm verden"},
                        {"no", std::nullopt, "første rad"},
                        {"en", AppKind::Dokument, "hello uhm world"}};
  // The database is new, so the rows get the ids 1 to 4 in the order of the cases; the check by id
  // after the loop relies on that.
  int n = 0;
  for (const Case& c : cases) {
    settings_->update([&](AppSettings& s) {
      s.selected_language = c.language;
      return true;
    });
    const std::string file = fmt::format("vimse-{}.wav", ++n);
    write_recording(file, c.words);
    // The expected text comes from the dictation path itself, fed with the same samples, not from
    // a string written here.
    auto dictated = transcribe_audio(tm_, std::chrono::steady_clock::now(), transcribe::tools::encode_tones(c.words).samples,
                                     take_services(), c.kind.value_or(AppKind::Annet));
    ASSERT_TRUE(dictated) << dictated.error();
    history::DictationCounts counts;
    // Stored with the row, which is how the retry learns the application to shape the text for.
    counts.app_kind = c.kind;
    // Without a kind the row is saved with an empty text, so a match below can come only from the
    // retry.
    auto saved = history::save_dictation_to_history(*history_, file, c.kind ? dictated->text : std::string(), false,
                                                    std::nullopt, std::nullopt, counts, history_->owner_key());
    ASSERT_TRUE(saved);
    shell::InvokeMessage call{"retry_history_entry_transcription",
                              {shell::InvokeBody::Kind::Json, fmt::format(R"({{"id":{}}})", saved->id)}, "main", {}};
    const shell::InvokeOutcome out = (*app)->invoke(std::move(call));
    ASSERT_TRUE(out.reply && out.reply->ok) << c.words;
    // The command's reply does not carry the text; that is on the row once the job has ended.
    ended(saved->id);
    EXPECT_EQ(text_of(saved->id), dictated->text) << c.language << " " << c.words;
  }
  // The issue's own example: the normaliser's sentence, not the cleanup's bare words.
  EXPECT_EQ(text_of(1), "Første rad.");
  runtime.shutdown();
}

// The jobs of added files died with the program (a quit, a crash): each start queues those rows
// again, once and in their order. The one whose copy is gone fails at the first start and is
// marked so on the row: the second start neither queues it nor reports it again.
TEST_F(JobQueue, AddedFilesLeftWithoutTextAreResumedAtStart) {
  // Five rows, of which only the first two may be queued: the third has lost its copy, the fourth
  // has its text already, and the fifth is a dictation, which the resume leaves alone though it
  // has no text.
  const std::int64_t first = file_row("vimse-file-1.wav", "en");
  const std::int64_t second = file_row("vimse-file-2.wav", "to");
  const std::int64_t gone = file_row("vimse-file-3.wav", "tre");
  fs::remove(recordings() / "vimse-file-3.wav");
  const std::int64_t done = file_row("vimse-file-4.wav", "fire");
  sql("UPDATE transcription_history SET transcription_text = 'fire' WHERE id = " + std::to_string(done) + ";");
  const std::int64_t failed_dictation = dictation("vimse-5.wav", "", "fem");
  // Gives one "id:mark" pair for each row, where 1 means the row is marked as failed.
  const std::string failed_at = "SELECT group_concat(id || ':' || (job_failed_at IS NOT NULL), ',') "
                                "FROM transcription_history;";
  // Collects over every queue of the case, since they share one event sink; the second start
  // therefore adds to the first one's ids.
  const auto queued = [&] {
    std::vector<std::int64_t> ids;
    for (const auto& e : job_events())
      for (std::int64_t id : {first, second, gone, done, failed_dictation})
        if (e == job(id, JobQueued{})) ids.push_back(id);
    return ids;
  };

  // The first start ends while the jobs are still queued (a crash before any ran).
  make_queue();
  queue_->resume_unfinished_files();
  EXPECT_EQ(queued(), (std::vector<std::int64_t>{first, second}));
  // No worker exists yet, so the failure is reported by the resume call itself.
  EXPECT_EQ(job_events(gone), std::vector<std::string>{job(gone, JobFailed{"Failed to load audio: the copy vimse-file-3.wav is gone"})});
  EXPECT_EQ(sql(failed_at), fmt::format("{}:0,{}:0,{}:1,{}:0,{}:0", first, second, gone, done, failed_dictation));

  // Replacing the queue drops its jobs as the end of the program would; only the rows carry over
  // to the new one.
  make_queue();
  queue_->resume_unfinished_files();
  EXPECT_EQ(queued(), (std::vector<std::int64_t>{first, second, first, second}));
  EXPECT_EQ(job_events(gone).size(), 1u) << "the marked row is not reported again";
  start_worker();
  // No end was reported for this entry at the first start, so this waits for the real run.
  ended(second);
  std::vector<std::int64_t> started;
  for (const auto& e : job_events())
    for (std::int64_t id : {first, second, gone, done, failed_dictation})
      if (e == job(id, JobRunning{0})) started.push_back(id);
  EXPECT_EQ(started, (std::vector<std::int64_t>{first, second}));
  EXPECT_EQ(text_of(first), "En.");
  EXPECT_EQ(text_of(second), "To.");
  EXPECT_EQ(text_of(done), "fire");
  EXPECT_EQ(text_of(failed_dictation), "");
  EXPECT_EQ(text_of(gone), "");
  // Unchanged from the first start: a job that succeeds does not mark its row.
  EXPECT_EQ(sql(failed_at), fmt::format("{}:0,{}:0,{}:1,{}:0,{}:0", first, second, gone, done, failed_dictation));
}

TEST_F(JobQueue, CancelsOfAQueuedAnUnknownAndTheRunningJob) {
  const std::int64_t running = dictation("vimse-1.wav", "gammel", "hei verden");
  const std::int64_t queued = dictation("vimse-2.wav", "beholdt", "hei");
  std::atomic<std::size_t> events_at_cancel{0};
  env_.decode_piece = [&](std::vector<float> piece, const PreparedRun& run) {
    // The cancel comes while the job runs, but the piece is still decoded to its end and gives a
    // good text. What is tested is that the queue throws that text away.
    queue_->cancel_background_transcription(running);
    events_at_cancel = job_events(running).size();
    return real_decode(std::move(piece), run);
  };
  make_queue();
  queue_->enqueue_transcription_job(running, true);
  queue_->enqueue_transcription_job(queued, true);
  // The worker has not started, so this job is taken out of the queue and `finished` is sent at
  // once.
  queue_->cancel_background_transcription(queued);
  EXPECT_EQ(job_events(queued), (std::vector<std::string>{job(queued, JobQueued{}), job(queued, JobFinished{})}));
  const std::size_t before = job_events().size();
  queue_->cancel_background_transcription(999);
  EXPECT_EQ(job_events().size(), before) << "an entry without a job sends nothing";

  start_worker();
  // No `running` with 100, although the only piece was decoded: progress is not reported once the
  // flag is set.
  EXPECT_EQ(ended(running),
            (std::vector<std::string>{job(running, JobQueued{}), job(running, JobRunning{0}), job(running, JobFinished{})}));
  // The two events are `queued` and `running` with 0, counted right after the cancel call.
  EXPECT_EQ(events_at_cancel.load(), 2u) << "the cancel of a running job sends nothing itself";
  EXPECT_EQ(text_of(running), "gammel");
  EXPECT_EQ(text_of(queued), "beholdt");
  EXPECT_EQ(job_events(queued).size(), 2u) << "the cancelled job never ran";
}

// A job must be withdrawn while its row still exists, or the worker could reach an entry that is
// gone.
TEST_F(JobQueue, ADeletedEntryLeavesTheQueueFirst) {
  const std::int64_t id = dictation("vimse-1.wav", "hei", "hei");
  make_queue();
  queue_->enqueue_transcription_job(id, true);
  // What the delete command does: the job goes, then the row.
  queue_->cancel_background_transcription(id);
  ASSERT_TRUE(history::delete_entry(*history_, id));
  start_worker();
  // The end was sent by the cancel; the worker adds no event for this entry.
  EXPECT_EQ(job_events(id), (std::vector<std::string>{job(id, JobQueued{}), job(id, JobFinished{})}));
  EXPECT_FALSE(tm_->background_jobs_pending().load());
}

TEST_F(JobQueue, AudioComesFromMemoryOrAPlainRecordingNameOnly) {
  std::vector<std::int16_t> pcm;
  // Scales samples from -1 to 1 to 16 bits: 1.0 becomes 32767, which still fits.
  for (float s : transcribe::tools::encode_tones("fra minnet").samples) pcm.push_back(static_cast<std::int16_t>(s * 32767));
  // Captured by reference and without a lock, so the case changes it only while no job is queued
  // or running.
  std::optional<std::pair<std::vector<std::int16_t>, std::int64_t>> kept;
  env_.last_dictation_audio = [&] { return kept; };

  const std::int64_t memory = dictation("vimse-1.wav", "x");  // its WAV was never written
  const std::int64_t missing = dictation("vimse-2.wav", "beholdt");
  // A name that leads out of the recordings folder, with a file where it leads.
  fs::create_directories(recordings() / "vimse-");
  std::ofstream(dir_ / "x-venter.wav") << "not to be deleted";
  const std::int64_t escaping = dictation("vimse-/../x-venter.wav", "beholdt");
  // The history keeps the name exactly as given, so the refusal below comes from loading the
  // audio, not from saving the row.
  ASSERT_EQ(sql("SELECT file_name FROM transcription_history WHERE id = " + std::to_string(escaping) + ";"),
            "vimse-/../x-venter.wav");

  make_queue();
  start_worker();
  kept.emplace(pcm, memory);
  queue_->enqueue_transcription_job(memory, true);
  EXPECT_EQ(ended(memory).back(), job(memory, JobFinished{}));
  EXPECT_EQ(text_of(memory), "Fra minnet.");

  // The audio in memory still belongs to the first entry. The id does not match, so the job looks
  // for the recording, which was never written.
  queue_->enqueue_transcription_job(missing, true);
  const std::string failed = ended(missing).back();
  // Only the opening of the error is compared, because the rest depends on the cause.
  EXPECT_NE(failed.find("\"error\":\"Failed to load audio: "), std::string::npos) << failed;
  EXPECT_EQ(text_of(missing), "beholdt");

  kept.emplace(pcm, escaping);  // even with its audio in memory
  queue_->enqueue_transcription_job(escaping, true);
  const std::string refused = ended(escaping).back();
  // The id matches the audio in memory this time, and the job still fails: a name that is not a
  // plain recording name is refused whatever the memory holds.
  EXPECT_NE(refused.find("\"error\":\"Failed to load audio: "), std::string::npos) << refused;
  EXPECT_TRUE(fs::exists(dir_ / "x-venter.wav"));
  EXPECT_EQ(text_of(escaping), "beholdt");
}

TEST_F(JobQueue, AWaitingRecordingIsDeletedAfterASuccessUnlessKeptThreeDays) {
  make_queue();
  start_worker();
  // One queue serves both rounds, so the second also shows that a changed setting takes effect
  // without a new queue.
  for (auto retention : {::kvisl::AudioRetention::Off, ::kvisl::AudioRetention::Days3}) {
    product_.privacy.audio_retention = retention;
    const std::string name = retention == ::kvisl::AudioRetention::Off ? "vimse-5-venter.wav" : "vimse-6-venter.wav";
    const std::int64_t id = dictation(name, "", "hei");
    queue_->enqueue_transcription_job(id, true);
    EXPECT_EQ(ended(id).back(), job(id, JobFinished{}));
    // Checked after `finished`, so the deletion must be done before that event is sent.
    EXPECT_EQ(fs::exists(recordings() / name), retention == ::kvisl::AudioRetention::Days3) << name;
    // The row keeps its file name in both rounds, also when the recording itself is gone.
    EXPECT_EQ(sql("SELECT file_name FROM transcription_history WHERE id = " + std::to_string(id) + ";"), name);
  }
}

// An import reads the file its caller opened.
base::UniqueFd opened(const fs::path& file) { return base::UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)); }

TEST_F(JobQueue, AFileThatIsNoAudioAddsNothing) {
  const fs::path fake = dir_ / "notat.mp3";
  std::ofstream(fake) << "dette er bare tekst, ikke lyd\n";
  make_queue();
  // The temporary descriptor closes at the end of the full expression, so it stays open for the
  // whole import.
  auto added = transcription::queue_file_transcription(*queue_, *history_, opened(fake).get(), fake);
  ASSERT_FALSE(added);
  auto decoded = audio_toolkit::decode_audio_file(fake);
  ASSERT_FALSE(decoded);
  // The import must pass on the decoder's own error unchanged.
  EXPECT_EQ(added.error(), decoded.error());
  // A refused file leaves no trace: no row, no copy in the recordings folder and no event.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history;"), "0");
  EXPECT_TRUE(fs::is_empty(recordings()));
  EXPECT_TRUE(job_events().empty());
}

// Imports in the same millisecond, released together: each row keeps its own file's audio under
// its own name, and no partial is left.
TEST_F(JobQueue, ImportsAtOnceNeverShareACopy) {
  // Time stands still, so every import sees the same millisecond and names made from the time
  // alone would collide.
  base::ManualClock frozen{base::WallTime{std::chrono::seconds(1'772'000'000)}};
  history::HistoryManagerEnv henv;
  henv.db_path = dir_ / "history.db";
  henv.recordings_dir = recordings();
  henv.events = events_;
  henv.owner_key = [] { return std::optional<std::string>(); };
  henv.clock = &frozen;
  // Takes the place of the fixture's manager on the same database, whose tables the set-up has
  // already made.
  history_ = std::make_shared<history::HistoryManager>(std::move(henv));
  make_queue();
  constexpr int kImports = 24;
  std::vector<fs::path> sources;
  for (int i = 0; i < kImports; ++i) {
    sources.push_back(dir_ / fmt::format("kilde-{}.wav", i));
    // Lengths that tell the files apart.
    ASSERT_TRUE(audio_toolkit::save_wav_file(sources.back(), std::vector<float>(1600 + 160 * i, 0.25f)));
  }
  // The later rounds also meet the copies the earlier ones left, under the same frozen time.
  for (int round = 0; round < 3; ++round) {
    // Holds each thread until all 24 have arrived, so that the imports really overlap.
    std::latch start(kImports);
    // Sized before the threads start: each thread writes only its own slot, so no lock is needed,
    // and the joins come before the slots are read.
    std::vector<std::optional<history::HistoryEntry>> added(kImports);
    std::vector<std::thread> threads;
    for (int i = 0; i < kImports; ++i)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        auto entry = transcription::queue_file_transcription(*queue_, *history_, opened(sources[i]).get(), sources[i]);
        // Leaves only this thread's function on a failure; the slot then stays empty, which the
        // loop after the joins catches.
        ASSERT_TRUE(entry) << entry.error();
        added[i] = std::move(*entry);
      });
    for (auto& t : threads) t.join();
    std::set<std::string> names;
    for (int i = 0; i < kImports; ++i) {
      ASSERT_TRUE(added[i]);
      EXPECT_TRUE(names.insert(added[i]->file_name).second) << added[i]->file_name;
      auto copy = audio_toolkit::decode_audio_file(recordings() / added[i]->file_name);
      ASSERT_TRUE(copy) << copy.error();
      // File 5 must come back with 2400 samples; another number would mean that it holds a
      // different import's audio.
      EXPECT_EQ(copy->size(), 1600u + 160u * i) << added[i]->file_name;
    }
  }
  for (const auto& e : fs::directory_iterator(recordings()))
    EXPECT_NE(e.path().extension(), ".partial") << e.path();
  // Three rounds of 24 imports give 72 different names.
  EXPECT_EQ(sql("SELECT COUNT(DISTINCT file_name) FROM transcription_history;"), std::to_string(3 * kImports));
}

TEST_F(JobQueue, AFileLongerThanOneTranscriptionWritesNoCopy) {
  REQUIRE_TOOLS("ffmpeg");
  const fs::path long_file = dir_ / "hele-dagen.flac";
  // 4 hours and 40 minutes are 280 minutes, one more than the limit in the expected error.
  ASSERT_TRUE(audio_test::make_long_silence(long_file, "4:40:00", true));
  make_queue();
  auto added = transcription::queue_file_transcription(*queue_, *history_, opened(long_file).get(), long_file);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "The file is too long to transcribe: 280 minutes (limit 279 minutes)");
  // The length is refused before anything is stored, so neither a row nor a copy may remain.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history;"), "0");
  EXPECT_TRUE(fs::is_empty(recordings()));
  EXPECT_TRUE(job_events().empty());
}

TEST_F(JobQueue, TheLastJobUnloadsAnImmediatelyModelUnlessADictationRecords) {
  settings_->update([](AppSettings& s) {
    s.model_unload_timeout = ModelUnloadTimeout::Immediately;
    return true;
  });
  const std::int64_t first = dictation("vimse-1.wav", "", "hei");
  const std::int64_t second = dictation("vimse-2.wav", "", "hei");
  // A dictation starts while the first job decodes; it ends before the second job.
  std::atomic<bool> started_dictation{false};
  std::atomic<bool> flagged_while_decoding{false};
  env_.decode_piece = [&](std::vector<float> piece, const PreparedRun& run) {
    // Read in the middle of the decode, the moment at which the flag has to be up.
    flagged_while_decoding = tm_->file_transcribing().load();
    auto heard = real_decode(std::move(piece), run);
    // The exchange gives false only on the first decode, so the second job does not start a
    // dictation again. The flag is set after the decode, in time for the unload decision at the
    // end of the job.
    if (!started_dictation.exchange(true)) dictating_ = true;
    return heard;
  };
  make_queue();
  start_worker();
  queue_->enqueue_transcription_job(first, true);
  EXPECT_EQ(ended(first).back(), job(first, JobFinished{}));
  EXPECT_TRUE(flagged_while_decoding.load()) << "the model commands see a file transcribing";
  EXPECT_FALSE(tm_->file_transcribing().load());
  EXPECT_TRUE(loaded_model_info(tm_->engine())) << "unloaded during a dictation";
  // Must be cleared before the next job is queued, or that job would wait for the dictation and
  // never end.
  dictating_ = false;
  queue_->enqueue_transcription_job(second, true);
  EXPECT_EQ(ended(second).back(), job(second, JobFinished{}));
  // The model has to be unloaded before `finished` is sent, since this is checked as soon as the
  // event is seen.
  EXPECT_FALSE(loaded_model_info(tm_->engine())) << "kept after the last job";
}

TEST_F(JobQueue, ACrashInsideAJobFailsItWithoutItsMessageAndTheNextRuns) {
  const std::int64_t crashing = dictation("vimse-1.wav", "", "hei");
  const std::int64_t next = dictation("vimse-2.wav", "", "hei");
  env_.post_process = [&](const std::string& text, bool) -> JobPostProcessed {
    // Both jobs give "Hei.", so the flag is what limits the crash to the first. The comparison
    // also shows that the hook receives the text after the text stage, with its capital and full
    // stop.
    if (text == "Hei." && !crashed_) {
      crashed_ = true;
      throw std::runtime_error("hemmelige ord");
    }
    return {};
  };
  base::log::ScopedCapture logs;
  make_queue();
  // Both are queued before the worker starts, so the second can only finish if the same worker
  // survives the crash.
  queue_->enqueue_transcription_job(crashing, true);
  queue_->enqueue_transcription_job(next, true);
  start_worker();
  // "hemmelige ord" is 13 bytes long; the length is all that the event and the log may show of it.
  EXPECT_EQ(ended(crashing).back(), job(crashing, JobFailed{"Transcription crashed (13 byte message withheld)"}));
  EXPECT_EQ(ended(next).back(), job(next, JobFinished{}));
  EXPECT_TRUE(logs.contains("Transcription of history entry " + std::to_string(crashing) +
                            " failed: Transcription crashed (13 byte message withheld)"));
  EXPECT_FALSE(logs.contains("hemmelige"));
  // This text happens to have 13 bytes too, hence the same sentence.
  EXPECT_EQ(crash_text("unknown panic"), "Transcription crashed (13 byte message withheld)");
}

// The job's cloud path with a client on the cloud fake (the account is not in this program yet,
// so the test gives the token).
TEST_F(JobQueue, ACloudJobStoresTheServicesTextAfterTheLightPassAndRetriesABusyService) {
  fakes::FakeCloud cloud;
  const std::string said = "Skriv til ola alfakrøll eksempel punktum no";
  // The first request is answered with 503 and the next with the text, so the job succeeds only if
  // the client asks again.
  cloud.script("/v1/diktat", {fakes::CloudReply::busy(503), fakes::CloudReply::text(said)});
  ::kvisl::sky::SkyClient client;
  client.base = cloud.base_url() + "/v1/diktat";
  client.token = "test-token";
  // Switches the jobs to the cloud path.
  product_.sky.paa = true;
  bool ready = true;
  env_.local_model_ready = [&] { return ready; };
  // A runtime of the test's own, so that its threads end with the test.
  auto runtime = std::make_shared<base::Runtime>(base::RuntimeOptions{.workers = 2});
  // Keeps copies of the client and of the runtime pointer, so both last as long as the hook. The
  // service's error becomes the short code that the queue reports.
  env_.cloud = [client, runtime](std::span<const float> samples, const std::atomic<bool>&) -> CloudJobText {
    auto text = ::kvisl::sky::sky_job_text(client, samples, *runtime);
    if (!text) return base::err(::kvisl::sky::sky_error_code(text.error()));
    return std::optional<std::string>(std::move(*text));
  };
  // The recording says something else than the service answers, so the stored text shows which
  // path was taken.
  const std::int64_t file = file_row("vimse-file-1.wav", "hei verden");
  start_worker();
  queue_->enqueue_transcription_job(file, true);
  EXPECT_EQ(ended(file).back(), job(file, JobFinished{}));
  const std::string light = ::kvisl::after_sky_text(::kvisl::CloudText{said, std::nullopt, false}, vimse::AppKind::Annet).text;
  // Makes sure that the light pass changes this text at all; without that the next check could not
  // tell whether it ran.
  EXPECT_NE(light, said);
  EXPECT_EQ(text_of(file), light);
  const auto sent = cloud.received("/v1/diktat");
  // The 503 and its repeat; the checks below look at the repeat, which must carry the token and
  // the audio again.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].header("authorization"), "Bearer test-token");
  EXPECT_EQ(sent[1].header("content-type"), "audio/wav");
  // A WAV file begins with these four letters.
  EXPECT_EQ(sent[1].request.body.substr(0, 4), "RIFF");

  // A refused token without a local model fails the job with the service's code.
  cloud.clear();
  cloud.script("/v1/diktat", {fakes::CloudReply::busy(401)});
  // Without a local model there is nothing to fall back to, so the cloud's code becomes the job's
  // error. Changed while no job runs, as the worker reads it without a lock.
  ready = false;
  const std::int64_t refused = file_row("vimse-file-2.wav", "hei verden");
  queue_->enqueue_transcription_job(refused, true);
  EXPECT_EQ(ended(refused).back(), job(refused, JobFailed{"http_401"}));
  // Counted since the clear above: a refused token is not tried a second time.
  EXPECT_EQ(cloud.count(), 1u);
  // The worker ends before the runtime its cloud hook uses is shut down. Emptying worker_ keeps
  // TearDown from joining the same thread again.
  queue_->stop();
  worker_->join();
  worker_.reset();
  runtime->shutdown();
}

TEST_F(JobQueue, ASignedOutCloudFallsBackToALocalModelOrFailsWithItsCode) {
  // The cloud is chosen but the hook is left empty, which the queue treats as signed out.
  product_.sky.paa = true;
  const std::int64_t local = dictation("vimse-1.wav", "", "hei");
  const std::int64_t failing = dictation("vimse-2.wav", "beholdt", "hei");
  bool ready = true;
  env_.local_model_ready = [&] { return ready; };
  base::log::ScopedCapture logs;
  make_queue();
  start_worker();
  queue_->enqueue_transcription_job(local, true);
  EXPECT_EQ(ended(local).back(), job(local, JobFinished{}));
  EXPECT_EQ(text_of(local), "Hei.");
  // The log names the reason for the fallback, which the entry's events do not show.
  EXPECT_TRUE(logs.contains("Sky retry: ingen_konto, local chain"));

  ready = false;
  queue_->enqueue_transcription_job(failing, true);
  EXPECT_EQ(ended(failing).back(), job(failing, JobFailed{"ingen_konto"}));
  // A failed retry leaves the old text in place.
  EXPECT_EQ(text_of(failing), "beholdt");
}

}  // namespace
}  // namespace vimse::transcription_testing
