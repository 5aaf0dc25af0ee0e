// Run and stream parameter records filled from our options.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "1_ground/engine_binding/binding.hpp"

namespace vimse {
namespace {

using namespace std::string_literals;

TEST(BuildRunParams, CopiesEveryOptionIntoItsMember) {
  // Neighbouring members get different values where they can, so that a swap shows: pnc is On and
  // itn is Off, which arrive as 2 and 1.
  RunOptions o;
  o.task = Task::Translate;
  o.timestamps = TimestampKind::Word;
  o.pnc = Toggle::On;
  o.itn = Toggle::Off;
  o.diarize = Toggle::On;
  o.language = "nb";
  o.target_language = "en";
  o.keep_special_tags = true;
  o.spec_k_drafts = 3;
  o.vocabulary = {"Kvisla", "Bodø"};
  o.prompt = "møtereferat";
  o.prefix = "Hei";
  auto built = build_run_params(o);
  ASSERT_TRUE(built) << built.error().text();
  const transcribe_run_params& p = *built->get();
  EXPECT_EQ(p.struct_size, sizeof(transcribe_run_params));
  // The expected codes are plain numbers, not our enum values cast over, so renumbering an enum on
  // our side cannot slip past unnoticed.
  EXPECT_EQ(p.task, 1u);
  EXPECT_EQ(p.timestamps, 3u);
  EXPECT_EQ(p.pnc, 2u);
  EXPECT_EQ(p.itn, 1u);
  EXPECT_EQ(p.diarize, 2u);
  EXPECT_STREQ(p.language, "nb");
  EXPECT_STREQ(p.target_language, "en");
  EXPECT_EQ(p.keep_special_tags, 1);
  EXPECT_EQ(p.spec_k_drafts, 3);
  // Has to stop the test on a wrong count, since the next line indexes the array.
  ASSERT_EQ(p.n_vocabulary, 2);
  EXPECT_STREQ(p.vocabulary[1], "Bodø");
  EXPECT_STREQ(p.prompt, "møtereferat");
  EXPECT_STREQ(p.prefix, "Hei");
  EXPECT_EQ(p.family_ext, nullptr);

  // The record keeps pointing at its own copies after a move.
  BuiltRunParams moved = std::move(*built);
  // Short strings are often stored inside the string object itself, so moving one can change its
  // address. The pointers must still be valid in the moved-to object.
  EXPECT_STREQ(moved.get()->vocabulary[0], "Kvisla");
}

TEST(BuildRunParams, EmptyOptionsLeaveTheLibraryDefaults) {
  auto built = build_run_params(RunOptions{});
  ASSERT_TRUE(built);
  transcribe_run_params defaults{};
  transcribe_run_params_init(&defaults);
  // Comparing whole records also catches a change in a member that has no check of its own here.
  // An empty vocabulary has to leave a null pointer, not a pointer to an empty array.
  EXPECT_EQ(std::memcmp(built->get(), &defaults, sizeof defaults), 0);
  EXPECT_EQ(built->get()->vocabulary, nullptr);
  EXPECT_EQ(built->get()->n_vocabulary, 0);
  EXPECT_EQ(built->get()->language, nullptr);
}

TEST(BuildRunParams, WhisperOptionsSetOnlyWhatIsPresent) {
  RunOptions o;
  o.family = WhisperRunOptions{.seed = 42u};
  auto built = build_run_params(o);
  ASSERT_TRUE(built);
  // The extension record belongs to the built object, so the parameters are usable only while that
  // object lives.
  ASSERT_EQ(built->get()->family_ext, built->whisper_ext());
  transcribe_whisper_run_ext defaults{};
  transcribe_whisper_run_ext_init(&defaults);
  const auto* a = reinterpret_cast<const unsigned char*>(built->whisper_ext());
  const auto* b = reinterpret_cast<const unsigned char*>(&defaults);
  for (std::size_t i = 0; i < sizeof defaults; ++i) {
    // Bytes 72 to 75 are left out because the seed is the one value set; it is checked on its own
    // after the loop. The offsets are tied to the layout of the library's record and must follow
    // it if it changes.
    if (i >= 72 && i < 76) continue;
    EXPECT_EQ(a[i], b[i]) << "byte " << i;
  }
  EXPECT_EQ(built->whisper_ext()->seed, 42u);

  WhisperRunOptions all;
  all.initial_prompt = "Referat";
  // A false that is present must be written as 0, which is not the same as absent, where the
  // library's default stays.
  all.condition_on_prev_tokens = false;
  all.temperature = 0.4f;
  all.temperature_inc = 0.1f;
  all.compression_ratio_thold = 2.0f;
  all.logprob_thold = -0.5f;
  all.no_speech_thold = 0.3f;
  all.max_prev_context_tokens = 64;
  all.seed = 7u;
  all.max_initial_timestamp = 0.5f;
  o.family = all;
  built = build_run_params(o);
  ASSERT_TRUE(built);
  // Taken only after the rebuild, because the assignment above replaces the record that the
  // earlier pointers referred to.
  const auto& w = *built->whisper_ext();
  EXPECT_STREQ(w.initial_prompt, "Referat");
  EXPECT_EQ(w.condition_on_prev_tokens, 0);
  EXPECT_FLOAT_EQ(w.temperature, 0.4f);
  EXPECT_FLOAT_EQ(w.temperature_inc, 0.1f);
  EXPECT_FLOAT_EQ(w.compression_ratio_thold, 2.0f);
  EXPECT_FLOAT_EQ(w.logprob_thold, -0.5f);
  EXPECT_FLOAT_EQ(w.no_speech_thold, 0.3f);
  EXPECT_EQ(w.max_prev_context_tokens, 64);
  EXPECT_EQ(w.seed, 7u);
  EXPECT_FLOAT_EQ(w.max_initial_timestamp, 0.5f);
}

TEST(BuildRunParams, RefusesTextsWithAZeroByte) {
  // The position is the byte offset within the offending string, not the index of a list entry:
  // the bad vocabulary word is the second one, yet its position is 0.
  struct Case {
    const char* what;
    RunOptions options;
    std::size_t position;
  };
  RunOptions language, vocabulary, prompt, initial;
  // The s suffix keeps the full length. As a plain C string this would end at the zero byte,
  // leaving "nb" and nothing to refuse. Here the zero sits after two bytes, so position 2 is
  // reported.
  language.language = "nb\0x"s;
  vocabulary.vocabulary = {"ok", "\0bad"s};
  prompt.prompt = "abc\0"s;
  initial.family = WhisperRunOptions{.initial_prompt = "x\0"s};
  for (const Case& c : {Case{"language", language, 2}, Case{"vocabulary", vocabulary, 0},
                        Case{"prompt", prompt, 3}, Case{"initial prompt", initial, 1}}) {
    SCOPED_TRACE(c.what);
    auto built = build_run_params(c.options);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().kind, EngineErrorKind::InteriorNul);
    EXPECT_EQ(built.error().text(), "string contains an interior NUL byte: nul byte found in provided data at "
                                    "position: " +
                                        std::to_string(c.position));
  }
}

TEST(BuildStreamParams, PolicyAndFamilyRecords) {
  StreamOptions plain;
  plain.commit_policy = CommitPolicy::StablePrefix;
  plain.stable_prefix_agreement_n = 3;
  auto built = build_stream_params(plain);
  EXPECT_EQ(built.get()->commit_policy, 2u);
  EXPECT_EQ(built.get()->stable_prefix_agreement_n, 3u);
  EXPECT_EQ(built.get()->family_ext, nullptr);

  StreamOptions buffered;
  // Only the chunk length is given, so the other two lengths must equal what the library's own
  // init function sets, not zero.
  buffered.family = ParakeetBufferedStreamOptions{.chunk_ms = 1500};
  built = build_stream_params(buffered);
  // The family pointer is untyped, so the cast is right only for the family chosen in the options.
  const auto* b = static_cast<const transcribe_parakeet_buffered_stream_ext*>(built.get()->family_ext);
  ASSERT_NE(b, nullptr);
  transcribe_parakeet_buffered_stream_ext defaults{};
  transcribe_parakeet_buffered_stream_ext_init(&defaults);
  EXPECT_EQ(b->struct_size, 32u);
  EXPECT_EQ(b->chunk_ms, 1500);
  EXPECT_EQ(b->left_ms, defaults.left_ms);
  EXPECT_EQ(b->right_ms, defaults.right_ms);

  StreamOptions voxtral;
  voxtral.family = VoxtralRealtimeStreamOptions{.num_delay_tokens = 4, .min_decode_interval_ms = 200};
  built = build_stream_params(voxtral);
  const auto* v = static_cast<const transcribe_voxtral_realtime_stream_ext*>(built.get()->family_ext);
  // The kind tag tells the library which record stands behind the untyped pointer, so it has to
  // match the family.
  EXPECT_EQ(v->ext_kind, static_cast<uint32_t>(TRANSCRIBE_EXT_VOXTRAL_REALTIME_STREAM));
  EXPECT_EQ(v->num_delay_tokens, 4);
  EXPECT_EQ(v->min_decode_interval_ms, 200);

  StreamOptions parakeet;
  parakeet.family = ParakeetStreamOptions{.att_context_right = 2};
  // The built object is a temporary that lives to the end of this statement. Reading through its
  // pointer is fine here, but keeping the pointer for later would not be.
  EXPECT_EQ(static_cast<const transcribe_parakeet_stream_ext*>(build_stream_params(parakeet).get()->family_ext)
                ->att_context_right,
            2);
  StreamOptions moonshine;
  moonshine.family = MoonshineStreamingOptions{};
  built = build_stream_params(moonshine);  // the record lives in what is built
  // This family was given no values, yet a record with its kind must still be attached.
  const auto* m = static_cast<const transcribe_moonshine_streaming_stream_ext*>(built.get()->family_ext);
  EXPECT_EQ(m->ext_kind, static_cast<uint32_t>(TRANSCRIBE_EXT_MOONSHINE_STREAMING_STREAM));
}

TEST(DeviceRecords, DeviceInformationAndItsIdentity) {
  transcribe_device_info info{};
  transcribe_device_info_init(&info);
  info.name = "GPU0";
  info.description = "";
  info.kind = "GPU";
  info.device_id = "pci:3";
  info.memory_total = 8ull << 30;
  info.memory_free = 1ull << 30;
  // A code with no matching device type becomes Unknown instead of being cast into the enum as it
  // is.
  info.device_type = 9;
  EngineDevice d = read_device_info(info, nullptr, std::nullopt);
  EXPECT_EQ(d.device_type, DeviceType::Unknown);
  EXPECT_EQ(d.memory_free, 1ull << 30);
  EXPECT_FALSE(d.index);
  DeviceInfo di = to_device_info(d);
  // With an id present, the key is built from the kind and the id, so it does not depend on the
  // name.
  EXPECT_EQ(di.key, R"(["GPU","id","pci:3"])");

  info.device_id = "";  // an empty id counts as none
  info.device_type = 2;
  d = read_device_info(info, nullptr, 4u);
  EXPECT_EQ(d.device_type, DeviceType::Igpu);
  di = to_device_info(d);
  // Without an id, the name takes its place, and the middle element says which of the two was
  // used, so an id and a name with the same text give different keys.
  EXPECT_EQ(di.key, R"(["GPU","name","GPU0"])");
  EXPECT_EQ(di.index, std::optional<std::uint64_t>(4));
  // The id wins over the name "x", and its quote is escaped, so the key stays valid JSON.
  EXPECT_EQ(device_key("GPU", std::string("a\"b"), "x"), R"(["GPU","id","a\"b"])");

  // Same devices: key and index position by position; names and memory do not count.
  DeviceInfo a{.name = "A", .kind = "GPU", .index = 0u, .key = "k1"};
  DeviceInfo b{.name = "B", .kind = "GPU", .index = 1u, .key = "k2"};
  DeviceInfo a_renamed = a;
  a_renamed.name = "A2";
  a_renamed.memory_total = 5;
  DeviceInfo a_moved = a;
  a_moved.index = 2u;
  EXPECT_TRUE(same_devices({a, b}, {a_renamed, b}));
  // The same devices in another order count as a change.
  EXPECT_FALSE(same_devices({a, b}, {b, a}));
  EXPECT_FALSE(same_devices({a, b}, {a}));
  // The key is the same, but the index went from 0 to 2, and that alone makes the lists differ.
  EXPECT_FALSE(same_devices({a}, {a_moved}));
  DeviceInfo no_index = a;
  no_index.index.reset();
  // An absent index is not the same as index 0, while two absent ones match.
  EXPECT_FALSE(same_devices({a}, {no_index}));
  EXPECT_TRUE(same_devices({no_index}, {no_index}));
}

}  // namespace
}  // namespace vimse
