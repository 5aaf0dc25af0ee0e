// ModelInfo's JSON form, the product-list and catalog entries, and language matching.
#include <gtest/gtest.h>

#include <cstdlib>
#include <variant>

#include "1_ground/catalog/kvisl_models.hpp"
#include "1_ground/catalog/model_catalog.hpp"
#include "3_managers/model/catalog_speech.hpp"
#include "3_managers/model/languages.hpp"
#include "3_managers/model/model_info.hpp"
#include "3_managers/model/model_info_json.hpp"

namespace vimse::model {
namespace {

// The description holds quotes and a non-ASCII letter so that the JSON test covers escaping and
// UTF-8. Fields not set here keep their defaults, and the expected text relies on those being
// false.
ModelInfo sample() {
  ModelInfo m;
  m.id = "nb-whisper-medium-q5_0";
  m.name = "NB-Whisper medium";
  m.description = "Nøyaktig \"norsk\"";
  m.filename = "nb-whisper-medium-q5_0.bin";
  m.source = UrlSource{"https://example.test/m.bin", "ab12"};
  m.size_mb = 514;
  m.partial_size = 1234;
  m.accuracy_score = 0.85f;
  m.speed_score = 0.6f;
  m.is_recommended = true;
  m.supported_languages = {"no", "nn", "en"};
  m.supports_language_selection = true;
  return m;
}

TEST(ModelInfoJson, ExactForm) {
  // Compares the whole text, so member names, their order and the members left at their defaults
  // are all fixed. The float scores must come out in short form, 0.85 rather than the digits of
  // its nearest binary value.
  EXPECT_EQ(base::json::to_string(sample()),
            R"({"id":"nb-whisper-medium-q5_0","name":"NB-Whisper medium","description":"Nøyaktig \"norsk\"",)"
            R"("filename":"nb-whisper-medium-q5_0.bin","source":{"Url":{"url":"https://example.test/m.bin","sha256":"ab12"}},)"
            R"("size_mb":514,"is_downloaded":false,"is_downloading":false,"partial_size":1234,"accuracy_score":0.85,)"
            R"("speed_score":0.6,"supports_translation":false,"is_recommended":true,"supported_languages":["no","nn","en"],)"
            R"("supports_language_selection":true,"is_custom":false,"supports_streaming":false,"supports_language_detection":false})");

  // A source with data is an object keyed by its kind, while the local one is a bare string. An
  // absent checksum is written as null, not left out.
  const struct {
    ModelSource source;
    std::string json;
  } sources[] = {
      {UrlSource{"u", std::nullopt}, R"({"Url":{"url":"u","sha256":null}})"},
      {HuggingFaceSource{"o/r", "abc"}, R"({"HuggingFace":{"repo_id":"o/r","revision":"abc"}})"},
      {LocalSource{}, R"("Local")"},
  };
  for (const auto& s : sources) {
    EXPECT_EQ(base::json::to_string(s.source), s.json);
    auto back = base::json::from_str<ModelSource>(s.json);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, s.source);
  }
  // Reading the text back must restore every compared field, including the escaped description and
  // the float scores.
  auto back = base::json::from_str<ModelInfo>(base::json::to_string(sample()));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, sample());
}

// This form is separate from the JSON one: field names are unquoted and an optional value shows as
// Some or None, in the style of Rust's debug output.
TEST(ModelInfoJson, DiagnosticText) {
  EXPECT_EQ(debug_model_source(UrlSource{"https://h/a", "ff"}), R"(Url { url: "https://h/a", sha256: Some("ff") })");
  EXPECT_EQ(debug_model_source(UrlSource{"u", std::nullopt}), R"(Url { url: "u", sha256: None })");
  EXPECT_EQ(debug_model_source(HuggingFaceSource{"o/r", "main"}), R"(HuggingFace { repo_id: "o/r", revision: "main" })");
  EXPECT_EQ(debug_model_source(LocalSource{}), "Local");
}

TEST(ProductModelInfo, FromTheList) {
  // The result depends on HF_ENDPOINT, so the address expected below holds only when that variable
  // is unset or its value is not accepted.
  const ModelInfo small = product_model_info(*catalog::find_kvisl_model("nb-whisper-small-q5_0"));
  EXPECT_EQ(small.size_mb, 167u);
  EXPECT_EQ(small.filename, "nb-whisper-small-q5_0.bin");
  // The address names a commit instead of a branch, so the checksum beside it belongs to one fixed
  // revision of the file.
  EXPECT_EQ(small.source, ModelSource(UrlSource{
                              "https://huggingface.co/NbAiLab/nb-whisper-small/resolve/"
                              "e9bb5cb83cb74c96239fd506163aa97cff2fce4c/ggml-model-q5_0.bin",
                              "2a9025afb6e825fc4ae6a46671e0cb2f43e62f1dec87270deea6fe61b5285a20"}));
  EXPECT_EQ(small.supported_languages, (std::vector<std::string>{"no", "nn", "en"}));
  EXPECT_TRUE(small.supports_language_selection);
  EXPECT_TRUE(small.is_recommended);
  EXPECT_EQ(small.accuracy_score, 0.75f);
  // The comparison is exact, so the f suffix matters: 0.8 as a double is not equal to 0.8f.
  EXPECT_EQ(small.speed_score, 0.8f);
  EXPECT_FALSE(small.supports_translation || small.supports_streaming || small.supports_language_detection ||
               small.is_custom || small.is_downloaded || small.is_downloading);

  EXPECT_EQ(product_model_info(*catalog::find_kvisl_model("nb-whisper-base-q5_0")).size_mb, 52u);
  // Collected in list order, so moving a recommended model within the list changes this result as
  // much as adding one.
  std::vector<std::string> recommended;
  for (const auto& m : catalog::kvisl_models())
    if (product_model_info(m).is_recommended) recommended.push_back(m.id);
  EXPECT_EQ(recommended, (std::vector<std::string>{"nb-whisper-medium-verbatim-q5_0", "nb-whisper-small-q5_0"}));
}

TEST(ProductModelInfo, TheHubEndpointFromTheEnvironment) {
  const catalog::KvislModel& small = *catalog::find_kvisl_model("nb-whisper-small-q5_0");
  // Builds the entry anew on each call, because the endpoint has to be read from the environment
  // after each change below.
  const auto url = [&] { return std::get<UrlSource>(product_model_info(small).source).url; };
  const std::string path = "/NbAiLab/nb-whisper-small/resolve/" + small.revision + "/ggml-model-q5_0.bin";
  struct Row {
    const char* endpoint;
    std::string base;
  };
  // A loopback address may use plain http, and its trailing slash is dropped so that the path does
  // not start with two. A refused or empty value falls back to the public hub.
  for (const Row& row : {Row{"http://127.0.0.1:4567/", "http://127.0.0.1:4567"},
                         Row{"http://hub.example.org", "https://huggingface.co"},  // plain http off loopback
                         Row{"", "https://huggingface.co"}}) {
    ::setenv("HF_ENDPOINT", row.endpoint, 1);
    EXPECT_EQ(url(), row.base + path) << row.endpoint;
  }
  ::unsetenv("HF_ENDPOINT");
  // Removing the variable tests the default and also keeps the last row's value from reaching
  // later tests in the same process.
  EXPECT_EQ(url(), "https://huggingface.co" + path);
}

TEST(Languages, NormalisedListsAndMatching) {
  // Both Chinese script variants shorten to "zh", which is kept once, at the place of the first.
  EXPECT_EQ(normalize_language_list({"zh-Hans", "zh-Hant", "en"}), (std::vector<std::string>{"zh", "en"}));
  EXPECT_EQ(normalize_language_list({"zh-Hans", "zh"}), (std::vector<std::string>{"zh"}));
  // Duplicates are found by exact bytes, so "EN" and "en" both stay and only the second "EN" goes.
  EXPECT_EQ(normalize_language_list({"EN", "en", "EN"}), (std::vector<std::string>{"EN", "en"}));

  const std::vector<std::string> en_nb = {"en", "nb"};
  // The region is ignored: "nb-NO" matches on its first subtag.
  EXPECT_EQ(match_language_code("nb-NO", en_nb), "nb");
  // "no" also accepts "nb", although the two codes share no subtag; "fil" and "tl" below are
  // paired in the same way.
  EXPECT_EQ(match_language_code("no", en_nb), "nb");
  EXPECT_EQ(match_language_code("de", {"en"}), std::nullopt);
  // The first match in the list wins, even when an exact one comes later, so the order of a
  // model's languages matters.
  EXPECT_EQ(match_language_code("en", {"en-US", "en"}), "en-US");
  EXPECT_EQ(match_language_code("fil", {"tl"}), "tl");
  EXPECT_EQ(match_language_code("EN", {"en"}), std::nullopt);  // subtags compare as bytes
}

}  // namespace
}  // namespace vimse::model
