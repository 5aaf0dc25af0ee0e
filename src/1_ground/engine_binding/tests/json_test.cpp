// The JSON forms of the option and result records: exact key order on writing, strict reading.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "1_ground/engine_binding/options.hpp"
#include "1_ground/engine_binding/records.hpp"
#include "base/json.hpp"

namespace vimse {
namespace {

using base::json::from_str;
using base::json::to_string;

// Checks both directions: the value must write exactly this text, so key order and number format
// count, and the text must read back as an equal value. The ASSERT stops only this helper when the
// read fails, which keeps the dereference below it from touching an empty result; the calling test
// goes on.
template <class T>
void expect_round_trip(const T& value, std::string_view text) {
  EXPECT_EQ(to_string(value), text);
  auto back = from_str<T>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, value);
}

// Removing any one key of a strict record's text fails the read, naming that key.
template <class T>
void expect_every_key_required(std::string_view text) {
  auto tree = base::json::parse(text);
  ASSERT_TRUE(tree);
  // Only top-level keys are visited. A nested record needs a call of its own, as LoadedInfo and
  // its Capabilities get below.
  for (const auto& member : tree->as_object()) {
    SCOPED_TRACE(member.key);
    // Each round starts from the full tree, so exactly one key is missing at a time. Erasing from
    // the copy also leaves the object being iterated, and the key in use, untouched.
    base::json::Value copy = *tree;
    copy.erase(member.key);
    auto r = from_str<T>(base::json::to_string(copy));
    ASSERT_FALSE(r);
    // The backquotes are part of the search, so a longer key that merely contains this one does
    // not count as naming it.
    EXPECT_NE(r.error().message.find("`" + member.key + "`"), std::string::npos) << r.error().message;
  }
}

TEST(RunOptionsJson, WritesEveryKeyInOrder) {
  // A default record still writes all its keys: absent optionals as null, an empty list as [], and
  // enums by name.
  expect_round_trip(RunOptions{},
                    R"({"task":"Transcribe","timestamps":"Auto","pnc":"Default","itn":"Default","diarize":"Default",)"
                    R"("language":null,"target_language":null,"keep_special_tags":false,"spec_k_drafts":-1,)"
                    R"("family":null,"vocabulary":[],"prompt":null,"prefix":null})");

  RunOptions o;
  o.task = Task::Translate;
  o.timestamps = TimestampKind::Word;
  o.pnc = Toggle::On;
  o.itn = Toggle::Off;
  o.language = "nb";
  o.keep_special_tags = true;
  o.spec_k_drafts = 2;
  // The seed is the largest 32-bit unsigned value, which a signed conversion would turn into -1.
  // The temperature must come out as 0.2, the short form of the float; widened to double first, it
  // would show extra digits such as 0.20000000298. Members not set here are written as null, not
  // left out.
  o.family = WhisperRunOptions{.initial_prompt = "Møte", .temperature = 0.2f, .seed = 4294967295u};
  o.vocabulary = {"Kvisla", "\"sitat\""};
  o.prefix = "p";
  expect_round_trip(
      o, R"({"task":"Translate","timestamps":"Word","pnc":"On","itn":"Off","diarize":"Default","language":"nb",)"
         R"("target_language":null,"keep_special_tags":true,"spec_k_drafts":2,"family":{"Whisper":{)"
         R"("initial_prompt":"Møte","condition_on_prev_tokens":null,"temperature":0.2,"temperature_inc":null,)"
         R"("compression_ratio_thold":null,"logprob_thold":null,"no_speech_thold":null,)"
         R"("max_prev_context_tokens":null,"seed":4294967295,"max_initial_timestamp":null}},)"
         R"("vocabulary":["Kvisla","\"sitat\""],"prompt":null,"prefix":"p"})");

  // A temperature that is not a number travels as null and comes back absent.
  RunOptions nan;
  // The round-trip helper cannot be used here: the record that comes back has no temperature, so
  // it does not equal the one written.
  nan.family = WhisperRunOptions{.temperature = std::numeric_limits<float>::quiet_NaN()};
  const std::string text = to_string(nan);
  EXPECT_NE(text.find(R"("temperature":null)"), std::string::npos);
  auto back = from_str<RunOptions>(text);
  ASSERT_TRUE(back);
  EXPECT_FALSE(std::get<WhisperRunOptions>(*back->family).temperature);
}

TEST(RunOptionsJson, ReadsStrictlyWithDefaults) {
  auto empty = from_str<RunOptions>("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, RunOptions{});
  // For an optional member, null and a missing key mean the same.
  EXPECT_EQ(from_str<RunOptions>(R"({"family":null})").value(), RunOptions{});

  // A record may also be given as an array, with values taken in key order. One element sets task,
  // and the members past the end keep their defaults, so spec_k_drafts stays -1.
  auto array = from_str<RunOptions>(R"(["Translate"])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->task, Task::Translate);
  EXPECT_EQ(array->spec_k_drafts, -1);

  // A whole number is accepted where a float is expected. The reverse does not hold: the list
  // below refuses 1.0 for an integer.
  auto whole_temperature = from_str<RunOptions>(R"({"family":{"Whisper":{"temperature":1,"seed":4294967295}}})");
  ASSERT_TRUE(whole_temperature) << whole_temperature.error().to_string();
  const auto& w = std::get<WhisperRunOptions>(*whole_temperature->family);
  EXPECT_EQ(w.temperature, std::optional<float>(1.0f));
  EXPECT_EQ(w.seed, std::optional<std::uint32_t>(4294967295u));

  // An enum may also be written as an object with the name as its single key and null as its
  // value. The unknown key is skipped together with everything nested in it.
  auto keyed_enum = from_str<RunOptions>(R"({"task":{"Instruct":null},"unknown":{"deep":[1,2]}})");
  ASSERT_TRUE(keyed_enum);
  EXPECT_EQ(keyed_enum->task, Task::Instruct);

  // Missing keys are fine, but null is refused for members that are not optional. Numbers must fit
  // their type: 2147483648 is one past the largest 32-bit signed value, and a seed cannot be
  // negative. A family needs a known name and an object, enum names are case sensitive, and a
  // repeated key is an error. The last array holds fourteen elements for thirteen members, so it
  // fails on length alone.
  for (const char* bad : {
           R"({"task":null})",
           R"({"timestamps":null})",
           R"({"pnc":null})",
           R"({"keep_special_tags":null})",
           R"({"spec_k_drafts":null})",
           R"({"vocabulary":null})",
           R"({"spec_k_drafts":2147483648})",
           R"({"spec_k_drafts":1.0})",
           R"({"family":{"Whisper":{"seed":-1}}})",
           R"({"family":"Whisper"})",
           R"({"family":{"Parakeet":{}}})",
           R"({"task":"transcribe"})",
           R"({"task":"Transcribe","task":"Translate"})",
           R"(["Translate","Auto","Default","Default","Default",null,null,false,-1,null,[],null,null,"extra"])",
       }) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(from_str<RunOptions>(bad));
  }
  // The message for an unknown name has to list the accepted ones, so that whoever wrote the text
  // can correct it.
  auto unknown = from_str<RunOptions>(R"({"task":"Dictate"})");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message.find("`Transcribe`, `Translate`, `Instruct`"), std::string::npos)
      << unknown.error().message;
}

TEST(StreamOptionsJson, FamiliesAndDefaults) {
  expect_round_trip(StreamOptions{}, R"({"commit_policy":"Auto","stable_prefix_agreement_n":0,"family":null})");
  StreamOptions o;
  o.commit_policy = CommitPolicy::StablePrefix;
  o.stable_prefix_agreement_n = 3;
  o.family = VoxtralRealtimeStreamOptions{.num_delay_tokens = 4};
  expect_round_trip(o, R"({"commit_policy":"StablePrefix","stable_prefix_agreement_n":3,"family":{"VoxtralRealtime":)"
                       R"({"num_delay_tokens":4,"min_decode_interval_ms":null}}})");
  // Negative values pass through unchanged: the JSON layer checks that a number fits its type, not
  // that it makes sense as a length.
  o.family = ParakeetBufferedStreamOptions{.left_ms = -5, .right_ms = 40};
  expect_round_trip(o, R"({"commit_policy":"StablePrefix","stable_prefix_agreement_n":3,"family":{"ParakeetBuffered":)"
                       R"({"left_ms":-5,"chunk_ms":null,"right_ms":40}}})");
  o.family = ParakeetStreamOptions{.att_context_right = 1};
  // Cuts the text from the family key to the end. As family is the last key, the expected strings
  // end in three braces: the family's record, the object that names it, and the whole. If the key
  // were missing, substr would throw and the test would fail.
  auto family_part = [](const std::string& text) { return text.substr(text.find("\"family\"")); };
  EXPECT_EQ(family_part(to_string(o)), R"("family":{"ParakeetStream":{"att_context_right":1}}})");
  o.family = MoonshineStreamingOptions{};
  EXPECT_EQ(family_part(to_string(o)), R"("family":{"MoonshineStreaming":{"min_decode_interval_ms":null}}})");

  EXPECT_EQ(from_str<StreamOptions>("{}").value(), StreamOptions{});
  // An empty object still selects the family, with its members absent. That differs from a null
  // family, which selects none.
  auto buffered = from_str<StreamOptions>(R"({"family":{"ParakeetBuffered":{}}})");
  ASSERT_TRUE(buffered);
  EXPECT_EQ(std::get<ParakeetBufferedStreamOptions>(*buffered->family), ParakeetBufferedStreamOptions{});
  // A family object must hold exactly one name, so two at once are refused, as is a bare name
  // without its object. The agreement count is unsigned and does not take -1.
  for (const char* bad : {R"({"stable_prefix_agreement_n":-1})", R"({"commit_policy":null})",
                          R"({"family":"ParakeetStream"})", R"({"family":{"ParakeetStream":{},"VoxtralRealtime":{}}})",
                          R"({"family":{"ParakeetStream":{"att_context_right":2147483648}}})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(from_str<StreamOptions>(bad));
  }
}

// The rows are filled by position, so reordering members of the same type in a record would shift
// values here without a compile error; the exact text below would then show it. The fractions 0.5,
// 1.5 and 2.25 are exact in binary, so their text form leaves no rounding in doubt.
Transcript sample_transcript() {
  Transcript t;
  t.text = "Hei.";
  t.raw_text = "<|0.00|>Hei.<|0.50|>";
  t.language = "nb";
  t.timestamp_kind = TimestampKind::Token;
  t.segments = {{0, 500, 0, 1, 0, 4, "Hei.", 0}};
  t.speaker_segments = {{0, 500, 1, OptionalF32()}};
  t.words = {{10, 490, 0, 0, 4, "Hei."}};
  t.tokens = {{55, 0.5f, 10, 120, 0, 0, "H"}};
  t.timings = {1.5f, 0.0f, 0.0f, 2.25f};
  return t;
}

TEST(TranscriptJson, WritesEveryKeyInOrder) {
  // Floats keep a decimal point even when whole, so a zero timing is 0.0 while a zero integer is
  // 0. The speaker segment's absent p is written as null and must compare equal after reading,
  // although absence is held as a NaN.
  expect_round_trip(
      sample_transcript(),
      R"({"text":"Hei.","raw_text":"<|0.00|>Hei.<|0.50|>","language":"nb","timestamp_kind":"Token",)"
      R"("segments":[{"t0_ms":0,"t1_ms":500,"first_word":0,"n_words":1,"first_token":0,"n_tokens":4,"text":"Hei.",)"
      R"("speaker_id":0}],"speaker_segments":[{"t0_ms":0,"t1_ms":500,"speaker_id":1,"p":null}],)"
      R"("words":[{"t0_ms":10,"t1_ms":490,"seg_index":0,"first_token":0,"n_tokens":4,"text":"Hei."}],)"
      R"("tokens":[{"id":55,"p":0.5,"t0_ms":10,"t1_ms":120,"seg_index":0,"word_index":0,"text":"H"}],)"
      R"("timings":{"load_ms":1.5,"mel_ms":0.0,"encode_ms":0.0,"decode_ms":2.25}})");
  expect_round_trip(Transcript{}, R"({"text":"","raw_text":"","language":null,"timestamp_kind":"Auto","segments":[],)"
                                  R"("speaker_segments":[],"words":[],"tokens":[],"timings":{"load_ms":0.0,)"
                                  R"("mel_ms":0.0,"encode_ms":0.0,"decode_ms":0.0}})");
}

TEST(TranscriptJson, ReadsLenientlyButStrictlyTyped) {
  EXPECT_EQ(from_str<Transcript>("{}").value(), Transcript{});
  // A p that is missing and a p that is null both read as NaN, so later code has a single test for
  // absence. Unknown keys are skipped inside nested rows too.
  auto token = from_str<Transcript>(R"({"tokens":[{"id":3},{"p":null}],"timestamp_kind":"Word",)"
                                    R"("words":[{"text":"a","extra":{"x":[null,1.5]}}]})");
  ASSERT_TRUE(token) << token.error().to_string();
  EXPECT_TRUE(token->tokens[0].p.is_nan());
  EXPECT_TRUE(token->tokens[1].p.is_nan());
  EXPECT_EQ(token->timestamp_kind, TimestampKind::Word);
  EXPECT_EQ(token->words[0].text, "a");
  // Leniency covers missing and unknown keys only. A wrong type, a wrong-case name, a repeated
  // key, or null for a list, a plain text or a timing still fails, even deep inside a row.
  for (const char* bad : {
           R"({"timestamp_kind":"word"})",
           R"({"segments":[{"speaker_id":2147483648}]})",
           R"({"segments":[{"n_words":3.0}]})",
           R"({"segments":[{"text":"a","text":"b"}]})",
           R"({"timings":{"decode_ms":null}})",
           R"({"words":null})",
           R"({"text":null})",
           R"({"language":5})",
       }) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(from_str<Transcript>(bad));
  }
  auto duplicate = from_str<Transcript>(R"({"segments":[{"text":"a","text":"b"}]})");
  EXPECT_NE(duplicate.error().message.find("`text`"), std::string::npos);
}

TEST(LoadedInfoJson, EveryKeyIsRequired) {
  LoadedInfo info;
  info.arch = "whisper";
  info.variant = "tone";
  info.backend = "vulkan";
  info.device = "Simulated GPU";
  info.on_gpu = true;
  // Filled by position: the four flags are language detection, translation, streaming and
  // speculative decoding, in the order of the keys in the text below. Only the last is false, so
  // moving it would change the text.
  info.capabilities = {16000, {"nb", "en"}, {"en"}, TimestampKind::Token, true, true, true, false, 3600000};
  info.supports_initial_prompt = true;
  info.supports_vocabulary = true;
  const std::string text =
      R"({"arch":"whisper","variant":"tone","backend":"vulkan","device":"Simulated GPU","on_gpu":true,)"
      R"("capabilities":{"native_sample_rate":16000,"languages":["nb","en"],"translate_target_languages":["en"],)"
      R"("max_timestamp_kind":"Token","supports_language_detect":true,"supports_translate":true,)"
      R"("supports_streaming":true,"supports_spec_decode":false,"max_audio_ms":3600000},)"
      R"("supports_initial_prompt":true,"supports_long_form":false,"supports_vocabulary":true})";
  expect_round_trip(info, text);
  expect_every_key_required<LoadedInfo>(text);
  // The helper removes top-level keys only, so the nested record is checked separately from its
  // own text.
  expect_every_key_required<Capabilities>(to_string(info.capabilities));
}

TEST(DeviceInfoJson, IdAndIndexMayBeAbsentTheRestMayNot) {
  // The memory size is 8 GiB, which does not fit in 32 bits. The key is itself JSON text held in a
  // string, so its quotes are escaped once more on writing.
  DeviceInfo d{"GPU0", "Simulated GPU", "GPU", DeviceType::Igpu, "pci:3", 8589934592u, 1u, R"(["GPU","id","pci:3"])"};
  expect_round_trip(d, R"({"name":"GPU0","description":"Simulated GPU","kind":"GPU","device_type":"Igpu",)"
                       R"("device_id":"pci:3","memory_total":8589934592,"index":1,"key":"[\"GPU\",\"id\",\"pci:3\"]"})");
  DeviceInfo cpu{"CPU", "", "CPU", DeviceType::Cpu, std::nullopt, 0, std::nullopt, "k"};
  expect_round_trip(cpu, R"({"name":"CPU","description":"","kind":"CPU","device_type":"Cpu","device_id":null,)"
                         R"("memory_total":0,"index":null,"key":"k"})");
  // Leaving out device_id and index gives the same record as writing them as null.
  auto without = from_str<DeviceInfo>(R"({"name":"CPU","description":"","kind":"CPU","device_type":"Cpu",)"
                                      R"("memory_total":0,"key":"k"})");
  ASSERT_TRUE(without) << without.error().to_string();
  EXPECT_EQ(*without, cpu);
  // In turn: no memory_total, no key, a negative size for an unsigned member, and a device type in
  // the wrong case.
  for (const char* bad : {
           R"({"name":"CPU","description":"","kind":"CPU","device_type":"Cpu","key":"k"})",
           R"({"name":"CPU","description":"","kind":"CPU","device_type":"Cpu","memory_total":0})",
           R"({"name":"CPU","description":"","kind":"CPU","device_type":"Cpu","memory_total":-1,"key":"k"})",
           R"({"name":"CPU","description":"","kind":"CPU","device_type":"cpu","memory_total":0,"key":"k"})",
       }) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(from_str<DeviceInfo>(bad));
  }
}

TEST(StreamRecordsJson, DefaultsForMissingKeys) {
  // The revision is signed, and a negative one has to survive the trip.
  StreamUpdate u{true, false, -3, 1500, 1000, 500, true, false};
  expect_round_trip(u, R"({"result_changed":true,"is_final":false,"revision":-3,"input_received_ms":1500,)"
                       R"("audio_committed_ms":1000,"buffered_ms":500,"committed_changed":true,"tentative_changed":false})");
  EXPECT_EQ(from_str<StreamUpdate>(R"({"whatever":1})").value(), StreamUpdate{});
  expect_round_trip(StreamText{"a b", "a", "b"}, R"({"full":"a b","committed":"a","tentative":"b"})");
  EXPECT_EQ(from_str<StreamText>("{}").value(), StreamText{});
  // Even where every key may be missing, a repeated one is refused rather than letting the last
  // value win.
  EXPECT_FALSE(from_str<StreamText>(R"({"full":"a","full":"b"})"));
}

}  // namespace
}  // namespace vimse
