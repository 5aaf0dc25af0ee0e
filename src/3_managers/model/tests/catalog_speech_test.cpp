// The model manager's records of the catalog's speech models, and the entries built from them.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include "1_ground/catalog/model_catalog.hpp"
#include "3_managers/model/catalog_speech.hpp"

namespace vimse::model {
namespace {

// One catalog model as JSON, with the given languages, capabilities and files.
std::string model_json(std::string_view id, std::string_view languages, std::string_view caps,
                       std::string_view files = R"({"Q8_0": {"filename": "m-Q8_0.gguf", "size": 5, "sha256": ""}})",
                       std::string_view role = "asr", std::string_view description = "") {
  // Doubled braces are literal braces to fmt. The id also forms the repository, so "m" gives
  // "org/m-gguf". The default quant is fixed at Q8_0, so a files argument without that key
  // describes a model whose default file is absent. Languages go in as raw JSON and need their own
  // quotes.
  return fmt::format(R"({{"id": "{}", "name": "M", "description": "{}", "repository": "org/{}-gguf", "revision": "rev",
      "family": "whisper", "languages": [{}], "capabilities": {}, "quant": "Q8_0", "role": "{}", "files": {}}})",
                     id, description, id, languages, caps, role, files);
}

// Wraps the models in a whole catalog and parses it, so the tests pass through the real parser.
// Results are keyed by model id.
catalog::ModelCatalog catalog_of(const std::vector<std::string>& models, std::string_view results = "{}") {
  std::string list;
  for (const auto& m : models) list += (list.empty() ? "" : ",") + m;
  auto parsed = catalog::parse_model_catalog(
      fmt::format(R"({{"schema": 2, "transcribeCpp": "0.4.0", "models": [{}], "results": {}}})", list, results));
  EXPECT_TRUE(parsed) << parsed.error();
  // After a parse error the empty catalog lets the caller go on to its own size check instead of
  // reading a value that is not there.
  return parsed ? *parsed : catalog::ModelCatalog{};
}

// There is no "timestamps" key here; the description test below shows that its absence reads as
// not supported.
constexpr std::string_view kNoCaps = R"({"streaming": false, "translate": false, "languageDetection": false})";

// Each rejected model fails for one reason: no file for the default quant, a file inside a
// subfolder, no files at all, or a role other than "asr".
TEST(CatalogSpeechRecords, OnlySingleFileSpeechModelsGetARecord) {
  const auto records = build_catalog_speech_records(catalog_of({
      model_json("plain", R"("en")", kNoCaps),
      model_json("no-default-file", R"("en")", kNoCaps, R"({"F16": {"filename": "f.gguf", "size": 1, "sha256": ""}})"),
      model_json("in-a-folder", R"("en")", kNoCaps, R"({"Q8_0": {"filename": "sub/m.gguf", "size": 1, "sha256": ""}})"),
      model_json("no-files", R"("en")", kNoCaps, "{}"),
      model_json("vad", "", kNoCaps, R"({"Q8_0": {"filename": "v.gguf", "size": 1, "sha256": ""}})", "vad"),
  }));
  ASSERT_EQ(records.size(), 1u);
  // The id is the repository, a slash and the default file's name.
  EXPECT_EQ(records[0].id, "org/plain-gguf/m-Q8_0.gguf");
  EXPECT_EQ(records[0].source, ModelSource(HuggingFaceSource{"org/plain-gguf", "rev"}));
}

// The files are given smallest first, so the expected order can only come from sorting by size.
TEST(CatalogSpeechRecords, FilesLargestFirstAndTheDefaultFile) {
  const auto records = build_catalog_speech_records(catalog_of({model_json("m", R"("en")", kNoCaps,
      R"({"Q8_0": {"filename": "m-Q8_0.gguf", "size": 657000000, "sha256": ""},
          "F16": {"filename": "m-F16.gguf", "size": 1236000000, "sha256": ""},
          "F32": {"filename": "m-F32.gguf", "size": 2473323520, "sha256": ""}})")}));
  ASSERT_EQ(records.size(), 1u);
  const CatalogSpeechRecord& r = records[0];
  ASSERT_EQ(r.files.size(), 3u);
  EXPECT_EQ(r.files[0].quant, "F32");
  EXPECT_EQ(r.files[1].quant, "F16");
  EXPECT_EQ(r.files[2].quant, "Q8_0");
  EXPECT_EQ(r.id, "org/m-gguf/m-Q8_0.gguf");
  // Addresses are compared: default_file points into the record's own list, so the pointer is good
  // only while that list is unchanged.
  EXPECT_EQ(default_file(r), &r.files[2]);

  CatalogSpeechRecord no_default = r;
  // A default quant that matches no file falls back to the first, which is the largest; an empty
  // list gives nullptr.
  no_default.default_quant = "Q4_K_M";
  EXPECT_EQ(default_file(no_default), &no_default.files[0]);
  no_default.files.clear();
  EXPECT_EQ(default_file(no_default), nullptr);
}

// Without a usable measurement speed is 0.1 and accuracy 0. "fast" has a German error of 1, yet
// its 0.67 is what the English 5.98 gives alone in the last test. "german" is scored by its own
// language, while "other-language" is French with only a German result and gets 0. In "zero" an
// accelerated figure of 0 is not replaced by the cpu figure of 30.
TEST(CatalogSpeechRecords, Scores) {
  const auto records = build_catalog_speech_records(catalog_of(
      {model_json("fast", R"("en")", kNoCaps), model_json("unmeasured", R"("en")", kNoCaps),
       model_json("german", R"("de")", kNoCaps), model_json("cpu-only", R"("en")", kNoCaps),
       model_json("zero", R"("en")", kNoCaps), model_json("other-language", R"("fr")", kNoCaps)},
      R"({"fast": {"accuracy": {"en": {"error": 5.98}, "de": {"error": 1}}, "performance": {"accelerated": 8, "cpu": 1}},
          "german": {"accuracy": {"de": {"error": 7.33}}},
          "cpu-only": {"performance": {"cpu": 24}},
          "zero": {"performance": {"accelerated": 0, "cpu": 30}},
          "other-language": {"accuracy": {"de": {"error": 2}}}})"));
  ASSERT_EQ(records.size(), 6u);
  // One row for each model, in catalog order, which the builder has to keep.
  const struct {
    float speed, accuracy;
  } expected[] = {{0.63f, 0.67f}, {0.1f, 0.0f}, {0.1f, 0.61f}, {0.95f, 0.0f}, {0.1f, 0.0f}, {0.1f, 0.0f}};
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(records[i].id);
    // Floats are compared exactly, so the scores must be rounded to the same two-decimal values.
    EXPECT_EQ(records[i].speed_score, expected[i].speed);
    EXPECT_EQ(records[i].accuracy_score, expected[i].accuracy);
  }
}

TEST(CatalogSpeechRecords, GeneratedDescriptions) {
  std::string many;
  // Writes "l0" to "l24"; with the two repeats added below the list has 27 strings but 25 distinct
  // languages.
  for (int i = 0; i < 25; ++i) many += fmt::format("{}\"l{}\"", i ? "," : "", i);
  many += R"(,"l0", "L0")";  // repeats, also after lower-casing, count once
  // The cases fix the wording: no language reads as English, several give a count, and a code
  // without a known name, such as "de", is shown as it is. Region and case are dropped before
  // counting, so "ZH" and "zh-CN" are one language. Capabilities follow a fixed order:
  // translation, detection, streaming, timestamps.
  const struct {
    std::string languages, caps, description;
  } cases[] = {
      {R"("de")", R"({"streaming": false, "translate": true, "languageDetection": false, "timestamps": true})",
       "de speech-to-text with translation, timestamps."},
      {R"("en")", std::string(kNoCaps), "English speech-to-text."},
      {many, R"({"streaming": false, "translate": false, "languageDetection": true})",
       "25-language speech-to-text with auto language detection."},
      {"", R"({"streaming": true, "translate": false, "languageDetection": false})", "English speech-to-text with streaming."},
      {R"("nb-NO")", std::string(kNoCaps), "nb speech-to-text."},
      {R"("ZH", "zh-CN")", std::string(kNoCaps), "Chinese speech-to-text."},
      {R"("uk")", R"({"streaming": true, "translate": true, "languageDetection": true, "timestamps": true})",
       "Ukrainian speech-to-text with translation, auto language detection, streaming, timestamps."},
  };
  for (const auto& c : cases) {
    const auto records = build_catalog_speech_records(catalog_of({model_json("m", c.languages, c.caps)}));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].description, c.description) << c.languages;
  }
  const auto given = build_catalog_speech_records(
      catalog_of({model_json("m", R"("en")", kNoCaps, R"({"Q8_0": {"filename": "m.gguf", "size": 1, "sha256": ""}})", "asr", "Own words.")}));
  // A description in the catalog is used unchanged, and nothing is generated.
  EXPECT_EQ(given[0].description, "Own words.");
}

TEST(CatalogSpeechRecords, ShippedCatalog) {
  const auto& records = catalog_speech_records();
  // The same address twice shows that the list is built once and shared.
  EXPECT_EQ(&records, &catalog_speech_records());
  EXPECT_EQ(records.size(), 73u);  // every speech model of the shipped catalog installs as one file
  auto find = [&](std::string_view name) -> const CatalogSpeechRecord& {
    auto it = std::find_if(records.begin(), records.end(), [&](const auto& r) {
      // The leading slash makes the whole repository name match, so "whisper-medium" does not find
      // a longer name that merely ends that way.
      return std::get<HuggingFaceSource>(r.source).repo_id.ends_with("/" + std::string(name) + "-gguf");
    });
    EXPECT_NE(it, records.end()) << name;
    return *it;
  };
  const CatalogSpeechRecord& medium = find("whisper-medium");
  EXPECT_EQ(medium.list_order, 5u);
  EXPECT_TRUE(medium.recommended);
  EXPECT_TRUE(medium.id.ends_with("/whisper-medium-gguf/whisper-medium-Q8_0.gguf")) << medium.id;
  EXPECT_EQ(medium.metadata.architecture, "whisper");
  EXPECT_FALSE(medium.metadata.unrecognized_architecture);
  const CatalogSpeechRecord& small = find("whisper-small");
  // Without a list order catalog_model_rank returns kNoRank, which puts the model after the ranked
  // ones.
  EXPECT_EQ(small.list_order, std::nullopt);
  EXPECT_FALSE(small.recommended);
  // A place in the list and a recommendation are separate: this model has the first without the
  // second.
  EXPECT_EQ(find("Fun-ASR-MLT-Nano-2512").list_order, 10u);
  EXPECT_FALSE(find("Fun-ASR-MLT-Nano-2512").recommended);
  EXPECT_EQ(find("moss-transcribe-diarize").name, "MOSS Transcribe Diarize");
  // Nothing that is not speech recognition is offered.
  for (const auto& r : records) EXPECT_EQ(r.id.find("silero"), std::string::npos);
}

TEST(CatalogModelInfo, DefaultAndOtherFiles) {
  const auto records = build_catalog_speech_records(catalog_of(
      {model_json("m", R"("zh-Hans", "zh-Hant", "en")", R"({"streaming": true, "translate": false, "languageDetection": true})",
                  R"({"Q8_0": {"filename": "m-Q8_0.gguf", "size": 3145728, "sha256": ""},
                      "F16": {"filename": "m-F16.gguf", "size": 6291456, "sha256": ""}})")},
      R"({"m": {"accuracy": {"en": {"error": 5.98}}}})"));
  ASSERT_EQ(records.size(), 1u);
  CatalogSpeechRecord r = records[0];
  // Both fields are set by hand on a copy, so the checks do not depend on how the builder fills
  // them.
  r.recommended = true;
  r.list_order = 1;

  // A null file describes the model without a chosen file: the id stays the default one, while
  // filename and size are empty.
  const ModelInfo def = catalog_model_info(r, nullptr, 0, false, false);
  EXPECT_EQ(def.id, r.id);
  EXPECT_EQ(def.name, "M");
  EXPECT_EQ(def.filename, "");
  EXPECT_EQ(def.size_mb, 0u);
  EXPECT_TRUE(def.is_recommended);
  // Both Chinese script variants shorten to "zh", which is kept once at its first position.
  EXPECT_EQ(def.supported_languages, (std::vector<std::string>{"zh", "en"}));
  EXPECT_TRUE(def.supports_language_selection);
  EXPECT_TRUE(def.supports_streaming);
  EXPECT_TRUE(def.supports_language_detection);
  EXPECT_FALSE(def.supports_translation);
  EXPECT_EQ(def.accuracy_score, 0.67f);
  EXPECT_EQ(def.speed_score, 0.1f);

  // The default file's entry has the same id as the one without a file, so both stand for one
  // registry key. The partial size and the two flags are passed in by the caller.
  const ModelInfo q8 = catalog_model_info(r, default_file(r), 10, true, true);
  EXPECT_EQ(q8.id, "org/m-gguf/m-Q8_0.gguf");
  EXPECT_EQ(q8.id, r.id);
  EXPECT_EQ(q8.name, "M");
  // Sizes are in units of 1048576 bytes: 3145728 / 1048576 = 3.
  EXPECT_EQ(q8.size_mb, 3u);
  EXPECT_TRUE(q8.is_recommended);
  EXPECT_EQ(q8.partial_size, 10u);
  EXPECT_TRUE(q8.is_downloaded && q8.is_downloading);

  // Index 0 is F16 although the JSON lists Q8_0 first, because the larger file leads.
  const ModelInfo f16 = catalog_model_info(r, &r.files[0], 0, false, false);
  EXPECT_EQ(f16.id, "org/m-gguf/m-F16.gguf");
  // A file other than the default carries its quant in the name, which tells the two entries apart
  // in a list.
  EXPECT_EQ(f16.name, "M (F16)");
  EXPECT_EQ(f16.filename, "m-F16.gguf");
  EXPECT_EQ(f16.size_mb, 6u);
  // The record is recommended, but only its default file passes that on.
  EXPECT_FALSE(f16.is_recommended);
  EXPECT_FALSE(f16.is_custom);
  EXPECT_EQ(f16.source, r.source);
}

}  // namespace
}  // namespace vimse::model
