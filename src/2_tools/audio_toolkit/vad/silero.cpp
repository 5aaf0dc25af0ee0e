#include "2_tools/audio_toolkit/vad/silero.hpp"

#include <fmt/core.h>

#include <limits>

#include "2_tools/audio_toolkit/vad/model_file.hpp"
#include "1_ground/engine_binding/engine_error.hpp"
#include "1_ground/engine_binding/name.hpp"

namespace vimse::audio_toolkit {

namespace {

base::Result<std::unique_ptr<SileroVad>, std::string> creation_failed(const std::string& message) {
  return base::err(fmt::format("Failed to create SileroVad: {}", message));
}

}  // namespace

base::Result<std::size_t, std::string> check_vad_model_format(std::int32_t sample_rate, std::int32_t frame_size) {
  if (sample_rate != 16000 || frame_size <= 0) {
    return base::err(fmt::format("unsupported VAD model: {} Hz, {} samples per frame", sample_rate, frame_size));
  }
  return static_cast<std::size_t>(frame_size);
}

base::Result<std::unique_ptr<SileroVad>, std::string> SileroVad::create(const std::filesystem::path& model_path) {
  if (const auto& failure = init_cpu_backends()) {
    return creation_failed(fmt::format("Failed to initialize {} CPU backend: {}", kEngineBindingName, *failure));
  }

  auto loaded = load_model_file(model_path, ModelLoadOptions{TRANSCRIBE_BACKEND_CPU_ACCEL, nullptr});
  if (!loaded) return creation_failed(fmt::format("Failed to load VAD model: {}", loaded.error().text()));
  std::shared_ptr<TranscribeModel> model = std::move(*loaded);

  transcribe_vad_info info{};
  transcribe_vad_info_init(&info);
  if (const auto status = transcribe_vad_get_info(model->handle(), &info); status != TRANSCRIBE_OK) {
    return creation_failed(fmt::format("Model does not support VAD: {}", status_error(status, "vad info").text()));
  }
  auto frame_size = check_vad_model_format(info.sample_rate, info.frame_size);
  if (!frame_size) return creation_failed(frame_size.error());

  transcribe_vad_session_params params{};
  transcribe_vad_session_params_init(&params);
  params.n_threads = 1;
  transcribe_vad_session* session = nullptr;
  if (const auto status = transcribe_vad_session_init(model->handle(), &params, &session);
      status != TRANSCRIBE_OK || !session) {
    const auto code = status != TRANSCRIBE_OK ? status : static_cast<transcribe_status>(TRANSCRIBE_ERR_INVALID_STATE);
    return creation_failed(fmt::format("Failed to create VAD session: {}", status_error(code, "vad session init").text()));
  }
  return std::unique_ptr<SileroVad>(new SileroVad(std::move(model), session, *frame_size));
}

SileroVad::~SileroVad() {
  // The session goes before the model reference it was made from.
  if (session_) transcribe_vad_session_free(session_);
}

base::Result<std::vector<float>, std::string> SileroVad::frame_probabilities(std::span<const float> samples) {
  if (samples.size() % frame_size_ != 0) {
    return base::err(fmt::format("expected whole {}-sample frames, got {} samples", frame_size_, samples.size()));
  }
  if (samples.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return base::err(count_exceeds_i32("length", samples.size()).text());
  }

  std::vector<float> probs;
  {
    auto marks = model_->marks().lock();
    if (marks->stream_active) {
      return base::err(std::string("a stream is active on this model; finish or drop it before vad stream_feed()"));
    }
    const auto status =
        transcribe_vad_stream_feed(session_, samples.data(), static_cast<std::int32_t>(samples.size()));
    if (status != TRANSCRIBE_OK) return base::err(status_error(status, "vad stream feed").text());
    transcribe_vad_result result{};
    transcribe_vad_result_init(&result);
    if (const auto st = transcribe_vad_get_result(session_, &result); st != TRANSCRIBE_OK) {
      return base::err(status_error(st, "vad result").text());
    }
    // The library's array lives only until the next feed: copy it while the lock is held.
    const float* p = transcribe_vad_probs(session_);
    if (p && result.n_probs > 0) probs.assign(p, p + result.n_probs);
  }

  const std::size_t frames = samples.size() / frame_size_;
  if (probs.size() != frames) {
    return base::err(fmt::format("Silero VAD returned {} probabilities for {} frames", probs.size(), frames));
  }
  return probs;
}

base::Result<VadFrame, std::string> SileroVad::push_frame(std::span<const float> frame) {
  if (frame.size() != frame_size_) {
    return base::err(fmt::format("expected {} samples, got {}", frame_size_, frame.size()));
  }
  const auto probs = TRY(frame_probabilities(frame));
  return probs.front() > kThreshold ? VadFrame::speech(frame) : VadFrame::noise();
}

void SileroVad::reset() {
  auto marks = model_->marks().lock();
  transcribe_vad_stream_reset(session_);
}

}  // namespace vimse::audio_toolkit
