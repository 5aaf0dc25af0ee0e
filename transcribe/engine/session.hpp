#pragma once
// A session: one model's runs and its one stream, with the result the caller reads back.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core.hpp"
#include "engine/run_config.hpp"

namespace transcribe::engine {

struct StreamState {
  RunConfig run;
  std::uint32_t policy = TRANSCRIBE_COMMIT_AUTO;
  std::uint32_t agreement = 2;
  std::int32_t min_decode_interval_ms = 0;

  std::vector<float> audio;        // samples from audio_base on
  std::int64_t audio_base = 0;
  std::int64_t received = 0;
  std::int64_t commit_pos = 0;     // decoding resumes here, in the silence after the last commit
  std::int64_t last_end = -1;      // where the last committed word stopped sounding
  std::int64_t decoded_at = 0;     // `received` at the last decode

  std::vector<RawWord> committed;
  std::vector<RawWord> pending;    // decoded but not committed, the last perhaps still growing
  std::deque<std::vector<std::pair<std::string, std::int64_t>>> history;  // for StablePrefix

  std::string committed_text, tentative_text, full_text;
  std::int32_t revision = 0;

  SphinxTake sphinx;  // the sphinx family's take, searched an utterance at a time
};

}  // namespace transcribe::engine

struct transcribe_session {
  std::shared_ptr<transcribe::engine::Model> model;
  std::uint32_t n_threads = 0;
  transcribe::engine::RunResult result;
  std::uint32_t stream_state = TRANSCRIBE_STREAM_IDLE;
  std::unique_ptr<transcribe::engine::StreamState> stream;
  std::shared_ptr<transcribe::engine::SphinxDecoder> sphinx;  // the sphinx family's runs and streams
};

namespace transcribe::engine {

transcribe_status run_batch(transcribe_session& s, const float* samples, std::int32_t n,
                            const transcribe_run_params* params);

transcribe_status stream_begin(transcribe_session& s, const transcribe_run_params* run,
                               const transcribe_stream_params* params);
transcribe_status stream_feed(transcribe_session& s, const float* samples, std::int32_t n,
                              transcribe_stream_update* update);
transcribe_status stream_finalize(transcribe_session& s, transcribe_stream_update* update);
void stream_reset(transcribe_session& s);
transcribe_status stream_text(const transcribe_session& s, transcribe_stream_text* text);

}  // namespace transcribe::engine
