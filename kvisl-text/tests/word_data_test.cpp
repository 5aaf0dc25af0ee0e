// The built-in word data through the normaliser's entry: common words after place prepositions
// stay common words, first names are written as names, and a first name of the word set is not
// respelled by a word-list name of the same sound at the start of a sentence.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dict_fixture.hpp"
#include "pipeline.hpp"
#include "seeded_dictionary.hpp"

namespace kvisl_text {
namespace {

using testing::ord;

PipelineOptions at_level(std::uint8_t level) {
  PipelineOptions o;
  o.level = level;
  o.kind_code = 4;
  return o;
}

void expect_rows(const SeededDictionary& dictionary, const std::vector<std::pair<std::string, std::string>>& rows) {
  for (std::uint8_t level : {0, 2})
    for (const auto& [in, out] : rows)
      EXPECT_EQ(process_text_with_options(dictionary, in, {}, at_level(level)).text, out)
          << in << " at level " << int(level);
}

TEST(WordData, CommonWordsAfterPlacePrepositionsStayLowerCase) {
  const SeededDictionary none = seed_default_dictionary({});
  expect_rows(none, {
                        {"vi gikk på ski i helgen", "Vi gikk på ski i helgen."},
                        {"vi satt ute i sola hele dagen", "Vi satt ute i solen hele dagen."},
                        {"vi gikk fra skyggen til sola", "Vi gikk fra skyggen til solen."},
                        {"fuglen lander i sola", "Fuglen lander i solen."},
                        {"flyet landet, og vi satt på sola", "Flyet landet, og vi satt på solen"},
                        {"vi landet og la oss på sola", "Vi landet og la oss på solen."},
                        {"vi hadde hell med været", "Vi hadde hell med været."},
                        {"de gikk over moen", "De gikk over moen."},
                        {"barna leker i hagen", "Barna leker i hagen."},
                        {"båten kom seg i land", "Båten kom seg i land."},
                        {"hun ledet helt fra start", "Hun ledet helt fra start."},
                        {"vi svømte mot strømmen", "Vi svømte mot strømmen."},
                        {"de bor på reading og jobber i green house", "De bor på reading og jobber i green house."},
                    });
}

TEST(WordData, PlacesStillTakeTheirCapital) {
  const SeededDictionary none = seed_default_dictionary({});
  expect_rows(none, {
                        // A listed place that is also a word, after a place word.
                        {"vi reiste til moss i går", "Vi reiste til Moss i går."},
                        // A place that is an ordinary word needs a second sign: another place beside it.
                        {"vi bor mellom stavanger og sola", "Vi bor mellom Stavanger og Sola."},
                        // So does a route, and the place keeps its form: no moderate «solen».
                        {"vi kjørte fra sola til stavanger", "Vi kjørte fra Sola til Stavanger."},
                        {"turen gikk til tromsø og kirkenes", "Turen gikk til Tromsø og Kirkenes."},
                        {"hun flyttet til luster", "Hun flyttet til Luster."},
                        // So does a word beside it that names a place, or a flight landing there.
                        {"vi møtes på sola flyplass", "Vi møtes på Sola flyplass."},
                        {"toget står på sola stasjon", "Toget står på Sola stasjon."},
                        {"hun jobber i sola kommune", "Hun jobber i Sola kommune."},
                        {"flyet lander på sola", "Flyet lander på Sola."},
                        // A word of how or when may stand between the landing and its «på».
                        {"flyet landet trygt på sola", "Flyet landet trygt på Sola."},
                        {"flyet landet i går på sola", "Flyet landet i går på Sola."},
                        // The place noun may be a genitive.
                        {"sola kommunes planer er klare", "Sola kommunes planer er klare."},
                        // Places whose names are also English and Norwegian words.
                        {"vi venter på ski stasjon", "Vi venter på Ski stasjon."},
                        {"toget stopper på hell stasjon", "Toget stopper på Hell stasjon."},
                        {"vi kjørte fra mo til bø", "Vi kjørte fra Mo til Bø."},
                    });
}

TEST(WordData, FirstNamesBeatEnglishWordsAndKeepTheirSpelling) {
  const SeededDictionary none = seed_default_dictionary({});
  expect_rows(none, {
                        {"møte med even i morgen", "Møte med Even i morgen."},
                        {"jeg snakket med ingvild og even", "Jeg snakket med Ingvild og Even."},
                    });
  const SeededDictionary christian = seed_default_dictionary(std::vector{ord("Christian")});
  expect_rows(christian, {
                             {"Kristian kom.", "Kristian kom."},
                             {"møte med Kristian i dag", "Møte med Christian i dag."},
                         });
  // A corrected name keeps the endings the dictated one had.
  const SeededDictionary listed = seed_default_dictionary(std::vector{ord("Kristoffer"), ord("Bjørnstad")});
  expect_rows(listed, {
                          {"vi var på Kristofferens kontor i dag", "Vi var på Kristofferens kontor i dag."},
                          {"vi var hos Bjørnstas i dag", "Vi var hos Bjørnstads i dag."},
                      });
}

}  // namespace
}  // namespace kvisl_text
