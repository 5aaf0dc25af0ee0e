// The embedded catalog: the shipped document's promised shape, and the strict reading of any
// catalog document with its two fatal checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <fmt/core.h>

#include "1_ground/catalog/model_catalog.hpp"
#include "1_ground/env/system_languages.hpp"
#include "base/thread.hpp"

namespace vimse::catalog {
namespace {

// Tallies the models by whatever string `key` returns. The result is an ordered map, so a test can
// compare it with a literal whatever the catalog's own order, and the comparison fails on a wrong
// count as well as on a key that is missing or unexpected.
std::map<std::string, int> count_by(const ModelCatalog& c, auto key) {
  std::map<std::string, int> counts;
  for (const CatalogModel& m : c.models) ++counts[key(m)];
  return counts;
}

// Finds the first model with this id and returns a reference into `c`, which must outlive its use.
// The ids passed in are expected to exist, and a missing one is reported by name.
const CatalogModel& model(const ModelCatalog& c, std::string_view id) {
  auto it = std::find_if(c.models.begin(), c.models.end(), [&](const CatalogModel& m) { return m.id == id; });
  EXPECT_NE(it, c.models.end()) << id;
  return *it;
}

TEST(ShippedCatalog, HoldsTheModelsInTheirOrder) {
  const ModelCatalog& c = model_catalog();
  // Both calls must give the same object, not an equal copy, so references taken from one call
  // still hold after another.
  EXPECT_EQ(&c, &model_catalog());
  EXPECT_EQ(c.schema, 2u);
  EXPECT_EQ(c.transcribe_cpp, "0.4.0");
  // Vectors compare element by element, so moving, renaming, adding or dropping a model in the
  // shipped document fails here until this list follows. The order is part of what is promised:
  // the curated models come first.
  const std::vector<std::string> expected = {
      // the curated ones
      "parakeet-unified-en-0.6b", "nemotron-3.5-asr-streaming-0.6b", "canary-180m-flash",
      "cohere-transcribe-03-2026", "whisper-medium", "Voxtral-Mini-4B-Realtime-2602", "parakeet-ultra",
      "parakeet-tdt-0.6b-v3", "parakeet-tdt-0.6b-v2", "Qwen3-ASR-0.6B", "Fun-ASR-MLT-Nano-2512", "canary-1b-v2",
      "canary-qwen-2.5b", "cohere-transcribe-arabic-07-2026", "Fun-ASR-Nano-2512", "gigaam-v3-e2e-ctc",
      "gigaam-v3-e2e-rnnt", "granite-speech-5.0-470m-turboctc", "granite-speech-4.1-2b", "medasr",
      "parakeet-tdt_ctc-110m", "multitalker-parakeet-streaming-0.6b-v1", "Qwen3-ASR-1.7B", "SenseVoiceSmall",
      "Voxtral-Mini-3B-2507", "whisper-small", "whisper-large-v3-turbo", "Breeze-ASR-25", "whisper-large-v3",
      // the others
      "canary-1b", "canary-1b-flash", "diar_streaming_sortformer_4spk-v2.1", "gigaam-v3-ctc", "gigaam-v3-rnnt",
      "granite-4.0-1b-speech", "granite-speech-4.1-2b-nar", "granite-speech-4.1-2b-plus",
      "granite-speech-5.0-470m-turboctc-nc", "lang-id-voxlingua107-ecapa", "moonshine-base", "moonshine-base-ar",
      "moonshine-base-ja", "moonshine-base-ko", "moonshine-base-uk", "moonshine-base-vi", "moonshine-base-zh",
      "moonshine-streaming-medium", "moonshine-streaming-small", "moonshine-streaming-tiny", "moonshine-tiny",
      "moonshine-tiny-ar", "moonshine-tiny-ja", "moonshine-tiny-ko", "moonshine-tiny-uk", "moonshine-tiny-vi",
      "moonshine-tiny-zh", "MOSS-Transcribe-Diarize", "nemotron-speech-streaming-en-0.6b", "orukeet",
      "parakeet-ctc-0.6b", "parakeet-ctc-1.1b", "parakeet-primeline", "parakeet-rnnt-0.6b", "parakeet-rnnt-1.1b",
      "parakeet-tdt_ctc-1.1b", "parakeet-tdt-1.1b", "silero-vad-v6.2", "Voxtral-Small-24B-2507", "whisper-base",
      "whisper-base.en", "whisper-large", "whisper-large-v2", "whisper-medium.en", "whisper-small.en",
      "whisper-tiny", "whisper-tiny.en"};
  std::vector<std::string> ids;
  for (const CatalogModel& m : c.models) ids.push_back(m.id);
  EXPECT_EQ(ids, expected);
}

TEST(ShippedCatalog, CountsHold) {
  const ModelCatalog& c = model_catalog();
  // One entry for each of the 73 speech models. The catalog has 76 models, and the other three
  // roles account for the difference.
  EXPECT_EQ(c.results.size(), 73u);
  EXPECT_EQ(count_by(c, [](auto& m) { return m.role; }),
            (std::map<std::string, int>{{"asr", 73}, {"diarize", 1}, {"langid", 1}, {"vad", 1}}));
  // The counts add up to the same 76 models, so a model that changes family shows up as two wrong
  // numbers.
  EXPECT_EQ(count_by(c, [](auto& m) { return m.family; }),
            (std::map<std::string, int>{{"parakeet", 16}, {"moonshine", 14}, {"whisper", 13}, {"canary", 4},
                                        {"gigaam", 4}, {"granite_speech", 3}, {"moonshine_streaming", 3},
                                        {"cohere_asr", 2}, {"qwen3_asr", 2}, {"funasr_nano", 2},
                                        {"granite5_ctc", 2}, {"voxtral", 2}, {"voxtral_realtime", 1},
                                        {"canary_qwen", 1}, {"medasr", 1}, {"sensevoice", 1}, {"sortformer", 1},
                                        {"granite_speech_nar", 1}, {"ecapa_tdnn", 1}, {"moss", 1},
                                        {"silero_vad", 1}}));
  // A model without a minimum engine would be counted under "none". That key is not expected, so
  // every shipped model has to state one, although the reader lets it be absent.
  EXPECT_EQ(count_by(c, [](auto& m) { return m.min_engine.value_or("none"); }),
            (std::map<std::string, int>{{"0.2.4", 69}, {"0.3.0", 3}, {"0.4.0", 4}}));
  // The counts alone would not notice two models swapping their versions, so the ones above the
  // common 0.2.4 are also named.
  for (std::string_view id : {"canary-180m-flash", "canary-1b", "canary-1b-flash"})
    EXPECT_EQ(model(c, id).min_engine, "0.3.0") << id;
  for (std::string_view id : {"parakeet-ultra", "orukeet", "lang-id-voxlingua107-ecapa", "silero-vad-v6.2"})
    EXPECT_EQ(model(c, id).min_engine, "0.4.0") << id;

  std::map<std::string, int> variants;
  std::map<std::string, int> variant_sets;
  int streaming = 0, translate = 0, detection = 0, timestamps = 0, empty_descriptions = 0;
  for (const CatalogModel& m : c.models) {
    // The variants a model offers, joined into one string. The list below fixes their order, so
    // two models with the same files give the same string whatever order their files are stored
    // in.
    std::string set;
    for (std::string_view v : {"F32", "BF16", "F16", "Q8_0", "Q6_K", "Q5_K_M", "Q4_K_M"}) {
      auto f = m.files.find(std::string(v));
      if (f == m.files.end()) continue;
      ++variants[std::string(v)];
      // The comma goes in only from the second variant on: "F32", then "F32,F16", then
      // "F32,F16,Q8_0".
      set += set.empty() ? std::string(v) : "," + std::string(v);
      // Every file is named by the model id and its variant.
      EXPECT_EQ(f->second.filename, fmt::format("{}-{}.gguf", m.id, v));
    }
    ++variant_sets[set];
    // The reader accepts a model whose default variant has no file, so the shipped document is
    // held to it here.
    EXPECT_TRUE(m.files.contains(m.quant)) << m.id;
    // This model ships nothing but F32, so the usual Q8_0 default could not name one of its files.
    EXPECT_EQ(m.quant, m.id == "silero-vad-v6.2" ? "F32" : "Q8_0") << m.id;
    // The one repository whose name differs from the model id, in letter case alone. ends_with()
    // compares exactly, so it needs its own spelling.
    const std::string repo_name = m.id == "MOSS-Transcribe-Diarize" ? "moss-transcribe-diarize" : m.id;
    EXPECT_TRUE(m.repository.ends_with("/" + repo_name + "-gguf")) << m.repository;
    // The part before the first slash is the owner. Each model's owner is compared with the first
    // model's, so all repositories belong to the same one.
    EXPECT_EQ(m.repository.substr(0, m.repository.find('/')), c.models[0].repository.substr(0, c.models[0].repository.find('/')));
    // A bool adds 0 or 1, so these sums are the number of models that have the capability.
    streaming += m.capabilities.streaming;
    translate += m.capabilities.translate;
    detection += m.capabilities.language_detection;
    timestamps += m.capabilities.timestamps;
    empty_descriptions += m.description.empty();
  }
  // These totals follow from the sets checked next. F32 is in the sets of 36, 19 and 1 models,
  // which makes 56, and F16 is in those of 36, 18, 2 and 19, which makes 75.
  EXPECT_EQ(variants, (std::map<std::string, int>{{"F32", 56}, {"BF16", 18}, {"F16", 75}, {"Q8_0", 75},
                                                  {"Q6_K", 56}, {"Q5_K_M", 56}, {"Q4_K_M", 56}}));
  EXPECT_EQ(variant_sets, (std::map<std::string, int>{{"F32,F16,Q8_0,Q6_K,Q5_K_M,Q4_K_M", 36},
                                                      {"BF16,F16,Q8_0,Q6_K,Q5_K_M,Q4_K_M", 18},
                                                      {"F16,Q8_0,Q6_K,Q5_K_M,Q4_K_M", 2},
                                                      {"F32,F16,Q8_0", 19},
                                                      {"F32", 1}}));
  EXPECT_EQ(streaming, 10);
  EXPECT_EQ(translate, 16);
  EXPECT_EQ(detection, 20);
  EXPECT_EQ(timestamps, 36);
  EXPECT_EQ(empty_descriptions, 46);

  // Splits the measured models by whether they have an English accuracy figure. The two parts, 57
  // and 16, must make up the 73 results.
  int with_en = 0;
  std::set<std::string> without_en;
  for (const auto& [id, r] : c.results) {
    if (r.accuracy.contains("en"))
      ++with_en;
    else
      without_en.insert(id);
  }
  EXPECT_EQ(with_en, 57);
  EXPECT_EQ(without_en.size(), 16u);
  // The model list has four gigaam models and six each of moonshine-base- and moonshine-tiny- with
  // a language suffix, 16 in all. The closing hyphen in the prefixes keeps plain moonshine-base
  // and moonshine-tiny, which do have English figures, out of the exception.
  for (const std::string& id : without_en)
    EXPECT_TRUE(id.starts_with("gigaam") || id.starts_with("moonshine-base-") || id.starts_with("moonshine-tiny-")) << id;
}

TEST(ShippedCatalog, TellingRows) {
  const ModelCatalog& c = model_catalog();
  EXPECT_EQ(model(c, "parakeet-unified-en-0.6b").description, "Best all-around choice for English dictation");
  EXPECT_EQ(model(c, "parakeet-unified-en-0.6b").languages, std::vector<std::string>{"en"});

  // Counts models, not tags: any_of gives at most 1 for each model, however many of its languages
  // carry a region.
  int region_tagged = 0;
  for (const CatalogModel& m : c.models)
    region_tagged += std::any_of(m.languages.begin(), m.languages.end(),
                                 [](const std::string& l) { return l.find('-') != std::string::npos; });
  EXPECT_EQ(region_tagged, 1);
  // The tags looked up below contain hyphens, so this is the one model counted above. The others
  // list bare codes.
  const auto& nemotron = model(c, "nemotron-3.5-asr-streaming-0.6b").languages;
  EXPECT_EQ(nemotron.size(), 32u);
  for (std::string_view tag : {"en-US", "nb-NO", "zh-CN"})
    EXPECT_NE(std::find(nemotron.begin(), nemotron.end(), tag), nemotron.end()) << tag;

  // Only speech models take part. The language identification model lists 107 languages and would
  // otherwise be the largest.
  std::size_t most = 0;
  for (const CatalogModel& m : c.models)
    if (m.role == "asr") most = std::max(most, m.languages.size());
  EXPECT_EQ(most, 100u);
  EXPECT_EQ(model(c, "whisper-large-v3").languages.size(), 100u);
  EXPECT_EQ(model(c, "whisper-large-v3-turbo").languages.size(), 100u);

  const CatalogModel& langid = model(c, "lang-id-voxlingua107-ecapa");
  EXPECT_EQ(langid.role, "langid");
  EXPECT_EQ(langid.languages.size(), 107u);
  // The models with a role other than speech recognition have no entry at all, and the lookup says
  // so with a null pointer.
  for (std::string_view id : {"lang-id-voxlingua107-ecapa", "diar_streaming_sortformer_4spk-v2.1", "silero-vad-v6.2"})
    EXPECT_EQ(c.results_for(id), nullptr) << id;

  const CatalogModel& vad = model(c, "silero-vad-v6.2");
  EXPECT_EQ(vad.role, "vad");
  // An empty language list is valid for a model that does not deal in languages.
  EXPECT_TRUE(vad.languages.empty());
  ASSERT_EQ(vad.files.size(), 1u);
  EXPECT_EQ(vad.files.at("F32").size, 1241056u);

  // Having an entry and having speeds are separate things. This model has results, so the pointer
  // is set, but neither of its two performance figures is filled in. Code that shows speeds has to
  // handle both cases.
  const ModelResults* small24 = c.results_for("Voxtral-Small-24B-2507");
  ASSERT_NE(small24, nullptr);
  EXPECT_EQ(small24->performance, Performance{});
}

// Every language a speech model of the catalog handles, in its supported form: the set the
// settings repair and start-up test codes against.
TEST(ShippedCatalog, SpeechLanguagesCoverNorwegian) {
  // A set, because many models share languages and different tags may normalize to the same code.
  // The role filter leaves out the long list of the language identification model.
  std::set<std::string> codes;
  for (const CatalogModel& m : model_catalog().models)
    if (m.role == "asr")
      for (const std::string& l : m.languages) codes.insert(normalize_language_code(l));
  for (std::string_view code : {"nb", "nn", "en", "fil", "jv", "he", "yue", "ga"}) EXPECT_TRUE(codes.contains(std::string(code))) << code;
  // Norwegian must come out as "nb" or "nn". If a bare "no" were left, a setting holding one of
  // those codes would be tested against a set that spells the language differently.
  EXPECT_FALSE(codes.contains("no"));
  EXPECT_EQ(codes.size(), 101u);
}

// A catalog document with one model whose text is `model` and, optionally, a results object.
std::string doc_with(std::string_view model, std::string_view results = "") {
  // In the format string a doubled brace stands for one brace and {} is the slot. The object is
  // left open here, so that a results member can follow before the last line closes it. The model
  // text goes in unparsed, which lets a case pass several models with commas between them, or an
  // array in place of an object.
  std::string doc = fmt::format(R"({{"schema": 2, "transcribeCpp": "0.4.0", "models": [{}])", model);
  if (!results.empty()) doc += fmt::format(R"(, "results": {})", results);
  return doc + "}\n";
}

// The base record that the cases change. model_with() looks for exact pieces of this text, so a
// change of spacing, key order or values here breaks the cases that search for them.
constexpr std::string_view kModel = R"({"id": "m", "name": "M", "description": "", "repository": "o/m-gguf",
  "revision": "r", "family": "whisper", "languages": ["en"],
  "capabilities": {"streaming": false, "translate": true, "languageDetection": false, "timestamps": true},
  "quant": "Q8_0", "role": "asr", "minEngine": "0.2.4",
  "files": {"Q8_0": {"filename": "m-Q8_0.gguf", "size": 12, "sha256": "ab"}}})";

// Returns the base record with the first occurrence of `from` replaced. Replacing "0.2.4" with
// null, for instance, gives a record whose minEngine is null. A `from` that does not occur is
// reported, so a case cannot quietly test the unchanged record.
std::string model_with(std::string_view from, std::string_view to) {
  std::string m(kModel);
  const auto at = m.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return m.replace(at, from.size(), to);
}

TEST(CatalogReading, ReadsWhatIsGivenAndDefaultsWhatMayBeAbsent) {
  // One accepted document and what must be true of the catalog read from it. The name appears in
  // the trace of a failure.
  struct Case {
    std::string name;
    std::string doc;
    // An ASSERT inside this function leaves just the function, so the loop below still goes on to
    // the next case.
    std::function<void(const ModelCatalog&)> check;
  };
  const std::vector<Case> cases = {
      {"a whole model", doc_with(kModel),
       [](const ModelCatalog& c) {
         ASSERT_EQ(c.models.size(), 1u);
         const CatalogModel& m = c.models[0];
         EXPECT_EQ(m.id, "m");
         // The order is streaming, translate, languageDetection, timestamps, the same as in the
         // array form of a record.
         EXPECT_EQ(m.capabilities, (CatalogCaps{false, true, false, true}));
         EXPECT_EQ(m.min_engine, "0.2.4");
         EXPECT_EQ(m.files.at("Q8_0"), (CatalogFile{"m-Q8_0.gguf", 12, "ab"}));
         // A document without a results member gives an empty map, not an error.
         EXPECT_TRUE(c.results.empty());
       }},
      {"minEngine absent", doc_with(model_with(R"("minEngine": "0.2.4",)", "")),
       [](const ModelCatalog& c) { EXPECT_EQ(c.models[0].min_engine, std::nullopt); }},
      {"minEngine null", doc_with(model_with(R"("0.2.4")", "null")),
       [](const ModelCatalog& c) { EXPECT_EQ(c.models[0].min_engine, std::nullopt); }},
      {"timestamps absent", doc_with(model_with(R"(, "timestamps": true)", "")),
       [](const ModelCatalog& c) { EXPECT_FALSE(c.models[0].capabilities.timestamps); }},
      {"unknown keys anywhere are skipped",
       doc_with(model_with(R"("id": "m",)", R"("id": "m", "curated": true, "previousRevisions": [[{}]],)")) +
           "",
       [](const ModelCatalog& c) { EXPECT_EQ(c.models[0].id, "m"); }},
      {"results: empty performance, missing performance, missing accuracy, integer error",
       doc_with(kModel, R"({"a": {"accuracy": {"en": {"error": 23, "ciLower": 20.5, "x": [1]}}, "performance": {}},
                            "b": {"accuracy": {}}, "c": {"performance": {"accelerated": 8, "cpu": null}},
                            "nobody": {}})"),
       [](const ModelCatalog& c) {
         // The whole number 23 is read as a floating-point value, and the two keys beside it,
         // ciLower and x, are skipped as unknown.
         EXPECT_EQ(c.results.at("a").accuracy.at("en").error, 23.0);
         EXPECT_EQ(c.results.at("a").performance, Performance{});
         // A missing performance object reads the same as an empty one: both figures are absent.
         EXPECT_EQ(c.results.at("b").performance, Performance{});
         EXPECT_TRUE(c.results.at("c").accuracy.empty());
         // An explicit null counts as no figure, while 8 is taken as 8.0.
         EXPECT_EQ(c.results.at("c").performance, (Performance{8.0, std::nullopt}));
         // Results are not matched against the models, so an entry for an id that no model has is
         // kept.
         EXPECT_TRUE(c.results.contains("nobody"));
       }},
      {"two models with one id are both kept", doc_with(std::string(kModel) + ", " + std::string(kModel)),
       [](const ModelCatalog& c) { EXPECT_EQ(c.models.size(), 2u); }},
      {"no file under the quant, role vad, no languages",
       doc_with(model_with(R"("role": "asr")", R"("role": "vad")") + ", " +
                model_with(R"("quant": "Q8_0")", R"("quant": "F32")") + ", " +
                model_with(R"("languages": ["en"])", R"("languages": [])")),
       [](const ModelCatalog& c) { EXPECT_EQ(c.models.size(), 3u); }},
      {"positional records, a trailing default left out",
       doc_with(R"(["m", "M", "", "o/m", "r", "whisper", [], [true, false, true], "Q8_0", "asr", null,
                    {"Q8_0": ["m.gguf", 18446744073709551615, "ab"]}])",
                R"({"m": [{"en": [1.5]}, [null, 2]], "n": [{}]})"),
       [](const ModelCatalog& c) {
         // A record may also be an array of its values in field order. This model has all twelve,
         // with a null in the place of minEngine.
         const CatalogModel& m = c.models[0];
         // The caps array has three values for four fields. Just the last one, timestamps, may be
         // left out, and it becomes false. An array of two is refused in the next test.
         EXPECT_EQ(m.capabilities, (CatalogCaps{true, false, true, false}));
         EXPECT_EQ(m.min_engine, std::nullopt);
         // The largest 64-bit unsigned value must come through exactly. Read by way of a double,
         // it would be rounded to one more than the type can hold.
         EXPECT_EQ(m.files.at("Q8_0").size, 18446744073709551615u);
         EXPECT_EQ(c.results.at("m").accuracy.at("en").error, 1.5);
         // The array [null, 2] fills the accelerated figure with nothing and the cpu figure with
         // 2.0.
         EXPECT_EQ(c.results.at("m").performance, (Performance{std::nullopt, 2.0}));
       }},
      {"white space after the document", doc_with(kModel) + " \n\t\r\n",
       [](const ModelCatalog& c) { EXPECT_EQ(c.models.size(), 1u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_model_catalog(c.doc);
    // The check dereferences the result, so a refused document has to stop the test here, with the
    // reader's error as the message.
    ASSERT_TRUE(parsed) << parsed.error();
    c.check(*parsed);
  }
}

// The strict side of the reader. Each document breaks one rule, and the error must name that rule
// and give a position.
TEST(CatalogReading, RefusesWhatDoesNotMatchTheFormat) {
  // The fixed text in front of every format error. The unsupported schema failure, tested further
  // down, does not carry it.
  constexpr std::string_view kReading = "bundled catalog.json is valid JSON matching the catalog schema: ";
  struct Case {
    std::string name;
    std::string doc;
    std::string error;  // a part of the reader's error, after the fixed text
  };
  // The two other required members without braces, so that a case can close the object right away
  // or add more to it first.
  const std::string head = R"("schema": 2, "transcribeCpp": "0.4.0")";
  // Integers are strict: 2.0 and 1e3 are refused although they are whole numbers, and 4294967296
  // is one more than 32 bits can hold. Arrays are strict on length: the model array with 10 of 12
  // values is refused even though one missing value, minEngine, may be absent as a key. The
  // document itself must be an object, while the records inside it may be arrays.
  const std::vector<Case> cases = {
      {"no models", "{" + head + "}", "missing field `models`"},
      {"no schema", R"({"transcribeCpp": "0.4.0", "models": []})", "missing field `schema`"},
      {"no transcribeCpp", R"({"schema": 2, "models": []})", "missing field `transcribeCpp`"},
      {"schema with a fraction", R"({"schema": 2.0, "transcribeCpp": "", "models": []})", "invalid type: floating point `2.0`"},
      {"negative schema", R"({"schema": -1, "transcribeCpp": "", "models": []})", "invalid value: integer `-1`"},
      {"schema beyond 32 bits", R"({"schema": 4294967296, "transcribeCpp": "", "models": []})", "invalid value"},
      {"size with an exponent", doc_with(model_with(R"("size": 12)", R"("size": 1e3)")), "invalid type: floating point"},
      {"streaming absent", doc_with(model_with(R"("streaming": false, )", "")), "missing field `streaming`"},
      {"id twice in a model", doc_with(model_with(R"("id": "m",)", R"("id": "m", "id": "n",)")), "duplicate field `id`"},
      {"a string for a bool", doc_with(model_with(R"("translate": true)", R"("translate": "yes")")), "invalid type: string \"yes\", expected a boolean"},
      {"characters after the document", doc_with(kModel) + "x", "trailing characters"},
      {"a comment", "// catalog\n" + doc_with(kModel), ""},
      {"a trailing comma", "{" + head + R"(, "models": [],})", ""},
      {"the document as an array", R"([2, "0.4.0", []])", "invalid type: sequence, expected struct ModelCatalog"},
      {"a short model array", doc_with(R"(["m", "M", "", "o/m", "r", "whisper", [], [true, false, true], "Q8_0", "asr"])"),
       "invalid length 10, expected struct CatalogModel with 12 elements"},
      {"a short caps array", doc_with(model_with(R"({"streaming": false, "translate": true, "languageDetection": false, "timestamps": true})", "[true, false]")),
       "invalid length 2, expected struct CatalogCaps with 4 elements"},
      {"a short file array", doc_with(model_with(R"({"filename": "m-Q8_0.gguf", "size": 12, "sha256": "ab"})", R"(["m", 1])")),
       "invalid length 2, expected struct CatalogFile with 3 elements"},
      {"an empty accuracy cell array", doc_with(kModel, R"({"m": {"accuracy": {"en": []}}})"),
       "invalid length 0, expected struct AccuracyCell with 1 element"},
      {"a short performance array", doc_with(kModel, R"({"m": {"performance": [1.0]}})"),
       "invalid length 1, expected struct Performance with 2 elements"},
      {"a long caps array", doc_with(model_with(R"({"streaming": false, "translate": true, "languageDetection": false, "timestamps": true})", "[true, false, true, false, true]")),
       "invalid length 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_model_catalog(c.doc);
    ASSERT_FALSE(parsed);
    EXPECT_TRUE(parsed.error().starts_with(kReading)) << parsed.error();
    EXPECT_NE(parsed.error().find(c.error), std::string::npos) << parsed.error();
    // The wording in front of the position is compared in part, and the numbers are left open, so
    // the cases do not depend on exact columns. The fatal test at the end pins one position in
    // full.
    EXPECT_NE(parsed.error().find(" at line "), std::string::npos) << parsed.error();
  }
}

// This document is well formed, and its version is the one thing refused. The message is compared
// whole: it gives both versions, with neither the format prefix nor a position.
TEST(CatalogReading, AnotherSchemaIsTheSchemaFailure) {
  auto parsed = parse_model_catalog(R"({"schema": 3, "transcribeCpp": "0.5.0", "models": []})");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "bundled catalog.json has an unsupported schema: found 3, expected 2");
}

// The maps take every key; a key that repeats inside one of them keeps its later value (every
// value is still read), while a record's repeated field stays an error.
TEST(CatalogReading, RepeatedMapKeysKeepTheLaterValue) {
  // The files member holds Q8_0 twice with F16 between, and results holds "m" twice with "x"
  // between. Objects and arrays are mixed on purpose, since the rule applies to both forms.
  auto parsed = parse_model_catalog(doc_with(
      model_with(R"("files": {"Q8_0": {"filename": "m-Q8_0.gguf", "size": 12, "sha256": "ab"}})",
                 R"("files": {"Q8_0": {"filename": "a", "size": 1, "sha256": ""}, "F16": ["f", 3, ""],)"
                 R"( "Q8_0": {"filename": "b", "size": 2, "sha256": ""}})"),
      R"({"m": {"accuracy": {"en": {"error": 9.0}, "nb": [4.0], "en": [3.5]}}, "x": {}, "m": {"accuracy": {"en": [1.5], "en": [2.5]}}})"));
  ASSERT_TRUE(parsed) << parsed.error();
  const CatalogModel& model = parsed->models.at(0);
  // Three entries were given and two remain. The second Q8_0 replaced the first and F16 was
  // untouched by it.
  ASSERT_EQ(model.files.size(), 2u);
  EXPECT_EQ(model.files.at("Q8_0").filename, "b");
  EXPECT_EQ(model.files.at("Q8_0").size, 2u);
  EXPECT_EQ(parsed->results.size(), 2u);
  ASSERT_NE(parsed->results_for("m"), nullptr);
  // The later "m" replaces the earlier one whole and is not merged with it, so "nb" is gone along
  // with 9.0 and 3.5. Inside the later one, 2.5 replaces 1.5.
  EXPECT_EQ(parsed->results_for("m")->accuracy.size(), 1u);
  EXPECT_EQ(parsed->results_for("m")->accuracy.at("en").error, 2.5);

  // The first "m" would be replaced by the valid second one, but its string in place of an
  // accuracy cell is still an error.
  auto bad_earlier = parse_model_catalog(doc_with(kModel, R"({"m": {"accuracy": {"en": "x"}}, "m": {}})"));
  ASSERT_FALSE(bad_earlier);
  EXPECT_NE(bad_earlier.error().find("invalid type: string \"x\""), std::string::npos) << bad_earlier.error();
  // A record's field may not repeat even when both values are the same and empty.
  auto repeated_field = parse_model_catalog(doc_with(kModel, R"({"m": {"performance": {}, "performance": {}}})"));
  ASSERT_FALSE(repeated_field);
  EXPECT_NE(repeated_field.error().find("duplicate field `performance`"), std::string::npos) << repeated_field.error();
}

}  // namespace
}  // namespace vimse::catalog

namespace vimse::catalog {
namespace {

// The variant that panics must carry the same messages as the parser, since the panic text is what
// is left to explain a failed start.
TEST(CatalogReading, FailuresAreFatal) {
  // Returns the panic's message. A document that is accepted gives "no panic", so a missing panic
  // shows as a plain text mismatch.
  auto panic_text = [](std::string_view doc) -> std::string {
    try {
      read_model_catalog_or_panic(doc);
    } catch (const base::Panic& p) {
      return p.what();
    }
    return "no panic";
  };
  EXPECT_EQ(panic_text(R"({"schema": 3, "transcribeCpp": "", "models": []})"),
            "bundled catalog.json has an unsupported schema: found 3, expected 2");
  // The second "id" is refused as soon as it is read, before the model's missing fields matter.
  // Columns count from 1, and 62 is the closing quote of that second key.
  EXPECT_EQ(panic_text(R"({"schema": 2, "transcribeCpp": "", "models": [{"id": "a", "id": "b"}]})"),
            "bundled catalog.json is valid JSON matching the catalog schema: duplicate field `id` at line 1 column 62");
  // With a good document the function returns the catalog itself, so callers have no error to
  // handle.
  EXPECT_EQ(read_model_catalog_or_panic(R"({"schema": 2, "transcribeCpp": "", "models": []})").schema, 2u);
}

}  // namespace
}  // namespace vimse::catalog
