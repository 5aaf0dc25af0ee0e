/*
 * Keeps the one engine object behind its mutex, runs calls past the simulated faults, passes log
 * messages to a callback and turns GGUF metadata into a Model. A simulated call loads the switches
 * on first use, counts itself under the engine lock, then acts on the hit with the lock released.
 * Logging has a mutex of its own, so a message can be logged whether or not the engine lock is
 * held.
 */
#include "engine/core.hpp"

#include <cstdio>

namespace transcribe::engine {

namespace {

std::mutex log_mutex;
transcribe_log_callback log_callback = nullptr;
void* log_user_data = nullptr;

}  // namespace

// Built on the first call, which C++ makes thread-safe; the fields still need e.mutex.
Engine& engine() {
  static Engine e;
  return e;
}

// The caller must hold e.mutex. The flag is set only after the read, and the version changes only
// when the simulation names one.
void ensure_sim_loaded_locked(Engine& e) {
  if (e.sim_loaded) return;
  e.sim = read_sim_from_env();
  e.sim_loaded = true;
  if (e.sim.version) e.version = *e.sim.version;
}

FaultHit sim_call(std::string_view function, std::string_view model_path) {
  FaultHit hit;
  {
    // The lock covers only the load and the count. A simulated hang further down would otherwise
    // keep the mutex and block other threads that need the engine.
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    ensure_sim_loaded_locked(e);
    hit = count_call(e.sim, function, model_path);
  }
  if (hit.action == FaultAction::Crash) {
    // A string_view need not end in a zero byte, so the length is passed along with the pointer.
    log(TRANSCRIBE_LOG_ERROR, "simulated crash in %.*s\n", static_cast<int>(function.size()), function.data());
    sim_crash();
  }
  if (hit.action == FaultAction::Hang) {
    log(TRANSCRIBE_LOG_WARN, "simulated hang in %.*s\n", static_cast<int>(function.size()), function.data());
    sim_hang();
  }
  if (hit.action == FaultAction::Status) {
    log(TRANSCRIBE_LOG_DEBUG, "simulated status %u from %.*s\n", hit.status, static_cast<int>(function.size()),
        function.data());
  }
  return hit;
}

void sim_print(const char* what) {
  bool out = false, err = false;
  {
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    out = e.sim.print_stdout;
    err = e.sim.print_stderr;
  }
  if (out) {
    std::fprintf(stdout, "transcribe native: %s\n", what);
    std::fflush(stdout);
  }
  if (err) {
    std::fprintf(stderr, "transcribe native: %s\n", what);
    std::fflush(stderr);
  }
}

// Both values change under one lock, so log() never pairs a new callback with old user data.
void set_log(transcribe_log_callback callback, void* user_data) {
  std::lock_guard lock(log_mutex);
  log_callback = callback;
  log_user_data = user_data;
}

void log(std::uint32_t level, const char* format, ...) {
  transcribe_log_callback cb;
  void* user;
  {
    // The pair is copied and the lock dropped before the call, so a callback may itself call log()
    // or set_log() without deadlock.
    std::lock_guard lock(log_mutex);
    cb = log_callback;
    user = log_user_data;
  }
  if (!cb) return;
  char buf[1024];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 1023 characters and a zero byte. The buffer lives on this stack, so
  // a callback that keeps the text must copy it.
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  cb(level, buf, user);
}

transcribe_status model_from_metadata(const GgufFile& file, Model& m) {
  auto family = file.string("kvisl.family");
  if (!family) return TRANSCRIBE_ERR_UNSUPPORTED_ARCH;
  if (*family == "tone") m.family = Family::Tone;
  else if (*family == "vad") m.family = Family::Vad;
  else if (*family == "sphinx") m.family = Family::Sphinx;
  else return TRANSCRIBE_ERR_UNSUPPORTED_ARCH;

  // These three are lenient: a value of the wrong type reads as absent and takes the fallback.
  m.name = file.string("general.name").value_or("");
  m.arch = file.string("general.architecture").value_or(*family);
  m.variant = file.string("stt.variant").value_or("");

  // A key of the wrong type is a broken model file, not a missing capability.
  auto want_flag = [&](const char* key, bool& out) {
    if (!file.kv.count(key)) return true;
    auto v = file.flag(key);
    if (!v) return false;
    out = *v;
    return true;
  };
  // The limit is checked before the narrowing cast. A vad.frame_size of 2147483648 is refused
  // instead of turning negative in its 32-bit field.
  auto want_uint = [&](const char* key, auto& out, std::uint64_t max) {
    if (!file.kv.count(key)) return true;
    auto v = file.unsigned_int(key);
    if (!v || *v > max) return false;
    out = static_cast<std::remove_reference_t<decltype(out)>>(*v);
    return true;
  };
  auto want_float = [&](const char* key, float& out) {
    if (!file.kv.count(key)) return true;
    auto v = file.number(key);
    if (!v) return false;
    out = static_cast<float>(*v);
    return true;
  };
  auto want_strings = [&](const char* key, std::vector<std::string>& out) {
    if (!file.kv.count(key)) return true;
    auto v = file.strings(key);
    if (!v) return false;
    out = std::move(*v);
    return true;
  };

  auto want_string = [&](const char* key, std::string& out) {
    if (!file.kv.count(key)) return true;
    auto v = file.string(key);
    if (!v) return false;
    out = std::move(*v);
    return true;
  };

  // An absent key keeps the Model's default. The chain stops at the first bad key, leaving the
  // model partly filled, so its contents count only when OK is returned.
  bool ok = want_string("kvisl.sphinx.acoustic_model", m.sphinx_acoustic) &&
            want_string("kvisl.sphinx.language_model", m.sphinx_language_model) &&
            want_string("kvisl.sphinx.dictionary", m.sphinx_dictionary) && want_strings("general.languages", m.languages) &&
            want_strings("stt.translate_targets", m.translate_targets) &&
            want_flag("stt.capability.streaming", m.streaming) &&
            want_flag("stt.capability.translate", m.translate) &&
            want_flag("stt.capability.lang_detect", m.lang_detect) &&
            want_flag("stt.capability.spec_decode", m.spec_decode) &&
            want_flag("stt.capability.initial_prompt", m.initial_prompt) &&
            want_flag("stt.capability.long_form", m.long_form) &&
            want_flag("stt.capability.vocabulary", m.vocabulary) &&
            want_flag("stt.capability.diarize", m.diarize) && want_flag("kvisl.tone.marks", m.marks) &&
            want_uint("stt.sample_rate", m.native_sample_rate, 0xFFFFFFFFu) &&
            want_uint("stt.max_timestamp_kind", m.max_timestamp_kind, 0xFFFFFFFFu) &&
            want_uint("stt.max_audio_ms", m.max_audio_ms, ~0ull) &&
            want_uint("vad.sample_rate", m.vad_sample_rate, 0x7FFFFFFF) &&
            want_uint("vad.frame_size", m.vad_frame_size, 0x7FFFFFFF) &&
            want_float("vad.center_db", m.vad_center_db) && want_float("vad.slope_db", m.vad_slope_db) &&
            want_float("vad.decay", m.vad_decay);
  if (!ok || m.vad_slope_db <= 0 || m.vad_decay < 0 || m.vad_decay >= 1) return TRANSCRIBE_ERR_MODEL_METADATA;

  // The pointers lead into the strings above, so those lists must not change afterwards, and a
  // copied Model would still point into the original.
  for (const auto& l : m.languages) m.language_ptrs.push_back(l.c_str());
  for (const auto& l : m.translate_targets) m.target_ptrs.push_back(l.c_str());
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::engine
