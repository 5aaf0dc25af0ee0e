/*
 * Wraps the C interface in owning C++ types, so that a test can start the backends, load a model,
 * open a session, run samples and compare plain values. Backends changes state of the whole
 * process, an environment variable and the library's backends, so tests that use it must not
 * overlap within one process. Declare it before the models: locals are destroyed in reverse order,
 * so the models are then freed before its destructor starts the backends again. Results are copied
 * out of the session, and model files are written to a temporary folder that goes away with its
 * object.
 */
#pragma once
// Helpers for driving the engine through its C interface in tests.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/gguf_writer.hpp"
#include "tools/tone_encoder.hpp"
#include "transcribe.h"

namespace transcribe_test {

// Starts the backends under the given simulation switches (none: normal behaviour); the
// destructor starts them again without any.
class Backends {
 public:
  explicit Backends(const char* sim = nullptr, bool cpu_only = false) { start(sim, cpu_only); }
  ~Backends() { start(nullptr, false); }
  Backends(const Backends&) = delete;
  Backends& operator=(const Backends&) = delete;

  // The variable is set or cleared before the backends start, so that they start under it, and a
  // switch left by an earlier test does not carry over. ASSERT_EQ compiles only in a function
  // returning void, which is why it cannot move into the constructor or destructor; a failure
  // leaves this function but not the test.
  static void start(const char* sim, bool cpu_only) {
    if (sim) setenv("KVISL_TRANSCRIBE_SIM", sim, 1);
    else unsetenv("KVISL_TRANSCRIBE_SIM");
    transcribe_status st;
    if (cpu_only) {
      transcribe_backend_init_params p{};
      transcribe_backend_init_params_init(&p);
      p.cpu_only = 1;
      st = transcribe_init_backends_ex(&p);
    } else {
      st = transcribe_init_backends_default();
    }
    ASSERT_EQ(st, TRANSCRIBE_OK);
  }
};

struct ModelDeleter {
  void operator()(transcribe_model* m) const { transcribe_model_free(m); }
};
struct SessionDeleter {
  void operator()(transcribe_session* s) const { transcribe_session_free(s); }
};
using ModelPtr = std::unique_ptr<transcribe_model, ModelDeleter>;
using SessionPtr = std::unique_ptr<transcribe_session, SessionDeleter>;

// Returns the status unchecked, so tests can expect failures. out takes whatever the call left in
// m, which starts as null, and a model it held before is freed.
inline transcribe_status load(const std::string& path, ModelPtr& out, uint32_t backend = TRANSCRIBE_BACKEND_AUTO,
                              const transcribe_device* device = nullptr) {
  transcribe_model_load_params p{};
  transcribe_model_load_params_init(&p);
  p.backend = backend;
  p.device = device;
  transcribe_model* m = nullptr;
  transcribe_status st = transcribe_model_load_file(path.c_str(), &p, &m);
  out.reset(m);
  return st;
}

inline ModelPtr must_load(const std::string& path, uint32_t backend = TRANSCRIBE_BACKEND_AUTO) {
  ModelPtr m;
  // EXPECT_EQ does not stop the test, so after a failed load the caller may receive a null pointer
  // and go on with it.
  EXPECT_EQ(load(path, m, backend), TRANSCRIBE_OK) << path;
  return m;
}

inline SessionPtr must_session(transcribe_model* m) {
  transcribe_session_params p{};
  transcribe_session_params_init(&p);
  transcribe_session* s = nullptr;
  EXPECT_EQ(transcribe_session_init(m, &p, &s), TRANSCRIBE_OK);
  return SessionPtr(s);
}

struct WordOut {
  std::string text;
  int64_t t0_ms, t1_ms;
  int32_t seg_index;
};

struct RunOut {
  transcribe_status status = 0;
  std::string text, raw_text;
  std::vector<std::string> segments;
  std::vector<WordOut> words;
  int32_t n_tokens = 0;
  uint32_t timestamp_kind = 0;
};

// Copies the texts into strings of its own, so the result stays valid after the session runs again
// or is freed. The status field is left at 0 for the caller to fill in.
inline RunOut read_result(transcribe_session* s) {
  RunOut r;
  r.text = transcribe_full_text(s);
  r.raw_text = transcribe_raw_text(s);
  r.timestamp_kind = transcribe_returned_timestamp_kind(s);
  r.n_tokens = transcribe_n_tokens(s);
  for (int32_t i = 0; i < transcribe_n_segments(s); ++i) {
    transcribe_segment seg{};
    transcribe_segment_init(&seg);
    EXPECT_EQ(transcribe_get_segment(s, i, &seg), TRANSCRIBE_OK);
    r.segments.emplace_back(seg.text);
  }
  for (int32_t i = 0; i < transcribe_n_words(s); ++i) {
    transcribe_word w{};
    transcribe_word_init(&w);
    EXPECT_EQ(transcribe_get_word(s, i, &w), TRANSCRIBE_OK);
    r.words.push_back({w.text, w.t0_ms, w.t1_ms, w.seg_index});
  }
  return r;
}

inline RunOut run(transcribe_session* s, const std::vector<float>& samples,
                  const std::function<void(transcribe_run_params&)>& configure = {}) {
  transcribe_run_params p{};
  transcribe_run_params_init(&p);
  // This comes after init, which would overwrite the changes. Pointers stored in p must stay valid
  // until transcribe_run returns, so they cannot refer to locals of the callback.
  if (configure) configure(p);
  const auto st = transcribe_run(s, samples.data(), static_cast<int32_t>(samples.size()), &p);
  // The result is read after a failed run too, so a test can check what the session reports then.
  RunOut r = read_result(s);
  r.status = st;
  return r;
}

// Rounds to the nearest millisecond for positions of zero or more: at 16000 Hz, 7 samples give 0,
// 8 give 1 and 24 give 2.
inline int64_t ms(int64_t samples, int rate = 16000) { return (samples * 1000 + rate / 2) / rate; }

// A folder of its own for files a test writes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "transcribe-test-XXXXXX").string();
    // mkdtemp replaces the X's in pattern itself, so pattern holds the real folder name once the
    // call has succeeded.
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code reports a failed removal there instead of throwing out of
    // the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes a model from a preset with some keys changed.
inline std::string write_model(const TempDir& dir, const std::string& name, const char* preset,
                               const std::vector<std::string>& sets = {}) {
  transcribe::tools::GgufWriter w;
  EXPECT_TRUE(transcribe::tools::apply_preset(w, preset));
  // The changes have the form key=type:value and come after the preset, so they replace its
  // values.
  for (const auto& s : sets) {
    std::string error;
    EXPECT_TRUE(w.set_from_text(s, &error)) << error;
  }
  const std::string path = dir.file(name);
  std::string error;
  EXPECT_TRUE(w.write(path, &error)) << error;
  return path;
}

}  // namespace transcribe_test
