// The registry: lookups, the display order, the catalog rank and the download guard.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "3_managers/model/catalog_speech.hpp"
#include "3_managers/model/registry.hpp"

namespace vimse::model {
namespace {

// Sets the id and the fields the display order compares; the rest keeps ModelInfo's defaults.
ModelInfo entry(std::string id, std::string name, float accuracy, float speed, bool recommended = false) {
  ModelInfo m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.accuracy_score = accuracy;
  m.speed_score = speed;
  m.is_recommended = recommended;
  return m;
}

std::vector<std::string> ids(const std::vector<ModelInfo>& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m.id);
  return out;
}

const CatalogSpeechRecord& ranked(std::uint32_t place) {
  for (const auto& r : catalog_speech_records())
    if (r.list_order == place) return r;
  // ASSERT macros work only in functions returning void, so a missing place is recorded as a
  // non-fatal failure and the first record is returned to keep the reference valid.
  ADD_FAILURE() << "no record at place " << place;
  return catalog_speech_records().front();
}

TEST(Registry, LookupIsExact) {
  ModelRegistry registry(ModelMap{{"small", entry("small", "Whisper Small", 0.6f, 0.85f)}});
  auto found = lookup_model_info(registry, "small");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "Whisper Small");
  EXPECT_EQ(lookup_model_info(registry, "Small"), std::nullopt);
  EXPECT_EQ(lookup_model_info(registry, "smal"), std::nullopt);
  // A copy: changing it leaves the registry as it was.
  found->name = "changed";
  EXPECT_EQ(lookup_model_info(registry, "small")->name, "Whisper Small");
}

TEST(Registry, CatalogRankFollowsTheLeadingList) {
  for (std::uint32_t place = 1; place <= 10; ++place) EXPECT_EQ(catalog_model_rank(ranked(place).id), place);
  EXPECT_EQ(catalog_model_rank(ranked(1).id), 1u);
  // The loop above holds for whichever model is listed first; this ties place 1 to one file, so
  // reordering the list shows up here.
  EXPECT_TRUE(ranked(1).id.ends_with("/parakeet-unified-en-0.6b-Q8_0.gguf")) << ranked(1).id;
  // The catalog's own id and the ids of other files of a ranked model have no place.
  EXPECT_EQ(catalog_model_rank("parakeet-unified-en-0.6b"), kNoRank);
  const auto& first = ranked(1);
  // Has the same form as a ranked id, repo id then file name, so the file name alone makes the
  // lookup miss.
  const std::string f16 = std::get<HuggingFaceSource>(first.source).repo_id + "/parakeet-unified-en-0.6b-F16.gguf";
  EXPECT_EQ(catalog_model_rank(f16), kNoRank);
  // An id without a place gets the largest 32-bit value, so ordering by ascending rank puts it
  // after every placed model.
  EXPECT_EQ(catalog_model_rank("small"), 4294967295u);
}

// The keys, in turn: catalog rank, recommended, higher accuracy, higher speed, name. So
// "f16-of-first" with 0.99 comes after the recommended 0.75, and "breeze-asr" beats "large" on
// speed, 0.35 to 0.3, as both have accuracy 0.85.
TEST(Registry, DisplayOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<ModelInfo> list = {
      entry("custom", "custom", 0, 0),
      entry("medium", "Whisper Medium", 0.75f, 0.6f),
      entry("large", "Whisper Large", 0.85f, 0.3f),
      entry("breeze-asr", "Breeze ASR", 0.85f, 0.35f),
      entry("nb-whisper-small-q5_0", "NB-Whisper small", 0.75f, 0.8f, true),
      entry("nb-whisper-medium-verbatim-q5_0", "NB-Whisper medium ordrett", 0.9f, 0.55f, true),
      entry(ranked(2).id, "second", 0, 0),
      entry(ranked(1).id, "first", 0, 0),
      entry("f16-of-first", "first (F16)", 0.99f, 0.99f),
      entry("lower", "model", 0.5f, 0.5f),
      entry("upper", "Model", 0.5f, 0.5f),
      entry("prefix", "Mod", 0.5f, 0.5f),
      entry("pos-nan", "n", nan, 0),
      entry("neg-nan", "n", -nan, 0),
      entry("pos-zero", "z", 0.0f, 0.1f),
      entry("neg-zero", "z", -0.0f, 0.9f),
      entry("neg", "z", -1.0f, 0),
      entry("speed-neg-zero", "y", 0.2f, -0.0f),
      entry("speed-pos-zero", "y", 0.2f, 0.0f),
  };
  // Index 13 is "neg-nan"; adding a row before it moves the index. The two NaNs differ only in the
  // sign bit, so the expected order means something only if negation really set it.
  ASSERT_TRUE(std::signbit(list[13].accuracy_score));
  // With a NaN in the list, plain < on the scores is no strict weak ordering, which the standard
  // sorts require. The scores need a total order in which NaN and signed zero have fixed places.
  sort_model_infos(list);
  // "pos-zero" comes before "neg-zero" despite its lower speed, 0.1 to 0.9: +0 and -0 already
  // differ as accuracy, so speed is not reached.
  EXPECT_EQ(ids(list), (std::vector<std::string>{
                           ranked(1).id, ranked(2).id,
                           "nb-whisper-medium-verbatim-q5_0", "nb-whisper-small-q5_0",
                           "pos-nan",  // a positive NaN is above every number
                           "f16-of-first", "breeze-asr", "large", "medium",
                           "prefix", "upper", "lower",  // equal scores: name bytes, a prefix first
                           "speed-pos-zero", "speed-neg-zero",
                           "pos-zero", "custom", "neg-zero",  // +0 above -0
                           "neg", "neg-nan"}));
}

TEST(Registry, ListCopiesAndSortsEveryEntry) {
  ModelMap map;
  // Elements of a braced list are const, so each entry is copied into the map.
  for (auto& m : {entry("a", "A", 0.1f, 0), entry("b", "B", 0.9f, 0), entry("c", "C", 0.5f, 0)}) map.emplace(m.id, m);
  ModelRegistry registry(std::move(map));
  EXPECT_EQ(ids(list_model_infos(registry)), (std::vector<std::string>{"b", "c", "a"}));
}

TEST(Registry, EqualEntriesKeepTheirOrder) {
  // The three differ only in id, and none has a rank, so the sort must leave ties as they came.
  std::vector<ModelInfo> list = {entry("1", "same", 0.5f, 0.5f), entry("2", "same", 0.5f, 0.5f),
                                 entry("3", "same", 0.5f, 0.5f)};
  sort_model_infos(list);
  EXPECT_EQ(ids(list), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(DownloadGuard, ClearsTheFlagAndDropsTheTokenUnlessDisarmed) {
  ModelInfo m = entry("m", "M", 0, 0);
  m.is_downloading = true;
  ModelRegistry registry(ModelMap{{"m", m}});
  CancelTokens tokens;
  CancelToken token;
  bool fired = false;
  token.on_trigger([&] { fired = true; });
  tokens.lock()->emplace("m", token);
  tokens.lock()->emplace("other", CancelToken{});
  {
    // The cleanup happens in the destructor, at the end of this block.
    DownloadGuard guard("m", registry, tokens);
  }
  EXPECT_FALSE(lookup_model_info(registry, "m")->is_downloading);
  EXPECT_FALSE(tokens.lock()->contains("m"));
  EXPECT_TRUE(tokens.lock()->contains("other"));
  // The local token shares its flag with the stored copy, so this shows that dropping a token does
  // not cancel it.
  EXPECT_FALSE(token.is_triggered());
  EXPECT_FALSE(fired);

  // The first guard cleared both the flag and the token, so both are set again to show that a
  // disarmed guard touches neither.
  registry.lock()->at("m").is_downloading = true;
  tokens.lock()->emplace("m", token);
  {
    DownloadGuard guard("m", registry, tokens);
    guard.disarm();
  }
  EXPECT_TRUE(lookup_model_info(registry, "m")->is_downloading);
  EXPECT_TRUE(tokens.lock()->contains("m"));

  // An entry removed while the download ran is skipped.
  registry.lock()->clear();
  { DownloadGuard guard("m", registry, tokens); }
  // The guard must not create an entry while clearing the flag. The token, left by the disarmed
  // guard, is still dropped.
  EXPECT_TRUE(registry.lock()->empty());
  EXPECT_FALSE(tokens.lock()->contains("m"));
}

TEST(CancelToken, CopiesShareOneFlag) {
  CancelToken token;
  const CancelToken copy = token;
  int calls = 0;
  copy.on_trigger([&] { ++calls; });
  token.trigger();
  token.trigger();
  EXPECT_TRUE(copy.is_triggered());
  // The callback was registered on the copy and fired through the original; the second trigger()
  // does not run it again.
  EXPECT_EQ(calls, 1);
  copy.on_trigger([&] { ++calls; });  // already triggered: runs at once
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace vimse::model
