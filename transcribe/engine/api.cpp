// The exported C functions: argument checks, then the engine parts behind them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/core.hpp"
#include "engine/session.hpp"
#include "engine/vad.hpp"
#include "transcribe.h"

using namespace transcribe::engine;

namespace {

// Indexed by the numeric status, so the order must follow the status values: 0 is success and 8 is
// the backend error. A new status needs its text at the index equal to its value.
constexpr const char* kStatusTexts[] = {
    "success",
    "invalid argument",
    "not implemented by this model",
    "model file not found",
    "invalid model file",
    "unsupported model architecture",
    "model metadata is incomplete or invalid",
    "out of memory",
    "backend error",
    "invalid state for this call",
    "unsupported task",
    "unsupported language",
    "unsupported timestamp kind",
    "operation aborted",
    "struct size mismatch",
    "unsupported option",
    "streaming is not supported by this model",
    "input too long",
    "output truncated",
    "output repeating",
    "unsupported role",
    "input too short",
};

// Takes the first "model name" line that has a value after the colon. If the file cannot be
// opened, the loop ends at once and the fallback is used.
std::string cpu_description() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) {
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        auto text = line.substr(colon + 1);
        // For a value of blanks only, find_first_not_of gives npos and the erase empties the text,
        // so the search goes on with the next line.
        text.erase(0, text.find_first_not_of(" \t"));
        if (!text.empty()) return text;
      }
    }
  }
  return "CPU";
}

// The caller holds e.mutex. The list points at the engine's own cpu and gpu members, so a device
// keeps its address when the backends are initialised again, while its fields are overwritten. The
// CPU goes in at index 0 and the GPU, if there is one, at index 1; choose_device_locked relies on
// that order.
void fill_devices_locked(Engine& e, bool cpu_only) {
  const long page = sysconf(_SC_PAGESIZE);
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long avail = sysconf(_SC_AVPHYS_PAGES);
  e.cpu.name = "CPU";
  e.cpu.description = cpu_description();
  e.cpu.kind = "CPU";
  e.cpu.id.reset();
  // sysconf returns -1 on failure, which the cast would turn into a huge size. An unknown amount
  // is reported as 0 instead.
  e.cpu.memory_total = page > 0 && pages > 0 ? static_cast<std::uint64_t>(page) * static_cast<std::uint64_t>(pages) : 0;
  e.cpu.memory_free = page > 0 && avail > 0 ? static_cast<std::uint64_t>(page) * static_cast<std::uint64_t>(avail) : 0;
  e.cpu.type = TRANSCRIBE_DEVICE_CPU;
  e.devices = {&e.cpu};
  if (e.sim.gpu && !cpu_only) {
    e.gpu.name = e.sim.gpu_name;
    e.gpu.description = e.sim.gpu_description;
    e.gpu.kind = "GPU";
    e.gpu.id = e.sim.gpu_id;
    e.gpu.memory_total = e.sim.gpu_memory;
    // Three quarters of the total, dividing first so that the multiplication cannot overflow; 8
    // GiB gives 6 GiB.
    e.gpu.memory_free = e.sim.gpu_memory / 4 * 3;
    e.gpu.type = e.sim.gpu_type;
    e.devices.push_back(&e.gpu);
  }
}

// Shared by both public init calls; function is the name under which a simulated fault is looked
// up. The mutex is taken twice, and the logging, the fault check and the directory check between
// run without it. An early return leaves ready and the device list as they were: a first init that
// fails leaves the engine unready, while a failed repeat keeps the earlier devices.
transcribe_status init_backends(bool cpu_only, const char* module_dir, const char* function) {
  Engine& e = engine();
  std::vector<std::string> warnings;
  {
    std::lock_guard lock(e.mutex);
    // The environment is read again on each init, so a later call replaces the simulation settings
    // of an earlier one. Models already loaded keep the knobs copied into them.
    e.sim = read_sim_from_env();
    e.sim_loaded = true;
    e.version = e.sim.version.value_or(TRANSCRIBE_VERSION_STRING);
    // Copied out so that the loop below can log them after the lock is released.
    warnings = e.sim.warnings;
  }
  for (const auto& w : warnings) log(TRANSCRIBE_LOG_WARN, "KVISL_TRANSCRIBE_SIM: ignoring '%s'\n", w.c_str());
  FaultHit hit = sim_call(function);
  if (hit.action == FaultAction::Status) return hit.status;
  // Null means no directory was asked for. Otherwise the path must name an existing directory;
  // stat follows links, so a link to one passes. The contents are not read here.
  if (module_dir) {
    struct stat st;
    if (stat(module_dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
      log(TRANSCRIBE_LOG_ERROR, "backend module directory '%s' not found\n", module_dir);
      return TRANSCRIBE_ERR_BACKEND;
    }
  }
  std::string names;
  {
    std::lock_guard lock(e.mutex);
    fill_devices_locked(e, cpu_only);
    // Set together with the device list under one lock, so a caller that sees ready also sees the
    // filled list.
    e.ready = true;
    for (const auto* d : e.devices) names += (names.empty() ? "" : ", ") + d->name;
  }
  log(TRANSCRIBE_LOG_INFO, "transcribe %s: backends ready, devices: %s\n", TRANSCRIBE_VERSION_STRING, names.c_str());
  sim_print("backends ready");
  return TRANSCRIBE_OK;
}

// Compares addresses and does not read through d, so a pointer that did not come from the list is
// refused without being dereferenced. A GPU pointer kept from before a CPU-only init is refused
// too, since the new list lacks it.
bool is_registered_locked(const Engine& e, const transcribe_device* d) {
  return std::find(e.devices.begin(), e.devices.end(), d) != e.devices.end();
}

// The default also covers AUTO, so a GPU that was picked automatically is reported as "vulkan".
const char* gpu_backend_name(std::uint32_t backend) {
  switch (backend) {
    case TRANSCRIBE_BACKEND_CUDA: return "cuda";
    case TRANSCRIBE_BACKEND_ROCM: return "rocm";
    default: return "vulkan";
  }
}

bool is_gpu_backend(std::uint32_t b) {
  return b == TRANSCRIBE_BACKEND_VULKAN || b == TRANSCRIBE_BACKEND_CUDA || b == TRANSCRIBE_BACKEND_ROCM;
}

// Chooses the device for a load; a status when the backend cannot serve it.
transcribe_status choose_device_locked(const Engine& e, const transcribe_model_load_params& p,
                                       const transcribe_device*& device, std::string& backend) {
  // Treats ROCM as the highest backend value. A backend added above it is refused here until this
  // bound moves.
  if (p.backend > TRANSCRIBE_BACKEND_ROCM) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (p.backend == TRANSCRIBE_BACKEND_METAL) {
    log(TRANSCRIBE_LOG_ERROR, "the metal backend is not available on this system\n");
    return TRANSCRIBE_ERR_BACKEND;
  }
  // Relies on the order set by fill_devices_locked: a second entry is the GPU.
  const transcribe_device* gpu = e.devices.size() > 1 ? e.devices[1] : nullptr;
  // An explicit device wins over the backend's own choice, but the two must still agree, which is
  // checked further down. The CPU device with VULKAN fails there, while the GPU device with AUTO
  // passes.
  if (p.device) {
    if (!is_registered_locked(e, p.device)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    device = p.device;
  } else if (p.backend == TRANSCRIBE_BACKEND_CPU || p.backend == TRANSCRIBE_BACKEND_CPU_ACCEL) {
    device = &e.cpu;
  } else if (p.backend == TRANSCRIBE_BACKEND_AUTO) {
    // AUTO is the one choice that falls back to the CPU when there is no GPU.
    device = gpu ? gpu : &e.cpu;
  } else {
    // VULKAN, CUDA and ROCM end here. Without a GPU the device stays null, and the next check
    // turns that into a backend error.
    device = gpu;
  }
  const bool on_gpu = device && device->type != TRANSCRIBE_DEVICE_CPU;
  // Refuses three cases: no device at all, a GPU device for a CPU backend, and a CPU device for a
  // GPU backend. After this, device is not null, which the model load depends on when it reads the
  // device type.
  if (!device || (on_gpu && (p.backend == TRANSCRIBE_BACKEND_CPU || p.backend == TRANSCRIBE_BACKEND_CPU_ACCEL)) ||
      (!on_gpu && is_gpu_backend(p.backend))) {
    log(TRANSCRIBE_LOG_ERROR, "no device serves the %s backend\n",
        is_gpu_backend(p.backend) ? gpu_backend_name(p.backend) : "cpu");
    return TRANSCRIBE_ERR_BACKEND;
  }
  backend = on_gpu ? gpu_backend_name(p.backend) : "cpu";
  return TRANSCRIBE_OK;
}

// Lets callers test the handle and get the model in one step. The pointer is borrowed and carries
// no share of the ownership.
const Model* model_of(const transcribe_model* m) { return m ? m->model.get() : nullptr; }

// The sign is tested before the cast, since a negative index would become a huge unsigned one.
// With three entries 0 to 2 pass, and an empty vector refuses every index.
template <class T>
bool index_ok(const std::vector<T>& v, std::int32_t index) {
  return index >= 0 && static_cast<std::size_t>(index) < v.size();
}

}  // namespace

extern "C" {

// ------------------------------------------------------------------------------------------
// Setup

void transcribe_log_set(transcribe_log_callback callback, void* user_data) { set_log(callback, user_data); }

transcribe_status transcribe_init_backends_default(void) {
  return init_backends(false, nullptr, "init_backends_default");
}

void transcribe_backend_init_params_init(transcribe_backend_init_params* p) { init_record(p); }

transcribe_status transcribe_init_backends_ex(const transcribe_backend_init_params* p) {
  // TRANSCRIBE_OK is 0, so this form, used throughout the file, returns on any error and carries
  // on otherwise. The record's fields are read only once it has passed.
  if (auto st = check_record(p)) return st;
  return init_backends(p->cpu_only != 0, p->module_dir, "init_backends_ex");
}

// Bit n of the mask stands for the backend whose value is n. The mask is 0 until an init has
// succeeded.
uint32_t transcribe_allowed_backends(void) {
  Engine& e = engine();
  std::lock_guard lock(e.mutex);
  if (!e.ready) return 0;
  std::uint32_t mask = (1u << TRANSCRIBE_BACKEND_AUTO) | (1u << TRANSCRIBE_BACKEND_CPU) | (1u << TRANSCRIBE_BACKEND_CPU_ACCEL);
  // One GPU opens all three GPU backends, as choose_device_locked maps each of them to that same
  // device. METAL is left out because that function refuses it.
  if (e.devices.size() > 1)
    mask |= (1u << TRANSCRIBE_BACKEND_VULKAN) | (1u << TRANSCRIBE_BACKEND_CUDA) | (1u << TRANSCRIBE_BACKEND_ROCM);
  return mask;
}

const char* transcribe_version(void) {
  Engine& e = engine();
  std::lock_guard lock(e.mutex);
  // Makes the call usable before any backend init, as the simulation settings may replace the
  // version.
  ensure_sim_loaded_locked(e);
  // Points into the engine's string, which the next backend init assigns again; a caller that
  // needs the text for longer has to copy it.
  return e.version.c_str();
}

// A code past the end of the table gives null, not a placeholder text, so callers must be ready
// for null.
const char* transcribe_status_string(transcribe_status status) {
  if (status >= sizeof kStatusTexts / sizeof kStatusTexts[0]) return nullptr;
  return kStatusTexts[status];
}

// ------------------------------------------------------------------------------------------
// Devices

int32_t transcribe_device_count(void) {
  Engine& e = engine();
  std::lock_guard lock(e.mutex);
  // Counts as 0 before a successful init, in step with transcribe_device_get, which then returns
  // null for any index.
  return e.ready ? static_cast<int32_t>(e.devices.size()) : 0;
}

const transcribe_device* transcribe_device_get(int32_t index) {
  Engine& e = engine();
  std::lock_guard lock(e.mutex);
  if (!e.ready || index < 0 || static_cast<std::size_t>(index) >= e.devices.size()) return nullptr;
  return e.devices[static_cast<std::size_t>(index)];
}

void transcribe_device_info_init(transcribe_device_info* info) { init_record(info); }

// The info is filled under the lock, after the device is found in the current list. Its strings
// are borrowed from the engine's device record and are rewritten by a later init, so they are not
// the caller's to free.
transcribe_status transcribe_device_get_info(const transcribe_device* d, transcribe_device_info* info) {
  if (auto st = check_record(info)) return st;
  if (!d) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  FaultHit hit = sim_call("device_get_info");
  if (hit.action == FaultAction::Status) return hit.status;
  Engine& e = engine();
  std::lock_guard lock(e.mutex);
  if (!is_registered_locked(e, d)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  info->name = d->name.c_str();
  info->description = d->description.c_str();
  info->kind = d->kind.c_str();
  // Null for the CPU, whose id fill_devices_locked clears.
  info->device_id = d->id ? d->id->c_str() : nullptr;
  info->memory_total = d->memory_total;
  info->memory_free = d->memory_free;
  info->device_type = d->type;
  return TRANSCRIBE_OK;
}


namespace {

// A simulated load fault: status 8 with its log line, a load that never returns, or an abort.
transcribe_status simulated_load_fault(FaultAction action, const std::string& backend, const char* what) {
  // Only None reaches the final return. Crash and Hang have no break because their calls are meant
  // not to come back.
  switch (action) {
    case FaultAction::None: break;
    case FaultAction::Status:
      log(TRANSCRIBE_LOG_ERROR, "%s: %s (simulated)\n", backend.c_str(), what);
      return TRANSCRIBE_ERR_BACKEND;
    case FaultAction::Crash: sim_crash();
    case FaultAction::Hang: sim_hang();
  }
  return TRANSCRIBE_OK;
}

}  // namespace

// ------------------------------------------------------------------------------------------
// Models

void transcribe_model_load_params_init(transcribe_model_load_params* p) { init_record(p); }

// Loads in a fixed order: arguments, simulated call fault, device choice, simulated load faults,
// then the file itself. The result pointer is cleared early, so later failures leave it null, and
// the handle is created last, once nothing more can return an error.
transcribe_status transcribe_model_load_file(const char* path, const transcribe_model_load_params* p,
                                             transcribe_model** out) {
  if (!out) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  *out = nullptr;
  if (!path) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (auto st = check_record(p)) return st;
  FaultHit hit = sim_call("model_load_file", path);
  if (hit.action == FaultAction::Status) return hit.status;

  const auto started = std::chrono::steady_clock::now();
  const transcribe_device* device = nullptr;
  std::string backend;
  // Device, backend name and knobs are collected under the lock and used after it, so the slow
  // file work does not hold the engine's mutex.
  ModelKnobs knobs;
  {
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    if (!e.ready) {
      log(TRANSCRIBE_LOG_ERROR, "no compute backend is loaded; initialise the backends before loading a model\n");
      return TRANSCRIBE_ERR_BACKEND;
    }
    if (auto st = choose_device_locked(e, *p, device, backend)) return st;
    knobs = e.sim.knobs_for(path);
  }
  const bool on_gpu = device->type != TRANSCRIBE_DEVICE_CPU;
  // Comes before the file is opened, so a simulated failure is reported even for a path that does
  // not exist.
  if (auto st = simulated_load_fault(knobs.load, backend, "the model load failed")) return st;
  // Applies only when a GPU was chosen. With a gpu_load fault set, the same model can still load
  // when the caller asks for the CPU.
  if (on_gpu) {
    if (auto st = simulated_load_fault(knobs.gpu_load, backend, "failed to allocate the model buffers")) return st;
  }

  GgufFile file = read_gguf(path);
  // A missing file has its own status; every other reading problem is reported as an invalid model
  // file.
  if (file.status == GgufStatus::NotFound) return TRANSCRIBE_ERR_FILE_NOT_FOUND;
  if (file.status != GgufStatus::Ok) return TRANSCRIBE_ERR_INVALID_MODEL_FILE;
  auto model = std::make_shared<Model>();
  if (auto st = model_from_metadata(file, *model)) return st;
  // Sphinx is the only family with a load step beyond its metadata.
  if (model->family == Family::Sphinx) {
    if (auto st = sphinx_load(*model)) return st;
  }
  model->path = path;
  model->device = device;
  model->backend = backend;
  model->on_gpu = on_gpu;
  model->knobs = knobs;
  // Counted from after the simulated call check, so it covers the device choice, reading the file
  // and any sphinx load.
  model->load_ms = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - started).count();
  log(TRANSCRIBE_LOG_INFO, "loaded %s model (arch %s) on %s in %.1f ms\n",
      model->family == Family::Vad ? "vad" : model->family == Family::Sphinx ? "sphinx" : "tone", model->arch.c_str(), backend.c_str(),
      static_cast<double>(model->load_ms));
  sim_print("model loaded");
  *out = new transcribe_model{std::move(model)};
  return TRANSCRIBE_OK;
}

// Drops the handle's share of the model. Sessions hold their own share, so they may outlive the
// handle, and the model goes with its last owner. Null is allowed.
void transcribe_model_free(transcribe_model* model) { delete model; }

// This and the getters below return pointers owned by the model, or null for a null handle.
const char* transcribe_model_backend(const transcribe_model* m) {
  return m ? m->model->backend.c_str() : nullptr;
}

const char* transcribe_model_arch_string(const transcribe_model* m) { return m ? m->model->arch.c_str() : nullptr; }

const char* transcribe_model_variant_string(const transcribe_model* m) {
  return m ? m->model->variant.c_str() : nullptr;
}

const transcribe_device* transcribe_model_device(const transcribe_model* m) { return m ? m->model->device : nullptr; }

bool transcribe_model_supports(const transcribe_model* m, uint32_t feature) {
  const Model* model = model_of(m);
  if (!model) return false;
  switch (feature) {
    case TRANSCRIBE_FEATURE_INITIAL_PROMPT: return model->initial_prompt;
    case TRANSCRIBE_FEATURE_LANGUAGE_DETECT: return model->lang_detect;
    case TRANSCRIBE_FEATURE_LONG_FORM: return model->long_form;
    case TRANSCRIBE_FEATURE_TRANSLATE: return model->translate;
    case TRANSCRIBE_FEATURE_STREAMING: return model->streaming;
    case TRANSCRIBE_FEATURE_DIARIZE: return model->diarize;
    case TRANSCRIBE_FEATURE_SPEC_DECODE: return model->spec_decode;
    case TRANSCRIBE_FEATURE_VOCABULARY: return model->vocabulary;
    // An unknown feature is simply unsupported, not an error, and so is any feature of a null
    // model.
    default: return false;
  }
}

void transcribe_capabilities_init(transcribe_capabilities* caps) { init_record(caps); }

transcribe_status transcribe_model_get_capabilities(const transcribe_model* m, transcribe_capabilities* caps) {
  if (auto st = check_record(caps)) return st;
  const Model* model = model_of(m);
  if (!model) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  FaultHit hit = sim_call("model_get_capabilities", model->path);
  if (hit.action == FaultAction::Status) return hit.status;
  // A VAD model keeps its sample rate in a field of its own, so the general one is not used for
  // it.
  caps->native_sample_rate = model->family == Family::Vad ? static_cast<std::uint32_t>(model->vad_sample_rate)
                                                          : model->native_sample_rate;
  caps->n_languages = static_cast<int32_t>(model->language_ptrs.size());
  // An empty list is given as null with a count of 0. Otherwise the array belongs to the model and
  // must not be used after the model is gone.
  caps->languages = model->language_ptrs.empty() ? nullptr : model->language_ptrs.data();
  caps->max_timestamp_kind = model->max_timestamp_kind;
  caps->supports_language_detect = model->lang_detect;
  caps->supports_translate = model->translate;
  caps->supports_streaming = model->streaming;
  caps->supports_spec_decode = model->spec_decode;
  caps->max_audio_ms = model->max_audio_ms;
  caps->n_translate_target_languages = static_cast<int32_t>(model->target_ptrs.size());
  caps->translate_target_languages = model->target_ptrs.empty() ? nullptr : model->target_ptrs.data();
  return TRANSCRIBE_OK;
}

// ------------------------------------------------------------------------------------------
// Sessions and runs

void transcribe_session_params_init(transcribe_session_params* p) { init_record(p); }

transcribe_status transcribe_session_init(transcribe_model* m, const transcribe_session_params* p,
                                          transcribe_session** out) {
  if (!out) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  *out = nullptr;
  if (!m) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (auto st = check_record(p)) return st;
  // The reserved fields must be 0; any other value is refused, not ignored.
  if (p->reserved0 != 0 || p->reserved1 != 0) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  FaultHit hit = sim_call("session_init", m->model->path);
  if (hit.action == FaultAction::Status) return hit.status;
  // The counterpart of the check in transcribe_vad_session_init: each session kind accepts only
  // its own models.
  if (m->model->family == Family::Vad) return TRANSCRIBE_ERR_NOT_IMPLEMENTED;
  std::shared_ptr<SphinxDecoder> decoder;
  if (m->model->family == Family::Sphinx) {
    // Acquired before the session is allocated, so a failure here has no session to clean up.
    if (auto st = sphinx_acquire(*m->model, decoder)) return st;
  }
  auto* s = new transcribe_session;
  // Shares ownership of the model, which is why freeing the model handle first does not pull it
  // from under the session.
  s->model = m->model;
  s->sphinx = std::move(decoder);
  s->n_threads = p->n_threads;
  *out = s;
  return TRANSCRIBE_OK;
}

void transcribe_session_free(transcribe_session* session) { delete session; }

void transcribe_run_params_init(transcribe_run_params* p) {
  // Called before the null check, here and in the other init functions, so init_record has to
  // accept null. The defaults that follow are written after it so that it cannot overwrite them.
  init_record(p);
  if (!p) return;
  p->timestamps = TRANSCRIBE_TIMESTAMPS_AUTO;
  p->spec_k_drafts = -1;
}

void transcribe_whisper_run_ext_init(transcribe_whisper_run_ext* ext) {
  init_record(ext);
  if (!ext) return;
  // Marks which extension record this is; each extension init in the file sets a kind of its own.
  ext->ext_kind = TRANSCRIBE_EXT_WHISPER_RUN;
  ext->condition_on_prev_tokens = 1;
  ext->max_prev_context_tokens = -1;
  ext->temperature = 0.0f;
  ext->temperature_inc = 0.2f;
  ext->compression_ratio_thold = 2.4f;
  ext->logprob_thold = -1.0f;
  ext->no_speech_thold = 0.6f;
  ext->seed = 0;
  ext->max_initial_timestamp = 1.0f;
}

// Checks only the session, because run_batch takes it by reference; samples, count and parameters
// are passed on as they came.
transcribe_status transcribe_run(transcribe_session* s, const float* samples, int32_t n, const transcribe_run_params* p) {
  if (!s) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  return run_batch(*s, samples, n, p);
}

// ------------------------------------------------------------------------------------------
// Results

int32_t transcribe_n_segments(const transcribe_session* s) {
  // The count is also the bound for transcribe_get_segment: valid indexes run from 0 to one below
  // it. A null session counts as empty, so a loop over it does nothing.
  return s ? static_cast<int32_t>(s->result.segments.size()) : 0;
}
int32_t transcribe_n_words(const transcribe_session* s) { return s ? static_cast<int32_t>(s->result.words.size()) : 0; }
int32_t transcribe_n_tokens(const transcribe_session* s) {
  return s ? static_cast<int32_t>(s->result.tokens.size()) : 0;
}
int32_t transcribe_n_speaker_segments(const transcribe_session* s) {
  return s ? static_cast<int32_t>(s->result.speakers.size()) : 0;
}
// Null only for a null session; a result without text gives an empty string. The pointer is into
// the session's result, so it must be read or copied before that result changes or the session is
// freed.
const char* transcribe_full_text(const transcribe_session* s) { return s ? s->result.text.c_str() : nullptr; }
const char* transcribe_raw_text(const transcribe_session* s) { return s ? s->result.raw_text.c_str() : nullptr; }
const char* transcribe_detected_language(const transcribe_session* s) {
  // Null has two causes here: no session, or a result that carries no language.
  return s && s->result.language ? s->result.language->c_str() : nullptr;
}
uint32_t transcribe_returned_timestamp_kind(const transcribe_session* s) { return s ? s->result.timestamp_kind : 0; }

void transcribe_segment_init(transcribe_segment* seg) { init_record(seg); }

transcribe_status transcribe_get_segment(const transcribe_session* s, int32_t index, transcribe_segment* out) {
  // The output record is checked first, then session and index, and it is filled only when all of
  // them pass. The word, token and speaker getters keep the same order.
  if (auto st = check_record(out)) return st;
  if (!s || !index_ok(s->result.segments, index)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const auto& v = s->result.segments[static_cast<std::size_t>(index)];
  out->t0_ms = v.t0_ms;
  out->t1_ms = v.t1_ms;
  out->first_word = v.first_word;
  out->n_words = v.n_words;
  out->first_token = v.first_token;
  out->n_tokens = v.n_tokens;
  // Borrowed from the session's result, like the text of words and tokens; the record does not own
  // it.
  out->text = v.text.c_str();
  out->speaker_id = v.speaker_id;
  return TRANSCRIBE_OK;
}

void transcribe_speaker_segment_init(transcribe_speaker_segment* seg) { init_record(seg); }

transcribe_status transcribe_get_speaker_segment(const transcribe_session* s, int32_t index,
                                                 transcribe_speaker_segment* out) {
  if (auto st = check_record(out)) return st;
  if (!s || !index_ok(s->result.speakers, index)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const auto& v = s->result.speakers[static_cast<std::size_t>(index)];
  out->t0_ms = v.t0_ms;
  out->t1_ms = v.t1_ms;
  out->speaker_id = v.speaker_id;
  out->p = v.p;
  return TRANSCRIBE_OK;
}

void transcribe_word_init(transcribe_word* word) { init_record(word); }

transcribe_status transcribe_get_word(const transcribe_session* s, int32_t index, transcribe_word* out) {
  if (auto st = check_record(out)) return st;
  if (!s || !index_ok(s->result.words, index)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const auto& v = s->result.words[static_cast<std::size_t>(index)];
  out->t0_ms = v.t0_ms;
  out->t1_ms = v.t1_ms;
  out->seg_index = v.seg_index;
  out->first_token = v.first_token;
  out->n_tokens = v.n_tokens;
  out->p = v.p;
  out->text = v.text.c_str();
  return TRANSCRIBE_OK;
}

void transcribe_token_init(transcribe_token* token) { init_record(token); }

transcribe_status transcribe_get_token(const transcribe_session* s, int32_t index, transcribe_token* out) {
  if (auto st = check_record(out)) return st;
  if (!s || !index_ok(s->result.tokens, index)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const auto& v = s->result.tokens[static_cast<std::size_t>(index)];
  out->id = v.id;
  out->p = v.p;
  out->t0_ms = v.t0_ms;
  out->t1_ms = v.t1_ms;
  out->seg_index = v.seg_index;
  out->word_index = v.word_index;
  out->text = v.text.c_str();
  return TRANSCRIBE_OK;
}

void transcribe_timings_init(transcribe_timings* t) { init_record(t); }

transcribe_status transcribe_get_timings(const transcribe_session* s, transcribe_timings* out) {
  if (auto st = check_record(out)) return st;
  if (!s) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  // Read from the session's result, not from the model, so all four times belong to the same
  // result.
  out->load_ms = s->result.load_ms;
  out->mel_ms = s->result.mel_ms;
  out->encode_ms = s->result.encode_ms;
  out->decode_ms = s->result.decode_ms;
  return TRANSCRIBE_OK;
}

// ------------------------------------------------------------------------------------------
// Streams

void transcribe_stream_params_init(transcribe_stream_params* p) { init_record(p); }

void transcribe_parakeet_stream_ext_init(transcribe_parakeet_stream_ext* ext) {
  init_record(ext);
  if (!ext) return;
  ext->ext_kind = TRANSCRIBE_EXT_PARAKEET_STREAM;
  ext->att_context_right = 1;
}

void transcribe_parakeet_buffered_stream_ext_init(transcribe_parakeet_buffered_stream_ext* ext) {
  init_record(ext);
  if (!ext) return;
  ext->ext_kind = TRANSCRIBE_EXT_PARAKEET_BUFFERED_STREAM;
  ext->left_ms = 10000;
  ext->chunk_ms = 2000;
  ext->right_ms = 2000;
}

void transcribe_moonshine_streaming_stream_ext_init(transcribe_moonshine_streaming_stream_ext* ext) {
  init_record(ext);
  if (!ext) return;
  ext->ext_kind = TRANSCRIBE_EXT_MOONSHINE_STREAMING_STREAM;
  ext->min_decode_interval_ms = 0;
}

void transcribe_voxtral_realtime_stream_ext_init(transcribe_voxtral_realtime_stream_ext* ext) {
  init_record(ext);
  if (!ext) return;
  ext->ext_kind = TRANSCRIBE_EXT_VOXTRAL_REALTIME_STREAM;
  ext->num_delay_tokens = 6;
  ext->min_decode_interval_ms = 0;
}

transcribe_status transcribe_stream_begin(transcribe_session* s, const transcribe_run_params* run,
                                          const transcribe_stream_params* params) {
  if (!s) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  // Null run or stream parameters are not caught here; they go on to stream_begin as given.
  return stream_begin(*s, run, params);
}

void transcribe_stream_update_init(transcribe_stream_update* u) { init_record(u); }

transcribe_status transcribe_stream_feed(transcribe_session* s, const float* samples, int32_t n,
                                         transcribe_stream_update* u) {
  if (!s) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  return stream_feed(*s, samples, n, u);
}

uint32_t transcribe_stream_get_state(const transcribe_session* s) {
  // A null session reads as idle, so this call has no way to report an error.
  return s ? s->stream_state : static_cast<uint32_t>(TRANSCRIBE_STREAM_IDLE);
}

transcribe_status transcribe_stream_finalize(transcribe_session* s, transcribe_stream_update* u) {
  if (!s) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  return stream_finalize(*s, u);
}

// A null session is the only failure this can report; stream_reset's outcome is not passed on.
transcribe_status transcribe_stream_reset(transcribe_session* s) {
  if (!s) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  stream_reset(*s);
  return TRANSCRIBE_OK;
}

void transcribe_stream_text_init(transcribe_stream_text* t) { init_record(t); }

transcribe_status transcribe_stream_get_text(const transcribe_session* s, transcribe_stream_text* t) {
  if (!s) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  return stream_text(*s, t);
}

// ------------------------------------------------------------------------------------------
// Voice activity detection

void transcribe_vad_session_params_init(transcribe_vad_session_params* p) {
  init_record(p);
  if (!p) return;
  // These defaults differ from zero, so a caller that skips this init must set both fields itself.
  p->n_threads = 1;
  p->threshold = 0.5f;
}

transcribe_status transcribe_vad_session_init(transcribe_model* m, const transcribe_vad_session_params* p,
                                              transcribe_vad_session** out) {
  if (!out) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  *out = nullptr;
  if (!m) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (auto st = check_record(p)) return st;
  FaultHit hit = sim_call("vad_session_init", m->model->path);
  if (hit.action == FaultAction::Status) return hit.status;
  // Comes after the simulated fault check, so a planned fault shows even when the model is of the
  // wrong family.
  if (m->model->family != Family::Vad) return TRANSCRIBE_ERR_NOT_IMPLEMENTED;
  auto* s = new transcribe_vad_session;
  s->model = m->model;
  s->threshold = p->threshold;
  *out = s;
  return TRANSCRIBE_OK;
}

void transcribe_vad_info_init(transcribe_vad_info* info) { init_record(info); }

// Works on the model alone, so a caller can learn the sample rate and frame size before it opens a
// session.
transcribe_status transcribe_vad_get_info(const transcribe_model* m, transcribe_vad_info* info) {
  if (auto st = check_record(info)) return st;
  const Model* model = model_of(m);
  if (!model) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  FaultHit hit = sim_call("vad_get_info", model->path);
  if (hit.action == FaultAction::Status) return hit.status;
  if (model->family != Family::Vad) return TRANSCRIBE_ERR_NOT_IMPLEMENTED;
  info->sample_rate = model->vad_sample_rate;
  info->frame_size = model->vad_frame_size;
  return TRANSCRIBE_OK;
}

transcribe_status transcribe_vad_stream_feed(transcribe_vad_session* s, const float* samples, int32_t n) {
  if (!s) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  FaultHit hit = sim_call("vad_stream_feed", s->model->path);
  if (hit.action == FaultAction::Status) return hit.status;
  return vad_feed(*s, samples, n);
}

const float* transcribe_vad_probs(const transcribe_vad_session* s) {
  // Null until there is at least one probability. The length comes from n_probs in
  // transcribe_vad_get_result, and the pointer is into the session's vector, so it should be
  // fetched again after a feed or a reset.
  return s && !s->probs.empty() ? s->probs.data() : nullptr;
}

void transcribe_vad_result_init(transcribe_vad_result* r) { init_record(r); }

transcribe_status transcribe_vad_get_result(const transcribe_vad_session* s, transcribe_vad_result* r) {
  if (auto st = check_record(r)) return st;
  if (!s) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  FaultHit hit = sim_call("vad_get_result", s->model->path);
  if (hit.action == FaultAction::Status) return hit.status;
  r->n_probs = static_cast<int32_t>(s->probs.size());
  // The segments are worked out on each call and not stored. This count matches the indexes of
  // transcribe_vad_get_segment only while the session is neither fed nor reset in between.
  r->n_segments = static_cast<int32_t>(vad_segments(*s).size());
  r->samples_processed = s->processed;
  r->threshold = s->threshold;
  return TRANSCRIBE_OK;
}

void transcribe_vad_segment_init(transcribe_vad_segment* seg) { init_record(seg); }

transcribe_status transcribe_vad_get_segment(const transcribe_vad_session* s, int32_t index,
                                             transcribe_vad_segment* out) {
  if (auto st = check_record(out)) return st;
  if (!s) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  // Computes the whole list again for each index, so walking n segments does the work n times.
  // Only numbers are copied out, so nothing refers to this local list afterwards.
  auto segments = vad_segments(*s);
  if (!index_ok(segments, index)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  // Segments hold their start and end as sample positions; both are converted to milliseconds on
  // the way out.
  out->t0_ms = samples_to_ms(segments[static_cast<std::size_t>(index)].first);
  out->t1_ms = samples_to_ms(segments[static_cast<std::size_t>(index)].second);
  return TRANSCRIBE_OK;
}

transcribe_status transcribe_vad_stream_reset(transcribe_vad_session* s) {
  if (!s) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  vad_reset(*s);
  return TRANSCRIBE_OK;
}

// Also gives up the session's share of the model. Null is allowed.
void transcribe_vad_session_free(transcribe_vad_session* s) { delete s; }

}  // extern "C"
