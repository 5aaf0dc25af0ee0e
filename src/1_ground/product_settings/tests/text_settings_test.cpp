// The text settings block: its defaults at two levels, lenient reading, and strict values.
#include <gtest/gtest.h>

#include "1_ground/product_settings/text_settings_json.hpp"

namespace kvisl::text_settings_test {
namespace {

namespace json = base::json;

base::Result<TextSettings, json::Error> read_text_settings(std::string_view text) {
  return json::from_value<TextSettings>(MUST(json::parse(text)));
}

TEST(TextSettings, DefaultRecordWrittenInDeclarationOrder) {
  // The whole string is compared, so a new, renamed or moved field must be changed here too.
  // ki_og_terminal is the one row whose small_numbers_as_words is false and not null.
  EXPECT_EQ(json::to_string(TextSettings{}),
            R"({"default_level":"l3","default_style":"noytral","skriftform":"bokmal","bokmalsform":"moderat",)"
            R"("per_category":{"ki_og_terminal":{"level":null,"style":null,"small_numbers_as_words":false},)"
            R"("epost":{"level":null,"style":null,"small_numbers_as_words":null},)"
            R"("chat":{"level":null,"style":null,"small_numbers_as_words":null},)"
            R"("dokument":{"level":null,"style":null,"small_numbers_as_words":null},)"
            R"("annet":{"level":null,"style":null,"small_numbers_as_words":null},)"
            R"("meldinger":{"level":null,"style":null,"small_numbers_as_words":null},)"
            R"("jobbchat":{"level":null,"style":null,"small_numbers_as_words":null}},)"
            R"("format":{"percent":"sign","money":"kroner","time":"dot","phone":"pairs","group_four_digits":true,)"
            R"("small_numbers_as_words":true,"forget_command":false,"chat_lowercase":false},)"
            R"("message_layout":{"epost":null,"meldinger":null,"jobbchat":null,"dokument":null,"annet":null},)"
            R"("slik_skriver_du_valgt":false})");
  // That false has to be written out: the row is present when read back, and a present row starts
  // from none, so leaving it out or writing null would lose the default.
  auto back = json::from_value<TextSettings>(json::to_value(TextSettings{}));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, TextSettings{});
}

TEST(TextSettings, RecordDefaultAndRowDefaultDiffer) {
  // A missing row, or a missing `per_category`, keeps "no words" for code and terminals.
  for (const char* text : {R"({})", R"({"default_level":"l2"})", R"({"per_category":{}})",
                           R"({"per_category":{"epost":{"level":"l1"}}})"}) {
    auto r = read_text_settings(text);
    ASSERT_TRUE(r) << text << ": " << r.error().to_string();
    EXPECT_EQ(r->per_category.ki_og_terminal.small_numbers_as_words, std::optional<bool>(false)) << text;
  }
  // A row that is present starts from none.
  auto cleared = read_text_settings(R"({"per_category":{"ki_og_terminal":{}}})");
  ASSERT_TRUE(cleared) << cleared.error().to_string();
  // An empty object is thus not the same as an absent row: {} gives none in all three fields,
  // while leaving the row out gives false for small_numbers_as_words. A row that names only its
  // level loses the false in the same way.
  EXPECT_EQ(cleared->per_category.ki_og_terminal, CategoryOverride{});
  auto only_level = read_text_settings(R"({"default_level":"l2"})");
  TextSettings expected;
  expected.default_level = TextLevel::L2;
  // Comparing whole records shows that naming one field leaves the rest at the record default, the
  // false for ki_og_terminal included.
  EXPECT_EQ(*only_level, expected);
}

TEST(TextSettings, LenientShapes) {
  // null means none for layout switches and row levels, {"helt_uformell":null} is the object form
  // of a style name, and the top-level numbers_as_words is an unknown key that is skipped.
  auto r = read_text_settings(R"({"format":{"percent":"word"},"message_layout":{"meldinger":true,"epost":null},)"
                R"("per_category":{"meldinger":{"style":{"helt_uformell":null},"level":null}},)"
                R"("numbers_as_words":true})");
  ASSERT_TRUE(r) << r.error().to_string();
  TextSettings expected;
  expected.format.percent = PercentFormat::Word;
  expected.message_layout.meldinger = true;
  expected.per_category.meldinger.style = TextStyle::HeltUformell;
  EXPECT_EQ(*r, expected);

  // Array elements go to the fields in declaration order, so a single element reaches
  // default_level and the seven fields after it keep their defaults.
  auto from_array = read_text_settings(R"(["l1"])");
  ASSERT_TRUE(from_array) << from_array.error().to_string();
  TextSettings l1;
  l1.default_level = TextLevel::L1;
  EXPECT_EQ(*from_array, l1);
  auto level_object = read_text_settings(R"({"default_level":{"l2":null}})");
  ASSERT_TRUE(level_object);
  EXPECT_EQ(level_object->default_level, TextLevel::L2);
}

TEST(TextSettings, BadValuesAndTheirTexts) {
  struct Case {
    const char* stored;
    const char* message;
  };
  // The struct named in a message shows how deep the reader got: true fails at CategoryOverrides
  // itself, while [1] is taken as its array form and fails on the first row, a CategoryOverride.
  // The object form of an enum needs exactly one key, and its value must be null. In the last row
  // the first eight elements fit the eight fields, so the ninth is refused for the length alone.
  const Case cases[] = {
      {R"("l3")", "invalid type: string \"l3\", expected struct TextSettings"},
      {R"({"per_category":[1]})", "invalid type: integer `1`, expected struct CategoryOverride"},
      {R"({"per_category":true})", "invalid type: boolean `true`, expected struct CategoryOverrides"},
      {R"({"format":null})", "invalid type: null, expected struct FormatOptions"},
      {R"({"message_layout":"on"})", "invalid type: string \"on\", expected struct LayoutOverrides"},
      {R"({"default_level":"L3"})", "unknown variant `L3`, expected one of `l1`, `l2`, `l3`, `l4`"},
      {R"({"default_style":"Noytral"})",
       "unknown variant `Noytral`, expected one of `formell`, `noytral`, `uformell`, `helt_uformell`"},
      {R"({"default_style":"nøytral"})",
       "unknown variant `nøytral`, expected one of `formell`, `noytral`, `uformell`, `helt_uformell`"},
      {R"({"default_style":null})", "invalid type: null, expected string or map"},
      {R"({"default_level":{"l2":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"default_level":{}})", "invalid value: map, expected map with a single key"},
      {R"({"default_level":{"l2":null,"l3":null}})", "invalid value: map, expected map with a single key"},
      {R"({"format":{"group_four_digits":"true"}})", "invalid type: string \"true\", expected a boolean"},
      {R"({"slik_skriver_du_valgt":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"format":{"money":"kr"}})", "unknown variant `kr`, expected one of `kroner`, `kr_after`, `kr_before`"},
      {R"({"format":{"phone":"pairs3"}})", "unknown variant `pairs3`, expected `pairs` or `three_two_three`"},
      {R"(["l1","noytral","bokmal","moderat",{},{},{},false,null])",
       "invalid length 9, expected fewer elements in array"},
  };
  for (const Case& c : cases) {
    auto r = read_text_settings(c.stored);
    ASSERT_FALSE(r) << c.stored;
    EXPECT_EQ(r.error().message, c.message) << c.stored;
  }
}

TEST(TextSettings, StyleNamesAreOneMapping) {
  EXPECT_EQ(text_style_from_name("helt_uformell"), TextStyle::HeltUformell);
  EXPECT_EQ(text_style_from_name("noytral"), TextStyle::Noytral);
  // There is no case folding and no reading of ø as o: a near match gives none instead of a guess.
  EXPECT_FALSE(text_style_from_name("Noytral"));
  EXPECT_FALSE(text_style_from_name("nøytral"));
  EXPECT_EQ(text_style_name(TextStyle::Uformell), "uformell");
  EXPECT_EQ(text_level_name(TextLevel::L4), "l4");
  // Levels compare by declaration order, so moving an enumerator changes which one counts as
  // heavier.
  EXPECT_LT(TextLevel::L1, TextLevel::L4);
}

}  // namespace
}  // namespace kvisl::text_settings_test
