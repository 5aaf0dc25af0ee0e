/*
 * libtranscribe: the speech engine library's C interface.
 *
 * Conventions: status 0 is success; texts are zero-terminated UTF-8 or NULL; every record is
 * zero-filled and handed to its _init function before use, which writes the record's header
 * (bytes 0 to 7: its size and version) and the defaults. A call that receives a record whose
 * header size differs from the library's answers TRANSCRIBE_ERR_ABI_MISMATCH.
 *
 * Texts and arrays returned by the library belong to the object they came from and stay valid
 * until that object is freed or its next run, stream call or reset.
 */
#ifndef KVISL_TRANSCRIBE_H
#define KVISL_TRANSCRIBE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
/* Keeps the marked functions exported even when the library is built with hidden visibility as its
   default. For other compilers the macro is empty and adds nothing to the declarations. */
#define TRANSCRIBE_API __attribute__((visibility("default")))
#else
#define TRANSCRIBE_API
#endif

#ifdef __cplusplus
/* The two languages spell the compile-time assertion differently, and the layout checks at the end
   of the header must run in both. The extern "C" block keeps the function names unmangled, so C
   callers and lookups by name find them. */
#define TRANSCRIBE_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
/* _Static_assert is a C11 keyword, so a C caller needs C11 or a compiler that accepts it as an
   extension. */
#define TRANSCRIBE_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Compiled into the caller, whereas transcribe_version() is answered by the library at run time.
   The two can differ when a program runs with another build of the library. */
#define TRANSCRIBE_VERSION_STRING "0.4.0"
/* Unsigned, like the struct_version fields it is meant for, so comparing the two mixes no signs. */
#define TRANSCRIBE_RECORD_VERSION 1u

/* ---------------------------------------------------------------------------------------- */
/* Status codes */

typedef uint32_t transcribe_status;

/* The constants are plain enumerators while transcribe_status is a uint32_t, so a returned status
   takes four bytes whatever type the compiler gives the enum. Compiled callers hold these numbers,
   so a new code needs a new number and an existing one must keep its meaning. */
enum {
  TRANSCRIBE_OK = 0,
  TRANSCRIBE_ERR_INVALID_ARGUMENT = 1,
  TRANSCRIBE_ERR_NOT_IMPLEMENTED = 2,
  TRANSCRIBE_ERR_FILE_NOT_FOUND = 3,
  TRANSCRIBE_ERR_INVALID_MODEL_FILE = 4,
  TRANSCRIBE_ERR_UNSUPPORTED_ARCH = 5,
  TRANSCRIBE_ERR_MODEL_METADATA = 6,
  TRANSCRIBE_ERR_OUT_OF_MEMORY = 7,
  TRANSCRIBE_ERR_BACKEND = 8,
  TRANSCRIBE_ERR_INVALID_STATE = 9,
  TRANSCRIBE_ERR_UNSUPPORTED_TASK = 10,
  TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE = 11,
  TRANSCRIBE_ERR_UNSUPPORTED_TIMESTAMPS = 12,
  TRANSCRIBE_ERR_ABORTED = 13,
  TRANSCRIBE_ERR_ABI_MISMATCH = 14,
  TRANSCRIBE_ERR_UNSUPPORTED_OPTION = 15,
  TRANSCRIBE_ERR_STREAMING_UNSUPPORTED = 16,
  TRANSCRIBE_ERR_INPUT_TOO_LONG = 17,
  TRANSCRIBE_ERR_OUTPUT_TRUNCATED = 18,
  TRANSCRIBE_ERR_OUTPUT_REPEATING = 19,
  TRANSCRIBE_ERR_UNSUPPORTED_ROLE = 20,
  TRANSCRIBE_ERR_INPUT_TOO_SHORT = 21
};

/* Backend numbers (model load record, allowed-backends mask bits). */
enum {
  /* Each number is also a bit position in the mask of transcribe_allowed_backends: CPU and Metal
     together give (1 << 1) | (1 << 2) = 6, and CUDA is tested with 1 << 5 = 32. Compare the load
     record's field with the number itself, not with the mask bit. */
  TRANSCRIBE_BACKEND_AUTO = 0,
  TRANSCRIBE_BACKEND_CPU = 1,
  TRANSCRIBE_BACKEND_METAL = 2,
  TRANSCRIBE_BACKEND_VULKAN = 3,
  TRANSCRIBE_BACKEND_CPU_ACCEL = 4,
  TRANSCRIBE_BACKEND_CUDA = 5,
  TRANSCRIBE_BACKEND_ROCM = 6
};

/* Log levels handed to the log callback. */
enum {
  /* The numbers do not rise with severity: DEBUG (4) and TRACE (6) lie above ERROR (3). A callback
     that keeps everything from WARN upward would also let those through, so a filter has to name
     the levels it wants. */
  TRANSCRIBE_LOG_NONE = 0,
  TRANSCRIBE_LOG_INFO = 1,
  TRANSCRIBE_LOG_WARN = 2,
  TRANSCRIBE_LOG_ERROR = 3,
  TRANSCRIBE_LOG_DEBUG = 4,
  TRANSCRIBE_LOG_CONT = 5,
  TRANSCRIBE_LOG_TRACE = 6
};

/* Plain transcription is 0, so a zeroed task field already asks for it. */
enum { TRANSCRIBE_TASK_TRANSCRIBE = 0, TRANSCRIBE_TASK_TRANSLATE = 1, TRANSCRIBE_TASK_INSTRUCT = 2 };

enum {
  /* Used for the request in transcribe_run_params and for the answers in max_timestamp_kind and
     transcribe_returned_timestamp_kind. From SEGMENT (2) through WORD (3) to TOKEN (4) a higher
     number means finer detail, so these kinds can be compared: with a maximum of 3, a request for
     4 asks for more than the model reports. */
  TRANSCRIBE_TIMESTAMPS_NONE = 0,
  TRANSCRIBE_TIMESTAMPS_AUTO = 1,
  TRANSCRIBE_TIMESTAMPS_SEGMENT = 2,
  TRANSCRIBE_TIMESTAMPS_WORD = 3,
  TRANSCRIBE_TIMESTAMPS_TOKEN = 4
};

/* Three states, so that a field can leave the choice to the default as well as force it. These are
   not booleans: storing true, which is 1, in such a field switches the option off, and ON is 2. */
enum { TRANSCRIBE_TOGGLE_DEFAULT = 0, TRANSCRIBE_TOGGLE_OFF = 1, TRANSCRIBE_TOGGLE_ON = 2 };

enum {
  /* A numbering of its own, separate from the backend numbers: 1 is a GPU here but the CPU among
     the backends, so the two must not be mixed. */
  TRANSCRIBE_DEVICE_CPU = 0,
  TRANSCRIBE_DEVICE_GPU = 1,
  TRANSCRIBE_DEVICE_IGPU = 2,
  TRANSCRIBE_DEVICE_ACCEL = 3
};

/* Features asked with transcribe_model_supports. */
enum {
  /* Plain numbers, not bits, so each question takes its own call. Language detection, translation,
     streaming and speculative decoding also have a flag in transcribe_capabilities; the initial
     prompt, long form, diarization and vocabulary have none there and are asked through the
     function. */
  TRANSCRIBE_FEATURE_INITIAL_PROMPT = 0,
  TRANSCRIBE_FEATURE_LANGUAGE_DETECT = 1,
  TRANSCRIBE_FEATURE_LONG_FORM = 2,
  TRANSCRIBE_FEATURE_TRANSLATE = 3,
  TRANSCRIBE_FEATURE_STREAMING = 4,
  TRANSCRIBE_FEATURE_DIARIZE = 5,
  TRANSCRIBE_FEATURE_SPEC_DECODE = 6,
  TRANSCRIBE_FEATURE_VOCABULARY = 7
};

/* 0 is AUTO, so a zeroed commit_policy leaves the choice to the library. */
enum { TRANSCRIBE_COMMIT_AUTO = 0, TRANSCRIBE_COMMIT_ON_FINALIZE = 1, TRANSCRIBE_COMMIT_STABLE_PREFIX = 2 };

/* Stream states (transcribe_stream_get_state). ENDED: the library closed the stream itself
 * (the model's longest audio was reached); its result is final and readable. */
enum {
  /* FINALIZED follows the caller's own transcribe_stream_finalize, while ENDED can appear without
     it. A loop that feeds long audio should therefore look at the state between feeds and not rely
     on its own calls to know whether the stream is still open. */
  TRANSCRIBE_STREAM_IDLE = 0,
  TRANSCRIBE_STREAM_ACTIVE = 1,
  TRANSCRIBE_STREAM_FINALIZED = 2,
  TRANSCRIBE_STREAM_ENDED = 3
};

/* The kind written at offset 8 of every family extension record. */
enum {
  /* family_ext is an untyped pointer, so the C compiler cannot tell which record it leads to; this
     number, placed right after the common header, does. The first kind belongs in
     transcribe_run_params, the other four in transcribe_stream_params. */
  TRANSCRIBE_EXT_WHISPER_RUN = 1,
  TRANSCRIBE_EXT_PARAKEET_STREAM = 2,
  TRANSCRIBE_EXT_PARAKEET_BUFFERED_STREAM = 3,
  TRANSCRIBE_EXT_MOONSHINE_STREAMING_STREAM = 4,
  TRANSCRIBE_EXT_VOXTRAL_REALTIME_STREAM = 5
};

/* ---------------------------------------------------------------------------------------- */
/* Handles */

typedef struct transcribe_model transcribe_model;
/* Opaque, as are the other handles: callers hold pointers only, so the contents can change without
   breaking compiled code. A session carries both the results of runs and the state of a stream. */
typedef struct transcribe_session transcribe_session;
/* Handed out as a pointer to const, and this interface has no call to free one, so callers must
   not release it. */
typedef struct transcribe_device transcribe_device;
/* Separate from transcribe_session, with its own feed, reset and free calls; neither kind of
   session can stand in for the other. */
typedef struct transcribe_vad_session transcribe_vad_session;

/* ---------------------------------------------------------------------------------------- */
/* Records */

typedef struct transcribe_backend_init_params {
  /* Each record opens with this pair at the same offsets, so the size can be checked before any
     field that depends on the record's type is read. */
  uint32_t struct_size;
  uint32_t struct_version;
  const char* module_dir; /* NULL: the modules beside the library */
  uint32_t cpu_only;      /* 1: register the CPU device only */
  /* Names the four bytes that would otherwise be unnamed tail padding: the pointer ends at 16,
     cpu_only at 20, the record at 24. The reserved fields of the other records likewise hold later
     fields at fixed offsets or round off the size. */
  uint32_t reserved0;
} transcribe_backend_init_params;

/* Filled by transcribe_device_get_info after transcribe_device_info_init has prepared it. The
   device class comes as the number device_type, which is the one to branch on, since the values of
   the texts are not listed here. */
typedef struct transcribe_device_info {
  uint32_t struct_size;
  uint32_t struct_version;
  const char* name;
  const char* description;
  const char* kind;
  const char* device_id; /* NULL when the device has no stable identifier */
  uint64_t memory_total;
  uint64_t memory_free;
  uint32_t device_type; /* TRANSCRIBE_DEVICE_* */
  uint32_t reserved0;
} transcribe_device_info;

/* The device can be steered in two ways: by backend number, or by a handle from
   transcribe_device_get. reserved0 fills bytes 12 to 15 so that the pointer starts at 16. */
typedef struct transcribe_model_load_params {
  uint32_t struct_size;
  uint32_t struct_version;
  uint32_t backend; /* TRANSCRIBE_BACKEND_* */
  uint32_t reserved0;
  const transcribe_device* device; /* NULL: the library chooses */
} transcribe_model_load_params;

/* What a loaded model can do, filled by transcribe_model_get_capabilities. Each language list is a
   count plus an array of texts, so walk it by the count and do not look for a NULL at its end. */
typedef struct transcribe_capabilities {
  uint32_t struct_size;
  uint32_t struct_version;
  uint32_t native_sample_rate;
  int32_t n_languages;
  const char* const* languages;
  uint32_t max_timestamp_kind;
  /* One-byte flags instead of bool keep the width fixed for callers in other languages. The four
     of them fill offsets 28 to 31, so the 64-bit field after them starts at 32 without a gap. */
  uint8_t supports_language_detect;
  uint8_t supports_translate;
  uint8_t supports_streaming;
  uint8_t supports_spec_decode;
  uint64_t max_audio_ms; /* 0: no limit */
  int32_t n_translate_target_languages;
  /* Fills the gap between the count at 40 and its array at 48, which is why the two are not
     neighbours. */
  uint32_t reserved0;
  const char* const* translate_target_languages;
} transcribe_capabilities;

/* Two of the reserved fields have to stay 0, so a record taken from uncleared memory without the
   prescribed preparation can be refused. */
typedef struct transcribe_session_params {
  uint32_t struct_size;
  uint32_t struct_version;
  uint32_t n_threads; /* 0: the library decides */
  uint32_t reserved0; /* must be 0 */
  uint32_t reserved1; /* must be 0 */
  uint32_t reserved2;
} transcribe_session_params;

/* Serves whole runs and streams alike: transcribe_run and transcribe_stream_begin both take it.
   The options are independent fields, and a model may lack some of them, for which there are
   separate status codes such as UNSUPPORTED_TASK, UNSUPPORTED_LANGUAGE and UNSUPPORTED_TIMESTAMPS. */
typedef struct transcribe_run_params {
  uint32_t struct_size;
  uint32_t struct_version;
  uint32_t task;       /* TRANSCRIBE_TASK_* */
  uint32_t timestamps; /* TRANSCRIBE_TIMESTAMPS_* */
  uint32_t pnc;        /* TRANSCRIBE_TOGGLE_*: punctuation and capitalisation */
  uint32_t itn;        /* TRANSCRIBE_TOGGLE_*: inverse text normalisation */
  uint32_t diarize;    /* TRANSCRIBE_TOGGLE_* */
  uint32_t reserved0;
  const char* language; /* NULL or "auto": detect */
  const char* target_language;
  uint8_t keep_special_tags;
  /* One flag byte at 48 and these seven bring the next pointer to 56. */
  uint8_t reserved1[7];
  const void* family_ext; /* a family extension record, or NULL */
  /* The default is -1 and not 0, so a record that was merely zero-filled does not ask for the
     default; the _init function has to run as well. */
  int32_t spec_k_drafts;  /* -1: the model's default */
  uint32_t reserved2;
  /* An array of n_vocabulary texts. The count is a separate field further on, so change both
     together. */
  const char* const* vocabulary;
  int32_t n_vocabulary;
  uint32_t reserved3;
  const char* prompt;
  const char* prefix;
} transcribe_run_params;

/* Reached through family_ext of transcribe_run_params. It has a header of its own, so it must be
   prepared by its own _init function in addition to the run record that points to it. */
typedef struct transcribe_whisper_run_ext {
  uint32_t struct_size;
  uint32_t struct_version;
  uint32_t ext_kind; /* TRANSCRIBE_EXT_WHISPER_RUN */
  uint32_t reserved0;
  const char* initial_prompt;
  /* Holds the place between the pointer, which ends at 24, and the flag at 44: 24 + 20 = 44.
     Changing this length would move every field below it. */
  uint8_t reserved1[20];
  uint8_t condition_on_prev_tokens;
  /* Rounds the single flag byte at 44 up to 48, where the 32-bit fields begin. */
  uint8_t reserved2[3];
  int32_t max_prev_context_tokens;
  /* In Whisper's decoding scheme, a window whose text compresses too well or whose average log
     probability is too low is decoded again at a temperature raised by the increment. The starting
     value, the step and the thresholds therefore work together and should be tuned as a set. */
  float temperature;
  float temperature_inc;
  float compression_ratio_thold;
  float logprob_thold;
  float no_speech_thold;
  uint32_t seed;
  float max_initial_timestamp;
} transcribe_whisper_run_ext;

/* Given to transcribe_stream_begin next to the run record. Both records have a family_ext; this
   one takes the stream kinds, not the Whisper run record. */
typedef struct transcribe_stream_params {
  uint32_t struct_size;
  uint32_t struct_version;
  const void* family_ext; /* a stream extension record, or NULL */
  uint32_t commit_policy; /* TRANSCRIBE_COMMIT_* */
  uint32_t stable_prefix_agreement_n; /* 0: the library's default (2) */
} transcribe_stream_params;

/* Its members are 32 bits wide, so without reserved1 the record would end at 20 bytes and fail the
   size check of 24. */
typedef struct transcribe_parakeet_stream_ext {
  uint32_t struct_size;
  uint32_t struct_version;
  uint32_t ext_kind;
  uint32_t reserved0;
  int32_t att_context_right;
  uint32_t reserved1;
} transcribe_parakeet_stream_ext;

/* A different kind from transcribe_parakeet_stream_ext, with its own number, although both names
   begin alike. Three lengths in milliseconds fill offsets 16 to 27, and reserved1 rounds the
   record to 32. */
typedef struct transcribe_parakeet_buffered_stream_ext {
  uint32_t struct_size;
  uint32_t struct_version;
  uint32_t ext_kind;
  uint32_t reserved0;
  int32_t left_ms;
  int32_t chunk_ms;
  int32_t right_ms;
  uint32_t reserved1;
} transcribe_parakeet_buffered_stream_ext;

/* The same size and layout as transcribe_parakeet_stream_ext, so the size check cannot tell them
   apart; ext_kind is what separates them. */
typedef struct transcribe_moonshine_streaming_stream_ext {
  uint32_t struct_size;
  uint32_t struct_version;
  uint32_t ext_kind;
  uint32_t reserved0;
  int32_t min_decode_interval_ms;
  uint32_t reserved1;
} transcribe_moonshine_streaming_stream_ext;

/* Its two settings fill bytes 16 to 23, so it reaches 24 bytes without a trailing reserved field. */
typedef struct transcribe_voxtral_realtime_stream_ext {
  uint32_t struct_size;
  uint32_t struct_version;
  uint32_t ext_kind;
  uint32_t reserved0;
  int32_t num_delay_tokens;
  int32_t min_decode_interval_ms;
} transcribe_voxtral_realtime_stream_ext;

/* Filled by both transcribe_stream_feed and transcribe_stream_finalize. It reports that something
   changed and how far the audio has come, but carries no text; the text is fetched with
   transcribe_stream_get_text. */
typedef struct transcribe_stream_update {
  uint32_t struct_size;
  uint32_t struct_version;
  uint8_t result_changed;
  uint8_t is_final;
  /* The flags take bytes 8 and 9; these two bring revision to 12. */
  uint8_t reserved0[2];
  int32_t revision;
  int64_t input_received_ms;
  int64_t audio_committed_ms;
  int64_t buffered_ms;
  /* Separate flags for the two parts of the text, so a display can redraw the tentative part alone
     while the committed part stands. */
  uint8_t committed_changed;
  uint8_t tentative_changed;
  uint8_t reserved1[6];
} transcribe_stream_update;

/* Three texts, each with its length, so a caller need not search for the terminating zero. The
   pointers do not outlive the next stream call on the session, so copy what is needed before
   feeding again. revision is also found in transcribe_stream_update, which lets a caller match a
   text to an update. */
typedef struct transcribe_stream_text {
  uint32_t struct_size;
  uint32_t struct_version;
  const char* full;
  size_t full_len;
  const char* committed;
  size_t committed_len;
  const char* tentative;
  size_t tentative_len;
  int32_t revision;
  uint32_t reserved0;
} transcribe_stream_text;

/* Words and tokens are not nested here but named as runs in the session's lists: first_word 5 with
   n_words 3 means words 5, 6 and 7 of transcribe_get_word. With n_words 0 the run is empty and
   first_word should not be used as an index. */
typedef struct transcribe_segment {
  uint32_t struct_size;
  uint32_t struct_version;
  int64_t t0_ms;
  int64_t t1_ms;
  int32_t first_word;
  int32_t n_words;
  int32_t first_token;
  int32_t n_tokens;
  const char* text;
  int32_t speaker_id;
  uint32_t reserved0;
} transcribe_segment;

/* A list of its own, counted by transcribe_n_speaker_segments and not by transcribe_n_segments, so
   an index into one list says nothing about the other. It has times and a speaker but no text. */
typedef struct transcribe_speaker_segment {
  uint32_t struct_size;
  uint32_t struct_version;
  int64_t t0_ms;
  int64_t t1_ms;
  int32_t speaker_id;
  /* NaN compares unequal even to itself and makes every ordering test false, so check it with
     isnan before setting it against a limit. */
  float p; /* NaN when the library has no probability */
} transcribe_speaker_segment;

/* Links both ways: seg_index leads up to the segment, while first_token and n_tokens name the
   word's run of tokens, as in transcribe_segment. */
typedef struct transcribe_word {
  uint32_t struct_size;
  uint32_t struct_version;
  int64_t t0_ms;
  int64_t t1_ms;
  int32_t seg_index;
  int32_t first_token;
  int32_t n_tokens;
  float p;
  const char* text;
} transcribe_word;

/* The lowest level of the result, so it has links upward only, to its segment and its word. Its
   field order differs from that of transcribe_word, so the two cannot be read through one layout. */
typedef struct transcribe_token {
  uint32_t struct_size;
  uint32_t struct_version;
  int32_t id;
  float p;
  int64_t t0_ms;
  int64_t t1_ms;
  int32_t seg_index;
  int32_t word_index;
  const char* text;
} transcribe_token;

/* Floats, so parts of a millisecond survive, unlike the whole-number times in the result records. */
typedef struct transcribe_timings {
  uint32_t struct_size;
  uint32_t struct_version;
  float load_ms;
  float mel_ms;
  float encode_ms;
  float decode_ms;
} transcribe_timings;

typedef struct transcribe_vad_session_params {
  uint32_t struct_size;
  uint32_t struct_version;
  uint32_t n_threads;
  float threshold; /* speech segments: probability above it */
} transcribe_vad_session_params;

/* Read from the model by transcribe_vad_get_info, so a caller can prepare its audio before it
   opens a session. */
typedef struct transcribe_vad_info {
  uint32_t struct_size;
  uint32_t struct_version;
  int32_t sample_rate;
  int32_t frame_size;
} transcribe_vad_info;

typedef struct transcribe_vad_result {
  uint32_t struct_size;
  uint32_t struct_version;
  /* With frames of 512 samples, for instance, a first feed of 1300 completes two frames, so this
     is 2 and 276 samples wait. The next feed replaces the count, so read the probabilities after
     each feed; the segment count beside it keeps growing. */
  int32_t n_probs;    /* probabilities of the frames completed by the last feed */
  int32_t n_segments; /* speech segments since the session began or was reset */
  int64_t samples_processed;
  float threshold;
  uint32_t reserved0;
} transcribe_vad_result;

/* Times alone; the number of these records that can be fetched is n_segments of
   transcribe_vad_result. */
typedef struct transcribe_vad_segment {
  uint32_t struct_size;
  uint32_t struct_version;
  int64_t t0_ms;
  int64_t t1_ms;
} transcribe_vad_segment;

/* ---------------------------------------------------------------------------------------- */
/* Setup */

typedef void (*transcribe_log_callback)(uint32_t level, const char* message, void* user_data);

/* Installs the log callback (NULL: the library stays silent). Call it first. */
TRANSCRIBE_API void transcribe_log_set(transcribe_log_callback callback, void* user_data);
/* The short form, with no record to prepare. Use transcribe_init_backends_ex to name a module
   directory or to register the CPU alone. */
TRANSCRIBE_API transcribe_status transcribe_init_backends_default(void);
/* Run this before setting any field, since it writes the defaults and would overwrite earlier
   choices. The same order holds for the other _init functions that prepare a record: clear,
   initialise, set, pass. */
TRANSCRIBE_API void transcribe_backend_init_params_init(transcribe_backend_init_params* params);
TRANSCRIBE_API transcribe_status transcribe_init_backends_ex(const transcribe_backend_init_params* params);
/* Bit n set: backend number n can be used. */
TRANSCRIBE_API uint32_t transcribe_allowed_backends(void);
/* Needs no model or session, so it can be called to identify the library before anything is
   loaded. */
TRANSCRIBE_API const char* transcribe_version(void);
/* NULL for a code the library does not know. */
TRANSCRIBE_API const char* transcribe_status_string(transcribe_status status);

/* Devices */

TRANSCRIBE_API int32_t transcribe_device_count(void);
/* Indexes run from 0 to transcribe_device_count() - 1. The handle can go into the load record or
   to transcribe_device_get_info. */
TRANSCRIBE_API const transcribe_device* transcribe_device_get(int32_t index);
TRANSCRIBE_API void transcribe_device_info_init(transcribe_device_info* info);
TRANSCRIBE_API transcribe_status transcribe_device_get_info(const transcribe_device* device,
                                                            transcribe_device_info* info);

/* Models */

TRANSCRIBE_API void transcribe_model_load_params_init(transcribe_model_load_params* params);
/* The return value is the status, so the new model comes back through out_model; use it only after
   TRANSCRIBE_OK and release it with transcribe_model_free. */
TRANSCRIBE_API transcribe_status transcribe_model_load_file(const char* path,
                                                            const transcribe_model_load_params* params,
                                                            transcribe_model** out_model);
/* Also ends the life of texts and arrays obtained from the model, such as its architecture name
   and the language lists in a capabilities record. Copy those that must last longer. */
TRANSCRIBE_API void transcribe_model_free(transcribe_model* model);
/* A text, not one of the TRANSCRIBE_BACKEND_ numbers, so it cannot be compared with the field of
   the load record. */
TRANSCRIBE_API const char* transcribe_model_backend(const transcribe_model* model);
TRANSCRIBE_API const char* transcribe_model_arch_string(const transcribe_model* model);
TRANSCRIBE_API const char* transcribe_model_variant_string(const transcribe_model* model);
/* Tells which device was taken, which matters when the load record left the choice to the library. */
TRANSCRIBE_API const transcribe_device* transcribe_model_device(const transcribe_model* model);
/* A plain yes or no, with no status to explain a refusal. The number is one of the
   TRANSCRIBE_FEATURE_ values. */
TRANSCRIBE_API bool transcribe_model_supports(const transcribe_model* model, uint32_t feature);
TRANSCRIBE_API void transcribe_capabilities_init(transcribe_capabilities* caps);
TRANSCRIBE_API transcribe_status transcribe_model_get_capabilities(const transcribe_model* model,
                                                                   transcribe_capabilities* caps);

/* Sessions and runs */

TRANSCRIBE_API void transcribe_session_params_init(transcribe_session_params* params);
/* Follows the pattern of loading a model: status as the return value, handle through the last
   argument, and a matching free call. */
TRANSCRIBE_API transcribe_status transcribe_session_init(transcribe_model* model,
                                                         const transcribe_session_params* params,
                                                         transcribe_session** out_session);
/* Texts read from the session, including those that segment, word and token records point to, end
   with it. */
TRANSCRIBE_API void transcribe_session_free(transcribe_session* session);
TRANSCRIBE_API void transcribe_run_params_init(transcribe_run_params* params);
TRANSCRIBE_API void transcribe_whisper_run_ext_init(transcribe_whisper_run_ext* ext);
/* 16 kHz mono samples. After TRANSCRIBE_ERR_ABORTED, _OUTPUT_TRUNCATED and _OUTPUT_REPEATING
 * the session holds the partial result. */
TRANSCRIBE_API transcribe_status transcribe_run(transcribe_session* session, const float* samples,
                                                int32_t n_samples, const transcribe_run_params* params);

/* Results: of the last run, or of the last finalized stream */

TRANSCRIBE_API int32_t transcribe_n_segments(const transcribe_session* session);
/* This count and its neighbours bound the index of the matching get call: valid indexes are 0 to
   count - 1, and a count of 0 leaves nothing to fetch. */
TRANSCRIBE_API int32_t transcribe_n_words(const transcribe_session* session);
TRANSCRIBE_API int32_t transcribe_n_tokens(const transcribe_session* session);
TRANSCRIBE_API int32_t transcribe_n_speaker_segments(const transcribe_session* session);
TRANSCRIBE_API const char* transcribe_full_text(const transcribe_session* session);
TRANSCRIBE_API const char* transcribe_raw_text(const transcribe_session* session);
TRANSCRIBE_API const char* transcribe_detected_language(const transcribe_session* session);
/* Ask this before relying on word or token times: a request of AUTO names no kind, so the request
   alone does not say what came back. */
TRANSCRIBE_API uint32_t transcribe_returned_timestamp_kind(const transcribe_session* session);
TRANSCRIBE_API void transcribe_segment_init(transcribe_segment* segment);
/* Fills a record owned by the caller, which must have been through transcribe_segment_init first,
   because the size in its header is compared. The numbers stay with the caller, but the text
   pointer still leads into the session. */
TRANSCRIBE_API transcribe_status transcribe_get_segment(const transcribe_session* session, int32_t index,
                                                        transcribe_segment* segment);
TRANSCRIBE_API void transcribe_speaker_segment_init(transcribe_speaker_segment* segment);
TRANSCRIBE_API transcribe_status transcribe_get_speaker_segment(const transcribe_session* session,
                                                                int32_t index,
                                                                transcribe_speaker_segment* segment);
TRANSCRIBE_API void transcribe_word_init(transcribe_word* word);
TRANSCRIBE_API transcribe_status transcribe_get_word(const transcribe_session* session, int32_t index,
                                                     transcribe_word* word);
TRANSCRIBE_API void transcribe_token_init(transcribe_token* token);
TRANSCRIBE_API transcribe_status transcribe_get_token(const transcribe_session* session, int32_t index,
                                                      transcribe_token* token);
TRANSCRIBE_API void transcribe_timings_init(transcribe_timings* timings);
/* Takes no index: there is one set of timings for the session, not one for each segment. */
TRANSCRIBE_API transcribe_status transcribe_get_timings(const transcribe_session* session,
                                                        transcribe_timings* timings);

/* Streams */

TRANSCRIBE_API void transcribe_stream_params_init(transcribe_stream_params* params);
/* Choose the _init function that fits the model's family, then point family_ext of the stream
   record at the result. The four stream extensions differ in fields and kind, so one must not be
   prepared with another's function. */
TRANSCRIBE_API void transcribe_parakeet_stream_ext_init(transcribe_parakeet_stream_ext* ext);
TRANSCRIBE_API void transcribe_parakeet_buffered_stream_ext_init(transcribe_parakeet_buffered_stream_ext* ext);
TRANSCRIBE_API void transcribe_moonshine_streaming_stream_ext_init(transcribe_moonshine_streaming_stream_ext* ext);
TRANSCRIBE_API void transcribe_voxtral_realtime_stream_ext_init(transcribe_voxtral_realtime_stream_ext* ext);
/* Opens the stream on an existing session; samples then go in through transcribe_stream_feed until
   transcribe_stream_finalize closes it. The run record sets what is recognised, the stream record
   how the text is committed. */
TRANSCRIBE_API transcribe_status transcribe_stream_begin(transcribe_session* session,
                                                         const transcribe_run_params* run_params,
                                                         const transcribe_stream_params* stream_params);
TRANSCRIBE_API void transcribe_stream_update_init(transcribe_stream_update* update);
/* Can be called again and again with pieces of any convenient length; update describes the stream
   after this piece. Prepare the update record with its _init function before its first use. */
TRANSCRIBE_API transcribe_status transcribe_stream_feed(transcribe_session* session, const float* samples,
                                                        int32_t n_samples, transcribe_stream_update* update);
TRANSCRIBE_API uint32_t transcribe_stream_get_state(const transcribe_session* session);
/* Takes an update record as feeding does, since closing the stream can still change the text.
   Afterwards the ordinary result calls, such as transcribe_full_text, read the finished stream. */
TRANSCRIBE_API transcribe_status transcribe_stream_finalize(transcribe_session* session,
                                                            transcribe_stream_update* update);
/* Texts fetched earlier from the session become invalid here, so copy a result that is still
   wanted before resetting. */
TRANSCRIBE_API transcribe_status transcribe_stream_reset(transcribe_session* session);
TRANSCRIBE_API void transcribe_stream_text_init(transcribe_stream_text* text);
TRANSCRIBE_API transcribe_status transcribe_stream_get_text(const transcribe_session* session,
                                                            transcribe_stream_text* text);

/* Voice activity detection */

TRANSCRIBE_API void transcribe_vad_session_params_init(transcribe_vad_session_params* params);
/* The model is an ordinary transcribe_model from transcribe_model_load_file, but the session made
   from it works with the transcribe_vad_ calls alone. */
TRANSCRIBE_API transcribe_status transcribe_vad_session_init(transcribe_model* model,
                                                             const transcribe_vad_session_params* params,
                                                             transcribe_vad_session** out_session);
TRANSCRIBE_API void transcribe_vad_info_init(transcribe_vad_info* info);
/* Takes the model and not a session, so the expected sample rate is known before any session
   exists. */
TRANSCRIBE_API transcribe_status transcribe_vad_get_info(const transcribe_model* model, transcribe_vad_info* info);
/* Scores every whole frame; a trailing part frame waits for the next feed. */
TRANSCRIBE_API transcribe_status transcribe_vad_stream_feed(transcribe_vad_session* session, const float* samples,
                                                            int32_t n_samples);
/* The probabilities of the frames the last feed completed (n_probs of the result), or NULL. */
TRANSCRIBE_API const float* transcribe_vad_probs(const transcribe_vad_session* session);
TRANSCRIBE_API void transcribe_vad_result_init(transcribe_vad_result* result);
/* Call it after a feed: it gives the number of probabilities that transcribe_vad_probs points to
   and the number of segments that can be fetched. */
TRANSCRIBE_API transcribe_status transcribe_vad_get_result(const transcribe_vad_session* session,
                                                           transcribe_vad_result* result);
TRANSCRIBE_API void transcribe_vad_segment_init(transcribe_vad_segment* segment);
TRANSCRIBE_API transcribe_status transcribe_vad_get_segment(const transcribe_vad_session* session, int32_t index,
                                                            transcribe_vad_segment* segment);
/* Starts the count of speech segments afresh, so fetch the segments still needed before this call. */
TRANSCRIBE_API transcribe_status transcribe_vad_stream_reset(transcribe_vad_session* session);
TRANSCRIBE_API void transcribe_vad_session_free(transcribe_vad_session* session);

/* ---------------------------------------------------------------------------------------- */
/* The layouts callers rely on */

#define TRANSCRIBE_CHECK_SIZE(type, size) TRANSCRIBE_STATIC_ASSERT(sizeof(type) == (size), #type " size")
/* #type and #member turn the names into text, so a failed check names the exact field, such as
   "transcribe_word.text offset". A changed record then stops the build instead of misreading
   memory at run time. */
#define TRANSCRIBE_CHECK_OFFSET(type, member, offset) \
  TRANSCRIBE_STATIC_ASSERT(offsetof(type, member) == (offset), #type "." #member " offset")

/* 8 bytes of header, an 8-byte pointer and two 32-bit fields make 24. The checks fix pointers at 8
   bytes, so the header compiles for 64-bit targets only. */
TRANSCRIBE_CHECK_SIZE(transcribe_backend_init_params, 24);
TRANSCRIBE_CHECK_OFFSET(transcribe_backend_init_params, module_dir, 8);
TRANSCRIBE_CHECK_OFFSET(transcribe_backend_init_params, cpu_only, 16);

/* 8 of header, four pointers, two 64-bit sizes and two 32-bit fields: 8 + 32 + 16 + 8 = 64. */
TRANSCRIBE_CHECK_SIZE(transcribe_device_info, 64);
TRANSCRIBE_CHECK_OFFSET(transcribe_device_info, name, 8);
TRANSCRIBE_CHECK_OFFSET(transcribe_device_info, description, 16);
TRANSCRIBE_CHECK_OFFSET(transcribe_device_info, kind, 24);
TRANSCRIBE_CHECK_OFFSET(transcribe_device_info, device_id, 32);
TRANSCRIBE_CHECK_OFFSET(transcribe_device_info, memory_total, 40);
TRANSCRIBE_CHECK_OFFSET(transcribe_device_info, memory_free, 48);
TRANSCRIBE_CHECK_OFFSET(transcribe_device_info, device_type, 56);

TRANSCRIBE_CHECK_SIZE(transcribe_model_load_params, 24);
TRANSCRIBE_CHECK_OFFSET(transcribe_model_load_params, backend, 8);
TRANSCRIBE_CHECK_OFFSET(transcribe_model_load_params, device, 16);

TRANSCRIBE_CHECK_SIZE(transcribe_capabilities, 56);
TRANSCRIBE_CHECK_OFFSET(transcribe_capabilities, native_sample_rate, 8);
TRANSCRIBE_CHECK_OFFSET(transcribe_capabilities, n_languages, 12);
TRANSCRIBE_CHECK_OFFSET(transcribe_capabilities, languages, 16);
TRANSCRIBE_CHECK_OFFSET(transcribe_capabilities, max_timestamp_kind, 24);
TRANSCRIBE_CHECK_OFFSET(transcribe_capabilities, supports_language_detect, 28);
TRANSCRIBE_CHECK_OFFSET(transcribe_capabilities, supports_translate, 29);
TRANSCRIBE_CHECK_OFFSET(transcribe_capabilities, supports_streaming, 30);
TRANSCRIBE_CHECK_OFFSET(transcribe_capabilities, supports_spec_decode, 31);
TRANSCRIBE_CHECK_OFFSET(transcribe_capabilities, max_audio_ms, 32);
/* The count ends at 44 and the array starts at 48; reserved0 lies between them. */
TRANSCRIBE_CHECK_OFFSET(transcribe_capabilities, n_translate_target_languages, 40);
TRANSCRIBE_CHECK_OFFSET(transcribe_capabilities, translate_target_languages, 48);

TRANSCRIBE_CHECK_SIZE(transcribe_session_params, 24);
TRANSCRIBE_CHECK_OFFSET(transcribe_session_params, n_threads, 8);
TRANSCRIBE_CHECK_OFFSET(transcribe_session_params, reserved0, 12);
TRANSCRIBE_CHECK_OFFSET(transcribe_session_params, reserved1, 16);

TRANSCRIBE_CHECK_SIZE(transcribe_run_params, 104);
TRANSCRIBE_CHECK_OFFSET(transcribe_run_params, task, 8);
TRANSCRIBE_CHECK_OFFSET(transcribe_run_params, timestamps, 12);
TRANSCRIBE_CHECK_OFFSET(transcribe_run_params, pnc, 16);
TRANSCRIBE_CHECK_OFFSET(transcribe_run_params, itn, 20);
TRANSCRIBE_CHECK_OFFSET(transcribe_run_params, diarize, 24);
TRANSCRIBE_CHECK_OFFSET(transcribe_run_params, language, 32);
TRANSCRIBE_CHECK_OFFSET(transcribe_run_params, target_language, 40);
TRANSCRIBE_CHECK_OFFSET(transcribe_run_params, keep_special_tags, 48);
TRANSCRIBE_CHECK_OFFSET(transcribe_run_params, family_ext, 56);
/* From here 32-bit fields alternate with pointers, and reserved fields fill the gaps: 64 + 4 + 4 =
   72 for vocabulary, 80 + 4 + 4 = 88 for prompt. */
TRANSCRIBE_CHECK_OFFSET(transcribe_run_params, spec_k_drafts, 64);
TRANSCRIBE_CHECK_OFFSET(transcribe_run_params, vocabulary, 72);
TRANSCRIBE_CHECK_OFFSET(transcribe_run_params, n_vocabulary, 80);
TRANSCRIBE_CHECK_OFFSET(transcribe_run_params, prompt, 88);
TRANSCRIBE_CHECK_OFFSET(transcribe_run_params, prefix, 96);

TRANSCRIBE_CHECK_SIZE(transcribe_whisper_run_ext, 80);
TRANSCRIBE_CHECK_OFFSET(transcribe_whisper_run_ext, initial_prompt, 16);
/* The offset most easily lost in this record, since it depends on the length of reserved1. */
TRANSCRIBE_CHECK_OFFSET(transcribe_whisper_run_ext, condition_on_prev_tokens, 44);
TRANSCRIBE_CHECK_OFFSET(transcribe_whisper_run_ext, max_prev_context_tokens, 48);
TRANSCRIBE_CHECK_OFFSET(transcribe_whisper_run_ext, temperature, 52);
TRANSCRIBE_CHECK_OFFSET(transcribe_whisper_run_ext, temperature_inc, 56);
TRANSCRIBE_CHECK_OFFSET(transcribe_whisper_run_ext, compression_ratio_thold, 60);
TRANSCRIBE_CHECK_OFFSET(transcribe_whisper_run_ext, logprob_thold, 64);
TRANSCRIBE_CHECK_OFFSET(transcribe_whisper_run_ext, no_speech_thold, 68);
TRANSCRIBE_CHECK_OFFSET(transcribe_whisper_run_ext, seed, 72);
/* The last field ends at 76 + 4 = 80, exactly the size of the record, so no padding follows it. */
TRANSCRIBE_CHECK_OFFSET(transcribe_whisper_run_ext, max_initial_timestamp, 76);

TRANSCRIBE_CHECK_SIZE(transcribe_stream_params, 24);
TRANSCRIBE_CHECK_OFFSET(transcribe_stream_params, family_ext, 8);
TRANSCRIBE_CHECK_OFFSET(transcribe_stream_params, commit_policy, 16);
TRANSCRIBE_CHECK_OFFSET(transcribe_stream_params, stable_prefix_agreement_n, 20);

TRANSCRIBE_CHECK_SIZE(transcribe_parakeet_stream_ext, 24);
TRANSCRIBE_CHECK_OFFSET(transcribe_parakeet_stream_ext, att_context_right, 16);
TRANSCRIBE_CHECK_SIZE(transcribe_parakeet_buffered_stream_ext, 32);
TRANSCRIBE_CHECK_OFFSET(transcribe_parakeet_buffered_stream_ext, left_ms, 16);
TRANSCRIBE_CHECK_OFFSET(transcribe_parakeet_buffered_stream_ext, chunk_ms, 20);
TRANSCRIBE_CHECK_OFFSET(transcribe_parakeet_buffered_stream_ext, right_ms, 24);
TRANSCRIBE_CHECK_SIZE(transcribe_moonshine_streaming_stream_ext, 24);
TRANSCRIBE_CHECK_OFFSET(transcribe_moonshine_streaming_stream_ext, min_decode_interval_ms, 16);
TRANSCRIBE_CHECK_SIZE(transcribe_voxtral_realtime_stream_ext, 24);
TRANSCRIBE_CHECK_OFFSET(transcribe_voxtral_realtime_stream_ext, num_delay_tokens, 16);
TRANSCRIBE_CHECK_OFFSET(transcribe_voxtral_realtime_stream_ext, min_decode_interval_ms, 20);

TRANSCRIBE_CHECK_SIZE(transcribe_stream_update, 48);
TRANSCRIBE_CHECK_OFFSET(transcribe_stream_update, result_changed, 8);
TRANSCRIBE_CHECK_OFFSET(transcribe_stream_update, is_final, 9);
TRANSCRIBE_CHECK_OFFSET(transcribe_stream_update, revision, 12);
TRANSCRIBE_CHECK_OFFSET(transcribe_stream_update, input_received_ms, 16);
TRANSCRIBE_CHECK_OFFSET(transcribe_stream_update, audio_committed_ms, 24);
TRANSCRIBE_CHECK_OFFSET(transcribe_stream_update, buffered_ms, 32);
TRANSCRIBE_CHECK_OFFSET(transcribe_stream_update, committed_changed, 40);
TRANSCRIBE_CHECK_OFFSET(transcribe_stream_update, tentative_changed, 41);

/* The texts lie 16 bytes apart, at 8, 24 and 40, because each pointer is followed by an 8-byte
   length; size_t therefore has to be 8 bytes wide too. */
TRANSCRIBE_CHECK_SIZE(transcribe_stream_text, 64);
TRANSCRIBE_CHECK_OFFSET(transcribe_stream_text, full, 8);
TRANSCRIBE_CHECK_OFFSET(transcribe_stream_text, committed, 24);
TRANSCRIBE_CHECK_OFFSET(transcribe_stream_text, tentative, 40);

TRANSCRIBE_CHECK_SIZE(transcribe_segment, 56);
TRANSCRIBE_CHECK_OFFSET(transcribe_segment, t0_ms, 8);
TRANSCRIBE_CHECK_OFFSET(transcribe_segment, t1_ms, 16);
TRANSCRIBE_CHECK_OFFSET(transcribe_segment, first_word, 24);
TRANSCRIBE_CHECK_OFFSET(transcribe_segment, n_words, 28);
TRANSCRIBE_CHECK_OFFSET(transcribe_segment, first_token, 32);
TRANSCRIBE_CHECK_OFFSET(transcribe_segment, n_tokens, 36);
TRANSCRIBE_CHECK_OFFSET(transcribe_segment, text, 40);
TRANSCRIBE_CHECK_OFFSET(transcribe_segment, speaker_id, 48);

TRANSCRIBE_CHECK_SIZE(transcribe_speaker_segment, 32);
TRANSCRIBE_CHECK_OFFSET(transcribe_speaker_segment, t0_ms, 8);
TRANSCRIBE_CHECK_OFFSET(transcribe_speaker_segment, t1_ms, 16);
TRANSCRIBE_CHECK_OFFSET(transcribe_speaker_segment, speaker_id, 24);
TRANSCRIBE_CHECK_OFFSET(transcribe_speaker_segment, p, 28);

TRANSCRIBE_CHECK_SIZE(transcribe_word, 48);
TRANSCRIBE_CHECK_OFFSET(transcribe_word, t0_ms, 8);
TRANSCRIBE_CHECK_OFFSET(transcribe_word, t1_ms, 16);
TRANSCRIBE_CHECK_OFFSET(transcribe_word, seg_index, 24);
TRANSCRIBE_CHECK_OFFSET(transcribe_word, first_token, 28);
TRANSCRIBE_CHECK_OFFSET(transcribe_word, n_tokens, 32);
TRANSCRIBE_CHECK_OFFSET(transcribe_word, text, 40);

/* Same size as transcribe_word and the same place for text, but the times start at 16 here and at
   8 there. */
TRANSCRIBE_CHECK_SIZE(transcribe_token, 48);
TRANSCRIBE_CHECK_OFFSET(transcribe_token, id, 8);
TRANSCRIBE_CHECK_OFFSET(transcribe_token, p, 12);
TRANSCRIBE_CHECK_OFFSET(transcribe_token, t0_ms, 16);
TRANSCRIBE_CHECK_OFFSET(transcribe_token, t1_ms, 24);
TRANSCRIBE_CHECK_OFFSET(transcribe_token, seg_index, 32);
TRANSCRIBE_CHECK_OFFSET(transcribe_token, word_index, 36);
TRANSCRIBE_CHECK_OFFSET(transcribe_token, text, 40);

TRANSCRIBE_CHECK_SIZE(transcribe_timings, 24);
TRANSCRIBE_CHECK_OFFSET(transcribe_timings, load_ms, 8);
TRANSCRIBE_CHECK_OFFSET(transcribe_timings, mel_ms, 12);
TRANSCRIBE_CHECK_OFFSET(transcribe_timings, encode_ms, 16);
TRANSCRIBE_CHECK_OFFSET(transcribe_timings, decode_ms, 20);

/* 8 bytes of header plus two 32-bit fields; threshold takes the last four bytes, 12 to 15. */
TRANSCRIBE_CHECK_SIZE(transcribe_vad_session_params, 16);
TRANSCRIBE_CHECK_OFFSET(transcribe_vad_session_params, n_threads, 8);
TRANSCRIBE_CHECK_SIZE(transcribe_vad_info, 16);
TRANSCRIBE_CHECK_OFFSET(transcribe_vad_info, sample_rate, 8);
TRANSCRIBE_CHECK_OFFSET(transcribe_vad_info, frame_size, 12);
/* n_probs and n_segments fill bytes 8 to 15, so the 64-bit samples_processed falls on 16 without a
   gap, and threshold with reserved0 completes the 32. */
TRANSCRIBE_CHECK_SIZE(transcribe_vad_result, 32);
TRANSCRIBE_CHECK_OFFSET(transcribe_vad_result, n_probs, 8);
TRANSCRIBE_CHECK_SIZE(transcribe_vad_segment, 24);
TRANSCRIBE_CHECK_OFFSET(transcribe_vad_segment, t0_ms, 8);
TRANSCRIBE_CHECK_OFFSET(transcribe_vad_segment, t1_ms, 16);

#ifdef __cplusplus
}
#endif

#endif /* KVISL_TRANSCRIBE_H */
