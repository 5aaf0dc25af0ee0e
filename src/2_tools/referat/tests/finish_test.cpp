/*
 * Pins down sentence splitting, the normalising of sections, the finishing of a whole record and
 * the sorting of points into meeting order. Small builders make the bullets, sections and points,
 * and other helpers reduce results to plain lists of texts, so that one comparison covers both
 * order and content.
 */
#include <gtest/gtest.h>

#include "2_tools/referat/finish.hpp"

namespace {

using namespace kvisl::referat;
using Texts = std::vector<std::string>;

Texts sentences(std::string_view text) {
  Texts out;
  for (std::string_view s : split_sentences(text)) out.emplace_back(s);
  return out;
}

TEST(Sentences, SplitTable) {
  // In these rows a sentence ends where a closing mark is followed by white space and then a
  // capital, a quotation mark or a parenthesis. So «kl. 10.» holds together, «Han sa. nei» does
  // not split, and the digit in «To. 3 ting» starts no sentence. U+00A0, U+2028 and U+3000 count
  // as white space; the zero width U+200B does not.
  const struct {
    const char* text;
    Texts sentences;
  } cases[] = {
      {"Vi startet. Så kom alle inn. Hun sa nei? Ja! Slutt.",
       {"Vi startet.", "Så kom alle inn.", "Hun sa nei?", "Ja!", "Slutt."}},
      {"Møtet startet kl. 10. Alle var der.", {"Møtet startet kl. 10.", "Alle var der."}},
      {"Han sa. «Nei» var svaret.", {"Han sa.", "«Nei» var svaret."}},
      {"Han sa. nei var svaret.", {"Han sa. nei var svaret."}},
      {"Se punkt. (Vedlegg) Og. \"Sitat\"", {"Se punkt.", "(Vedlegg) Og.", "\"Sitat\""}},
      {"Ferdig.   ", {"Ferdig."}},
      {" \t\n ", {}},
      {"", {}},
      {"Hva?! Ja... Nei", {"Hva?!", "Ja...", "Nei"}},
      {"Tallet er 3.5 nå.Neste", {"Tallet er 3.5 nå.Neste"}},
      {"Først. Ære være. Åpent! Ørret? Slutt", {"Først.", "Ære være.", "Åpent!", "Ørret?", "Slutt"}},
      {"En.\u00A0To.\u2028Tre.\u3000Fire.\u2029", {"En.", "To.", "Tre.", "Fire."}},
      {"En.\u200BTo. 3 ting", {"En.\u200BTo. 3 ting"}},
      {"  Innrykk. Og mer  ", {"Innrykk.", "Og mer"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sentences(c.text), c.sentences) << c.text;

  // Three of the five sentences are kept. The second argument is the fallback, trimmed, for a text
  // without sentences. Kept sentences are joined by a plain space even where U+00A0 stood between
  // them.
  EXPECT_EQ(first_sentences("Vi startet. Så kom alle inn. Hun sa nei? Ja! Slutt.", "x"),
            "Vi startet. Så kom alle inn. Hun sa nei?");
  EXPECT_EQ(first_sentences("Én.\u00A0To.", "x"), "Én. To.");
  EXPECT_EQ(first_sentences("  ", "  Ja.  "), "Ja.");
  EXPECT_EQ(first_sentence("Først dette. Så dette."), "Først dette.");
  EXPECT_EQ(first_sentence("\u3000"), "");
}

Linje bullet(std::string tekst, std::string tag = "") {
  Linje l;
  l.tekst = std::move(tekst);
  l.kilde_segment = std::move(tag);
  return l;
}

Seksjon section(std::string title, std::vector<Linje> lines) { return Seksjon{std::move(title), std::move(lines)}; }

Texts section_titles(const std::vector<Seksjon>& sections) {
  Texts out;
  for (const auto& s : sections) out.push_back(s.tittel);
  return out;
}

Texts bullets(const Seksjon& s) {
  Texts out;
  for (const auto& l : s.punkter) out.push_back(l.tekst);
  return out;
}

std::vector<Seksjon> numbered(int n) {
  std::vector<Seksjon> out;
  for (int i = 1; i <= n; ++i) out.push_back(section("T" + std::to_string(i), {bullet("b" + std::to_string(i))}));
  return out;
}

TEST(Sections, Normalize) {
  {
    // Eleven without «Annet»: nine stay, «Annet» gathers 10 and 11 sorted by tag (empty first).
    auto in = numbered(11);
    // Indexes 9 and 10 are T10 and T11. The tags place b11 between the two bullets of T10, which
    // shows that the gathered bullets are sorted together and not section by section.
    in[9].punkter = {bullet("b10a", "S0009"), bullet("b10b", "")};
    in[10].punkter = {bullet("b11", "S0002")};
    const auto out = normalize_sections(in);
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out[8].tittel, "T9");
    EXPECT_EQ(out[9].tittel, "Annet");
    EXPECT_EQ(bullets(out[9]), (Texts{"b10b", "b11", "b10a"}));
  }
  EXPECT_EQ(section_titles(normalize_sections(numbered(10))), section_titles(numbered(10)));
  {
    // Ten plus «Annet»: «Annet» takes the tenth's bullets before its own, then all sorted.
    auto in = numbered(10);
    // The insertion moves T10 from index 9 to 10. All three bullets then share one tag, so the
    // expected order holds only if equal tags keep the order in which they were gathered.
    in.insert(in.begin() + 2, section("Annet", {bullet("egen", "S0001"), bullet("egen2", "S0001")}));
    in[10].punkter[0].kilde_segment = "S0001";
    const auto out = normalize_sections(in);
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out[9].tittel, "Annet");
    EXPECT_EQ(bullets(out[9]), (Texts{"b10", "egen", "egen2"}));
  }
  {
    // Nine plus «Annet» first: only the move to the end, its bullets unsorted.
    auto in = numbered(9);
    // Ten sections in all are within the limit, so nothing is gathered; a sort by tag would have
    // turned the bullets round to a, z.
    in.insert(in.begin(), section("Annet", {bullet("z", "S0009"), bullet("a", "S0001")}));
    const auto out = normalize_sections(in);
    EXPECT_EQ(section_titles(out), (Texts{"T1", "T2", "T3", "T4", "T5", "T6", "T7", "T8", "T9", "Annet"}));
    EXPECT_EQ(bullets(out.back()), (Texts{"z", "a"}));
  }
  {
    // Near spellings and a second «Annet» are ordinary sections; empty sections vanish.
    const auto out = normalize_sections({section("Annet", {bullet("1")}), section("annet", {bullet("2")}),
                                         section("Annet ", {bullet("3")}), section("Tom", {}),
                                         section("Annet", {bullet("4")})});
    // The first exact «Annet» moves to the end, so bullet 1 comes last, while the later «Annet»
    // with bullet 4 keeps its place before it.
    EXPECT_EQ(section_titles(out), (Texts{"annet", "Annet ", "Annet", "Annet"}));
    EXPECT_EQ(bullets(out.back()), (Texts{"1"}));
  }
  EXPECT_TRUE(normalize_sections({section("Annet", {}), section("Tom", {})}).empty());
  EXPECT_TRUE(normalize_sections({}).empty());
}

// The quote is built from the text, so a quote that ends up with the wrong point shows in the
// comparison.
Punkt full_point(Typ type, std::string tekst, std::string tag = "") {
  Punkt p;
  p.type = type;
  p.tekst = std::move(tekst);
  p.hvem = "Åse";
  p.frist = "fredag";
  p.sitat = "sitat " + p.tekst;
  p.kilde_segment = std::move(tag);
  p.tid = "01:00";
  p.flagg = {"sjekk tallet: 3"};
  return p;
}

TEST(Finish, FinishMinutes) {
  Referat r;
  r.sammendrag = "Først dette. Så dette. Og dette. Til slutt dette.";
  r.poeng = {full_point(Typ::poeng, "p12", "S0012"), full_point(Typ::poeng, "pingen"), full_point(Typ::poeng, "p3", "S0003")};
  r.beslutninger = {full_point(Typ::beslutning, "b1", "S0004")};
  r.oppgaver = {full_point(Typ::oppgave, "o1", "S0005")};
  r.apne = {bullet("gammelt spørsmål")};
  r.kort = "gammel";
  r.motor = Motor::claude;
  // The copy serves twice: to show that finishing leaves the source lists as they were, order
  // included, and as an unfinished start for the later cases.
  const Referat before = r;

  finish_minutes(r, {}, {});
  EXPECT_EQ(r.kort, "Først dette. Så dette. Og dette.");
  EXPECT_EQ(r.tldr, "Først dette.");
  ASSERT_EQ(r.seksjoner.size(), 1u);
  EXPECT_EQ(r.seksjoner[0].tittel, "Hovedpunkter");
  // Tagged points come in tag order with the untagged one last, unlike the gathered «Annet», where
  // an empty tag sorts first.
  EXPECT_EQ(bullets(r.seksjoner[0]), (Texts{"p3", "p12", "pingen"}));
  const Linje& main = r.seksjoner[0].punkter[0];
  // The third and fourth fields stay empty although the point has hvem and frist set; the step
  // made from the task below carries both.
  EXPECT_EQ(main, (Linje{"p3", false, "", {}, "S0003", "01:00", "sitat p3", {"sjekk tallet: 3"}}));
  ASSERT_EQ(r.besluttet.size(), 1u);
  EXPECT_EQ(r.besluttet[0], (Linje{"b1", true, "", {}, "S0004", "01:00", "sitat b1", {"sjekk tallet: 3"}}));
  ASSERT_EQ(r.neste_steg.size(), 1u);
  EXPECT_EQ(r.neste_steg[0], (Steg{"Åse", "o1", "fredag", "S0005", "01:00", "sitat o1"}));
  EXPECT_TRUE(r.apne.empty()) << "finishing again without open questions drops the old ones";
  EXPECT_EQ(r.oppsett, 2u);
  EXPECT_EQ(r.sammendrag, before.sammendrag);
  EXPECT_EQ(r.poeng, before.poeng);
  EXPECT_EQ(r.beslutninger, before.beslutninger);
  EXPECT_EQ(r.oppgaver, before.oppgaver);
  EXPECT_EQ(r.motor, Motor::claude);

  // A tldr that is set stays; with an open question the main points make no section.
  Referat q = before;
  q.tldr = "Eget.";
  finish_minutes(q, {}, {bullet("Hva nå?")});
  EXPECT_EQ(q.tldr, "Eget.");
  EXPECT_TRUE(q.seksjoner.empty());
  EXPECT_EQ(q.apne, (std::vector<Linje>{bullet("Hva nå?")}));

  // Themes go through the section step.
  Referat t = before;
  // A theme with bullets takes the place of «Hovedpunkter», although this record has main points
  // and no open question.
  finish_minutes(t, {section("Tom", {}), section("Økonomi", {bullet("x")})}, {});
  EXPECT_EQ(section_titles(t.seksjoner), (Texts{"Økonomi"}));

  // No sentence in the summary: kort falls back to the tldr, trimmed; the tldr keeps its spaces.
  Referat s;
  s.sammendrag = "   ";
  s.tldr = "  Ja.  ";
  finish_minutes(s, {}, {});
  EXPECT_EQ(s.kort, "Ja.");
  EXPECT_EQ(s.tldr, "  Ja.  ");
  EXPECT_TRUE(s.seksjoner.empty());
}

TEST(Finish, MeetingOrder) {
  std::vector<Punkt> points(4);
  // Each text is the point's old index. Source 2 comes first, the two with source 7 stay in the
  // order 0, 3, and the point without a source goes last.
  const std::optional<std::size_t> sources[] = {7, std::nullopt, 2, 7};
  for (std::size_t i = 0; i < 4; ++i) {
    points[i].tekst = std::to_string(i);
    points[i].source_segment = sources[i];
  }
  sort_in_meeting_order(points);
  Texts order;
  for (const auto& p : points) order.push_back(p.tekst);
  EXPECT_EQ(order, (Texts{"2", "0", "3", "1"}));
}

}  // namespace
