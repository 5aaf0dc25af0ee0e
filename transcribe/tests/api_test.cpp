// The library's setup, status texts, model files and record checks.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#include "engine_fixture.hpp"

using namespace transcribe_test;

namespace {

// Codes 0 to 21 each have a text and 22 is the first without one, so a new status code means
// moving both the loop's bound and the null check.
TEST(Api, VersionAndStatusTexts) {
  EXPECT_STREQ(transcribe_version(), "0.4.0");
  EXPECT_STREQ(transcribe_status_string(0), "success");
  EXPECT_STREQ(transcribe_status_string(8), "backend error");
  EXPECT_STREQ(transcribe_status_string(18), "output truncated");
  for (uint32_t code = 1; code <= 21; ++code) {
    ASSERT_NE(transcribe_status_string(code), nullptr) << code;
    EXPECT_GT(std::strlen(transcribe_status_string(code)), 3u);
  }
  EXPECT_EQ(transcribe_status_string(22), nullptr);
  EXPECT_EQ(transcribe_status_string(99), nullptr);
}

std::mutex log_mutex;
std::vector<std::pair<uint32_t, std::string>> logged;
// The user pointer must point to an int that outlives the registration. The lock covers both the
// list and that counter, so lines arriving from several threads do not race with each other.
void capture_log(uint32_t level, const char* message, void* user) {
  std::lock_guard lock(log_mutex);
  logged.emplace_back(level, message);
  ++*static_cast<int*>(user);
}

// The callback is set before the backends start, because the "backends ready" line is logged
// during that start. The inner scope ends while the callback is still set, so the restart in the
// destructor of Backends is captured as well.
TEST(Api, LogCallbackReceivesLinesWithTheirLevels) {
  int calls = 0;
  logged.clear();
  transcribe_log_set(capture_log, &calls);
  {
    Backends b(nullptr, true);
    ModelPtr m;
    // The path does not contain "metal", so an error line with that word has to come from the
    // requested backend. The returned status is not looked at here.
    load("/nonexistent/model.gguf", m, TRANSCRIBE_BACKEND_METAL);
  }
  // The callback is removed before the results are read, and before calls goes out of scope, since
  // the library would otherwise keep a pointer to a dead local.
  transcribe_log_set(nullptr, nullptr);
  EXPECT_GT(calls, 0);
  std::lock_guard lock(log_mutex);
  bool info = false, error = false;
  for (const auto& [level, message] : logged) {
    // The library hands over whole lines, each with its newline. back() needs a non-empty message,
    // so an empty line would break this check rather than fail it.
    EXPECT_EQ(message.back(), '\n');
    info |= level == TRANSCRIBE_LOG_INFO && message.find("backends ready") != std::string::npos;
    error |= level == TRANSCRIBE_LOG_ERROR && message.find("metal") != std::string::npos;
  }
  EXPECT_TRUE(info);
  EXPECT_TRUE(error);
}

// Each kind of bad input must give its own status and leave no model behind. The altered files
// start from a valid preset and differ from it in one key, so the status can be traced to that
// key.
TEST(Api, ModelFilesThatAreNotOurs) {
  Backends b(nullptr, true);
  TempDir dir;
  {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything loads it.
    std::ofstream(dir.file("text.gguf")) << "not a model";
  }
  const auto no_family = write_model(dir, "nofamily.gguf", "tone", {});
  {
    // write_model can set keys but not remove them, so this writer builds the preset again, drops
    // the family key and overwrites the file at the same path.
    transcribe::tools::GgufWriter w;
    transcribe::tools::apply_preset(w, "tone");
    w.remove("kvisl.family");
    std::string error;
    ASSERT_TRUE(w.write(no_family, &error)) << error;
  }
  const auto other_family = write_model(dir, "llm.gguf", "tone", {"kvisl.family=str:llama"});
  const auto bad_type = write_model(dir, "badtype.gguf", "tone", {"kvisl.tone.marks=str:yes"});
  // The type is right here and only the value is out of range: a decay above 1 would make a score
  // grow after speech instead of falling off.
  const auto bad_vad = write_model(dir, "badvad.gguf", "vad", {"vad.decay=f32:1.5"});
  struct Case {
    std::string path;
    uint32_t backend;
    transcribe_status status;
  };
  for (const Case& c : {Case{dir.file("missing.gguf"), TRANSCRIBE_BACKEND_AUTO, TRANSCRIBE_ERR_FILE_NOT_FOUND},
                        Case{dir.file("text.gguf"), TRANSCRIBE_BACKEND_AUTO, TRANSCRIBE_ERR_INVALID_MODEL_FILE},
                        Case{dir.file(""), TRANSCRIBE_BACKEND_AUTO, TRANSCRIBE_ERR_INVALID_MODEL_FILE},
                        Case{no_family, TRANSCRIBE_BACKEND_AUTO, TRANSCRIBE_ERR_UNSUPPORTED_ARCH},
                        Case{other_family, TRANSCRIBE_BACKEND_AUTO, TRANSCRIBE_ERR_UNSUPPORTED_ARCH},
                        Case{bad_type, TRANSCRIBE_BACKEND_AUTO, TRANSCRIBE_ERR_MODEL_METADATA},
                        Case{bad_vad, TRANSCRIBE_BACKEND_AUTO, TRANSCRIBE_ERR_MODEL_METADATA},
                        Case{KVISL_TONE_MODEL_PATH, TRANSCRIBE_BACKEND_METAL, TRANSCRIBE_ERR_BACKEND},
                        Case{KVISL_TONE_MODEL_PATH, 9, TRANSCRIBE_ERR_INVALID_ARGUMENT}}) {
    // The last two cases share the good model's path and differ only in the backend, so the trace
    // alone does not tell them apart; the expected status does.
    SCOPED_TRACE(c.path);
    ModelPtr m;
    EXPECT_EQ(load(c.path, m, c.backend), c.status);
    EXPECT_EQ(m, nullptr);
  }
  transcribe_model_load_params p{};
  transcribe_model_load_params_init(&p);
  p.struct_size = 16;
  // out starts as a non-null pointer that is never dereferenced, so the null check below proves
  // that the failing call itself cleared it.
  transcribe_model* out = reinterpret_cast<transcribe_model*>(&p);
  EXPECT_EQ(transcribe_model_load_file(KVISL_TONE_MODEL_PATH, &p, &out), TRANSCRIBE_ERR_ABI_MISMATCH);
  EXPECT_EQ(out, nullptr);
}

// The expected values mirror the metadata of the tone model, so a change to that model's
// languages, limits or features has to be repeated here. The architecture reads "whisper" although
// the variant is "tone".
TEST(Api, CapabilitiesAndFeaturesComeFromTheMetadata) {
  Backends b(nullptr, true);
  auto model = must_load(KVISL_TONE_MODEL_PATH);
  EXPECT_STREQ(transcribe_model_arch_string(model.get()), "whisper");
  EXPECT_STREQ(transcribe_model_variant_string(model.get()), "tone");
  EXPECT_STREQ(transcribe_model_backend(model.get()), "cpu");
  transcribe_capabilities caps{};
  transcribe_capabilities_init(&caps);
  ASSERT_EQ(transcribe_model_get_capabilities(model.get(), &caps), TRANSCRIBE_OK);
  EXPECT_EQ(caps.native_sample_rate, 16000u);
  ASSERT_EQ(caps.n_languages, 3);
  EXPECT_STREQ(caps.languages[0], "nb");
  EXPECT_STREQ(caps.languages[2], "en");
  EXPECT_EQ(caps.max_timestamp_kind, 4u);
  EXPECT_TRUE(caps.supports_streaming);
  EXPECT_TRUE(caps.supports_translate);
  EXPECT_FALSE(caps.supports_spec_decode);
  EXPECT_EQ(caps.max_audio_ms, 3600000u);
  ASSERT_EQ(caps.n_translate_target_languages, 1);
  EXPECT_STREQ(caps.translate_target_languages[0], "en");
  EXPECT_TRUE(transcribe_model_supports(model.get(), TRANSCRIBE_FEATURE_INITIAL_PROMPT));
  EXPECT_TRUE(transcribe_model_supports(model.get(), TRANSCRIBE_FEATURE_LONG_FORM));
  EXPECT_TRUE(transcribe_model_supports(model.get(), TRANSCRIBE_FEATURE_VOCABULARY));
  EXPECT_FALSE(transcribe_model_supports(model.get(), TRANSCRIBE_FEATURE_DIARIZE));
  // A feature number the library does not know is answered with false.
  EXPECT_FALSE(transcribe_model_supports(model.get(), 42));

  transcribe_session_params sp{};
  transcribe_session_params_init(&sp);
  // A reserved field must be zero; a non-zero value is refused as an invalid argument.
  sp.reserved1 = 3;
  transcribe_session* s = nullptr;
  EXPECT_EQ(transcribe_session_init(model.get(), &sp, &s), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  // The same struct was accepted above, so the changed size is the only reason for the mismatch.
  caps.struct_size = 48;
  EXPECT_EQ(transcribe_model_get_capabilities(model.get(), &caps), TRANSCRIBE_ERR_ABI_MISMATCH);
}

TEST(Api, InitFunctionsWriteTheHeaderAndTheDefaults) {
  transcribe_run_params rp;
  // The fill with 0xAB shows that init writes these fields itself: in zeroed memory a forgotten
  // null pointer would pass unnoticed.
  std::memset(&rp, 0xAB, sizeof rp);
  transcribe_run_params_init(&rp);
  EXPECT_EQ(rp.struct_size, sizeof rp);
  EXPECT_EQ(rp.struct_version, 1u);
  EXPECT_EQ(rp.timestamps, static_cast<uint32_t>(TRANSCRIBE_TIMESTAMPS_AUTO));
  EXPECT_EQ(rp.spec_k_drafts, -1);
  EXPECT_EQ(rp.language, nullptr);
  EXPECT_EQ(rp.vocabulary, nullptr);
  transcribe_whisper_run_ext ext{};
  transcribe_whisper_run_ext_init(&ext);
  EXPECT_EQ(ext.ext_kind, static_cast<uint32_t>(TRANSCRIBE_EXT_WHISPER_RUN));
  EXPECT_FLOAT_EQ(ext.temperature_inc, 0.2f);
  transcribe_vad_session_params vp{};
  transcribe_vad_session_params_init(&vp);
  EXPECT_EQ(vp.struct_size, 16u);
}

TEST(Api, GgufWriterLaysOutVersionThreeMetadata) {
  transcribe::tools::GgufWriter w;
  w.set_u32("a", 7);
  w.set_string("b", "xy");
  w.set_u32("a", 9);  // replaces in place
  const auto bytes = w.bytes();
  // The header takes 24 bytes: magic, version, tensor count and key count. Entry "a" takes 17 (key
  // length, key, type, value) and entry "b" 23, as a string value carries its own 8-byte length,
  // which gives 64 in all.
  ASSERT_EQ(bytes.size(), 4u + 4 + 8 + 8 + (8 + 1 + 4 + 4) + (8 + 1 + 4 + 8 + 2));
  EXPECT_EQ(std::memcmp(bytes.data(), "GGUF", 4), 0);
  uint32_t version = 0;
  uint64_t tensors = 1, kv = 0;
  std::memcpy(&version, bytes.data() + 4, 4);
  std::memcpy(&tensors, bytes.data() + 8, 8);
  std::memcpy(&kv, bytes.data() + 16, 8);
  EXPECT_EQ(version, 3u);
  EXPECT_EQ(tensors, 0u);
  EXPECT_EQ(kv, 2u);
  uint32_t type = 0, value = 0;
  // The first entry starts at byte 24, so its type is at 33 and its value at 37. Finding 9 there,
  // with a count of two keys, shows that the second set of "a" kept its place and added no entry.
  // Type 4 is GGUF's uint32.
  std::memcpy(&type, bytes.data() + 24 + 8 + 1, 4);
  std::memcpy(&value, bytes.data() + 24 + 8 + 1 + 4, 4);
  EXPECT_EQ(type, 4u);
  EXPECT_EQ(value, 9u);

  std::string error;
  // The integers sit at the edges of their types: 255 fits u8 and -128 fits i8, while 256 and
  // 2147483648 in the list below are one too many for u8 and i32. An empty value is accepted for
  // str and strs but not for a number. The same key is set with changing types, so a new type must
  // also replace the old one.
  for (const char* ok : {"k=u8:255", "k=i8:-128", "k=u64:18446744073709551615", "k=i64:-5", "k=f32:1.5",
                         "k=bool:true", "k=strs:nb,en", "k=strs:", "k=str:"}) {
    EXPECT_TRUE(w.set_from_text(ok, &error)) << ok << ": " << error;
  }
  for (const char* bad : {"k=u8:256", "k=u32:-1", "k=i32:2147483648", "k=bool:yes", "k=f32:x", "k=u16:", "k", "=u8:1",
                          "k=blob:1"}) {
    EXPECT_FALSE(w.set_from_text(bad, &error)) << bad;
  }
}

}  // namespace
