#pragma once
// The engine's shared state: the registered devices, the simulation switches, loaded models and
// the objects behind the C handles.
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/gguf.hpp"
#include "engine/result.hpp"
#include "engine/sim.hpp"
#include "engine/sphinx.hpp"
#include "transcribe.h"

struct transcribe_device {
  std::string name;
  std::string description;
  std::string kind;
  std::optional<std::string> id;
  std::uint64_t memory_total = 0;
  std::uint64_t memory_free = 0;
  std::uint32_t type = TRANSCRIBE_DEVICE_CPU;
};

namespace transcribe::engine {

enum class Family { Tone, Vad, Sphinx };

struct Model {
  std::string path;
  std::string name;
  std::string arch;
  std::string variant;
  Family family = Family::Tone;

  std::vector<std::string> languages;
  std::vector<std::string> translate_targets;
  std::vector<const char*> language_ptrs;
  std::vector<const char*> target_ptrs;
  std::uint32_t native_sample_rate = 16000;
  std::uint32_t max_timestamp_kind = TRANSCRIBE_TIMESTAMPS_TOKEN;
  std::uint64_t max_audio_ms = 0;
  bool streaming = false, translate = false, lang_detect = false, spec_decode = false;
  bool initial_prompt = false, long_form = false, vocabulary = false, diarize = false;
  bool marks = false;  // keeps punctuation and capitals, as a punctuation partner does

  std::int32_t vad_sample_rate = 16000;
  std::int32_t vad_frame_size = 512;
  float vad_center_db = -42.0f;  // the frame level that scores 0.5
  float vad_slope_db = 3.0f;
  float vad_decay = 0.6f;  // how fast a score falls after speech ends, per frame
  // The noise floor a session follows: the quietest frame of the last two seconds or so. Speech
  // must rise this far above it; the level that scores 0.5 never goes above the ceiling, so that
  // speech heard before any pause still counts.
  std::int32_t vad_floor_frames = 62;
  float vad_floor_margin_db = 9.0f;
  float vad_floor_ceiling_db = -20.0f;

  // The sphinx family: the recogniser's model parts, and the decoders started on them.
  std::string sphinx_acoustic = kSphinxDefaultAcoustic;
  std::string sphinx_language_model = kSphinxDefaultLanguageModel;
  std::string sphinx_dictionary = kSphinxDefaultDictionary;
  std::shared_ptr<SphinxPool> sphinx_pool;

  const transcribe_device* device = nullptr;
  std::string backend;
  bool on_gpu = false;
  float load_ms = 0;
  ModelKnobs knobs;
};

// Fills the model from its metadata; a status when the file is no model of ours.
transcribe_status model_from_metadata(const GgufFile& file, Model& model);

struct Engine {
  std::mutex mutex;
  bool ready = false;
  bool sim_loaded = false;
  transcribe_device cpu;
  transcribe_device gpu;
  std::vector<const transcribe_device*> devices;
  SimConfig sim;
  std::string version = TRANSCRIBE_VERSION_STRING;
};

Engine& engine();
// The simulation, read from the environment once if no backend start read it yet.
void ensure_sim_loaded_locked(Engine& e);
// Counts a call against the simulated faults; crashes or hangs when a fault says so.
FaultHit sim_call(std::string_view function, std::string_view model_path = {});
// The simulated native output on stdout and stderr, when switched on.
void sim_print(const char* what);

void log(std::uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_log(transcribe_log_callback callback, void* user_data);

// Record header checks: null gives 1, a size other than ours 14.
template <class T>
transcribe_status check_record(const T* record) {
  if (!record) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (record->struct_size != sizeof(T)) return TRANSCRIBE_ERR_ABI_MISMATCH;
  return TRANSCRIBE_OK;
}

template <class T>
void init_record(T* record) {
  if (!record) return;
  *record = T{};
  record->struct_size = sizeof(T);
  record->struct_version = TRANSCRIBE_RECORD_VERSION;
}

}  // namespace transcribe::engine

struct transcribe_model {
  std::shared_ptr<transcribe::engine::Model> model;
};
