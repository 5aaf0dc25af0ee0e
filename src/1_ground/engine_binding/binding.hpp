#pragma once
// The program's thin layer over the speech engine library (transcribe.h): parameter records
// filled from our options, results read back into our records, device listing, the bookkeeping
// of a loaded model and an open stream, the once-per-process version check and the log bridge.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/engine_binding/engine_error.hpp"
#include "1_ground/engine_binding/options.hpp"
#include "1_ground/engine_binding/records.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"
#include "transcribe.h"

namespace vimse {

// The library version this binding was made for.
inline constexpr std::string_view kBindingLibraryVersion = "0.4.0";

// ---------------------------------------------------------------------------------------------
// Parameters

// The run parameter record with everything its pointers point to; it owns them until dropped.
class BuiltRunParams {
 public:
  const transcribe_run_params* get() const { return &owned_->params; }
  // The Whisper extension record, when the options carried Whisper settings.
  const transcribe_whisper_run_ext* whisper_ext() const { return owned_->has_whisper ? &owned_->whisper : nullptr; }

 private:
  friend base::Result<BuiltRunParams, EngineError> build_run_params(const RunOptions& options);
  struct Owned {
    transcribe_run_params params{};
    transcribe_whisper_run_ext whisper{};
    bool has_whisper = false;
    std::optional<std::string> language, target_language, prompt, prefix, initial_prompt;
    std::vector<std::string> vocabulary;
    std::vector<const char*> vocabulary_ptrs;
  };
  std::unique_ptr<Owned> owned_ = std::make_unique<Owned>();
};

// Fails with kind 15 for a text holding a zero byte (nothing is built then).
base::Result<BuiltRunParams, EngineError> build_run_params(const RunOptions& options);

// The stream parameter record with its family extension record, if any.
class BuiltStreamParams {
 public:
  const transcribe_stream_params* get() const { return &owned_->params; }

 private:
  friend BuiltStreamParams build_stream_params(const StreamOptions& options);
  struct Owned {
    transcribe_stream_params params{};
    transcribe_parakeet_stream_ext parakeet{};
    transcribe_parakeet_buffered_stream_ext buffered{};
    transcribe_moonshine_streaming_stream_ext moonshine{};
    transcribe_voxtral_realtime_stream_ext voxtral{};
  };
  std::unique_ptr<Owned> owned_ = std::make_unique<Owned>();
};

BuiltStreamParams build_stream_params(const StreamOptions& options);

// ---------------------------------------------------------------------------------------------
// Models and sessions

struct ModelMarks {
  bool stream_active = false;  // a stream is open on the model
};

// A loaded library model, shared by reference count. Its lock is taken around every batch run
// and stream call; the stream-active mark is read and changed only under it.
class EngineModel {
 public:
  explicit EngineModel(transcribe_model* handle) : handle_(handle) {}
  ~EngineModel();  // frees the library model (release_transcribe_model)
  EngineModel(const EngineModel&) = delete;
  EngineModel& operator=(const EngineModel&) = delete;

  transcribe_model* handle() const { return handle_; }
  base::PoisonMutex<ModelMarks>& marks() { return marks_; }

 private:
  transcribe_model* handle_;
  base::PoisonMutex<ModelMarks> marks_;
};

// The same record under the name the voice activity detection knows it by.
using TranscribeModel = EngineModel;

// One reference to a freshly loaded library model.
std::shared_ptr<EngineModel> adopt_engine_model(transcribe_model* handle);

// A library session on a model; holds a reference to the model. Dropping it frees the session,
// then gives up the model reference.
class EngineSession {
 public:
  EngineSession(std::shared_ptr<EngineModel> model, transcribe_session* handle)
      : model_(std::move(model)), handle_(handle) {}
  EngineSession(EngineSession&& other) noexcept;
  EngineSession& operator=(EngineSession&& other) noexcept;
  ~EngineSession();

  transcribe_session* handle() const { return handle_; }
  const std::shared_ptr<EngineModel>& model() const { return model_; }

 private:
  std::shared_ptr<EngineModel> model_;
  transcribe_session* handle_;
};

base::Result<EngineSession, EngineError> init_session_with_threads(const std::shared_ptr<EngineModel>& model,
                                                                   std::uint32_t threads);

// The session's result: of its last run, or of its last finalized stream.
Transcript read_transcript(const transcribe_session* session);
base::Result<Capabilities, EngineError> read_capabilities(const transcribe_model* model);

// ---------------------------------------------------------------------------------------------
// Devices

// A device as the binding lists it, with the library's handle for a later model load.
struct EngineDevice {
  std::string name;
  std::string description;
  std::string kind;
  DeviceType device_type = DeviceType::Unknown;
  std::optional<std::string> device_id;
  std::uint64_t memory_total = 0;
  std::uint64_t memory_free = 0;  // kept with the device, never sent
  std::optional<std::uint64_t> index;
  const transcribe_device* handle = nullptr;
};

// Every device the library lists, in its order; devices whose information query fails are left
// out, leaving gaps in the indexes.
std::vector<EngineDevice> enumerate_engine_devices();
EngineDevice read_device_info(const transcribe_device_info& info, const transcribe_device* handle,
                              std::optional<std::uint64_t> index);
// The protocol's record of a device, with its identity key.
DeviceInfo to_device_info(const EngineDevice& device);

// ---------------------------------------------------------------------------------------------
// Streams

StreamText read_stream_text(const transcribe_session* session);
StreamUpdate read_stream_update(const transcribe_stream_update& update);

// An open stream on a session. It owns the model's stream-active mark until the library ends
// the stream (state 3) or it is finalized; dropping it resets the stream under the model lock
// and clears the mark when it still owns it. The session must outlive the guard.
class StreamGuard {
 public:
  // Under the model lock: refuses with model busy "a stream is already active on this model"
  // when the mark is set, else begins the stream and sets the mark.
  static base::Result<StreamGuard, EngineError> begin(EngineSession& session, const BuiltRunParams& run,
                                                      const BuiltStreamParams& stream);
  StreamGuard(StreamGuard&& other) noexcept;
  StreamGuard& operator=(StreamGuard&&) = delete;
  ~StreamGuard();

  // One feed and the state query, under the model lock; a failed feed leaves the stream open.
  base::Result<StreamUpdate, EngineError> feed(const float* samples, std::size_t count);
  // Finalizes under the model lock; the guard no longer owns the mark afterwards, either way.
  base::Result<StreamUpdate, EngineError> finalize();
  StreamText text();
  Transcript transcript();

  bool owns_mark() const { return owns_mark_; }
  EngineSession& session() { return *session_; }

 private:
  StreamGuard(EngineSession* session, bool owns_mark) : session_(session), owns_mark_(owns_mark) {}
  EngineSession* session_;
  bool owns_mark_;
};

// ---------------------------------------------------------------------------------------------
// Version and log

// The library's log callback: levels 1 to 5 become info, warn, error, debug, info; others and
// null messages are dropped; trailing newlines go.
void forward_engine_log(std::uint32_t level, const char* message, void* user_data);

// The last error line the library logged on this thread since the capture began (through
// forward_engine_log, whatever the log level lets through): a failed call's own reason, which its
// status alone does not give.
class EngineErrorCapture {
 public:
  EngineErrorCapture();
  ~EngineErrorCapture();
  EngineErrorCapture(const EngineErrorCapture&) = delete;
  EngineErrorCapture& operator=(const EngineErrorCapture&) = delete;
  std::optional<std::string> last() const;

 private:
  EngineErrorCapture* outer_;
};

// Runs once per process; every later call gives the same outcome (a failure as a fresh copy).
base::Result<void, EngineError> check_library_version();
// The comparison itself, for a loaded version text.
base::Result<void, EngineError> check_version_text(std::string_view loaded);
// The leading digits and dots, trailing dots removed ("0.4.0.rc1" gives "0.4.0").
std::string base_version(std::string_view version);

}  // namespace vimse
