// The worker protocol on its own: request and response frames, their JSON, the strict reading
// rules, the response frame reader over a pipe, and the rendering of an unexpected answer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "2_tools/engine_supervisor/protocol.hpp"
#include "base/log.hpp"
#include "test_support.hpp"

namespace vimse {
namespace {

using test::bytes;
using test::le32;
using test::raw_frame;

// Encodes a request that is expected to succeed. An encoding error is recorded with EXPECT because
// gtest's ASSERT macros need a function returning void; the empty vector returned then makes the
// caller's own comparison fail as well.
std::vector<std::uint8_t> frame_of(const Request& r, std::span<const float> samples = {}) {
  auto frame = encode_request(r, samples);
  EXPECT_TRUE(frame) << frame.error();
  return frame ? *frame : std::vector<std::uint8_t>{};
}

// Builds the expected frame by hand: a little-endian 32-bit JSON length, the JSON, a second 32-bit
// length, then the samples as raw bytes. The JSON part is also decoded again and must give back
// the same request.
TEST(RequestFrames, CarryTheJsonAndTheAudioBehindTheirLengths) {
  struct Case {
    Request request;
    std::string json;
  };
  // The strings are compared byte for byte, so they fix the field order, the absence of spaces and
  // the writing of unset options as null. Adjacent raw literals join into one string. The device
  // key is itself JSON text, which is why its quotes come out escaped.
  const std::vector<Case> cases = {
      {request::Hello{true}, R"({"Hello":{"list_devices":true}})"},
      {request::Load{R"(C:\models\m.gguf)", Backend::Cuda, DeviceByKey{R"(["CUDA","id","0"])"}},
       R"({"Load":{"path":"C:\\models\\m.gguf","backend":"Cuda","device":{"Key":"[\"CUDA\",\"id\",\"0\"]"}}})"},
      {request::Load{"m", Backend::CpuAccel, DeviceAuto{}}, R"({"Load":{"path":"m","backend":"CpuAccel","device":"Auto"}})"},
      {request::Load{"m", Backend::Auto, DeviceByIndex{3}}, R"({"Load":{"path":"m","backend":"Auto","device":{"Index":3}}})"},
      {request::Feed{}, R"("Feed")"},
      {request::Finalize{true}, R"({"Finalize":{"want_language":true}})"},
      {request::StreamReset{}, R"("StreamReset")"},
      {request::StreamBegin{}, R"({"StreamBegin":{"run":{"task":"Transcribe","timestamps":"Auto","pnc":"Default",)"
                               R"("itn":"Default","diarize":"Default","language":null,"target_language":null,)"
                               R"("keep_special_tags":false,"spec_k_drafts":-1,"family":null,"vocabulary":[],)"
                               R"("prompt":null,"prefix":null},"stream":{"commit_policy":"Auto",)"
                               R"("stable_prefix_agreement_n":0,"family":null}}})"},
  };
  const std::vector<float> audio = {1.0f, -0.5f};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Only Run and Feed carry audio; the others send none whatever they are given.
    const bool audio_request = std::holds_alternative<request::Feed>(c.request);
    // The samples are passed to requests without audio too, which proves that the encoder drops
    // them instead of relying on the caller to send none.
    auto frame = frame_of(c.request, audio);
    auto expected = le32(static_cast<std::uint32_t>(c.json.size()));
    expected.insert(expected.end(), c.json.begin(), c.json.end());
    if (audio_request) {
      auto m = le32(8);
      expected.insert(expected.end(), m.begin(), m.end());
      // The two floats as little-endian IEEE 754: 1.0f is 0x3f800000, giving 00 00 80 3f, and
      // -0.5f is 0xbf000000, giving 00 00 00 bf. Two samples of four bytes make the section length
      // of 8 above.
      for (std::uint8_t b : {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0xbf}) expected.push_back(b);
    } else {
      // The second length is written even when there is no audio, so a reader can expect two
      // sections in both cases.
      auto m = le32(0);
      expected.insert(expected.end(), m.begin(), m.end());
    }
    EXPECT_EQ(frame, expected);
    // Takes the bare JSON without its length. ASSERT guards the dereference that follows.
    auto back = decode_request(c.json);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, c.request);
  }
  // A Feed without audio has an empty PCM section.
  EXPECT_EQ(frame_of(request::Feed{}), raw_frame(R"("Feed")"));
  auto run = frame_of(request::Run{}, audio);
  // Run's JSON is not spelled out here, so only the tail is checked: the last 8 bytes are the two
  // samples, and the 4 bytes before them must hold their length.
  EXPECT_EQ(std::vector<std::uint8_t>(run.end() - 12, run.end() - 8), le32(8));
}

TEST(RequestFrames, RefuseWhatCannotTravel) {
  // The byte 0xff cannot occur in UTF-8. The hex escape ends at the dot, since a dot is not a hex
  // digit.
  auto bad_path = encode_request(request::Load{"m\xff.gguf", Backend::Cpu, DeviceAuto{}});
  ASSERT_FALSE(bad_path);
  EXPECT_EQ(bad_path.error(), "path contains invalid UTF-8 characters");

  struct Case {
    std::uint64_t json_len, pcm_bytes;
    std::string error;  // empty: accepted
  };
  // Both sections share a limit of 0x40000000 bytes (1073741824), and the limit itself is
  // accepted. 268435456 samples of 4 bytes hit it exactly. One sample more is 268435457 / 16000 /
  // 60 = 279.6 minutes, cut to 279, so the message shows the same figure twice.
  const std::vector<Case> cases = {
      {0x40000000, 0, ""},
      {0x40000001, 0, "frame section too large: 1073741825"},
      {10, 268435456ull * 4, ""},
      {10, 268435457ull * 4, "audio too long for one transcription: 279 minutes (limit 279 minutes)"},
      {10, 300ull * 60 * 16000 * 4, "audio too long for one transcription: 300 minutes (limit 279 minutes)"},
  };
  for (const auto& c : cases) {
    // Only the sizes are passed, so limits around a gigabyte can be tested without allocating
    // buffers of that size.
    auto r = check_request_sizes(c.json_len, c.pcm_bytes);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.json_len << " " << c.pcm_bytes;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// Covers which departures from the canonical JSON are tolerated when a request is read and which
// are refused, with the wording of the error where that matters.
TEST(RequestReading, FollowsTheStrictRules) {
  struct Case {
    std::string json;
    bool ok;
    std::string names;  // a text the error must contain
  };
  // A variant without data may be a bare string or an object holding null, but not one holding {}.
  // Unknown fields are skipped, while duplicate and missing ones are errors. A struct may also
  // come as an array of its fields in order, with the exact count. The device index spans unsigned
  // 64 bits: 18446744073709551615 passes and -1 does not.
  const std::vector<Case> cases = {
      {R"("Feed")", true, ""},
      {R"({"Feed":null})", true, ""},
      {R"( { "StreamReset" : null } )", true, ""},
      {R"("feed")", false, "unknown variant `feed`, expected one of `Hello`, `Load`, `Run`, `StreamBegin`, `Feed`, "
                           "`Finalize`, `StreamReset`"},
      {R"("Hello")", false, "invalid type"},
      {R"({"Feed":{}})", false, "invalid type"},
      {R"({"Hello":{"list_devices":true},"Feed":null})", false, ""},
      {R"({"Load":{"path":"p","backend":"Cpu"}})", false, "`device`"},
      {R"({"Load":{"path":"p","backend":"Cpu","device":"Auto","extra":[1,{"x":null}]}})", true, ""},
      {R"({"Load":{"path":"p","path":"q","backend":"Cpu","device":"Auto"}})", false, "duplicate field `path`"},
      {R"({"Load":{"path":"p","backend":{"Cpu":null},"device":{"Auto":null}}})", true, ""},
      {R"({"Load":{"path":"p","backend":"cpu","device":"Auto"}})", false, "unknown variant `cpu`"},
      {R"({"Load":{"path":"p","backend":"Cpu","device":{"Index":-1}}})", false, ""},
      {R"({"Load":{"path":"p","backend":"Cpu","device":{"Index":18446744073709551615}}})", true, ""},
      {R"({"Load":["p","Cpu","Auto"]})", true, ""},
      {R"({"Load":["p","Cpu"]})", false, "3 elements"},
      {R"({"Hello":[true,false]})", false, ""},
      {R"({"Hello":{"list_devices":1}})", false, ""},
      {R"({"Run":{"options":{}}})", true, ""},
      {R"({"Run":{}})", false, "`options`"},
      {R"({"Finalize":{"want_language":false}} x)", false, "trailing characters"},
      {R"({"Hello":{"list_devices":true}})", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = decode_request(c.json);
    EXPECT_EQ(static_cast<bool>(r), c.ok) << (r ? "" : r.error().to_string());
    // An empty text means that only the verdict is checked, for refusals whose wording is left
    // open.
    if (!r && !c.names.empty()) {
      EXPECT_NE(r.error().to_string().find(c.names), std::string::npos) << r.error().to_string();
    }
  }
  // Nesting is bounded.
  std::string deep = R"({"Load":{"path":"p","backend":"Cpu","device":"Auto","x":)" + std::string(130, '[') +
                     std::string(130, ']') + "}}";
  // The 130 arrays sit in an unknown field that would otherwise be skipped, and their brackets
  // balance, so depth is the only ground for refusal. The bound therefore has to hold for skipped
  // values too.
  EXPECT_FALSE(decode_request(deep));
}

// Checks three things per value: the exact JSON written, that reading it gives an equal value, and
// that the frame is this JSON followed by an empty PCM section.
TEST(ResponseJson, RoundTripsEveryVariantInCanonicalForm) {
  DeviceInfo gpu{"GPU", "Simulated GPU", "Vulkan", DeviceType::Gpu, "0000:01", 1 << 30, 1, R"(["Vulkan","id","0000:01"])"};
  // The initialisers go by position, and many neighbours are bools. Swapping two such fields in
  // the struct would still compile; the expected JSON below, which names them, is what can reveal
  // it.
  LoadedInfo loaded{"whisper", "tone", "cpu", "CPU", false,
                    Capabilities{16000, {"nb", "en"}, {"en"}, TimestampKind::Token, true, true, true, false, 3600000},
                    true, true, false};
  Transcript transcript;
  transcript.text = "hei";
  // The default OptionalF32 stands for a missing probability and is written as null. The round
  // trip below passes only if two missing values compare equal, which two plain NaN floats would
  // not.
  transcript.tokens = {Token{7, OptionalF32(), 0, 40, 0, 0, "h"}};
  // By position: revision 3, input_received_ms -5, audio_committed_ms 10, buffered_ms 2. The
  // negative value shows that times are carried signed.
  StreamUpdate update{true, false, 3, -5, 10, 2, true, false};
  const std::vector<std::pair<Response, std::string>> cases = {
      {response::Hello{}, R"({"Hello":{"devices":null}})"},
      {response::Hello{std::vector<DeviceInfo>{}}, R"({"Hello":{"devices":[]}})"},
      {response::Hello{std::vector<DeviceInfo>{gpu}},
       R"({"Hello":{"devices":[{"name":"GPU","description":"Simulated GPU","kind":"Vulkan","device_type":"Gpu",)"
       R"("device_id":"0000:01","memory_total":1073741824,"index":1,"key":"[\"Vulkan\",\"id\",\"0000:01\"]"}]}})"},
      {loaded, R"({"Loaded":{"arch":"whisper","variant":"tone","backend":"cpu","device":"CPU","on_gpu":false,)"
               R"("capabilities":{"native_sample_rate":16000,"languages":["nb","en"],"translate_target_languages":)"
               R"(["en"],"max_timestamp_kind":"Token","supports_language_detect":true,"supports_translate":true,)"
               R"("supports_streaming":true,"supports_spec_decode":false,"max_audio_ms":3600000},)"
               R"("supports_initial_prompt":true,"supports_long_form":true,"supports_vocabulary":false}})"},
      {transcript, R"({"Transcript":{"text":"hei","raw_text":"","language":null,"timestamp_kind":"Auto",)"
                   R"("segments":[],"speaker_segments":[],"words":[],"tokens":[{"id":7,"p":null,"t0_ms":0,)"
                   R"("t1_ms":40,"seg_index":0,"word_index":0,"text":"h"}],"timings":{"load_ms":0.0,"mel_ms":0.0,)"
                   R"("encode_ms":0.0,"decode_ms":0.0}}})"},
      {response::Fed{update, std::nullopt},
       R"({"Fed":{"update":{"result_changed":true,"is_final":false,"revision":3,"input_received_ms":-5,)"
       R"("audio_committed_ms":10,"buffered_ms":2,"committed_changed":true,"tentative_changed":false},"text":null}})"},
      {response::Finalized{StreamUpdate{}, StreamText{"a b", "a", " b"}, "nb"},
       R"({"Finalized":{"update":{"result_changed":false,"is_final":false,"revision":0,"input_received_ms":0,)"
       R"("audio_committed_ms":0,"buffered_ms":0,"committed_changed":false,"tentative_changed":false},)"
       R"("text":{"full":"a b","committed":"a","tentative":" b"},"language":"nb"}})"},
      {response::Ok{}, R"("Ok")"},
      {response::Error{""}, R"({"Error":""})"},
      {response::Error{"tab\there \"q\" \x01"}, R"({"Error":"tab\there \"q\" \u0001"})"},
  };
  for (const auto& [value, json] : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(response_json(value), json);
    auto back = decode_response(json);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, value);
    auto frame = encode_response_frame(value);
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, raw_frame(json));
  }
}

TEST(ResponseJson, ReadsStrictly) {
  struct Case {
    std::string json;
    bool ok;
    std::string names;
  };
  // Ok is the only variant accepted as a bare string. The stream records, Transcript and Hello
  // tolerate missing fields, whereas Loaded and a device entry do not. Fed still needs its update,
  // and Finalized needs both update and text. Revision 2147483648 is one past the largest signed
  // 32-bit value. A null timing is refused, although a token's p may be null.
  const std::vector<Case> cases = {
      {R"("Ok")", true, ""},
      {R"({"Ok":null})", true, ""},
      {R"("Hello")", false, ""},
      {R"("Fed")", false, ""},
      {R"("Finalized")", false, ""},
      {R"("Loaded")", false, ""},
      {R"("Transcript")", false, ""},
      {R"("Error")", false, ""},
      {R"("Okay")", false, "unknown variant"},
      {R"({})", false, ""},
      {R"({"Ok":null,"Error":"x"})", false, ""},
      {R"({"Fed":{"update":{}}})", true, ""},
      {R"({"Fed":{}})", false, "`update`"},
      {R"({"Finalized":{"update":{}}})", false, "`text`"},
      {R"({"Finalized":{"update":{},"text":{}}})", true, ""},
      {R"({"Finalized":{"update":{},"text":{"full":"a","full":"b"}}})", false, "duplicate field `full`"},
      {R"({"Fed":{"update":{"revision":1,"whatever":[{}]}}})", true, ""},
      {R"({"Fed":{"update":{"revision":2147483648}}})", false, ""},
      {R"({"Hello":{}})", true, ""},
      {R"({"Hello":{"devices":[{"name":"x"}]}})", false, "missing field"},
      {R"({"Transcript":{}})", true, ""},
      {R"({"Transcript":{"timings":{"decode_ms":null}}})", false, ""},
      {R"({"Loaded":{}})", false, "missing field"},
      {R"({"Error":5})", false, ""},
      {R"("Ok" "Ok")", false, "trailing characters"},
      {" \t\r\n\"Ok\"\n", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = decode_response(c.json);
    EXPECT_EQ(static_cast<bool>(r), c.ok) << (r ? "" : r.error().to_string());
    if (!r && !c.names.empty()) {
      EXPECT_NE(r.error().to_string().find(c.names), std::string::npos) << r.error().to_string();
    }
  }
  // Defaults of the stream records.
  auto fed = decode_response(R"({"Fed":{"update":{}}})");
  // An empty update takes the defaults, while a text that is absent altogether stays nullopt. The
  // extra parentheses keep the macro from splitting its argument at the comma inside the braces.
  EXPECT_EQ(std::get<response::Fed>(*fed), (response::Fed{StreamUpdate{}, std::nullopt}));
  auto fin = decode_response(R"({"Finalized":{"update":{},"text":{}}})");
  // Here text is present but empty, so it becomes a default StreamText, and the absent language
  // stays nullopt.
  EXPECT_EQ(std::get<response::Finalized>(*fin), (response::Finalized{StreamUpdate{}, StreamText{}, std::nullopt}));
}

// Dictated text must not show up in the rendering, yet the rest has to stay readable for
// diagnosis: error messages, device names, languages, times and token ids.
TEST(ResponseRendering, ReadsAsTheDebugFormAndKeepsDictationOut) {
  DeviceInfo gpu{"GPU", "Sim", "Vulkan", DeviceType::Gpu, std::nullopt, 8, 1, R"(["Vulkan","name","GPU"])"};
  Transcript transcript;
  transcript.text = "secret words";
  transcript.raw_text = "secret words";
  transcript.language = "nb";
  transcript.timings.load_ms = 1.5f;
  // Token text is dictation as well, so it is redacted like the full text. The missing
  // probability, null in JSON, is rendered as NaN.
  transcript.tokens = {Token{7, OptionalF32(), 0, 40, 0, 0, "secret"}};
  const std::vector<std::pair<Response, std::string>> cases = {
      {response::Ok{}, "Ok"},
      {response::Error{"no active stream"}, R"(Error("no active stream"))"},
      {response::Hello{}, "Hello { devices: None }"},
      {response::Hello{std::vector<DeviceInfo>{gpu}},
       R"(Hello { devices: Some([DeviceInfo { name: "GPU", description: "Sim", kind: "Vulkan", device_type: Gpu, )"
       R"(device_id: None, memory_total: 8, index: Some(1), key: "[\"Vulkan\",\"name\",\"GPU\"]" }]) })"},
      {transcript,
       "Transcript(Transcript { text: [REDACTED], raw_text: [REDACTED], language: Some(\"nb\"), timestamp_kind: Auto, "
       "segments: [], speaker_segments: [], words: [], tokens: [Token { id: 7, p: NaN, t0_ms: 0, t1_ms: 40, "
       "seg_index: 0, word_index: 0, text: [REDACTED] }], timings: Timings { load_ms: 1.5, mel_ms: 0.0, "
       "encode_ms: 0.0, decode_ms: 0.0 } })"},
      {response::Fed{StreamUpdate{}, StreamText{"a", "b", "c"}},
       "Fed { update: StreamUpdate { result_changed: false, is_final: false, revision: 0, input_received_ms: 0, "
       "audio_committed_ms: 0, buffered_ms: 0, committed_changed: false, tentative_changed: false }, text: "
       "Some(StreamText { full: [REDACTED], committed: [REDACTED], tentative: [REDACTED] }) }"},
  };
  // Whole strings are compared, so a new field has to be added here, which is the moment to decide
  // whether it must be redacted.
  for (const auto& [value, text] : cases) EXPECT_EQ(describe_response(value), text);
  LoadedInfo loaded;
  loaded.capabilities.languages = {"nb"};
  // rfind with position 0 can match only at the very start, which makes this a prefix test that
  // leaves the rest of the string open.
  EXPECT_EQ(describe_response(loaded).rfind(R"(Loaded(LoadedInfo { arch: "", variant: "", backend: "", device: "", )", 0),
            0u);
  EXPECT_NE(describe_response(loaded).find(R"(capabilities: Capabilities { native_sample_rate: 0, languages: ["nb"])"),
            std::string::npos);
}

TEST(StreamAccounting, OutstandingAudioFloorsAtZero) {
  struct Case {
    std::int64_t received, committed, buffered, expected;
  };
  // The expected values fit the larger of received minus committed and buffered, never below zero.
  // 1000 - 400 = 600 beats 100, but 1000 - 900 = 100 loses to 300. With -60 and -5 the result is
  // 0. In the last case the subtraction would overflow, so the result stays at the int64 maximum.
  const std::vector<Case> cases = {
      {1000, 400, 100, 600}, {1000, 900, 300, 300}, {-50, 10, -5, 0}, {0, 0, 0, 0},
      {std::numeric_limits<std::int64_t>::max(), -1, 0, std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    StreamUpdate u;
    u.input_received_ms = c.received;
    u.audio_committed_ms = c.committed;
    u.buffered_ms = c.buffered;
    EXPECT_EQ(outstanding_audio_ms(u), c.expected);
  }
}

// The application's reader of response frames, fed through a real pipe.
TEST(ResponseReader, StopsAtTheFirstBadFrameAndClosesTheQueue) {
  auto two = raw_frame(R"("Ok")");
  auto error = raw_frame(R"({"Error":"x"})");
  two.insert(two.end(), error.begin(), error.end());
  // The second argument sets the size of the PCM section. Eight bytes are two whole floats, so the
  // reader has to consume them and still deliver the answer.
  auto eight = raw_frame(R"("Ok")", 8);
  // Only the four length bytes are sent. The refusal must come from the number itself, before any
  // body is awaited.
  auto huge = le32(0x40000001);
  // This length is still allowed, so the reader goes on to the body and fails on the end of input
  // instead. Together with the case above, it fixes the limit as inclusive.
  auto limit = le32(0x40000000);
  auto six = raw_frame(R"("Ok")", 6);
  auto trailing = raw_frame(R"("Ok" x)");
  const std::string kError = "Transcription worker protocol error: ";
  struct Case {
    std::string name;
    std::vector<std::uint8_t> input;
    std::vector<Response> answers;
    std::string log;  // empty: no log line
  };
  // Input that ends between frames is a normal end and logs nothing; ending inside a frame is an
  // error. Columns count from 1: in "Ok" x the value takes 1 to 4, the space 5 and the x 6. The
  // NUL case passes its length of 5 explicitly, since a plain C string would end before the NUL.
  const std::vector<Case> cases = {
      {"nothing", {}, {}, ""},
      {"two frames in one write", two, {response::Ok{}, response::Error{"x"}}, ""},
      {"two bytes of a length", {7, 0}, {}, kError + "failed to fill whole buffer"},
      {"length over the limit", huge, {}, kError + "frame section too large: 1073741825"},
      {"length at the limit", limit, {}, kError + "failed to fill whole buffer"},
      {"six PCM bytes", six, {}, kError + "PCM section is not a whole number of f32s"},
      {"eight PCM bytes", eight, {response::Ok{}}, ""},
      {"trailing characters", trailing, {}, kError + "trailing characters at line 1 column 6"},
      {"a NUL after the value", raw_frame(std::string_view("\"Ok\"\0", 5)), {}, kError + "trailing characters at line 1 column 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew for each case, so that one case's log line cannot be counted in the next.
    base::log::ScopedCapture logs;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The whole input is written before anything reads, on this same thread. That works because
    // the inputs are tiny and fit in the pipe's buffer; a large one would block here.
    ASSERT_TRUE(write_all(fds[1], c.input));
    ::close(fds[1]);
    auto [tx, rx] = base::make_channel<Response>();
    // Runs on this thread until the input ends or a frame is bad. The write end is closed
    // beforehand, since otherwise the reader would wait for more after the last frame. The sender
    // is moved in so that no copy here keeps the queue open.
    read_worker_frame(fds[0], std::move(tx));
    std::vector<Response> got;
    while (auto r = rx.try_recv()) got.push_back(*r);
    EXPECT_EQ(got, c.answers);
    // With the queue drained, the error must be Closed and not merely empty: this is how the
    // receiving side learns that no more answers will come.
    EXPECT_EQ(rx.try_recv().error(), base::RecvError::Closed);
    const auto lines = logs.messages(kSupervisorLogTarget);
    if (c.log.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      // Exactly one line is expected, so the reader must report the first fault and then stop.
      EXPECT_EQ(lines, std::vector<std::string>{c.log});
    }
  }
}

TEST(ResponseReader, EndsQuietlyWhenNobodyListens) {
  base::log::ScopedCapture logs;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto frames = raw_frame(R"("Ok")");
  // A complete, valid frame is needed: the reader can notice the missing receiver only when it has
  // an answer to deliver.
  ASSERT_TRUE(write_all(fds[1], frames));
  auto [tx, rx] = base::make_channel<Response>();
  { auto gone = std::move(rx); }
  read_worker_frame(fds[0], std::move(tx));  // returns although the write end is still open
  ::close(fds[1]);
  // Called without a target, so a message logged under another name would fail the test too.
  EXPECT_TRUE(logs.messages().empty());
}

}  // namespace
}  // namespace vimse
