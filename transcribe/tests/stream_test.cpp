// Streaming: the same tone-coded audio fed in pieces gives committed and tentative text as it
// arrives, and the finalized result equals a batch run.
#include "engine_fixture.hpp"

using namespace transcribe_test;
using transcribe::tools::encode_tones;
using transcribe::tools::expected_text;

namespace {

// The tests pick words by position: 0 is "første", 1 "setning", 2 "her." and 3 "Andre". A change
// to this text moves those indices and the time windows built on them.
const char* kTwoSentences = "Første setning her. Andre setning kommer nå";

struct Texts {
  std::string full, committed, tentative;
  int32_t revision = 0;
};

// Each string is built from a pointer and a length, so the result does not depend on a terminating
// zero. The checks here are EXPECT, because the ASSERT macros work only in functions that return
// void.
Texts texts(transcribe_session* s) {
  transcribe_stream_text t{};
  transcribe_stream_text_init(&t);
  EXPECT_EQ(transcribe_stream_get_text(s, &t), TRANSCRIBE_OK);
  return {std::string(t.full, t.full_len), std::string(t.committed, t.committed_len),
          std::string(t.tentative, t.tentative_len), t.revision};
}

// Returns the status instead of checking it, so the same helper serves the tests that expect a
// refusal. The init calls must come before the assignments, since they fill the whole record.
transcribe_status begin(transcribe_session* s, uint32_t policy, uint32_t agreement = 0, const void* ext = nullptr) {
  transcribe_run_params run{};
  transcribe_run_params_init(&run);
  transcribe_stream_params sp{};
  transcribe_stream_params_init(&sp);
  sp.commit_policy = policy;
  sp.stable_prefix_agreement_n = agreement;
  sp.family_ext = ext;
  return transcribe_stream_begin(s, &run, &sp);
}

// Pairs what one feed reported with the text read right after it, so a test can go through the
// stream once it is over.
struct Step {
  int64_t received;  // samples after this feed
  transcribe_stream_update update;
  Texts text;
};

// Feeds the audio in pieces of `piece` samples and keeps what each feed reported.
std::vector<Step> feed_all(transcribe_session* s, const std::vector<float>& audio, std::size_t piece) {
  std::vector<Step> steps;
  for (std::size_t at = 0; at < audio.size(); at += piece) {
    // The last piece may be shorter. With 4000 samples and pieces of 1600 the feeds are 1600, 1600
    // and 800, and `received` runs 1600, 3200, 4000.
    const std::size_t n = std::min(piece, audio.size() - at);
    // A new record for each feed, so no flag set by an earlier feed can be taken for one of this
    // feed.
    Step step{};
    transcribe_stream_update_init(&step.update);
    EXPECT_EQ(transcribe_stream_feed(s, audio.data() + at, static_cast<int32_t>(n), &step.update), TRANSCRIBE_OK);
    step.received = static_cast<int64_t>(at + n);
    step.text = texts(s);
    steps.push_back(step);
  }
  return steps;
}

// Member order matters: the session is made from the model, and destruction runs backwards, so the
// session goes first, then the model, then the backends.
class Streaming : public ::testing::Test {
 protected:
  Backends backends_{nullptr, true};
  ModelPtr model_ = must_load(KVISL_TONE_MODEL_PATH);
  SessionPtr session_ = must_session(model_.get());
};

TEST_F(Streaming, CommitsSentencesAndShowsTheRestAsTentative) {
  const auto audio = encode_tones(kTwoSentences);
  ASSERT_EQ(begin(session_.get(), TRANSCRIBE_COMMIT_AUTO), TRANSCRIBE_OK);
  EXPECT_EQ(transcribe_stream_get_state(session_.get()), static_cast<uint32_t>(TRANSCRIBE_STREAM_ACTIVE));
  // 1600 samples are 100 ms at 16 kHz, so there is a step for each tenth of a second.
  const auto steps = feed_all(session_.get(), audio.samples, 1600);

  const auto& first_end = audio.words[2];   // "her."
  const auto& andre = audio.words[3];
  bool saw_partial_word = false, saw_first_commit = false;
  int32_t revision = 0;
  std::string committed;
  for (const Step& st : steps) {
    const auto& u = st.update;
    EXPECT_EQ(u.input_received_ms, ms(st.received));
    // Received audio is either committed or still buffered, and the two parts add up at each step.
    EXPECT_EQ(u.buffered_ms, u.input_received_ms - u.audio_committed_ms);
    EXPECT_FALSE(u.is_final);
    // `committed` still holds the text of the step before, so it may be updated only after this
    // check. It starts empty: a first feed that commits nothing must report no change.
    EXPECT_EQ(u.committed_changed != 0, st.text.committed != committed);
    // The revision may stay the same from one feed to the next but never falls.
    EXPECT_GE(st.text.revision, revision);
    revision = st.text.revision;
    committed = st.text.committed;
    // For 300 ms (4800 samples) after "her." nothing may be committed yet, and from 350 ms on the
    // sentence must be. Steps that land between the two limits are not checked, which leaves the
    // commit some room.
    if (st.received < first_end.end + 16 * 300) {
      EXPECT_EQ(st.text.committed, "") << st.received;
    }
    if (st.received > first_end.end + 16 * 350 && st.received < andre.end) {
      EXPECT_EQ(st.text.committed, "første setning her");
      saw_first_commit = true;
    }
    // Stays 60 ms (960 samples) away from both edges of the word, where either no letter or the
    // whole word could have been heard.
    if (st.received > andre.start + 16 * 60 && st.received < andre.end - 16 * 60) {
      // Mid-word: the letters heard so far are tentative.
      EXPECT_FALSE(st.text.tentative.empty());
      // rfind with position 0 is a prefix test: "and" is found at 0, "nd" gives npos. An empty
      // string would pass too, which is why it is ruled out first.
      EXPECT_EQ(std::string("andre").rfind(st.text.tentative, 0), 0u) << st.text.tentative;
      saw_partial_word = true;
    }
    // The joining space appears only when both parts have text, so `full` never begins or ends
    // with a stray space.
    EXPECT_EQ(st.text.full, st.text.committed + (st.text.committed.empty() || st.text.tentative.empty() ? "" : " ") +
                                st.text.tentative);
  }
  // The checks above run only for steps inside their windows. Without these two flags the test
  // would pass even if no step ever fell there.
  EXPECT_TRUE(saw_first_commit);
  EXPECT_TRUE(saw_partial_word);
  EXPECT_EQ(steps.back().text.full, expected_text(audio, false));

  transcribe_stream_update fin{};
  transcribe_stream_update_init(&fin);
  ASSERT_EQ(transcribe_stream_finalize(session_.get(), &fin), TRANSCRIBE_OK);
  EXPECT_TRUE(fin.is_final);
  EXPECT_EQ(fin.buffered_ms, 0);
  EXPECT_EQ(transcribe_stream_get_state(session_.get()), static_cast<uint32_t>(TRANSCRIBE_STREAM_FINALIZED));
  const Texts end = texts(session_.get());
  // Finalizing moves what was still tentative into the committed text, so the two sentences are
  // now complete there and nothing is left over.
  EXPECT_EQ(end.committed, expected_text(audio, false));
  EXPECT_EQ(end.tentative, "");

  // The finalized result is what a batch run of the same audio gives.
  const RunOut streamed = read_result(session_.get());
  // The batch run gets its own session on the same model, so it starts with no trace of the
  // stream.
  auto batch_session = must_session(model_.get());
  const RunOut batch = run(batch_session.get(), audio.samples);
  EXPECT_EQ(streamed.text, batch.text);
  EXPECT_EQ(streamed.segments, batch.segments);
  // Must stop the test on a mismatch, because the loop indexes both lists. The times are compared
  // exactly, with no tolerance.
  ASSERT_EQ(streamed.words.size(), batch.words.size());
  for (std::size_t i = 0; i < batch.words.size(); ++i) {
    EXPECT_EQ(streamed.words[i].text, batch.words[i].text);
    EXPECT_EQ(streamed.words[i].t0_ms, batch.words[i].t0_ms);
    EXPECT_EQ(streamed.words[i].t1_ms, batch.words[i].t1_ms);
  }
}

TEST_F(Streaming, OnFinalizeCommitsNothingBeforeTheEnd) {
  const auto audio = encode_tones(kTwoSentences);
  ASSERT_EQ(begin(session_.get(), TRANSCRIBE_COMMIT_ON_FINALIZE), TRANSCRIBE_OK);
  for (const Step& st : feed_all(session_.get(), audio.samples, 3200)) {
    EXPECT_EQ(st.text.committed, "");
    // With no audio committed, the whole input stays buffered until finalize.
    EXPECT_EQ(st.update.audio_committed_ms, 0);
    EXPECT_EQ(st.text.full, st.text.tentative);
  }
  transcribe_stream_update fin{};
  transcribe_stream_update_init(&fin);
  ASSERT_EQ(transcribe_stream_finalize(session_.get(), &fin), TRANSCRIBE_OK);
  // The text goes from empty to complete in this one call, so the change has to be reported here.
  EXPECT_TRUE(fin.committed_changed);
  EXPECT_EQ(texts(session_.get()).committed, expected_text(audio, false));
}

TEST_F(Streaming, StablePrefixCommitsWordsThatHeldForNFeeds) {
  const auto audio = encode_tones(kTwoSentences);
  ASSERT_EQ(begin(session_.get(), TRANSCRIBE_COMMIT_STABLE_PREFIX, 3), TRANSCRIBE_OK);
  // Pieces of 800 samples are 50 ms, so three agreeing feeds span at least 100 ms.
  const auto steps = feed_all(session_.get(), audio.samples, 800);
  // "første" is committed inside its sentence, once three feeds agreed on it.
  const auto& setning = audio.words[1];
  bool early = false;
  for (const Step& st : steps) {
    // "setning" is not over yet at this point, so the commit cannot come from the end of the
    // sentence, only from the agreement between feeds.
    if (st.received < setning.end && st.text.committed == "første") early = true;
    // 45 ms is 720 samples, less than one piece. At most one feed has gone past the end of the
    // word, too few for three to agree on it.
    if (st.received < audio.words[0].end + 16 * 45) {
      EXPECT_EQ(st.text.committed, "");
    }
  }
  EXPECT_TRUE(early);
  EXPECT_EQ(steps.back().text.full, expected_text(audio, false));
}

TEST_F(Streaming, StateRulesAndRecordChecks) {
  const auto audio = encode_tones("ja takk");
  transcribe_stream_update u{};
  transcribe_stream_update_init(&u);
  // An idle session takes neither samples nor a finalize; a stream must be begun first.
  EXPECT_EQ(transcribe_stream_feed(session_.get(), audio.samples.data(), 100, &u), TRANSCRIBE_ERR_INVALID_STATE);
  EXPECT_EQ(transcribe_stream_finalize(session_.get(), &u), TRANSCRIBE_ERR_INVALID_STATE);

  transcribe_parakeet_stream_ext wrong_size{};
  transcribe_parakeet_stream_ext_init(&wrong_size);
  // Set after init, so only the size is wrong. A known record with a bad size is an ABI mismatch,
  // while the whisper record below is whole but of a kind that does not belong to a stream.
  wrong_size.struct_size = 16;
  EXPECT_EQ(begin(session_.get(), TRANSCRIBE_COMMIT_AUTO, 0, &wrong_size), TRANSCRIBE_ERR_ABI_MISMATCH);
  transcribe_whisper_run_ext whisper{};
  transcribe_whisper_run_ext_init(&whisper);
  EXPECT_EQ(begin(session_.get(), TRANSCRIBE_COMMIT_AUTO, 0, &whisper), TRANSCRIBE_ERR_UNSUPPORTED_OPTION);
  EXPECT_EQ(begin(session_.get(), 3), TRANSCRIBE_ERR_INVALID_ARGUMENT);

  transcribe_parakeet_buffered_stream_ext buffered{};
  transcribe_parakeet_buffered_stream_ext_init(&buffered);
  // The refused calls above left the session idle, or this begin would fail. From here until
  // finalize the stream is active.
  ASSERT_EQ(begin(session_.get(), TRANSCRIBE_COMMIT_AUTO, 0, &buffered), TRANSCRIBE_OK);
  // An active stream holds the session: neither a second begin nor a batch run gets in.
  EXPECT_EQ(begin(session_.get(), TRANSCRIBE_COMMIT_AUTO), TRANSCRIBE_ERR_INVALID_STATE);
  EXPECT_EQ(run(session_.get(), audio.samples).status, TRANSCRIBE_ERR_INVALID_STATE);
  // The negative count is refused without ending the stream, as the next feed shows.
  EXPECT_EQ(transcribe_stream_feed(session_.get(), audio.samples.data(), -1, &u), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(transcribe_stream_feed(session_.get(), audio.samples.data(), static_cast<int32_t>(audio.samples.size()), &u),
            TRANSCRIBE_OK);
  EXPECT_EQ(transcribe_stream_finalize(session_.get(), &u), TRANSCRIBE_OK);
  EXPECT_EQ(transcribe_stream_feed(session_.get(), audio.samples.data(), 100, &u), TRANSCRIBE_ERR_INVALID_STATE);
  // Reset is what brings a finalized session back to idle, and an idle session has no stream text
  // to give.
  EXPECT_EQ(transcribe_stream_reset(session_.get()), TRANSCRIBE_OK);
  EXPECT_EQ(transcribe_stream_get_state(session_.get()), static_cast<uint32_t>(TRANSCRIBE_STREAM_IDLE));
  transcribe_stream_text t{};
  transcribe_stream_text_init(&t);
  EXPECT_EQ(transcribe_stream_get_text(session_.get(), &t), TRANSCRIBE_ERR_INVALID_STATE);

  // A model without streaming refuses to begin.
  TempDir dir;
  auto batch_only = must_load(write_model(dir, "batch.gguf", "tone", {"stt.capability.streaming=bool:false"}));
  auto s = must_session(batch_only.get());
  EXPECT_EQ(begin(s.get(), TRANSCRIBE_COMMIT_AUTO), TRANSCRIBE_ERR_STREAMING_UNSUPPORTED);
}

TEST_F(Streaming, EndsItselfAtTheModelsLongestAudio) {
  TempDir dir;
  // The limit of 2000 ms is 32000 samples, reached by the fourth feed of 8000.
  auto short_model = must_load(write_model(dir, "short.gguf", "tone", {"stt.max_audio_ms=u64:2000"}));
  auto s = must_session(short_model.get());
  auto audio = encode_tones("en to tre fire fem seks sju åtte ni ti elleve tolv");
  // More than 40000 samples, so the audio outlasts the limit and the four feeds stay inside the
  // buffer.
  ASSERT_GT(audio.samples.size(), 2500u * 16);
  ASSERT_EQ(begin(s.get(), TRANSCRIBE_COMMIT_AUTO), TRANSCRIBE_OK);
  transcribe_stream_update u{};
  transcribe_stream_update_init(&u);
  std::size_t at = 0;
  while (transcribe_stream_get_state(s.get()) == TRANSCRIBE_STREAM_ACTIVE) {
    // Stops the loop if the session never leaves the active state.
    ASSERT_LT(at, audio.samples.size());
    ASSERT_EQ(transcribe_stream_feed(s.get(), audio.samples.data() + at, 8000, &u), TRANSCRIBE_OK);
    at += 8000;
  }
  EXPECT_EQ(transcribe_stream_get_state(s.get()), static_cast<uint32_t>(TRANSCRIBE_STREAM_ENDED));
  EXPECT_TRUE(u.is_final);
  EXPECT_EQ(at, 32000u);
  // Unlike in the idle state, finalize is accepted on a stream that has ended by itself, and the
  // words can be read afterwards.
  EXPECT_EQ(transcribe_stream_finalize(s.get(), &u), TRANSCRIBE_OK);
  EXPECT_GT(transcribe_n_words(s.get()), 0);
  EXPECT_EQ(texts(s.get()).tentative, "");
}

TEST_F(Streaming, MinimumDecodeIntervalHoldsTheTextBack) {
  transcribe::tools::ToneOptions o;
  // Speech begins early, so the first decode at one second already has words to show.
  o.lead_ms = 50;
  const auto audio = encode_tones("hallo der borte", o);
  transcribe_moonshine_streaming_stream_ext ext{};
  transcribe_moonshine_streaming_stream_ext_init(&ext);
  ext.min_decode_interval_ms = 1000;
  ASSERT_EQ(begin(session_.get(), TRANSCRIBE_COMMIT_AUTO, 0, &ext), TRANSCRIBE_OK);
  const auto steps = feed_all(session_.get(), audio.samples, 1600);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Feeds are 100 ms and the interval 1000 ms, so only each tenth feed may decode: index 9, then
    // 19. A due feed is not required to change the text.
    const bool due = (i + 1) % 10 == 0;
    if (!due) {
      EXPECT_FALSE(steps[i].update.tentative_changed) << i;
    }
  }
  // Index 8 is 900 ms of audio, still too early; index 9 reaches 1000 ms and must show text.
  EXPECT_EQ(steps[8].text.full, "");
  EXPECT_FALSE(steps[9].text.full.empty());
}

}  // namespace
