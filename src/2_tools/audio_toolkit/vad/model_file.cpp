#include "2_tools/audio_toolkit/vad/model_file.hpp"

#include <fmt/core.h>

#include "base/unicode.hpp"

namespace vimse::audio_toolkit {

base::Result<std::shared_ptr<TranscribeModel>, EngineError> load_model_file(const std::filesystem::path& path,
                                                                            const ModelLoadOptions& options) {
  TRY_VOID(check_library_version());
  const std::string& raw = path.native();
  if (!base::unicode::is_valid_utf8(raw)) {
    return base::err(EngineError{EngineErrorKind::InvalidArgument,
                                 fmt::format("non-UTF-8 path: {}", base::unicode::from_utf8_lossy(raw)), {}});
  }
  const std::string c_path = TRY(checked_c_text(raw));

  transcribe_model_load_params params{};
  transcribe_model_load_params_init(&params);
  params.backend = options.backend;
  params.device = options.device;
  transcribe_model* handle = nullptr;
  const EngineErrorCapture engine_said;
  const transcribe_status status = transcribe_model_load_file(c_path.c_str(), &params, &handle);
  if (status == TRANSCRIBE_OK && handle) return adopt_engine_model(handle);

  const std::string context = "load " + raw;
  EngineError error = status_error(status == TRANSCRIBE_OK ? static_cast<transcribe_status>(TRANSCRIBE_ERR_INVALID_STATE) : status, context);
  // The library's own reason (a module of its that does not load, a part of the model that is
  // missing) says more than the status's text.
  if (const auto reason = engine_said.last(); reason && status != TRANSCRIBE_OK)
    error.message = fmt::format("{}: {} (status {})", context, *reason, status);
  if (status == TRANSCRIBE_ERR_BACKEND && transcribe_device_count() <= 0) {
    error.message +=
        "; dynamic-backends builds require backend modules to be loaded before model load. Call "
        "init_backends_default() when the backend modules lie next to the transcribe library, or "
        "init_backends_with(dir) to load them from a custom provider directory.";
  }
  return base::err(std::move(error));
}

const std::optional<std::string>& init_cpu_backends() {
  // A function-local static runs its initialiser once, and callers that come meanwhile wait.
  static const std::optional<std::string> failure = []() -> std::optional<std::string> {
    transcribe_log_set(&forward_engine_log, nullptr);
    transcribe_backend_init_params params{};
    transcribe_backend_init_params_init(&params);
    params.module_dir = nullptr;
    params.cpu_only = 1;
    const transcribe_status status = transcribe_init_backends_ex(&params);
    if (status == TRANSCRIBE_OK) return std::nullopt;
    return fmt_transcribe_error(status_error(status, "init_backends_with"));
  }();
  return failure;
}

}  // namespace vimse::audio_toolkit
