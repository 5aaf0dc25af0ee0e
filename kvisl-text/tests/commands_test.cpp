// Spoken commands: the ellipsis rule, the spoken marks and their gate, the literal-mention guard,
// the breaks at the ends of a dictation and the symbol stage.
#include "commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kvisl_text {
namespace {

// Tests how spoken marks, breaks and symbols turn into characters, first step by step and then
// through the whole symbol stage, apply_spoken_symbols. Phrases that merely mention a mark are
// swapped for placeholders before the commands run and put back afterwards, so the two calls must
// share the same saved list. Other steps take a second text to decide by: the punctuation rules a
// gate of trigger words, the edge commands the raw dictation.
TEST(Ellipsis, ReplacedByWhatFollowsIt) {
  // What comes next decides: a capital, an opening quote or the end gives a full stop, a small
  // letter or a digit gives a space, and another mark simply takes the place of the dots. Four
  // dots count as an ellipsis but two do not. Outer spaces are trimmed even when there are no
  // dots.
  const std::pair<std::string, std::string> cases[] = {
      {"vent litt...", "vent litt."},
      {"vent litt …", "vent litt."},
      {"hmm..., ja", "hmm, ja"},
      {"han sa... «hei»", "han sa. «hei»"},
      {"kapittel ... 3", "kapittel 3"},
      {"nå ... Ørnen", "nå. Ørnen"},
      {"jeg tenkte ... kanskje", "jeg tenkte kanskje"},
      {"jeg tenkte... Kanskje", "jeg tenkte. Kanskje"},
      {"ja.. nei", "ja.. nei"},
      {"ja....nei", "ja nei"},
      {"... hei", "hei"},
      {"...", "."},
      {"  ingen prikker  ", "ingen prikker"},
      {"først… så… til slutt…", "først så til slutt."},
      {"hva...?", "hva?"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(replace_ellipses(in), out) << in;
}

using Cases = std::vector<std::pair<std::string, std::string>>;

TEST(PunctuationRules, MarksFollowTheirWordsWhenTheGateHoldsTheTrigger) {
  // A bullet at the very start still gets its line break from this step; the symbol stage further
  // down returns the same list without it.
  const Cases cases = {
      {"hei komma hvordan går det spørsmålstegn", "hei, hvordan går det?"},
      {"femti prosenttegn", "femti %"},
      {"ja tankestrek nei", "ja \u2013 nei"},
      {"Hei ny linje, hvordan går det", "Hei\nhvordan går det"},
      {"kulepunkt melk kulepunkt brød", "\n- melk\n- brød"},
      {"e bindestrek post og skråstrek eller", "e-post og/eller"},
      {"slutt semikolon start kolon", "slutt; start:"},
      {"avsnitt ett nytt avsnitt to", "avsnitt ett\n\nto"},
  };
  // The text serves as its own gate, so each trigger it holds is allowed to run.
  for (const auto& [in, out] : cases) EXPECT_EQ(apply_punctuation_rules(in, in), out) << in;
  // The gate is in lower case while the text is not, and the mark is still found.
  EXPECT_EQ(apply_punctuation_rules("NEI UTROPSTEGN", "nei utropstegn"), "NEI!");
}

TEST(PunctuationRules, TheGateDecidesWhichRowsRun) {
  // "kolon" runs on a gate of "semikolon" but finds nothing inside the word.
  EXPECT_EQ(apply_punctuation_rules("a semikolon b", "semikolon"), "a; b");
  // A row whose trigger is missing from the gate does not run, whatever the text holds.
  EXPECT_EQ(apply_punctuation_rules("hei komma du punktum", "punktum"), "hei komma du.");
  // An empty gate runs no row.
  EXPECT_EQ(apply_punctuation_rules("hei komma du", ""), "hei komma du");
}

TEST(LiteralMentions, ProtectAndRestoreRoundTrip) {
  const std::string text = "Vi må sette punktum for dette og bruke ordet komma.";
  const ProtectedText guarded = protect_literal_mentions(text);
  // A placeholder is the index of the saved phrase between two bytes of value 1. The literals are
  // split because a hex escape takes in each hex digit after it, so the index would otherwise
  // become part of the escape.
  EXPECT_EQ(guarded.text, "Vi må \x01" "0\x01 dette og bruke \x01" "1\x01.");
  EXPECT_EQ(guarded.saved, (std::vector<std::string>{"sette punktum for", "ordet komma"}));
  EXPECT_EQ(restore_literal_mentions(guarded.text, guarded.saved), text);

  const ProtectedText whole = protect_literal_mentions("med ordet komma og et Punktum");
  // The words leading up to the mark are saved along with it, and the case is kept for the way
  // back.
  EXPECT_EQ(whole.saved, (std::vector<std::string>{"med ordet komma", "et Punktum"}));

  const ProtectedText none = protect_literal_mentions("ingen omtale her");
  EXPECT_EQ(none.text, "ingen omtale her");
  EXPECT_TRUE(none.saved.empty());
  // With nothing saved, even a well-formed placeholder stays as it is.
  EXPECT_EQ(restore_literal_mentions("a\x01" "0\x01b", {}), "a\x01" "0\x01b");
  // A placeholder that names no saved phrase stays.
  EXPECT_EQ(restore_literal_mentions("\x01" "0\x01 \x01" "7\x01 \x01" "99999999999999999999999\x01", {"x"}),
            "x \x01" "7\x01 \x01" "99999999999999999999999\x01");
  // The mask writes a single byte without an index, so this form cannot be restored.
  EXPECT_EQ(mask_literal_mentions("en ny linje og et nytt avsnitt"), "\x01 og \x01");
}

// Bytes already in the text could be taken for placeholder 0 and replaced by a saved phrase on the
// way back, so such a text is returned as it came, with nothing saved.
TEST(LiteralMentions, ATextThatHoldsThePlaceholderByteIsNotProtected) {
  const std::string text = "kode \x01" "0\x01 og sette punktum for";
  const ProtectedText guarded = protect_literal_mentions(text);
  EXPECT_EQ(guarded.text, text);
  EXPECT_TRUE(guarded.saved.empty());
}

// The raw text says which breaks to add and the finished text supplies the body. If the raw text
// is nothing but commands, the body is dropped, and a paragraph followed by a line gives two line
// breaks, not three. A comma left before a final break becomes a full stop. "en ny linje" and the
// question "Ny linje?" are no commands, and then even the outer spaces stay.
TEST(EdgeCommands, BreaksAtTheEndsComeFromTheRawText) {
  struct Case {
    std::string raw, finished, out;
  };
  const std::vector<Case> cases = {
      {"Ny linje.", "whatever", "\n"},
      {"Nytt avsnitt. Ny linje.", "x", "\n\n"},
      {"Hei, ny linje", "Hei,", "Hei.\n"},
      {"Nytt avsnitt. Vi ses i morgen.", "  Vi ses i morgen. \n", "\n\nVi ses i morgen."},
      {"Jeg trenger en ny linje", " uendret ", " uendret "},
      {"Kommer du? Ny linje?", "Kommer du?", "Kommer du?"},
      {"Kommer du? Ny linje!", "Kommer du?", "Kommer du?\n"},
      {"Ny linje og nytt avsnitt", " og ", "\nog\n\n"},
      {"Nytt avsnitt. Hei.", " \n ", ""},
      {"Hei der", " Hei der ", " Hei der "},
  };
  for (const Case& c : cases) EXPECT_EQ(apply_punctuation_commands(c.finished, c.raw, true), c.out) << c.raw;
  // With the last argument false the raw text is ignored.
  EXPECT_EQ(apply_punctuation_commands(" tekst ", "Ny linje.", false), " tekst ");
}

// The two-word "krøll alfa" counts inside an address but not before a plain name, where
// "krøllalfa" gives a mention and sets the capital in "@Team".
TEST(SpokenSymbols, AtSignsAddressesAndMentions) {
  const Cases cases = {
      {"Krøllalfa.", "@"},
      {"alfa krøll", "@"},
      {"krøll-alfa-tegn!", "@"},
      {"skriv til post krøllalfa firma punktum no", "skriv til post@firma.no"},
      {"Post Krøllalfa Firma Prikk NO", "post@firma.no"},
      {"skriv til post krøll alfa firma punktum no", "skriv til post@firma.no"},
      {"krøll alfa team", "krøll alfa team"},
      {"spør krøllalfa team", "spør @Team"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(apply_spoken_symbols(in, false, false), out) << in;
}

TEST(SpokenSymbols, FileNamesEllipsisQuotationsAndParentheses) {
  // "punktum" joins a name to a known file or domain ending, which is then written in lower case;
  // before "exe" it is an ordinary full stop. A quotation needs its closing words on the same
  // line, otherwise the opening word stays as text.
  const Cases cases = {
      {"rapport punktum pdf", "rapport.pdf"},
      {"rapport prikk PDF", "rapport.pdf"},
      {"se vg prikk no og nav punktum com", "se vg.no og nav.com"},
      {"rapport punktum exe", "rapport. exe"},
      {"vent prikk prikk prikk", "vent…"},
      {"han sa sitat jeg kommer slutt sitat", "han sa «jeg kommer»"},
      {"sitat, hei lukk anførselstegn", " «hei»"},
      {"han sa sitat jeg kommer", "han sa sitat jeg kommer"},
      {"sitat a\nb slutt sitat", "sitat a\nb slutt sitat"},
      {"se start parentes vedlegg to slutt parentes", "se (vedlegg to)"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(apply_spoken_symbols(in, false, false), out) << in;
  // The first flag asks for straight quotes.
  EXPECT_EQ(apply_spoken_symbols("han sa sitat jeg kommer slutt sitat", true, false), "han sa \"jeg kommer\"");
}

TEST(SpokenSymbols, ListsLinesSmileysBulletsAndLiteralMentions) {
  // List items get a capital and lose their closing mark, and an empty first item is skipped, so
  // numbering starts at "Melk". Inside a list a second "nummerert liste" is just item text, and
  // without items the words stay.
  const Cases cases = {
      {"Handleliste nummerert liste melk, neste punkt brød neste punkt egg.", "Handleliste\n1. Melk\n2. Brød\n3. Egg"},
      {"nummerert liste neste punkt melk", "1. Melk"},
      {"nummerert liste", "nummerert liste"},
      {"a nummerert liste b neste punkt nummerert liste c", "a\n1. B\n2. Nummerert liste c"},
      {"Hei. Ny linje. Hvordan går det?", "Hei.\nHvordan går det?"},
      {"Hei. Nytt avsnitt. Hvordan går det?", "Hei.\n\nHvordan går det?"},
      {"Hei. NY LINJE. Hvordan går det?", "Hei.\n. Hvordan går det?"},
      {"takk smilefjes", "takk"},
      {"takk smilefjes, du", "takk du"},
      {"det var et smilefjes", "det var et smilefjes"},
      {"vi må sette punktum for dette", "vi må sette punktum for dette"},
      {"hun satte punktum for diskusjonen", "hun satte punktum for diskusjonen"},
      {"de satte spørsmålstegn ved planen", "de satte spørsmålstegn ved planen"},
      {"kulepunkt melk kulepunkt brød", "- melk\n- brød"},
      {"ingen kommandoer her.", "ingen kommandoer her."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(apply_spoken_symbols(in, false, false), out) << in;
  // The second flag writes smileys; without it the words are removed.
  EXPECT_EQ(apply_spoken_symbols("takk smilefjes", false, true), "takk \U0001F642");
  EXPECT_EQ(apply_spoken_symbols("det var et smilefjes", false, true), "det var et smilefjes");
}

// Since this text gets no protection, its "punktum" is treated as a command. The checks cover that
// and the surviving bytes, not the exact output.
TEST(SpokenSymbols, PlaceholderBytesOfTheTextItselfSurvive) {
  const std::string text = "kode \x01" "0\x01 og sette punktum for";
  const std::string out = apply_spoken_symbols(text, false, false);
  EXPECT_TRUE(out.starts_with("kode \x01" "0\x01 og sette")) << out;
  EXPECT_EQ(out.find("sette punktum for"), std::string::npos) << out;
}

}  // namespace
}  // namespace kvisl_text
