// The transcription of a take through the real worker: tone-coded takes in one run and in chunks
// cut at pauses, the language of the output, the drop of a silence phrase, the text stages, and a
// take stopped by a failed or cancelled run.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "2_tools/dict_store/active.hpp"
#include "pipeline.hpp"
#include "base/log.hpp"
#include "manager_fixture.hpp"
#include "3_managers/transcription/take.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace vimse::transcription_testing {
namespace {

using transcribe::tools::encode_tones;
using transcribe::tools::silence;

// What the normaliser writes for raw words with the built-in text options (kind "annet"), over the
// dictionary the take reads: the text a Norwegian take must come back with.
std::string normalised(const std::string& raw, const std::vector<PieceBoundary>& boundaries = {}) {
  kvisl_text::PipelineOptions options;
  options.group_four_digits = 1;
  options.small_numbers_as_words = 1;
  options.message_layout = 1;
  options.style = 1;  // noytral
  options.level = 2;  // l3
  options.kind_code = 4;
  std::vector<kvisl_text::PauseMark> pauses;
  // Pause marks change the text the normaliser writes, so a test of a cut take has to pass the
  // boundaries that same take returned; with none the raw words are read as one stretch.
  for (const PieceBoundary& b : boundaries) pauses.push_back({b.offset, b.pause});
  std::string out;
  // If the callback can't run, out stays empty. The check reports that here, before the caller
  // compares a take with an empty string.
  EXPECT_TRUE(kvisl::with_compiled_dictionary(
      [&](const kvisl_text::SeededDictionary& d) { out = kvisl_text::process_text(d, raw, pauses, options).text; }));
  return out;
}

class Take : public TranscriptionFixture {
 protected:
  // Under the id "plain" this model is decoded in chunks, and under an "nb-whisper-" id in pieces,
  // so the tests of long audio pick their path by the id alone.
  ModelInfo plain_tone_model(const std::string& id) { return tone_model(id, "tone", {}, false); }

  // An ASSERT in a helper leaves only the helper: after a failed load the test body still runs on
  // and reports its own failures too.
  void load(ModelInfo info, WorkerLaunch launch = test::real_workers()) {
    // Copied first, because info is moved into the map before the id is needed for the load.
    const std::string id = info.id;
    ModelMap map;
    map.emplace(id, std::move(info));
    start_manager(std::move(map), std::move(launch));
    ASSERT_TRUE(tm_->load_transcription_model(id));
  }

  // Supplies the true that the store's callback must return, so a test can pass a plain change. A
  // take made afterwards sees the change without the model being loaded again.
  void update(const std::function<void(AppSettings&)>& change) {
    settings_->update([&](AppSettings& s) {
      change(s);
      return true;
    });
  }

  // The take always runs as kind Annet, the kind normalised() sets its options for; the two have
  // to change together or the expected texts no longer match.
  base::Result<TakeTranscript, std::string> take(std::vector<float> samples) {
    return transcribe_audio(tm_, std::chrono::steady_clock::now(), std::move(samples), take_services(), AppKind::Annet);
  }

  // About 90 s of tone-coded sentences with pauses between them, and the words they hold.
  static std::pair<std::vector<float>, std::string> long_take() {
    std::vector<float> audio;
    std::string words;
    // The length is tested before each sentence, so the audio ends at or just past 90 * 16000 =
    // 1,440,000 samples, always on a whole sentence and its gap. The running number makes each
    // sentence different, so a lost, repeated or swapped chunk shows in the words.
    for (int i = 0; audio.size() < 90 * 16000; ++i) {
      const std::string sentence = "setning nummer " + std::to_string(i) + " har noen ord i seg";
      const auto tones = encode_tones(sentence);
      audio.insert(audio.end(), tones.samples.begin(), tones.samples.end());
      const auto gap = silence(1200);
      audio.insert(audio.end(), gap.begin(), gap.end());
      // One space between sentences and none in front, the exact form in which the raw text of the
      // joined chunks is compared.
      words += (words.empty() ? "" : " ") + sentence;
    }
    return {std::move(audio), std::move(words)};
  }
};

// Each function is left empty in turn, so both checks in the constructor are covered. With both
// present they are handed back as given, and a reader that has no settings passes its nullopt
// through.
TEST(TakeServices, AMissingServiceIsAConstructionError) {
  const TakeServices::TextSettingsReader reader = [] { return std::optional<kvisl::TextSettings>(); };
  const vimse::ResourceResolver resources = [](std::string_view) -> base::Result<fs::path, std::string> {
    return fs::path("/r");
  };
  EXPECT_THROW(TakeServices({}, reader), std::invalid_argument);
  EXPECT_THROW(TakeServices(resources, {}), std::invalid_argument);
  const TakeServices services(resources, reader);
  EXPECT_EQ(services.resources()("x"), fs::path("/r"));
  EXPECT_EQ(services.text_settings(), std::nullopt);
}

TEST_F(Take, OneRunGivesTheTextAndKeepsItOutOfTheLog) {
  // Captures from before the load, so the search for the spoken words at the end covers the
  // messages of the load as well as those of the take.
  base::log::ScopedCapture logs;
  load(tone_model("tone"));
  auto heard = take(audio_);
  ASSERT_TRUE(heard) << heard.error();
  EXPECT_EQ(heard->raw_text, "hei verden");
  EXPECT_EQ(heard->text, normalised("hei verden"));
  // Guards the line above: if the normaliser changed nothing, a take that skipped it would pass as
  // well.
  EXPECT_NE(heard->text, "hei verden");
  EXPECT_TRUE(heard->boundaries.empty());
  // "no" is run as the model's "nb", which the user's selection names once normalised.
  EXPECT_EQ(heard->language, "nb");
  EXPECT_EQ(heard->app_kind, static_cast<std::uint8_t>(AppKind::Annet));
  EXPECT_TRUE(logs.contains("Transcription result: [REDACTED]"));
  EXPECT_TRUE(logs.contains("s of audio ("));
  for (const auto& message : logs.messages()) EXPECT_EQ(message.find("hei verden"), std::string::npos);
}

// No samples means success without a language and with kNoAppKind. A dropped silence phrase
// differs: its text is empty too, but its language is still "nb".
TEST_F(Take, AnEmptyTakeIsNoError) {
  load(tone_model("tone"));
  auto heard = take({});
  ASSERT_TRUE(heard) << heard.error();
  EXPECT_TRUE(heard->text.empty());
  EXPECT_FALSE(heard->language);
  EXPECT_EQ(heard->app_kind, kNoAppKind);
}

TEST_F(Take, WithoutAModelTheTakeFails) {
  ModelMap map;
  map.emplace("tone", tone_model("tone"));
  // The manager knows the model here but nobody loads it, and the take doesn't load it on its own.
  start_manager(std::move(map));
  auto heard = take(audio_);
  ASSERT_FALSE(heard);
  EXPECT_EQ(heard.error(), "Model is not loaded for transcription.");
}

TEST_F(Take, SilencePhrasesAreDropped) {
  struct Case {
    const char* spoken;
    bool dropped;
  };
  // A take is dropped when phrases are all it holds, even the same one twice. The third case
  // starts with the same words but ends in "filmen", so the whole take is kept.
  const Case cases[] = {
      {"takk for at du så på videoen", true},
      {"takk for å se på takk for å se på", true},
      {"takk for å se på filmen", false},
  };
  load(tone_model("tone"));
  for (const auto& c : cases) {
    // A new capture for each case; with a shared one, the drop message of the first case would
    // still be found in the third.
    base::log::ScopedCapture logs;
    const auto tones = encode_tones(c.spoken);
    ASSERT_TRUE(tones.skipped.empty()) << c.spoken;
    auto heard = take(tones.samples);
    ASSERT_TRUE(heard) << heard.error();
    EXPECT_EQ(heard->text.empty(), c.dropped) << c.spoken;
    EXPECT_EQ(heard->raw_text.empty(), c.dropped) << c.spoken;
    EXPECT_EQ(logs.contains("Dictation dropped: only a silence phrase"), c.dropped) << c.spoken;
    EXPECT_EQ(logs.contains("Transcription result is empty"), c.dropped) << c.spoken;
    EXPECT_EQ(heard->language, "nb") << c.spoken;
  }
}

TEST_F(Take, TheSelectedLanguageChoosesTheTextStage) {
  load(tone_model("tone"));
  // Only the Norwegian stage runs the normaliser and polish (see take_polish_test.cpp); any other
  // language gets the cleanup alone.
  for (const auto& [language, norwegian] :
       std::vector<std::pair<std::string, bool>>{{"en-US", false}, {"nb_NO", true}, {"auto", true}}) {
    // "nb_NO" with an underscore and "auto" both lead to the Norwegian stage. The audio is the
    // same in each round, so a difference in the text comes from the setting.
    update([&](AppSettings& s) { s.selected_language = language; });
    auto heard = take(audio_);
    ASSERT_TRUE(heard) << heard.error();
    EXPECT_EQ(heard->text, norwegian ? normalised("hei verden") : "hei verden") << language;
  }
}

TEST_F(Take, TheNormalisersCountersGoWithANorwegianTake) {
  load(tone_model("tone"));
  // The same samples serve both takes, so the counters can differ only through the language.
  const auto spoken = encode_tones("eh jeg tror ehm det går bra").samples;
  update([](AppSettings& s) { s.selected_language = "nb_NO"; });
  auto heard = take(spoken);
  ASSERT_TRUE(heard) << heard.error();
  ASSERT_TRUE(heard->counts) << "the history takes them from here";
  // The take holds two hesitations, "eh" and "ehm"; asking for at least one keeps the test from
  // depending on how many of them the rules remove.
  EXPECT_GE(heard->counts->fillers_removed, 1u) << heard->text;
  update([](AppSettings& s) { s.selected_language = "en-US"; });
  heard = take(spoken);
  ASSERT_TRUE(heard) << heard.error();
  EXPECT_FALSE(heard->counts) << "no normaliser ran";
}

TEST_F(Take, WithTheDictionaryLockPoisonedTheNormaliserIsSkipped) {
  load(tone_model("tone"));
  kvisl::set_compiled_dictionary_poisoned_for_tests(true);
  auto heard = take(audio_);
  // The flag is global, so it is cleared before the first ASSERT: a failure there leaves the test
  // at once and would otherwise poison the dictionary for the tests that follow. The expected text
  // is written out because normalised() needs the same dictionary.
  kvisl::set_compiled_dictionary_poisoned_for_tests(false);
  ASSERT_TRUE(heard) << heard.error();
  EXPECT_EQ(heard->text, "hei verden");
}

TEST_F(Take, ATranslatedRunIsEnglish) {
  base::log::ScopedCapture logs;
  load(tone_model("tone"));
  // The selected language is left alone: the translation alone makes the reported language "en".
  update([](AppSettings& s) { s.translate_to_english = true; });
  auto heard = take(audio_);
  ASSERT_TRUE(heard) << heard.error();
  EXPECT_EQ(heard->language, "en");
  EXPECT_TRUE(logs.contains("x real-time) (translated)"));
}

TEST_F(Take, AFailedRunFailsTheTake) {
  // The worker crashes in its first run, not while loading, so load() succeeds and the error comes
  // from the take. Signal 6 is an abort.
  load(tone_model("tone"), test::real_workers("crash_run=1"));
  auto heard = take(audio_);
  ASSERT_FALSE(heard);
  EXPECT_EQ(heard.error(), "engine_binding transcription failed: transcription worker crashed (signal 6)");
}

TEST(DecodePathChoice, FollowsTheModelAndTheSettings) {
  struct Case {
    const char* id;
    bool streaming;
    bool long_form;
    bool chunking;
    DecodePath path;
  };
  // The rows fix the order of the rules. Streaming wins over everything, also for an "nb-whisper-"
  // id. Next comes that id, which gives Pieces even with long form supported and chunking off. For
  // other models long-form support gives one run, and only without it does the chunking setting
  // decide.
  const Case cases[] = {
      {"nb-whisper-medium-q5_0", false, false, true, DecodePath::Pieces},
      {"nb-whisper-custom", false, true, false, DecodePath::Pieces},
      {"nb-whisper-medium-q5_0", true, false, true, DecodePath::OneRun},
      {"other", false, true, true, DecodePath::OneRun},
      {"other", false, false, false, DecodePath::OneRun},
      {"other", false, false, true, DecodePath::Chunked},
  };
  for (const auto& c : cases) {
    LoadedInfo loaded;
    loaded.capabilities.supports_streaming = c.streaming;
    loaded.supports_long_form = c.long_form;
    AppSettings settings;
    settings.long_form_chunking = c.chunking;
    EXPECT_EQ(choose_decode_path(loaded, c.id, settings), c.path) << c.id << c.streaming << c.long_form << c.chunking;
  }
}

TEST_F(Take, LongAudioIsDecodedInChunks) {
  base::log::ScopedCapture logs;
  load(plain_tone_model("plain"));
  auto [audio, words] = long_take();
  auto heard = take(std::move(audio));
  ASSERT_TRUE(heard) << heard.error();
  // Equality with the spoken words shows that no word is lost, doubled or split where the audio is
  // cut.
  EXPECT_EQ(heard->raw_text, words);
  EXPECT_EQ(heard->text, normalised(words, heard->boundaries));
  EXPECT_TRUE(logs.contains("Decoded long-form chunk 2 ("));
  EXPECT_TRUE(logs.contains("chunks"));
}

TEST_F(Take, AProductModelDecodesTheTakeInPiecesCutAtItsPauses) {
  base::log::ScopedCapture logs;
  load(plain_tone_model("nb-whisper-test"));
  auto [audio, words] = long_take();
  auto heard = take(std::move(audio));
  ASSERT_TRUE(heard) << heard.error();
  EXPECT_EQ(heard->text, normalised(heard->raw_text, heard->boundaries));
  EXPECT_FALSE(heard->boundaries.empty());
  // Chunks and pieces log different messages, which is how the test tells the two paths apart; the
  // texts alone would not show it.
  EXPECT_FALSE(logs.contains("Decoded long-form chunk"));
  EXPECT_TRUE(logs.contains("Decoded dictation piece 2 ("));
  EXPECT_FALSE(logs.contains("Voice activity detection failed"));
}

TEST_F(Take, ACancelledSecondChunkStopsTheTake) {
  base::log::ScopedCapture logs;
  // The worker's second run hangs until the cancel kills it.
  load(plain_tone_model("plain"), test::real_workers("hang_run=2"));
  auto [audio, words] = long_take();
  // take() blocks this thread until the run ends, so the cancel has to come from another one.
  std::thread canceller([&] {
    auto& engine = *tm_->engine().supervisor;
    // Cancel once the second chunk is with the worker, so the cancel kills a run in flight.
    ASSERT_TRUE(test::eventually([&] {
      // The log line shows that the first run is over, so a current run seen after it is the
      // second. Testing current_run alone could hit the first run.
      return logs.contains("Decoded long-form chunk 1 (") && engine.current_run.lock()->has_value();
    }));
    cancel_worker_run(engine);
  });
  auto heard = take(std::move(audio));
  // Joined before any ASSERT can leave the test, since destroying a thread that is still joinable
  // ends the process.
  canceller.join();
  ASSERT_FALSE(heard);
  // A run killed in flight is a cancel, not a failure: the take says so and keeps its model.
  EXPECT_EQ(heard.error(), "transcription was cancelled");
  EXPECT_TRUE(logs.contains("Chunk decoding stopped: transcription was cancelled"));
  EXPECT_FALSE(logs.contains("Decoded long-form chunk 2 ("));
  EXPECT_EQ(tm_->current_model_id(), "plain");
  EXPECT_FALSE(logs.contains("is no longer loaded"));
}

}  // namespace
}  // namespace vimse::transcription_testing
