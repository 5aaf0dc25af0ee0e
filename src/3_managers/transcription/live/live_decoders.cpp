/*
 * Decodes a take block by block while it records and answers its end with the joined text, a
 * failure or a call for batch. Both classes work alike: push() counts the samples it hands on, and
 * finish(), which uses the decoder up, compares that count with the recording's length before it
 * trusts the text. Of the decode errors, a cancellation is reported as failed and the others lead
 * to batch.
 */
#include "3_managers/transcription/live/live_decoders.hpp"

#include <utility>

#include "2_tools/audio_toolkit/chunking.hpp"
#include "base/log.hpp"
#include "3_managers/transcription/log_target.hpp"
#include "3_managers/transcription/transcription_manager.hpp"

namespace vimse {

LivePieceDecoder::LivePieceDecoder(const LiveDecoderInputs& in)
    : decoder_(in.manager, in.options, in.model_id, in.generation, in.vad_backend, in.resources) {}

void LivePieceDecoder::push(std::span<const float> block) {
  fed_ += block.size();
  decoder_.push(block);
}

LiveReply LivePieceDecoder::finish(std::uint64_t total_samples) && {
  // A stopped decoder skips the length check, so the outcome of its own finish() decides the
  // reply.
  if (!decoder_.stopped() && fed_ != total_samples) {
    base::log::debug(kTranscriptionLogTarget, "Live pieces saw {} of the recording's {} samples; transcribing it in batch",
                     fed_, total_samples);
    return LiveReply::use_batch();
  }
  auto decoded = std::move(decoder_).finish();
  if (!decoded) {
    if (decoded.error().is_cancelled()) return LiveReply::failed(decoded.error().to_string());
    base::log::info(kTranscriptionLogTarget, "Live pieces failed ({}); transcribing in batch", decoded.error().text());
    return LiveReply::use_batch();
  }
  base::log::debug(kTranscriptionLogTarget, "{} of {} dictation pieces were decoded while recording",
                   decoded->live_pieces, decoded->pieces);
  return LiveReply::of({std::move(decoded->text), std::move(decoded->boundaries), std::move(decoded->language)});
}

LiveChunkDecoder::LiveChunkDecoder(const LiveDecoderInputs& in)
    : chunks_(in.manager, in.generation, in.options, in.model_id, in.vad_backend, in.resources) {}

void LiveChunkDecoder::push(std::span<const float> block) {
  // Blocks after a stop are not counted, so fed_ falls short of the take from then on; finish()
  // must not compare lengths in that state.
  if (chunks_.stopped()) return;
  fed_ += block.size();
  chunks_.transcribe_chunks(chunks_.push(block));
  // Taken after each block, so in finish() it still holds the count from before the remaining
  // audio was decoded.
  live_windows_ = chunks_.transcribed();
}

LiveReply LiveChunkDecoder::finish(std::uint64_t total_samples) && {
  if (!chunks_.stopped() && fed_ != total_samples) {
    base::log::debug(kTranscriptionLogTarget, "Live chunks saw {} of the recording's {} samples; transcribing it in batch",
                     fed_, total_samples);
    return LiveReply::use_batch();
  }
  auto windows = std::move(chunks_).finish();
  if (!windows) {
    if (windows.error().is_cancelled()) return LiveReply::failed(windows.error().to_string());
    base::log::info(kTranscriptionLogTarget, "Live chunks failed ({}); transcribing in batch", windows.error().text());
    return LiveReply::use_batch();
  }
  if (live_windows_ > 0)
    base::log::info(kTranscriptionLogTarget, "{} of {} chunks were decoded while recording", live_windows_,
                    windows->size());
  auto joined = audio_toolkit::join_chunk_transcripts(*windows);
  return LiveReply::of({std::move(joined.text), {}, std::move(joined.language)});
}

std::unique_ptr<LivePieceDecoder> new_piece_decoder(const LiveDecoderInputs& inputs) {
  return std::make_unique<LivePieceDecoder>(inputs);
}

std::unique_ptr<LiveChunkDecoder> new_chunk_decoder(const LiveDecoderInputs& inputs) {
  return std::make_unique<LiveChunkDecoder>(inputs);
}

}  // namespace vimse
