// English speech on the desktop, end to end: a LibriVox recording played into PulseAudio's
// microphone (a server of the test's own) while the shortcut is held, with the bundled sphinx
// model chosen and English as the language; the recogniser's words are typed into notepad within
// the error rate against the transcript, and the history row holds them.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fmt/core.h>

#include "base/json.hpp"
#include "kvisla_run.hpp"
#include "output_monitor.hpp"
#include "platform/testing/pulse_server.hpp"
#include "tools/speech_corpus.hpp"

#ifdef KVISL_SPHINX_MODEL_PATH

namespace kvisla_e2e {
namespace {

namespace tt = transcribe::tools;

// The words of a typed text as the transcript writes them: lower case, no punctuation.
std::vector<std::string> plain_words(const std::string& text) {
  std::string plain;
  for (unsigned char c : text) plain += std::isalnum(c) || c == '\'' ? static_cast<char>(std::tolower(c)) : ' ';
  return tt::split_words(plain);
}

TEST(SphinxDesktopDictation, ALibriVoxRecordingOnPulseAudioIsTypedIntoNotepad) {
  if (auto missing = platform::testing::PulseServer::missing_program())
    GTEST_SKIP() << *missing << " is not installed: the PulseAudio dictation is skipped";
  const auto recordings = tt::librivox_recordings();
  ASSERT_FALSE(recordings.empty());
  const tt::Recording& rec = recordings.front();

  KvislaRun run;
  std::ofstream(run.data_dir() / "settings_store.json")
      << R"({"settings":{"selected_model":"kvisl-sphinx-en-us","selected_language":"en","onboarding_completed":true}})";
  platform::testing::PulseServer pulse;
  auto started = pulse.start();
  ASSERT_TRUE(started) << started.error();
  // The output's monitor, recorded all along: the start sound tells when the take listens.
  const OutputMonitor monitor(pulse);
  ASSERT_TRUE(monitor.recording()) << monitor.error();
  const auto failed = run.start({"KVISL_TEST_MICROPHONE=pulse", "PULSE_SERVER=" + pulse.server_address()});
  ASSERT_FALSE(failed) << *failed;
  const auto unready = run.notepad_in_front();
  ASSERT_FALSE(unready) << *unready;

  const std::size_t before_start = monitor.size();
  ASSERT_EQ(run.post("/test/keys", chord_keys(true)).first, 200);
  ASSERT_TRUE(monitor.wait_for_sound(before_start)) << "no start sound on kvisl_out.monitor\n" << run.current_log();
  auto feed = pulse.run("paplay", {"-d", "kvisl_feed", rec.wav});
  ASSERT_TRUE(feed) << feed.error();
  ASSERT_TRUE((*feed)->wait());
  // paplay ends when the server has played the recording, not when the take has it: on a loaded
  // machine its end is still on the way, and letting go now would cut the last words off.
  const auto [heard, why] = run.get("/test/heard");
  ASSERT_EQ(heard, 200) << why << "\n" << run.log();
  ASSERT_EQ(run.post("/test/keys", chord_keys(false)).first, 200);

  const auto complete = run.event("transcription-complete-event");
  ASSERT_TRUE(complete) << "no transcription-complete-event\n" << run.log();
  EXPECT_EQ(json_string(*complete, "outcome"), "typed") << *complete;
  const std::string typed = json_string(run.get("/test/foreground").second, "text");
  const tt::WordErrors e = tt::word_errors(rec.reference, plain_words(typed));
  std::printf("%s on the desktop: %zu/%zu word errors (%.1f %%): %s\n", rec.id.c_str(), e.errors, e.words,
              100.0 * e.rate(), typed.c_str());
  EXPECT_LE(e.rate(), 0.40) << typed;

  EXPECT_EQ(run.terminate(), 0) << run.log();
  SQLite::Database db = run.history_db();
  SQLite::Statement row(db, "SELECT transcription_text FROM transcription_history ORDER BY id DESC");
  ASSERT_TRUE(row.executeStep()) << "no history row";
  EXPECT_EQ(row.getColumn(0).getString(), typed);
}

}  // namespace
}  // namespace kvisla_e2e

#endif
