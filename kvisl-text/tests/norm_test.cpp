// The driver's own stages, each on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norm.hpp"

namespace kvisl_text {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// "Stryk det" removes itself and the sentence before it, or just itself when nothing precedes.
// "Start på nytt" removes everything said so far, here two sentences.
TEST(NormStages, EditingCommands) {
  EXPECT_EQ(apply_editing_commands("Hei. Stryk det. Ok.", false), "Ok.");
  EXPECT_EQ(apply_editing_commands("Stryk det.", false), "");
  EXPECT_EQ(apply_editing_commands("Hei. Vi sees. Start på nytt. Ok.", false), "Ok.");
  // "Glem det" is also something people simply say, so it acts as a command only when the flag is
  // set.
  EXPECT_EQ(apply_editing_commands("Hei. Glem det. Ok.", false), "Hei. Glem det. Ok.");
  EXPECT_EQ(apply_editing_commands("Hei. Glem det. Ok.", true), "Ok.");
}

TEST(NormStages, StyleCommand) {
  // The request is cut out together with its full stop and the space after it, leaving the text to
  // be styled.
  const StyleCommand formal = apply_style_command("Skriv det mer formelt. Hei Ola");
  EXPECT_EQ(formal.text, "Hei Ola");
  EXPECT_EQ(formal.signal, PipelineSignal::StyleFormell);
  // The request is also found after another sentence and with the verb form "gjør".
  EXPECT_EQ(apply_style_command("Hei. kan du gjør teksten kortere").signal, PipelineSignal::StyleNoytral);
  EXPECT_EQ(apply_style_command("lag den uformell").signal, PipelineSignal::StyleUformell);
  EXPECT_FALSE(apply_style_command("jeg skriver formelt").signal);
}

TEST(NormStages, DecadesAndDates) {
  // The ending "-tallet" is not enough: "hus" is no number word, so "hustallet" stays.
  const Pairs decades = {{"nittitallet", "90-tallet"}, {"åttiåra", "80-åra"}, {"tretti-tallet", "30-tallet"},
                         {"hustallet", "hustallet"}};
  for (const auto& [in, out] : decades) EXPECT_EQ(render_decade_words(in), out) << in;
  // A weekday makes "17.5" a date, while after "den" it takes a closing dot as well. That dot is
  // kept when a capital follows ("3. februar. Da") and dropped before a lower-case word. Day 32 is
  // refused.
  const Pairs dates = {{"mandag 17.5", "mandag 17. mai"},
                       {"den 17.5", "den 17.5"},
                       {"den 17.5.", "den 17. mai"},
                       {"Vi sees fredag 3.2. Da kommer vi", "Vi sees fredag 3. februar. Da kommer vi"},
                       {"mandag 32.1", "mandag 32.1"},
                       {"fredag 3.2. klokka 10", "fredag 3. februar klokka 10"}};
  for (const auto& [in, out] : dates) EXPECT_EQ(render_dates(in), out) << in;
}

TEST(NormStages, DialectWords) {
  // "æ" at the start of the text gives a capital "Jeg", but "kor" there gives a lower-case "hvor".
  // The single letter "e" is mapped beside "itj" and left alone beside "ikkje".
  const Pairs cases = {{"æ trur itj det", "Jeg tror ikke det"},
                       {"det e ikkje sant", "det e ikkje sant"},
                       {"så sa æ det", "så sa jeg det"},
                       {"kor e du hen itj", "hvor er du hen ikke"},
                       {"æ-lyden", "æ-lyden"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(map_dialect_words(in), out) << in;
}

TEST(NormStages, Fillers) {
  const Pairs commas = {{"eh jeg vet ikke", "eh, jeg vet ikke"},
                        {"jeg vet ikke hmm", "jeg vet ikke, hmm"},
                        {"jeg eh tror", "jeg, eh, tror"}};
  for (const auto& [in, out] : commas) EXPECT_EQ(add_filler_commas(in), out) << in;
  // After "at" the filler goes without a trace; between "sa" and "du" a comma takes its place.
  const Pairs between = {{"hun sa at eh du kommer", "hun sa at du kommer"}, {"hun sa eh du kommer", "hun sa, du kommer"}};
  for (const auto& [in, out] : between) EXPECT_EQ(drop_fillers_between_words(in), out) << in;
}

TEST(NormStages, QuotesDashesAbbreviations) {
  EXPECT_EQ(fix_quotes("han sa \"det er 'greit' nok\"", 3), "han sa «det er ‘greit’ nok»");
  EXPECT_EQ(fix_quotes("han sa «det er ‘greit’ nok»", 0), "han sa \"det er 'greit' nok\"");
  EXPECT_EQ(fix_dashes("ja -- nei - kanskje—ok", 3), "ja – nei – kanskje – ok");
  // Level 0 leaves the double hyphen as typed, yet a single spaced hyphen still becomes a dash.
  EXPECT_EQ(fix_dashes("ja -- nei - kanskje", 0), "ja -- nei – kanskje");
  const Pairs dots = {{"f eks", "f.eks."}, {"Bl a dette", "Bl.a. dette"}, {"t o", "t.o."},
                      {"f s", "f s"},      {"osv", "osv."},             {"ca. 20", "ca. 20"}};
  for (const auto& [in, out] : dots) EXPECT_EQ(fix_abbreviation_dots(in), out) << in;
}

TEST(NormStages, WeekdayAndMonthNames) {
  const Pairs cases = {{"Vi møtes på Mandag", "Vi møtes på mandag"},
                       {"Møtet kl. Mandag", "Møtet kl. mandag"},
                       {"I går. Mandag var fin", "I går. Mandag var fin"},
                       {"Den 17. Mai", "Den 17. mai"},
                       {"Mandag", "Mandag"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(lowercase_common_names(in), out) << in;
}

TEST(NormStages, ClosingFullStop) {
  EXPECT_EQ(add_closing_full_stop("Kommer du?", false, 3), "Kommer du?");
  EXPECT_EQ(add_closing_full_stop("Tja…", false, 3), "Tja…");
  EXPECT_EQ(add_closing_full_stop("- melk\n- brød", true, 3), "- melk\n- brød");
  EXPECT_EQ(add_closing_full_stop("1. melk\n2. brød", true, 3), "1. melk\n2. brød");
  // Plain lines get a stop each, unlike the bulleted and numbered lists above.
  EXPECT_EQ(add_closing_full_stop("kjøp melk\nring mamma\nhusk nøkler", true, 3),
            "kjøp melk.\nring mamma.\nhusk nøkler.");
  // The greeting and "Hilsen" lines get no stop, while the name on the last line does.
  EXPECT_EQ(add_closing_full_stop("Hei Ola\nring mamma\nHilsen\nKari", true, 3), "Hei Ola\nring mamma.\nHilsen\nKari.");
  // With these arguments the stop after the name is taken away instead.
  EXPECT_EQ(add_closing_full_stop("Takk for sist\n\nHilsen\nKari.", false, 1), "Takk for sist\n\nHilsen\nKari");
  EXPECT_EQ(add_closing_full_stop("vi sees", true, 3), "vi sees.");
}

TEST(NormStages, CommaEndedLines) {
  EXPECT_EQ(fix_comma_ended_lines("Hei Ola,\nkan du ringe meg,\nTakk"), "Hei Ola\nkan du ringe meg.\nTakk");
  // A lower-case next line continues the sentence, so the comma stays.
  EXPECT_EQ(fix_comma_ended_lines("jeg kommer,\nog tar med kake"), "jeg kommer,\nog tar med kake");
  EXPECT_EQ(fix_comma_ended_lines("ok\nvi ses i morgen,\n\nhilsen Kari"), "ok\nvi ses i morgen.\n\nHilsen Kari");
}

TEST(NormStages, SignOffBlock) {
  // The comma before the sign-off becomes a full stop, and a blank line is put between body and
  // closing.
  EXPECT_EQ(rebuild_sign_off_block("Takk for sist, hilsen\nOla"), "Takk for sist.\n\nHilsen\nOla");
  EXPECT_EQ(rebuild_sign_off_block("mvh Ola"), "Mvh.\nOla");
  EXPECT_EQ(rebuild_sign_off_block("Vi ses!\n\nmed vennlig hilsen Kari Nord"), "Vi ses!\n\nMed vennlig hilsen\nKari Nord");
  EXPECT_EQ(rebuild_sign_off_block("Bare tekst"), "Bare tekst");
}

TEST(NormStages, PauseMarkersWhiteSpaceAndRawText) {
  // 1200 is just long enough and 1199 is not; position 99 lies past the end of the six-byte text
  // and is ignored. Two pauses at the same position each insert a marker with a space on both
  // sides, which explains the double spaces below.
  const PauseMark pauses[] = {{3, 1200}, {3, 1500}, {1, 1199}, {99, 2000}};
  EXPECT_EQ(insert_pause_markers("hei du", pauses), "hei \xEE\x80\x80  \xEE\x80\x80  du");
  EXPECT_EQ(fold_white_space(" a\xC2\xA0\n b\xE2\x80\xAF c "), "a b c");
  // The literal is split before "c", which would otherwise be read as another hex digit of the
  // escape. A control character and a pause marker in the input become spaces, the tab stays, and
  // the invalid byte becomes U+FFFD.
  EXPECT_EQ(sanitize_raw_text(std::string("a\x01\tb\xEE\x80\x80" "c\xFF", 9)), "a \tb c\xEF\xBF\xBD");
  EXPECT_TRUE(is_unpunctuated_lowercase("ja vi gjør det"));
  EXPECT_FALSE(is_unpunctuated_lowercase("ja, vi gjør det"));
  EXPECT_FALSE(is_unpunctuated_lowercase("Ja vi gjør det"));
}

TEST(NormStages, PlainCharactersAndFirstCapital) {
  EXPECT_EQ(plain_characters("a\xC2\xA0" "b\xE2\x80\xAF" "c…"), "a b c...");
  PipelineOptions o;
  EXPECT_EQ(capitalize_first_word("vi sees", o), "Vi sees");
  EXPECT_EQ(capitalize_first_word("src/main.cpp virker", o), "src/main.cpp virker");
  // These three settings together turn the capital off; the calls above ran on the defaults.
  o.level = 2;
  o.chat_lowercase = 1;
  o.style = 2;
  EXPECT_EQ(capitalize_first_word("vi sees", o), "vi sees");
}

}  // namespace
}  // namespace kvisl_text
