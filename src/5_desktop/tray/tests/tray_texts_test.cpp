/*
 * Compares the built-in tray texts with the delivered table, then checks how a language tag
 * selects a row and how menu_texts selects Norwegian or English. The two lookups differ: "no" and
 * "nn" give English tray texts but Norwegian menu texts.
 */
#include "5_desktop/tray/tray_texts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vimse::tray {
namespace {

// The order must match the columns of tray_table.tsv after the key, since the rows are compared by
// position. A new text has to be added at the same place in both.
std::vector<std::string> fields(const TrayTexts& t) {
  return {t.cancel, t.check_updates, t.copy_last_transcript, t.folder, t.new_meeting, t.no_folder, t.quit, t.settings,
          t.stop_meeting};
}

// The product's table as the translators delivered it (tray_table.tsv: key and nine texts a line).
TEST(TrayTexts, TheWholeTableAsDelivered) {
  std::ifstream in(std::string(KV_SOURCE_DIR) + "/src/5_desktop/tray/tests/tray_table.tsv");
  ASSERT_TRUE(in);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> row;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) row.push_back(cell);
    // getline yields no cell after a trailing tab, so an empty last text also fails this count.
    ASSERT_EQ(row.size(), 10u) << line;
    rows.push_back(row);
  }
  const auto table = tray_table();
  ASSERT_EQ(rows.size(), 27u);
  ASSERT_EQ(table.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(table[i].key, rows[i][0]);
    EXPECT_EQ(fields(table[i].texts), std::vector<std::string>(rows[i].begin() + 1, rows[i].end())) << rows[i][0];
    EXPECT_EQ(fields(tray_texts(rows[i][0])), fields(table[i].texts)) << rows[i][0] << " is found by its own key";
  }
}

TEST(TrayTexts, TheTagFindsItsRow) {
  // Case and the choice of "_" or "-" do not matter. For Chinese a script outranks the region:
  // zh-Hant-CN gives zh-TW and zh-Hans-TW gives zh. Without a script, TW, HK and MO select zh-TW,
  // and so does yue. Unknown, empty and absent tags give English.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"nb", "nb"},         {"nb_NO", "nb"},      {"NB-no", "nb"},     {"nb-NO", "nb"},      {"no", "en"},
      {"nn", "en"},         {"zh-TW", "zh-TW"},   {"zh_tw", "zh-TW"},  {"ZH-TW", "zh-TW"},   {"zh-Hant", "zh-TW"},
      {"zh-Hant-CN", "zh-TW"}, {"zh-HK", "zh-TW"}, {"zh-MO", "zh-TW"}, {"yue", "zh-TW"},     {"yue-TW", "zh-TW"},
      {"zh", "zh"},         {"zh-CN", "zh"},      {"zh-SG", "zh"},     {"zh-Hans-TW", "zh"}, {"yue-Hans", "zh"},
      {"pt-BR", "pt"},      {"sv-FI", "sv"},      {"es-419", "es"},    {"", "en"},           {"xx", "en"},
      {"fa", "en"},         {std::nullopt, "en"},
  };
  auto row = [](std::string_view key) {
    for (const auto& entry : tray_table())
      if (entry.key == key) return entry.texts;
    // An unknown key gives empty texts, so a mistyped key in the cases fails the comparison.
    return TrayTexts{};
  };
  for (const auto& [language, key] : cases) {
    const auto found = language ? tray_texts(std::string_view(*language)) : tray_texts(std::nullopt);
    EXPECT_EQ(found, row(key)) << language.value_or("<none>") << " should give " << key;
  }
  EXPECT_EQ(tray_texts("nb").settings, "Innstillinger …");
  EXPECT_EQ(tray_texts("ja").check_updates, "アップデートを確認…");
}

TEST(MenuTexts, NorwegianByTheFirstTwoLettersWithTheProductName) {
  // Only the start of the tag counts, in either case: nb, no and nn are Norwegian, while "n" is
  // too short and the region in en-NO has no effect.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"nb-NO", true}, {"no", true}, {"nn", true}, {"NB", true}, {"n", false}, {"en-NO", false}, {"se", false}, {"", false},
  };
  for (const auto& [language, norwegian] : cases)
    EXPECT_EQ(menu_texts(language, "Kvisla").cancel, norwegian ? "Avbryt" : "Cancel") << language;
  EXPECT_EQ(menu_texts("en-US", "Kvisla").open_app, "Open Kvisla");
  EXPECT_EQ(menu_texts("nb", "Kvisla").open_app, "Åpne Kvisla");
  EXPECT_EQ(menu_texts("nb", "Kvisla").restart_question, "Et møte blir tatt opp. Vil du stoppe det og starte på nytt?");
  EXPECT_EQ(menu_texts("en", "Kvisla").stop_and_quit, "Stop and Quit");
}

}  // namespace
}  // namespace vimse::tray
