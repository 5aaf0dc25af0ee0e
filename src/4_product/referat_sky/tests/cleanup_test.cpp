// The cleanup of raw remote items: citations, first person and prose, the support text, owners,
// deadlines, earlier values, themes, sub-points and number flags.
#include <gtest/gtest.h>

#include "4_product/referat_sky/cleanup.hpp"
#include "segments.hpp"

namespace kvisl::referat::sky {
namespace {

using testing::segments_of;
using Lines = std::vector<std::string>;

const auto kSegments = segments_of({
    "Velkommen alle sammen.",                         // S0001
    "Budsjettet er på 12 millioner kroner.",          // S0002
    "Kari, kan du sende tilbudet innen fredag?",      // S0003
    "Ja, det gjør jeg.",                              // S0004
    "Prisen økte til 1.5 millioner for prosjektet.",  // S0005
    "Da er vi enige om budsjettet.",                  // S0006
});

// One item through the cleanup: what it became, or nothing when it was dropped.
std::optional<SkyPunkt> clean(Typ typ, const Lines& linjer, std::string_view tekst, std::string_view hvem = {},
                              std::string_view frist = {}, std::string_view tidligere = {},
                              std::string_view tema = {}, const Lines& under = {}, bool apen = false) {
  CleanupContext context(kSegments);
  clean_cloud_item(context, typ, apen, linjer, tekst, hvem, frist, tidligere, tema, under);
  EXPECT_EQ(context.items.size() + context.dropped, 1u);
  if (context.items.empty()) return std::nullopt;
  return context.items.front();
}

TEST(CleanCloudItem, DropsWhatCitesNothingOrDoesNotReadAsOnePoint) {
  struct Row {
    Lines linjer;
    std::string tekst;
    bool kept;
  };
  const Row rows[] = {
      {{}, "Budsjettet er lagt fram", false},
      {{"S0099", "s0002"}, "Budsjettet er lagt fram", false},  // ids are exact
      {{" S0002 "}, "Budsjettet er lagt fram", true},
      {{"S0002"}, "   ", false},
      {{"S0002"}, "\u200b", false},
      {{"S0002"}, " . ", false},
      {{"S0002"}, "Vi la fram budsjettet", false},
      {{"S0002"}, "Budsjettet er VÅR sak", false},
      {{"S0002"}, "Budsjettet for vinteren er lagt fram", true},
      {{"S0002"}, "Et. To. Tre.", false},
      {{"S0002"}, "Budsjettet er 1.5 ganger større. Det er lagt fram.", true},
  };
  for (const Row& row : rows) EXPECT_EQ(clean(Typ::poeng, row.linjer, row.tekst).has_value(), row.kept) << row.tekst;
  std::string words45, words46;
  for (int i = 0; i < 45; ++i) words45 += "ord ";
  words46 = words45 + "ord";
  EXPECT_TRUE(clean(Typ::poeng, {"S0002"}, words45));
  EXPECT_FALSE(clean(Typ::poeng, {"S0002"}, words46));
}

TEST(CleanCloudItem, CitationsKeepTheirOrderWithoutNeighbouringRepeats) {
  CleanupContext context(kSegments);
  clean_cloud_item(context, Typ::poeng, false, {"S0004", "S0004", "S0005", "S0004"}, "Prisen økte til 7", {}, {}, {},
                   {}, {});
  ASSERT_EQ(context.items.size(), 1u);
  EXPECT_EQ(context.items[0].kilde_linje, 3u);
  // 7 is in none of the cited lines nor in the window around the first.
  EXPECT_EQ(context.items[0].flagg, Lines{"sjekk tallet: 7"});
  // The window of the first cited line reaches two segments back: 12 stands in line 1.
  EXPECT_TRUE(clean(Typ::poeng, {"S0004"}, "Budsjettet er 12 millioner")->flagg.empty());
  EXPECT_EQ(clean(Typ::poeng, {"S0005"}, "Budsjettet er 12 millioner")->flagg, Lines{"sjekk tallet: 12"});
  // Numbers are compared by their characters.
  EXPECT_EQ(clean(Typ::poeng, {"S0005"}, "Prisen økte til 1,5 millioner")->flagg, Lines{"sjekk tallet: 1,5"});
}

TEST(CleanCloudItem, OwnersDeadlinesAndEarlierValues) {
  // A task owner addressed in the line before the cited one stays; the text is left alone.
  auto task = clean(Typ::oppgave, {"S0004"}, "Kari sender tilbudet", "Kari", "fredag");
  ASSERT_TRUE(task);
  EXPECT_EQ(task->hvem, "Kari");
  EXPECT_EQ(task->frist, "fredag");
  EXPECT_EQ(task->tekst, "Kari sender tilbudet");
  // An owner the transcript does not bear out is cleared, with the name at the text's start.
  task = clean(Typ::oppgave, {"S0002"}, "Ola sender tilbudet", " Ola ", "  i morgen tidlig ");
  EXPECT_EQ(task->hvem, "");
  EXPECT_EQ(task->tekst, "Sender tilbudet");
  EXPECT_EQ(task->frist, "");
  // A deadline that shares any one word stays.
  EXPECT_EQ(clean(Typ::oppgave, {"S0003"}, "Sende tilbudet", "", "til fredag")->frist, "til fredag");
  EXPECT_EQ(clean(Typ::oppgave, {"S0003"}, "Sende tilbudet", "")->tekst, "Sende tilbudet");

  // A decision's owner by a shared word; its text never changes.
  auto decision = clean(Typ::beslutning, {"S0006"}, "Budsjettet vedtas", "budsjettet", {}, "Opprinnelig: 12 mill.");
  EXPECT_EQ(decision->hvem, "budsjettet");
  EXPECT_EQ(decision->tidligere, "12 mill.");
  decision = clean(Typ::beslutning, {"S0006"}, "Budsjettet vedtas", "Styret", {}, "Først 45 000 kroner");
  EXPECT_EQ(decision->hvem, "");
  EXPECT_EQ(decision->tekst, "Budsjettet vedtas");
  EXPECT_EQ(decision->tidligere, "");  // 45 and 000 are nowhere in the transcript
  EXPECT_EQ(clean(Typ::beslutning, {"S0006"}, "Budsjettet vedtas", {}, {}, "før 1.5 millioner")->tidligere,
            "1.5 millioner");
}

TEST(CleanCloudItem, ThemesAndSubPoints) {
  auto point = clean(Typ::poeng, {"S0002"}, "Budsjettet er lagt fram", {}, {}, {}, "  pris og fremdrift:. ",
                     {"", " Første ", "\u200b", ".", "Vi tar det", "En. To. Tre.", "Andre", "Tredje", "Fjerde"});
  EXPECT_EQ(point->tema, "Pris og fremdrift");
  EXPECT_EQ(clean(Typ::poeng, {"S0002"}, "Budsjettet er lagt fram", {}, {}, {}, "\u200b")->tema, "");
  EXPECT_EQ(point->under, (Lines{"Første", "Andre", "Tredje"}));
  auto question = clean(Typ::poeng, {"S0002"}, "Eier er ikke avklart", {}, {}, {}, {}, {}, true);
  EXPECT_TRUE(question->apen);
  EXPECT_EQ(question->typ, Typ::poeng);
}

TEST(SharesWord, AnyCleanedWordInBoth) {
  EXPECT_TRUE(shares_word("til Fredag", "innen fredag?"));
  EXPECT_FALSE(shares_word("mandag", "fredag"));
  EXPECT_FALSE(shares_word("", "fredag"));
  EXPECT_FALSE(shares_word("fredag", ""));
}

TEST(StripTimeWord, OnlyAWholeLeadingWordWithTextAfterIt) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"Først 45 000 kroner", "45 000 kroner"},
      {" FØR: 12 mill. ", "12 mill."},
      {"Tidligere   torsdag", "torsdag"},
      {"opprinnelig:\t3 uker", "3 uker"},
      {"Førstkommende fredag", "Førstkommende fredag"},
      {"Først:", "Først:"},
      {"Først   ", "Først"},
      {"Før:12", "Før:12"},
      {"fredag", "fredag"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(strip_time_word(in), out) << in;
  // «føæ»: the four bytes of «før» end inside «æ», so they are not compared (or lower-cased).
  EXPECT_EQ(strip_time_word("f\xC3\xB8\xC3\xA6 x"), "f\xC3\xB8\xC3\xA6 x");
}

}  // namespace
}  // namespace kvisl::referat::sky
