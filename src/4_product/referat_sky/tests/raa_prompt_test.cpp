// The raw answer's reader and the built-in prompt, schema and fingerprint.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/crypto.hpp"
#include "base/json.hpp"
#include "4_product/referat_sky/prompt.hpp"
#include "4_product/referat_sky/raa.hpp"
#include "base/unicode.hpp"

namespace kvisl::referat::sky {
namespace {

constexpr std::string_view kAnswer =
    R"({"tldr": "Budsjettet ble vedtatt.", "ekstra": [1, null], "sammendrag": "Møtet gikk gjennom budsjettet.",
        "apne_sporsmal": [{"tekst": "Eier er ikke avklart", "linjer": ["S0003"]}],
        "hovedpunkter": [{"tekst": "Prisen", "linjer": [], "tema": "Pris", "under": ["a", "b"]}],
        "oppgaver": [{"tekst": "Sende tilbud", "hvem": "Kari", "frist": "fredag", "linjer": ["S0002"]}],
        "beslutninger": [{"tekst": "Budsjettet vedtas", "hvem": "Styret", "tidligere": "", "linjer": ["S0001"]}]})";

base::json::Value parsed(std::string_view text) {
  auto v = base::json::parse(text, base::json::RepeatedKeys::Keep);
  EXPECT_TRUE(v) << text;
  return v ? *v : base::json::Value();
}

TEST(RaaReader, ReadsObjectsByKeyAndArraysByPosition) {
  auto raa = read_raa(parsed(kAnswer));
  ASSERT_TRUE(raa) << raa.error();
  EXPECT_EQ(raa->tldr, "Budsjettet ble vedtatt.");
  ASSERT_EQ(raa->beslutninger.size(), 1u);
  EXPECT_EQ(raa->beslutninger[0], (RaaBeslutning{"Budsjettet vedtas", "Styret", "", {"S0001"}}));
  EXPECT_EQ(raa->oppgaver[0], (RaaOppgave{"Sende tilbud", "Kari", "fredag", {"S0002"}}));
  EXPECT_EQ(raa->hovedpunkter[0], (RaaPunkt{"Prisen", {}, "Pris", {"a", "b"}}));
  EXPECT_EQ(raa->apne_sporsmal[0], (RaaApen{"Eier er ikke avklart", {"S0003"}}));

  // The same answer with every record as an array in declaration order.
  const std::string arrays =
      R"([[["Budsjettet vedtas", "Styret", "", ["S0001"]]], [["Sende tilbud", "Kari", "fredag", ["S0002"]]],
          [["Prisen", [], "Pris", ["a", "b"]]], [["Eier er ikke avklart", ["S0003"]]],
          "Møtet gikk gjennom budsjettet.", "Budsjettet ble vedtatt."])";
  auto from_arrays = read_raa(parsed(arrays));
  ASSERT_TRUE(from_arrays) << from_arrays.error();
  EXPECT_EQ(*from_arrays, *raa);
}

TEST(RaaReader, RefusesWhatDoesNotFit) {
  const std::string_view empty_lists = R"("beslutninger": [], "oppgaver": [], "hovedpunkter": [])";
  const std::string rows[] = {
      // no apne_sporsmal
      fmt::format(R"({{{}, "sammendrag": "s", "tldr": "t"}})", empty_lists),
      // a null tldr
      fmt::format(R"({{{}, "apne_sporsmal": [], "sammendrag": "s", "tldr": null}})", empty_lists),
      // five and seven elements
      R"([[], [], [], [], "s"])",
      R"([[], [], [], [], "s", "t", "u"])",
      // a line number as a number
      fmt::format(R"({{"beslutninger": [{{"tekst": "a", "hvem": "", "tidligere": "", "linjer": ["S0001", 2]}}],
                      "oppgaver": [], "hovedpunkter": [], "apne_sporsmal": [], "sammendrag": "s", "tldr": "t"}})"),
      // a number where a text belongs, and a sub-point that is not a text
      fmt::format(R"({{{}, "apne_sporsmal": [], "sammendrag": 3, "tldr": "t"}})", empty_lists),
      R"({"beslutninger": [], "oppgaver": [], "hovedpunkter": [{"tekst": "a", "linjer": [], "tema": "", "under": [null]}],
          "apne_sporsmal": [], "sammendrag": "s", "tldr": "t"})",
      // an item with a key missing, and an item record with one element too few
      R"({"beslutninger": [], "oppgaver": [{"tekst": "a", "hvem": "", "linjer": []}], "hovedpunkter": [],
          "apne_sporsmal": [], "sammendrag": "s", "tldr": "t"})",
      R"([[], [], [], [["a"]], "s", "t"])",
      // a field given twice, which only a value handed over directly can hold
      fmt::format(R"({{{}, "apne_sporsmal": [], "sammendrag": "s", "tldr": "t", "tldr": "u"}})", empty_lists),
      // not a record at all
      R"("tekst")",
  };
  for (const std::string& row : rows) EXPECT_FALSE(read_raa(parsed(row))) << row;
  // Empty texts and lists are the cleanup's business.
  EXPECT_TRUE(read_raa(parsed(fmt::format(R"({{{}, "apne_sporsmal": [], "sammendrag": "", "tldr": ""}})", empty_lists))));
}

TEST(RemotePrompt, HasItsPartsInOrderAndEndsWithTheAnswerRule) {
  const std::string_view prompt = remote_minutes_system_prompt();
  EXPECT_TRUE(prompt.ends_with("\nSvar bare med JSON."));
  EXPECT_NE(prompt.find("\n7. "), std::string_view::npos);
  // Rule 7 ends its line, then an empty line, then the layout heading.
  const std::size_t heading = prompt.find("\n\nOppsett for referatet i appen:\n8. ");
  ASSERT_NE(heading, std::string_view::npos);
  EXPECT_LT(prompt.rfind("\n7. ", heading), heading);
  for (std::string_view label : {"\n\nLag disse listene:\n- beslutninger: ", "\n- oppgaver: ", "\n- hovedpunkter: ",
                                 "\n- sammendrag: ", "\n\nRegler:\n1. ", "\n12. «apne_sporsmal»"})
    EXPECT_NE(prompt.find(label), std::string_view::npos) << label;
  // The lines: opening, empty, four lists with their heading, empty, seven rules with theirs,
  // empty, five layout rules with theirs, the answer rule.
  std::size_t lines = 1;
  for (char c : prompt) lines += c == '\n';
  EXPECT_EQ(lines, 1u + 1 + 5 + 1 + 8 + 1 + 6 + 1);
  // Lengths of the order the rules are written at.
  const std::size_t chars = base::unicode::char_count(prompt);
  EXPECT_GT(chars, 3000u);
  EXPECT_LT(chars, 4200u);
  EXPECT_EQ(&remote_minutes_system_prompt()[0], &prompt[0]);  // built once
}

TEST(RemoteSchema, IsExactlyTheAnswerRecords) {
  const std::string_view schema = remote_minutes_schema();
  EXPECT_EQ(schema,
            R"({"type": "object", "properties": {"beslutninger": {"type": "array", "items": {"type": "object", "properties": {"tekst": {"type": "string"}, "hvem": {"type": "string"}, "tidligere": {"type": "string"}, "linjer": {"type": "array", "items": {"type": "string"}}}, "required": ["tekst", "hvem", "tidligere", "linjer"], "additionalProperties": false}}, "oppgaver": {"type": "array", "items": {"type": "object", "properties": {"tekst": {"type": "string"}, "hvem": {"type": "string"}, "frist": {"type": "string"}, "linjer": {"type": "array", "items": {"type": "string"}}}, "required": ["tekst", "hvem", "frist", "linjer"], "additionalProperties": false}}, "hovedpunkter": {"type": "array", "items": {"type": "object", "properties": {"tekst": {"type": "string"}, "linjer": {"type": "array", "items": {"type": "string"}}, "tema": {"type": "string"}, "under": {"type": "array", "items": {"type": "string"}}}, "required": ["tekst", "linjer", "tema", "under"], "additionalProperties": false}}, "apne_sporsmal": {"type": "array", "items": {"type": "object", "properties": {"tekst": {"type": "string"}, "linjer": {"type": "array", "items": {"type": "string"}}}, "required": ["tekst", "linjer"], "additionalProperties": false}}, "sammendrag": {"type": "string"}, "tldr": {"type": "string"}}, "required": ["beslutninger", "oppgaver", "hovedpunkter", "apne_sporsmal", "sammendrag", "tldr"], "additionalProperties": false})");
  EXPECT_EQ(schema.size(), 1403u);

  // Its names are the reader's: an answer built from the schema's required keys reads.
  auto tree = base::json::parse(schema);
  ASSERT_TRUE(tree);
  const auto names = [](const base::json::Value& object) {
    std::vector<std::string> out;
    for (const base::json::Value& n : object.find("required")->as_array()) out.push_back(n.as_string());
    return out;
  };
  EXPECT_EQ(names(*tree), (std::vector<std::string>{"beslutninger", "oppgaver", "hovedpunkter", "apne_sporsmal",
                                                    "sammendrag", "tldr"}));
  base::json::Value answer = base::json::Value::object();
  for (const std::string& list : names(*tree)) {
    const base::json::Value& property = *tree->find("properties")->find(list);
    if (property.find("items") == nullptr) {
      answer.set(list, base::json::Value("x"));
      continue;
    }
    base::json::Value item = base::json::Value::object();
    for (const std::string& field : names(*property.find("items"))) {
      const bool is_list = field == "linjer" || field == "under";
      item.set(field, is_list ? base::json::Value(base::json::Array{base::json::Value("S0001")}) : base::json::Value("x"));
    }
    answer.set(list, base::json::Value(base::json::Array{item}));
  }
  EXPECT_TRUE(read_raa(answer)) << base::json::to_string(answer);
}

TEST(PromptFingerprint, IsTheDigestOfPromptLineFeedAndSchema) {
  const std::string prompt(remote_minutes_system_prompt());
  const std::string schema(remote_minutes_schema());
  EXPECT_EQ(prompt_fingerprint(), base::sha256_hex(prompt + "\n" + schema));
  EXPECT_EQ(prompt_fingerprint().size(), 64u);
  EXPECT_EQ(short_prompt_fingerprint(), prompt_fingerprint().substr(0, 12));
  // One character more or less in either text moves it.
  std::string other_prompt = prompt;
  other_prompt.back() = ',';
  std::string other_schema = schema;
  other_schema[1] = '\'';
  EXPECT_NE(base::sha256_hex(other_prompt + "\n" + schema), prompt_fingerprint());
  EXPECT_NE(base::sha256_hex(prompt + "\n" + other_schema), prompt_fingerprint());
}

}  // namespace
}  // namespace kvisl::referat::sky
