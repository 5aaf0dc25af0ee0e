// Dictations of a product model decoded in pieces through the real worker: tone-coded takes cut at
// pauses, the tail merged into the piece before it, the whole-take decode and its guards, the
// punctuation partner beside the words model, and the records a take leaves for the tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "base/log.hpp"
#include "manager_fixture.hpp"
#include "3_managers/transcription/dictation/piece_record.hpp"
#include "3_managers/transcription/take.hpp"
#include "merge.hpp"
#include "pipeline.hpp"
#include "2_tools/dict_store/active.hpp"
#include "1_ground/settings/settings_enums.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "1_ground/env/variables.hpp"

namespace vimse::transcription_testing {
namespace {

using transcribe::tools::encode_tones;
using transcribe::tools::expected_text;
using transcribe::tools::silence;

// Sets a developer switch of the dictation for the test's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
    env::reread_dictation_switches();
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
    env::reread_dictation_switches();
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A take of tone-coded sentences with a pause after each, and the text a model gives back.
struct Dictation {
  std::vector<float> samples;
  std::string plain;
};

Dictation dictation(const std::vector<std::string>& sentences, double pause_ms = 1200) {
  Dictation d;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    const auto tones = encode_tones(sentences[i]);
    EXPECT_TRUE(tones.skipped.empty()) << sentences[i];
    d.samples.insert(d.samples.end(), tones.samples.begin(), tones.samples.end());
    if (i + 1 < sentences.size()) {
      const auto gap = silence(pause_ms);
      d.samples.insert(d.samples.end(), gap.begin(), gap.end());
    }
    d.plain += (d.plain.empty() ? "" : " ") + expected_text(tones, false);
  }
  return d;
}

class DictationDecode : public TranscriptionFixture {
 protected:
  void SetUp() override {
    TranscriptionFixture::SetUp();
    enable_piece_collection();
    settings_->update([](AppSettings& s) {
      s.vad_backend = VadBackend::Silero;
      return true;
    });
  }

  // A product model that does not stream, so its takes go to the piece decoder.
  ModelInfo product_model(const std::string& id, const std::string& preset = "tone") {
    return tone_model(id, preset, {}, false);
  }

  void load(std::string sim = "") {
    ModelMap map;
    map.emplace(kWords, product_model(kWords));
    start_manager(std::move(map), test::real_workers(std::move(sim)));
    ASSERT_TRUE(tm_->load_transcription_model(kWords));
  }

  // The words model with its punctuation partner.
  void load_pair(std::string sim = "") {
    ModelMap map;
    map.emplace(kVerbatim, product_model(kVerbatim));
    map.emplace(kBase, product_model(kBase, "tone-marks"));
    start_manager(std::move(map), test::real_workers(std::move(sim)));
    ASSERT_TRUE(tm_->load_transcription_model(kVerbatim));
    ASSERT_TRUE(tm_->marks_model_loaded());
  }

  base::Result<TakeTranscript, std::string> take(std::vector<float> samples, bool with_vad = true) {
    return transcribe_audio(tm_, std::chrono::steady_clock::now(), std::move(samples), take_services(with_vad), AppKind::Annet);
  }

  static inline const std::string kWords = "nb-whisper-test";
};

// The records of a take with their wall times left out, which no test can know.
std::vector<PieceRecord> records_without_times() {
  auto records = take_collected_pieces();
  for (auto& r : records) r.decode_ms = 0;
  return records;
}

// The whole decode's record; it comes before the pieces decoded after it.
const PieceRecord& whole_record(const std::vector<PieceRecord>& records) {
  const auto found = std::find_if(records.begin(), records.end(), [](const PieceRecord& r) { return r.whole; });
  if (found == records.end()) throw std::runtime_error("no whole decode record");
  return *found;
}

bool logged_text(const base::log::ScopedCapture& logs, const std::vector<std::string>& words) {
  for (const auto& message : logs.messages())
    for (const auto& word : words)
      if (message.find(word) != std::string::npos) return true;
  return false;
}

// Each over four seconds, so a piece can be split for a re-decode.
const std::vector<std::string> kSentences = {"dette er den aller forste setningen vi sier i dag mens vi sitter her inne",
                                             "og her kommer den andre setningen som er fin og lang nok for oss",
                                             "til slutt en tredje setning med mange fine ord her og der og alle steder"};

TEST_F(DictationDecode, AShortTakeIsOnePieceOrTheWholeDecode) {
  load();
  const auto d = dictation({"hei verden"});
  const double seconds = static_cast<double>(d.samples.size()) / 16000.0;
  for (const bool whole : {true, false}) {
    base::log::ScopedCapture logs;
    std::optional<ScopedEnv> pieces_only;
    if (!whole) pieces_only.emplace("KVISL_HEL", "0");
    auto heard = take(d.samples);
    ASSERT_TRUE(heard) << heard.error();
    EXPECT_EQ(heard->raw_text, "hei verden");
    EXPECT_TRUE(heard->boundaries.empty());
    // Under four seconds there is no detector: all of the take is speech, and it is the tail.
    PieceRecord record;
    record.end_s = seconds;
    record.speech_s = seconds;
    record.words = 2;
    record.final_words = 2;
    record.windows = 1;
    record.whole = whole;
    EXPECT_EQ(records_without_times(), std::vector<PieceRecord>{record}) << whole;
    EXPECT_FALSE(logs.contains("Dictation decoded in"));
  }
}

TEST_F(DictationDecode, OnlyATakeOfAtMostThirtySecondsIsDecodedWhole) {
  load();
  const auto d = dictation(kSentences);
  for (const std::size_t length : {std::size_t{480'000}, std::size_t{480'001}}) {
    std::vector<float> samples = d.samples;
    samples.resize(length, 0.0f);
    auto heard = take(std::move(samples));
    ASSERT_TRUE(heard) << heard.error();
    EXPECT_EQ(heard->raw_text, d.plain) << length;
    const auto records = records_without_times();
    const bool whole = std::any_of(records.begin(), records.end(), [](const PieceRecord& r) { return r.whole; });
    EXPECT_EQ(whole, length == 480'000) << length;
  }
}

TEST_F(DictationDecode, SeveralPiecesAreCutAtPausesAndTheTailMerged) {
  base::log::ScopedCapture logs;
  ScopedEnv pieces_only("KVISL_HEL", "0");
  load();
  auto sentences = kSentences;
  sentences.push_back("ja takk");
  const auto d = dictation(sentences, 800);
  auto heard = take(d.samples);
  ASSERT_TRUE(heard) << heard.error();
  EXPECT_EQ(heard->raw_text, d.plain);
  EXPECT_EQ(heard->language, "nb");

  // Each later piece's text begins at a boundary, with the pause heard before it.
  ASSERT_EQ(heard->boundaries.size(), 2u);
  EXPECT_EQ(heard->raw_text.substr(heard->boundaries[0].offset, 6), "og her");
  EXPECT_EQ(heard->raw_text.substr(heard->boundaries[1].offset, 9), "til slutt");
  for (const auto& b : heard->boundaries) EXPECT_GT(b.pause, 300u);

  const auto records = records_without_times();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].piece, 0u);
  EXPECT_EQ(records[1].piece, 1u);
  EXPECT_TRUE(records[0].live && records[1].live && records[2].live);
  EXPECT_FALSE(records[0].replaced || records[1].replaced);
  // The short tail after the third sentence is merged into its piece, which is decoded again.
  EXPECT_EQ(records[2].piece, 2u);
  EXPECT_TRUE(records[2].replaced);
  EXPECT_EQ(records[3].piece, 2u);
  EXPECT_TRUE(records[3].replaces_last);
  EXPECT_FALSE(records[3].live || records[3].replaced);
  EXPECT_EQ(records[3].start_s, records[2].start_s);
  EXPECT_GT(records[3].end_s, records[2].end_s);
  EXPECT_EQ(records[3].final_words, 17u);
  for (const auto& r : records) EXPECT_FALSE(r.whole);
  EXPECT_TRUE(logs.contains("merged into the piece before it"));
  EXPECT_TRUE(logs.contains("Dictation decoded in 3 pieces (3 while recording)"));
  EXPECT_TRUE(logs.contains("Transcription result: [REDACTED]"));
  EXPECT_FALSE(logged_text(logs, {"setning", "takk"}));
}

TEST_F(DictationDecode, TheLibrarysKnobsFireTheGuards) {
  struct Case {
    const char* sim;
    const char* logged;
    bool rate;
    bool runaway;
    std::uint64_t seam_removed;  // by the whole decode, when it is taken
  };
  const Case cases[] = {
      // Dropped words: the whole decode heard too few for its speech; the pieces win.
      {"keep_words=3", "Whole dictation decode guarded (rate true, witness false, runaway false); using the pieces",
       true, false, 0},
      // Each run repeats its last four words twice more: collapsed everywhere, the pieces win.
      {"repeat=2", "Whole dictation decode guarded (rate false, witness false, runaway true); using the pieces",
       false, true, 0},
      // Once more: no runaway, but the seam check takes the doubled words out of the whole decode.
      {"repeat=1", "Removed 4 words a piece repeated from the piece before it", false, false, 4},
  };
  const auto d = dictation(kSentences);
  for (const auto& c : cases) {
    base::log::ScopedCapture logs;
    load(c.sim);
    auto heard = take(d.samples);
    ASSERT_TRUE(heard) << c.sim << ": " << heard.error();
    const auto records = records_without_times();
    ASSERT_FALSE(records.empty()) << c.sim;
    const PieceRecord& whole = whole_record(records);
    EXPECT_TRUE(logs.contains(c.logged)) << c.sim;
    EXPECT_EQ(whole.truncation_guard, c.rate) << c.sim;
    EXPECT_EQ(whole.runaway_guard, c.runaway) << c.sim;
    EXPECT_EQ(whole.replaced, c.rate || c.runaway) << c.sim;
    EXPECT_EQ(whole.seam_repeat_removed, c.seam_removed) << c.sim;
    // The collapse and the seam check give back exactly what was said.
    if (c.runaway || c.seam_removed) {
      EXPECT_EQ(heard->raw_text, d.plain) << c.sim;
    }
    if (c.runaway) {
      for (const auto& r : records) EXPECT_TRUE(r.runaway_guard) << c.sim;
    }
    stop_manager();
  }
}

TEST_F(DictationDecode, TimestampTokensCountTheWindowsOfALongPiece) {
  base::log::ScopedCapture logs;
  load("ts_tokens");
  // Without a voice activity model the take cannot be cut; at 40 s it keeps no whole copy either.
  std::vector<std::string> sentences;
  Dictation d;
  while (d.samples.size() < 40 * 16000) {
    sentences.push_back("setning nummer " + std::to_string(sentences.size()) + " har ord");
    d = dictation(sentences);
  }
  auto heard = take(d.samples, false);
  ASSERT_TRUE(heard) << heard.error();
  EXPECT_EQ(heard->raw_text, d.plain);
  EXPECT_TRUE(logs.contains("Voice activity detection failed at"));
  const auto records = records_without_times();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].whole);
  EXPECT_EQ(records[0].windows, 2u);
}

TEST_F(DictationDecode, ThePartnerDecodesBesideTheWords) {
  base::log::ScopedCapture logs;
  load_pair();
  const auto d = dictation(kSentences);
  auto heard = take(d.samples);
  ASSERT_TRUE(heard) << heard.error();
  // The partner heard the same words, so the merge gives them its sentence capitals and final
  // mark: each piece (cut at the boundaries) merged with itself as the marks text.
  std::vector<std::string_view> texts;
  std::vector<std::uint32_t> pauses = {0};
  std::size_t from = 0;
  for (const PieceBoundary& b : heard->boundaries) {
    texts.push_back(std::string_view(d.plain).substr(from, b.offset - 1 - from));
    pauses.push_back(b.pause);
    from = b.offset;
  }
  texts.push_back(std::string_view(d.plain).substr(from));
  std::vector<kvisl_text::MergePiece> pieces;
  for (std::size_t i = 0; i < texts.size(); ++i) pieces.push_back({texts[i], texts[i], pauses[i]});
  std::string merged;
  for (const std::string& t : kvisl_text::merge_pieces(pieces)) merged += (merged.empty() ? "" : " ") + t;
  EXPECT_EQ(heard->raw_text, merged);
  // The text is the normaliser's for that raw text, the boundaries' pauses and the built-in
  // options (kind "annet").
  kvisl_text::PipelineOptions options;
  options.group_four_digits = 1;
  options.small_numbers_as_words = 1;
  options.message_layout = 1;
  options.style = 1;
  options.level = 2;
  options.kind_code = 4;
  std::vector<kvisl_text::PauseMark> marks;
  for (const PieceBoundary& b : heard->boundaries) marks.push_back({b.offset, b.pause});
  std::string normalised;
  kvisl::with_compiled_dictionary([&](const kvisl_text::SeededDictionary& dict) {
    normalised = kvisl_text::process_text(dict, heard->raw_text, marks, options).text;
  });
  EXPECT_EQ(heard->text, normalised);
  const auto records = records_without_times();
  ASSERT_FALSE(records.empty());
  for (const auto& r : records) EXPECT_EQ(r.marks_words, r.words);
  EXPECT_TRUE(records.back().whole);
  EXPECT_FALSE(records.back().replaced);
  EXPECT_FALSE(logged_text(logs, {"setning"}));
}

TEST_F(DictationDecode, APartnerThatHeardMoreWordsWitnessesAgainstTheWords) {
  base::log::ScopedCapture logs;
  // Only the words model drops every third word.
  load_pair("drop_every@verbatim=3");
  const auto d = dictation(kSentences);
  auto heard = take(d.samples);
  ASSERT_TRUE(heard) << heard.error();
  const auto records = records_without_times();
  ASSERT_FALSE(records.empty());
  const PieceRecord& whole = whole_record(records);
  EXPECT_TRUE(whole.witness_guard);
  EXPECT_TRUE(whole.replaced);
  EXPECT_TRUE(logs.contains("witness true"));
  for (const auto& r : records) {
    if (r.whole) continue;
    ASSERT_TRUE(r.marks_words);
    EXPECT_GE(*r.marks_words, r.words + 4);
    EXPECT_TRUE(r.witness_guard);
  }
  // The first piece's fifteen words lose five in one run but only four when re-decoded in two
  // halves; the longer text drops other words than the first run did, words the partner
  // confirms, so the first run's ten words stay.
  EXPECT_EQ(records[0].marks_words, 15u);
  EXPECT_EQ(records[0].words, 10u);
  EXPECT_TRUE(logs.contains(" pieces (2 while recording), words + marks"));
  EXPECT_FALSE(logged_text(logs, {"setning"}));
}

TEST_F(DictationDecode, APieceThatBeganLateIsDecodedAgainWithTheAudioBeforeIt) {
  base::log::ScopedCapture logs;
  // The words model misses the first four words of every run, as if each began late.
  load_pair("drop_lead@verbatim=4");
  const auto d = dictation(kSentences, 600);
  auto heard = take(d.samples);
  ASSERT_TRUE(heard) << heard.error();
  std::vector<PieceRecord> pieces;
  for (const auto& r : records_without_times())
    if (!r.whole) pieces.push_back(r);
  ASSERT_EQ(pieces.size(), 3u);
  // The first piece has no audio before it, so its lost words stay lost.
  EXPECT_FALSE(pieces[0].lead_guard);
  EXPECT_EQ(pieces[0].marks_words, pieces[0].words + 4);
  // The later ones are decoded again with the end of the piece before: that run loses words of
  // the lead-in instead, and the lead-in's words are cut off again against what the partner heard.
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    EXPECT_TRUE(pieces[i].lead_guard) << i;
    EXPECT_EQ(pieces[i].marks_words, pieces[i].words) << i;
  }
  EXPECT_NE(heard->raw_text.find(" og her kommer den andre setningen som er fin og lang nok for oss til slutt en tredje"),
            std::string::npos);
  EXPECT_EQ(heard->raw_text.rfind("Forste setningen vi sier", 0), 0u);
  EXPECT_FALSE(logged_text(logs, {"setning"}));
}

TEST_F(DictationDecode, ACancelledPartnerStopsTheTake) {
  base::log::ScopedCapture logs;
  // The partner's first run hangs until the cancel kills it.
  load_pair("hang_run@base=1");
  std::thread canceller([&] {
    auto& marks = *tm_->marks_engine().supervisor;
    ASSERT_TRUE(test::eventually([&] { return marks.current_run.lock()->has_value(); }));
    cancel_worker_run(marks);
  });
  auto heard = take(dictation(kSentences).samples);
  canceller.join();
  ASSERT_FALSE(heard);
  EXPECT_EQ(heard.error(), "transcription was cancelled");
  // The partner's run killed in flight is a cancel: it stops the take though its words were heard.
  EXPECT_FALSE(logs.contains("The punctuation model failed on a piece"));
  EXPECT_TRUE(logs.contains("Dictation piece decoding stopped: transcription was cancelled"));
  EXPECT_EQ(tm_->current_model_id(), kVerbatim);
}

TEST_F(DictationDecode, AFailedRunStopsTheTake) {
  base::log::ScopedCapture logs;
  load("crash_run=1");
  auto heard = take(dictation({"hei verden"}).samples);
  ASSERT_FALSE(heard);
  EXPECT_EQ(heard.error(), "engine_binding transcription failed: transcription worker crashed (signal 6)");
  // The whole decode fails first and leaves the take to its pieces, whose decode then stops it.
  EXPECT_TRUE(logs.contains("The whole dictation decode failed (transcription worker crashed (signal 6)); using the pieces"));
  EXPECT_TRUE(logs.contains("Dictation piece decoding stopped: transcription worker crashed (signal 6)"));
}

}  // namespace
}  // namespace vimse::transcription_testing
