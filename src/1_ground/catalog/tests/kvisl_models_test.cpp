// The product's model list, its lookups, the partner rule and the override.
#include <gtest/gtest.h>

#include "1_ground/catalog/kvisl_models.hpp"

namespace vimse::catalog {
namespace {

// The partner override is process-wide, so it would outlive the test that set it. Clearing it
// after each test lets PartnerRuleAndOverride expect none at its start, whatever order the tests
// run in; TearDown also runs when an ASSERT has ended the test early.
class KvislModels : public ::testing::Test {
 protected:
  void TearDown() override { clear_marks_override_for_tests(); }
};

TEST_F(KvislModels, ListHoldsTheFourModelsAsPinned) {
  using kvisl::ModelTier;
  struct Row {
    std::string_view id, name, repo, revision, sha256, filename;
    ModelTier tier;
    std::optional<std::string> marks;
    float accuracy, speed;
    std::uint64_t bytes;
  };
  // Rows stand in document order, because the loop below pairs them with the list by index. A
  // model added, removed or moved in the document needs the same change here.
  const Row rows[] = {
      {"nb-whisper-medium-verbatim-q5_0", "NB-Whisper medium ordrett", "NbAiLab/nb-whisper-medium-verbatim",
       "7ac64496ffdf39244af8d9c3126bd0244b0e0a3f", "600aff00e417bf070364da36d6d4a6ed5f28a3deac11c5919b62733ee17cecd1",
       "nb-whisper-medium-verbatim-q5_0.bin", ModelTier::Medium, "nb-whisper-base-q5_0", 0.9f, 0.55f, 539212484},
      {"nb-whisper-medium-q5_0", "NB-Whisper medium", "NbAiLab/nb-whisper-medium",
       "0ed074d5985bd56ca4140159a9dbffbc3fb5117e", "18733de634af639a43b0f8c5f5a2ea0920de4c5b32a5570ec130981581c0e5e7",
       "nb-whisper-medium-q5_0.bin", ModelTier::Medium, std::nullopt, 0.85f, 0.6f, 539212484},
      {"nb-whisper-small-q5_0", "NB-Whisper small", "NbAiLab/nb-whisper-small",
       "e9bb5cb83cb74c96239fd506163aa97cff2fce4c", "2a9025afb6e825fc4ae6a46671e0cb2f43e62f1dec87270deea6fe61b5285a20",
       "nb-whisper-small-q5_0.bin", ModelTier::Small, std::nullopt, 0.75f, 0.8f, 175209680},
      {"nb-whisper-base-q5_0", "NB-Whisper base", "NbAiLab/nb-whisper-base",
       "2ab372b6baa181a22f54f18030cae3703402c59e", "dcb9f3ab963cd288974c826c1519ff73b78b2372e80d388a6ce94f29c6a5b40f",
       "nb-whisper-base-q5_0.bin", ModelTier::Small, std::nullopt, 0.6f, 0.95f, 55295450},
  };
  const auto list = kvisl_models();
  // Stops the test on a length mismatch, since the loop would otherwise index past the end of
  // rows.
  ASSERT_EQ(list.size(), std::size(rows));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const KvislModel& m = list[i];
    const Row& r = rows[i];
    // Adds the model's id to a failure message from the checks below, which would otherwise not
    // tell which row differed.
    SCOPED_TRACE(r.id);
    EXPECT_EQ(m.id, r.id);
    EXPECT_EQ(m.name, r.name);
    EXPECT_EQ(m.repo, r.repo);
    EXPECT_EQ(m.revision, r.revision);
    EXPECT_EQ(m.sha256, r.sha256);
    EXPECT_EQ(m.filename, r.filename);
    EXPECT_EQ(m.tier, r.tier);
    EXPECT_EQ(m.marks, r.marks);
    // Exact float comparison holds because both sides are the float nearest to the same decimal,
    // such as 0.9f and 0.9 read into a float.
    EXPECT_EQ(m.accuracy, r.accuracy);
    EXPECT_EQ(m.speed, r.speed);
    EXPECT_EQ(m.bytes, r.bytes);
  }
  // Descriptions are checked for the two models of the partner pair, whose texts refer to each
  // other: entry 0 names entry 3 as its partner in `marks`.
  EXPECT_EQ(list[0].description, "Skriver alle ordene. Tegn og store bokstaver hentes fra NB-Whisper base.");
  EXPECT_EQ(list[3].description,
            "Liten modell som setter tegn og store bokstaver på ordene fra NB-Whisper medium ordrett.");
}

TEST_F(KvislModels, LookupsMatchIdsExactly) {
  ASSERT_NE(find_kvisl_model("nb-whisper-base-q5_0"), nullptr);
  // Compares addresses: the lookup must return the shared list's own entry and not a copy, as the
  // override keeps a pointer into it.
  EXPECT_EQ(find_kvisl_model("nb-whisper-base-q5_0"), &kvisl_models()[3]);
  EXPECT_EQ(find_kvisl_model("NB-WHISPER-BASE-Q5_0"), nullptr);
  EXPECT_EQ(find_kvisl_model("small"), nullptr);

  EXPECT_TRUE(is_kvisl_model("nb-whisper-small-q5_0"));
  EXPECT_TRUE(is_kvisl_model("nb-whisper-large-q8"));  // the prefix alone makes a product model
  EXPECT_FALSE(is_kvisl_model("NB-whisper-small-q5_0"));
  // Lacks the hyphen that ends the prefix "nb-whisper-", and is not listed either.
  EXPECT_FALSE(is_kvisl_model("nb-whisper"));
  EXPECT_FALSE(is_kvisl_model("whisper-medium"));
}

TEST_F(KvislModels, PartnerRuleAndOverride) {
  EXPECT_EQ(marks_model_for("nb-whisper-medium-verbatim-q5_0"), "nb-whisper-base-q5_0");
  EXPECT_EQ(marks_model_for("nb-whisper-small-q5_0"), std::nullopt);
  EXPECT_EQ(marks_model_for("nb-whisper-large-q8"), std::nullopt);  // unlisted, even with the prefix
  EXPECT_EQ(marks_override(), std::nullopt);

  // This id passes is_kvisl_model by its prefix, but an override must be a listed entry, because
  // the slot points at that entry's id text.
  auto refused = set_marks_override("nb-whisper-large-q8");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "nb-whisper-large-q8 is not a Kvisla model");
  EXPECT_EQ(marks_override(), std::nullopt);

  // The override may be any listed model; this one is nobody's `marks` in the list.
  ASSERT_TRUE(set_marks_override("nb-whisper-medium-q5_0"));
  EXPECT_EQ(marks_model_for("nb-whisper-medium-verbatim-q5_0"), "nb-whisper-medium-q5_0");
  // A model without a partner never gets one from the override.
  EXPECT_EQ(marks_model_for("nb-whisper-small-q5_0"), std::nullopt);
  // Holds even though the override now names this very model: its entry has no `marks`, and that
  // is tested before the override is looked at.
  EXPECT_EQ(marks_model_for("nb-whisper-medium-q5_0"), std::nullopt);

  // A refused id leaves the override as it was.
  EXPECT_FALSE(set_marks_override("NB-WHISPER-BASE-Q5_0"));
  // Still the id set above, since a failed lookup returns before the slot is written.
  EXPECT_EQ(marks_override(), "nb-whisper-medium-q5_0");
  // The override is the list's own text, valid for the life of the process.
  EXPECT_EQ(marks_override()->data(), kvisl_models()[1].id.data());
}

TEST_F(KvislModels, StrictReading) {
  // A minimal entry with `marks` left out. The cases below each spoil one thing in it, so the
  // reported error can come from that change alone.
  constexpr std::string_view kEntry = R"({"id": "a", "name": "A", "description": "", "repo": "o/a",
    "revision": "r", "filename": "a.bin", "bytes": 1, "sha256": "s", "tier": "small", "accuracy": 0.5, "speed": 1})";
  // The unknown "note" key shows that extra keys are passed over, whatever their shape.
  auto doc = [](std::string entry) { return R"({"note": {"any": ["shape"]}, "models": [)" + entry + "]}"; };
  // Replaces the first occurrence of `from`. That text must match kEntry exactly, spaces included:
  // if it is not found, replace throws std::out_of_range.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string e(kEntry);
    e.replace(e.find(from), from.size(), to);
    return doc(e);
  };

  auto ok = parse_kvisl_models(doc(std::string(kEntry)));
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_EQ(ok->size(), 1u);
  EXPECT_EQ((*ok)[0].marks, std::nullopt);  // absent
  EXPECT_EQ((*ok)[0].speed, 1.0f);          // an integer reads as a float

  struct Case {
    std::string doc;
    std::string error;
  };
  // Covers an unknown enumeration value, a missing field, a repeated key, a number given as a
  // string, and a document with no "models" at all.
  const Case cases[] = {
      {with(R"("tier": "small")", R"("tier": "large")"), "unknown variant `large`, expected `small` or `medium`"},
      {with(R"("id": "a", )", ""), "missing field `id`"},
      {with(R"("id": "a",)", R"("id": "a", "id": "b",)"), "duplicate field `id`"},
      {with(R"("bytes": 1)", R"("bytes": "1")"), "invalid type: string \"1\""},
      {R"({"note": ""})", "missing field `models`"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_kvisl_models(c.doc);
    // Must be an ASSERT, because error() below is meaningful only for a failed parse.
    ASSERT_FALSE(parsed) << c.doc;
    EXPECT_TRUE(parsed.error().starts_with("catalog/kvisl_models.json is valid: ")) << parsed.error();
    // Looks for the text anywhere in the message, so the reader may add details around it, such as
    // a position.
    EXPECT_NE(parsed.error().find(c.error), std::string::npos) << parsed.error();
  }
}

}  // namespace
}  // namespace vimse::catalog
