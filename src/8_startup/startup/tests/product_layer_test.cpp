/*
 * Checks the start-up steps of the product layer inside the test process: the one-time switch-on
 * of update checks, the recovery of meetings left from an earlier run, and the start of the sync
 * workers. Recovery runs on callbacks that record what it asked for, so its rules are tested as
 * tables without files; the audio helpers get real WAV files in a scratch folder. The job queue,
 * the worker slots and the meeting shutdown handle are shared by the whole process, so those tests
 * use ids of their own or depend on being the first to fill a slot.
 */
#include "8_startup/startup/product_layer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include "shell/application.hpp"
#include "2_tools/dict_store/synk.hpp"
#include "4_product/mcp/sync_wake.hpp"
#include "4_product/mote/jobb/queue.hpp"
#include "4_product/mote/jobb/tracks.hpp"
#include "4_product/mote/store.hpp"
#include "4_product/notat/synk.hpp"
#include "base/log.hpp"
#include "8_startup/startup/meeting_recovery.hpp"
#include "8_startup/startup/sync_workers.hpp"
#include "base/clock.hpp"
#include "platform/credentials.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "shell/store.hpp"
#include "base/pcm_wav.hpp"
#include "base/testing/scratch_dir.hpp"
#include "base/testing/await.hpp"

namespace vimse {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as an empty string, so a comparison with the
// expected text fails instead of throwing.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(UpdatesSwitchedOnOnce, TheMarkerMakesTheSwitchOneTime) {
  const base::testing::ScratchDir scratch("kv-updates");
  const fs::path& dir = scratch.path();
  bool enabled = false;
  int writes = 0;
  // Stands in for the settings change: true means the flag was turned on by this call, false that
  // it was on already. The log line is expected only after true.
  const auto settings = [&] {
    if (enabled) return false;
    enabled = true;
    ++writes;
    return true;
  };
  const std::string info = "oppdatering: automatic updates switched on (one time, T41)";
  {
    // Every block has its own capture, so the line logged by an earlier start cannot satisfy or
    // spoil a later check.
    base::log::ScopedCapture logs;
    switch_updates_on_once(dir / "missing-parent", settings);  // the folder is created with it
    EXPECT_TRUE(enabled);
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(logs.contains(info));
    EXPECT_EQ(read_all(dir / "missing-parent" / "kvisl-oppdatering-v1"), "1\n");
  }
  {
    // The user turned update checks off again: the next start leaves that alone.
    enabled = false;
    base::log::ScopedCapture logs;
    // Same folder as before, so the marker is found and the callback is not run: the flag stays
    // false and the count stays 1.
    switch_updates_on_once(dir / "missing-parent", settings);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(logs.contains(info));
  }
  {
    // Already on: no write and no line, but the marker all the same.
    enabled = true;
    base::log::ScopedCapture logs;
    switch_updates_on_once(dir / "on", settings);
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(logs.contains(info));
    EXPECT_EQ(read_all(dir / "on" / "kvisl-oppdatering-v1"), "1\n");
  }
  {
    // A data folder that cannot be created: the switch happens, the marker failure is logged.
    enabled = false;
    // A plain file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the test runs with.
    std::ofstream(dir / "plain-file") << "x";
    base::log::ScopedCapture logs;
    switch_updates_on_once(dir / "plain-file" / "data", settings);
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(logs.contains("oppdatering: could not write kvisl-oppdatering-v1 ("));
  }
}

// The switch is one change of the record: a word added by another writer meanwhile stays.
TEST(UpdatesSwitchedOnOnce, TheSwitchKeepsWhatOthersChangeMeanwhile) {
  const base::testing::ScratchDir scratch("kv-updates-race");
  const fs::path& dir = scratch.path();
  // The registry and the store are handed pointers to these objects, so they are declared first
  // and outlive both.
  base::ManualClock clock;
  platform::SimulatedCredentialStore credentials;
  shell::StoreRegistry registry(shell::StoreRegistry::Options{
      .base_dir = [&]() -> base::Result<fs::path, std::string> { return dir; },
      .clock = &clock,
  });
  SettingsStore store(SettingsStoreOptions{
      .stores = &registry,
      .store_path = []() -> base::Result<fs::path, std::string> { return fs::path(kSettingsStoreFile); },
      .credentials = &credentials,
      .system_languages = [] { return std::vector<std::string>{"nb-NO"}; },
  });
  constexpr int kWords = 2000;
  std::atomic<bool> adding{true};
  std::thread switcher([&] {
    while (adding.load()) {
      // Turned off again in each round, so the next call has a real change to make and must return
      // true. No other thread touches this flag, which is why the call after that must return
      // false.
      store.update([](AppSettings& s) {
        s.update_checks_enabled = false;
        return true;
      });
      EXPECT_TRUE(enable_update_checks(store));
      EXPECT_FALSE(enable_update_checks(store)) << "already on";
    }
  });
  // Runs against the switcher on the same record. If the switch read the record and wrote it back
  // as two separate steps, a word added in between would be lost and the final count would fall
  // below 2000.
  for (int i = 0; i < kWords; ++i)
    store.update([i](AppSettings& s) {
      s.custom_words.push_back("ord" + std::to_string(i));
      return true;
    });
  // The flag ends the loop and the join waits for the last round, so the read below sees a settled
  // record.
  adding.store(false);
  switcher.join();
  EXPECT_EQ(store.read().custom_words.size(), static_cast<std::size_t>(kWords));
}

using kvisl::mote::MoteMeta;
namespace mote = kvisl::mote;
// A flat list of the meeting states, so that a table row can name one; status_of builds the
// matching variant value.
enum class Kind { tar_opp, i_ko, skriver, lager_referat, ferdig, feilet, venter };

// The text is used by feilet and venter alone, the two states that carry a reason.
mote::Status status_of(Kind kind, std::string tekst) {
  switch (kind) {
    case Kind::tar_opp: return mote::TarOpp{};
    case Kind::i_ko: return mote::IKo{};
    case Kind::skriver: return mote::Skriver{40};
    case Kind::lager_referat: return mote::LagerReferat{};
    case Kind::ferdig: return mote::Ferdig{};
    case Kind::feilet: return mote::Feilet{std::move(tekst)};
    case Kind::venter: return mote::Venter{std::move(tekst)};
  }
  // Reached only by a value outside the enum; with it every path returns a status.
  return mote::TarOpp{};
}

// Milliseconds: 24 * 60 * 60 * 1000. With the fixed kNow below, the ages in the tables are exact
// and do not depend on the real clock.
constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kNow = 1'760'000'000'000;

// What one recovery run asked its callbacks to do; the defaults mean that nothing was called.
struct Recovered {
  std::optional<MoteMeta> stored;  // the last record given to set_status
  bool queued = false;
  bool audio_deleted = false;
  bool audio_opened = false;
};

// One meeting through the recovery, with the meeting store and job queue as fakes.
Recovered recover_one(MoteMeta meta, std::optional<std::uint64_t> samples, bool keep_setting) {
  // The callbacks hold references to this object and to the parameters, so they are valid only
  // within this function.
  Recovered out;
  MeetingRecoveryOps ops;
  ops.scan = [&] { return std::vector<MoteMeta>{meta}; };
  // Applies the real id rule but touches no disk. An id that fails it has no folder, and recovery
  // must then neither open nor delete audio.
  ops.meeting_dir = [](const std::string& id) -> std::optional<fs::path> {
    if (!kvisl::mote::is_meeting_id(id)) return std::nullopt;
    return fs::path("/moter") / id;
  };
  ops.audio_samples = [&](const fs::path&) {
    out.audio_opened = true;
    return samples;
  };
  ops.set_status = [&](const MoteMeta& m) { out.stored = m; };
  ops.enqueue = [&](const std::string& id) { out.queued = id == meta.id; };
  // Marks the record as the real deletion does, so the tests can see that recovery stores the
  // record after the audio is gone.
  ops.delete_audio = [&](const fs::path&, MoteMeta& m) {
    out.audio_deleted = true;
    m.lyd_slettet = true;
  };
  ops.keep_audio_setting = keep_setting;
  ops.now_ms = kNow;
  recover_meetings(ops);
  return out;
}

// A meeting started age_ms before kNow; a negative age puts the start in the future. The stored
// length of 12.5 s differs from the 30 s the audio gives, so a test can tell which one was kept.
MoteMeta meeting(Kind kind, std::string tekst = {}, std::int64_t age_ms = 0) {
  MoteMeta m;
  m.id = "2025-06-01-abcdef";
  m.status = status_of(kind, std::move(tekst));
  m.startet = kNow - age_ms;
  m.varighet_s = 12.5;
  return m;
}

TEST(MeetingRecovery, UnfinishedMeetingsGoBackOnTheQueue) {
  struct Case {
    const char* what;
    MoteMeta meta;
    std::optional<std::uint64_t> samples;
    double duration;
  };
  // An id that would climb out of the meeting folder. The meeting is still queued, but its audio
  // is not opened and its length stays as stored.
  MoteMeta bad_id = meeting(Kind::tar_opp);
  bad_id.id = "../../etc";
  // The length changes only for a recording whose audio opens: 480,000 samples at 16,000 a second
  // make 30.0 s. In the other rows it stays 12.5.
  const std::vector<Case> cases = {
      {"recording, its audio opens", meeting(Kind::tar_opp), 480'000, 30.0},
      {"recording, no audio", meeting(Kind::tar_opp), std::nullopt, 12.5},
      {"recording, an id that names no folder", bad_id, 480'000, 12.5},
      {"queued", meeting(Kind::i_ko), 1, 12.5},
      {"transcribing", meeting(Kind::skriver), 1, 12.5},
      {"writing minutes", meeting(Kind::lager_referat), 1, 12.5},
      {"waiting, its reason is dropped", meeting(Kind::venter, "nett"), 1, 12.5},
  };
  for (const auto& c : cases) {
    const Recovered r = recover_one(c.meta, c.samples, false);
    ASSERT_TRUE(r.stored) << c.what;
    EXPECT_TRUE(r.stored->status == mote::Status(mote::IKo{})) << c.what;
    EXPECT_DOUBLE_EQ(r.stored->varighet_s, c.duration) << c.what;
    EXPECT_TRUE(r.queued) << c.what;
    EXPECT_FALSE(r.audio_deleted) << c.what;
    // Only an interrupted recording with a valid id needs its audio measured; the other states
    // must not open it.
    EXPECT_EQ(r.audio_opened, std::holds_alternative<mote::TarOpp>(c.meta.status) && c.meta.id == meeting(Kind::tar_opp).id) << c.what;
  }
  // A finished meeting passes through without a single callback that changes or reads it.
  const Recovered done = recover_one(meeting(Kind::ferdig), 1, false);
  EXPECT_FALSE(done.stored || done.queued || done.audio_deleted || done.audio_opened);
}

TEST(MeetingRecovery, AFailedMeetingLosesItsAudioWhenItIsNoLongerNeeded) {
  // Takes the meeting by value and returns the changed copy, so a row can alter one field in
  // place.
  auto with = [](MoteMeta m, auto change) {
    change(m);
    return m;
  };
  struct Case {
    const char* what;
    MoteMeta meta;
    bool keep_setting;
    bool deleted;
  };
  // "stille" and "for_kort" lose the audio at any age. "ingen_lyd" and "ingen_tale" lose it from
  // exactly seven days, or at once after a retry was asked for. A keep flag, the keep setting,
  // audio already deleted or an invalid id prevents it. The row with the smallest start time
  // guards the age calculation: kNow minus that value does not fit in 64 bits, yet the meeting
  // must count as old.
  const std::vector<Case> cases = {
      {"silent, just now", meeting(Kind::feilet, "stille"), false, true},
      {"too short, a year ago", meeting(Kind::feilet, "for_kort", 365 * kDay), false, true},
      {"silent, kept on the meeting", with(meeting(Kind::feilet, "stille"), [](MoteMeta& m) { m.behold_lyd = true; }),
       false, false},
      {"silent, kept by the setting", meeting(Kind::feilet, "stille"), true, false},
      {"silent, already deleted", with(meeting(Kind::feilet, "stille"), [](MoteMeta& m) { m.lyd_slettet = true; }),
       false, false},
      {"no sound, six days", meeting(Kind::feilet, "ingen_lyd", 6 * kDay), false, false},
      {"no sound, seven days", meeting(Kind::feilet, "ingen_lyd", 7 * kDay), false, true},
      {"no speech, seven days and a bit", meeting(Kind::feilet, "ingen_tale", 7 * kDay + 1), false, true},
      {"no sound, seven days, kept by the setting", meeting(Kind::feilet, "ingen_lyd", 7 * kDay), true, false},
      {"no sound, a retry was asked for", with(meeting(Kind::feilet, "ingen_lyd"), [](MoteMeta& m) { m.nytt_forsok = true; }),
       false, true},
      {"no sound, started in the future", meeting(Kind::feilet, "ingen_lyd", -30 * kDay), false, false},
      {"no speech, at the start of time", with(meeting(Kind::feilet, "ingen_tale"),
                                               [](MoteMeta& m) { m.startet = std::numeric_limits<std::int64_t>::min(); }),
       false, true},
      {"another failure, a month", meeting(Kind::feilet, "nett", 30 * kDay), false, false},
      {"silent, an id that names no folder", with(meeting(Kind::feilet, "stille"), [](MoteMeta& m) { m.id = "a/b"; }),
       false, false},
  };
  for (const auto& c : cases) {
    const Recovered r = recover_one(c.meta, 1, c.keep_setting);
    EXPECT_EQ(r.audio_deleted, c.deleted) << c.what;
    EXPECT_FALSE(r.queued) << c.what;
    EXPECT_FALSE(r.audio_opened) << c.what;
    // The record is written exactly when audio was deleted; an untouched meeting causes no write.
    EXPECT_EQ(r.stored.has_value(), c.deleted) << c.what;
    if (r.stored) {
      EXPECT_TRUE(r.stored->lyd_slettet) << c.what;
      EXPECT_TRUE(r.stored->status == c.meta.status) << c.what;
    }
  }
}

// A 16 kHz mono 16-bit WAV of `samples` zero samples.
void write_wav(const fs::path& path, std::uint32_t samples) {
  std::ofstream out(path, std::ios::binary);
  // The header takes the data size in bytes, two for each sample: 16,000 samples give 32,000
  // bytes, and as many zero bytes must follow.
  const auto head = base::pcm16_wav_header(samples * 2);
  out.write(reinterpret_cast<const char*>(head.data()), head.size());
  out << std::string(samples * 2, '\0');
}

TEST(MeetingRecovery, TheAudioOfAMeetingFolder) {
  const base::testing::ScratchDir scratch("kv-meeting");
  const fs::path& dir = scratch.path();
  EXPECT_FALSE(kvisl::mote::meeting_audio_samples(dir)) << "no tracks";
  write_wav(dir / "system.wav", 480'000);
  EXPECT_EQ(kvisl::mote::meeting_audio_samples(dir), 480'000u) << "the system track alone";
  write_wav(dir / "mikrofon.wav", 16'000);
  // The microphone track has 16,000 samples against 480,000, so the result is the longer of the
  // two and not their sum or the last one written.
  EXPECT_EQ(kvisl::mote::meeting_audio_samples(dir), 480'000u) << "the longer track";

  // The kept meeting goes first, while both tracks exist; after the second call there would be
  // nothing left to show that the flag protects them.
  MoteMeta kept;
  kept.behold_lyd = true;
  kvisl::mote::delete_meeting_audio(dir, kept);
  EXPECT_TRUE(fs::exists(dir / "mikrofon.wav"));
  EXPECT_FALSE(kept.lyd_slettet);
  MoteMeta spent;
  kvisl::mote::delete_meeting_audio(dir, spent);
  EXPECT_FALSE(fs::exists(dir / "mikrofon.wav"));
  EXPECT_FALSE(fs::exists(dir / "system.wav"));
  EXPECT_TRUE(spent.lyd_slettet);
}

TEST(MeetingRecovery, MeetingIdsAndTheJobQueue) {
  const fs::path data = "/data";
  // The shortest and longest ids accepted, 10 and 40 characters.
  for (const char* id : {"abcdefghij", "2025-06-01-ABCDEF-0123456789-abcdefghijk"}) {
    auto dir = kvisl::mote::meeting_dir(data, id);
    ASSERT_TRUE(dir) << id;
    EXPECT_EQ(*dir, data / "moter" / id);
  }
  // Nine and 41 characters fall just outside the limits. The ids with dots, slashes, a backslash
  // or a non-ASCII letter are long enough, so it is their characters that get them refused.
  for (const char* id : {"", "abcdefghi", "abcdefghij/..", "../../../../", "abcdefghij\\x", "abcdefghi\xc3\xa6",
                         "2025-06-01-ABCDEF-0123456789-abcdefghijkl"})
    EXPECT_FALSE(kvisl::mote::meeting_dir(data, id)) << id;

  kvisl::mote::enqueue_meeting_job("queue-test-first");
  kvisl::mote::enqueue_meeting_job("queue-test-second");
  kvisl::mote::enqueue_meeting_job("queue-test-first");
  // The queue is shared by the process and may hold other entries, so the test looks for its own
  // ids and does not compare the whole list. The repeated id must appear once and keep its earlier
  // place.
  const auto queued = kvisl::mote::queued_meeting_jobs();
  EXPECT_EQ(std::count(queued.begin(), queued.end(), "queue-test-first"), 1);
  const auto first = std::find(queued.begin(), queued.end(), "queue-test-first");
  const auto second = std::find(queued.begin(), queued.end(), "queue-test-second");
  ASSERT_TRUE(first != queued.end() && second != queued.end());
  EXPECT_LT(first, second);
}

// The operating-system names of this process's threads, with how often each occurs.
std::map<std::string, int> own_thread_names() {
  std::map<std::string, int> names;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    // A thread may end between the listing and the read; then no line comes and it is not counted.
    if (std::getline(in, name)) ++names[name];
  }
  return names;
}

TEST(SyncWorkers, EachSlotIsFilledOnceAndItsWorkerHearsTheWakeUps) {
  struct Wake {
    int n;
  };
  base::PoisonMutex<std::optional<base::Sender<Wake>>> slot;
  auto [heard_tx, heard_rx] = base::make_channel<int>();
  // The worker passes on each number it hears and ends when recv gives nothing more.
  auto body = [tx = heard_tx](base::Receiver<Wake> wake) {
    while (auto w = wake.recv()) (void)tx.send(w->n);
  };
  ASSERT_TRUE(start_sync_worker(slot, "kv-sync-test", body));
  EXPECT_FALSE(start_sync_worker(slot, "kv-sync-test", body)) << "the second start leaves the first worker";
  ASSERT_TRUE((*slot.lock())->send(Wake{7}));
  // The wait has a limit, so a lost wake-up fails the test instead of hanging it.
  auto heard = heard_rx.recv_timeout(std::chrono::seconds(30));
  ASSERT_TRUE(heard);
  EXPECT_EQ(*heard, 7) << "the slot still holds the first worker's channel";
}

TEST(SyncWorkers, ASecondStartStartsNoneOfTheFourAgainAndKeepsTheHandles) {
  shell::AppConfig config;
  config.serve_pages = false;
  auto app = shell::AppBuilder().build(config).value();
  auto other = shell::AppBuilder().build(config).value();
  // Holds only if nothing earlier in this process stored a handle, since the first one stored is
  // kept.
  EXPECT_TRUE(kvisl::mote::store_meeting_shutdown_handle(*app));
  // The second app runs the same starts over filled slots, which must add no thread and replace no
  // channel.
  for (shell::App* a : {app.get(), other.get()}) {
    start_mcp_sync_worker(*a);
    start_word_list_workers(*a);
    start_notes_sync_worker(*a);
  }
  EXPECT_FALSE(kvisl::mote::store_meeting_shutdown_handle(*other));
  EXPECT_EQ(kvisl::mote::meeting_shutdown_handle(), app.get());
  const std::vector<std::string> workers = {"kvisla-synk", "kvisla-ordliste", "kvisla-bedrift-ordliste", "kvisla-notater"};
  // Each worker is running once its thread shows up; none shows up twice.
  for (const auto& name : workers) {
    // Linux keeps at most 15 characters of a thread name, so the longer names here are looked up
    // in the form os_thread_name gives.
    const std::string os_name = base::os_thread_name(name);
    EXPECT_TRUE(base::testing::await_state(
        "the thread " + name, [&] { return own_thread_names()[os_name] != 0; }, [] { return "none of that name"; }));
    // Counts after the thread has shown up; a second worker under the same name would give 2.
    EXPECT_EQ(own_thread_names()[os_name], 1) << name;
  }
  // Each slot holds an open channel to its worker.
  EXPECT_FALSE((*kvisl::mcp::mcp_sync_sender().lock())->is_closed());
  EXPECT_FALSE((*kvisl::word_list_sync_sender().lock())->is_closed());
  EXPECT_FALSE((*kvisl::company_word_list_sender().lock())->is_closed());
  EXPECT_FALSE((*kvisl::notat::notes_sync_sender().lock())->is_closed());
}

}  // namespace
}  // namespace vimse
