// The piece-wise chain against the fake server, with replies keyed by piece: the cuts into
// paragraphs, sentences and pieces, the judgement of each answer, the deadline and the server's
// state, and what the requests carry.
#include <gtest/gtest.h>

#include "base/unicode.hpp"
#include "2_tools/polish/piece_wise.hpp"
#include "2_tools/polish/tests/polish_fixture.hpp"

namespace kvisl {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeScript;
using testing::fake_config;
using O = PieceOutcome;

// n distinct words made of `stem` and two letters; `capital` starts a sentence.
std::string words(int n, const std::string& stem = "ord", bool capital = false) {
  // The last two letters count in base 26, so ord gives ordaa, ordab and, for the 27th word,
  // ordba. The words stay distinct up to 676, which keeps the rule for repeated words out of play.
  // The capital is made by ASCII arithmetic, so the stem must start with a letter from a to z.
  std::string s;
  for (int i = 0; i < n; ++i) {
    std::string w = stem + static_cast<char>('a' + i / 26) + static_cast<char>('a' + i % 26);
    if (i == 0 && capital) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    s += (i ? " " : "") + w;
  }
  return s;
}

TEST(PieceCuts, ParagraphsSentencesAndPieces) {
  // The separators keep the exact white space between paragraphs, including the indent of the next
  // line, so joining the parts again gives the original text. The tab inside a line is left alone.
  // There is one separator fewer than there are paragraphs.
  const Paragraphs p = split_paragraphs("Første.\n\n  Andre\tlinje.\nTredje");
  EXPECT_EQ(p.paragraphs, (std::vector<std::string>{"Første.", "Andre\tlinje.", "Tredje"}));
  EXPECT_EQ(p.separators, (std::vector<std::string>{"\n\n  ", "\n"}));

  struct Split {
    const char* text;
    std::vector<std::string> sentences;
  };
  // A full stop ends a sentence only if the next one starts with a capital, a digit or an opening
  // quote. A small letter keeps the text together, while the digit after kl. does cause a cut.
  const Split splits[] = {
      {"Det var fint. jeg kom.", {"Det var fint. jeg kom."}},
      {"Det var fint. Jeg kom.", {"Det var fint.", "Jeg kom."}},
      {"Han sa. «Nå går vi.»", {"Han sa.", "«Nå går vi.»"}},
      {"Vi kom kl. 7 i går! Øl? Ja.", {"Vi kom kl.", "7 i går!", "Øl?", "Ja."}},
  };
  for (const Split& s : splits) EXPECT_EQ(split_sentences(s.text), s.sentences) << s.text;

  const auto sizes = [](const std::vector<int>& sentence_words) {
    std::vector<std::string> sentences;
    for (int n : sentence_words) sentences.push_back(words(n, "ord", true) + ".");
    std::vector<std::size_t> out;
    for (const auto& piece : group_pieces(sentences, 30)) out.push_back(base::unicode::count_words(piece));
    return out;
  };
  // The 30 is a goal and not a limit: two sentences of 20 join into 40, but a piece of 20 does not
  // take on another 40. A sentence is never cut, so one of 60 words is a piece by itself.
  EXPECT_EQ(sizes({20, 20, 20}), (std::vector<std::size_t>{40, 20}));
  EXPECT_EQ(sizes({60, 10}), (std::vector<std::size_t>{60, 10}));
  EXPECT_EQ(sizes({10, 10, 40}), (std::vector<std::size_t>{20, 40}));
  // The tokens come lowercased and sorted as text, which puts 10 before 2, so two texts can be
  // compared without regard to the order of their numbers.
  EXPECT_EQ(number_tokens("Tre katter og 2 hunder, 10 %"), (std::vector<std::string>{"10", "2", "tre"}));
}

class PieceWise : public ::testing::Test {
 protected:
  // A ready server whose replies are keyed by piece.
  void serve(json replies) {
    fake_ = std::make_unique<FakeScript>(json{{"replies", std::move(replies)}});
    sidecar_ = new_sidecar();
    start_model_server_thread(sidecar_, fake_config());
    ASSERT_TRUE(wait_for_sidecar_ready(*sidecar_, 60s));
    // The warm-up sends chats of its own. Their number is kept here so that requests() can skip
    // them and return only what the test caused.
    warm_chats_ = fake_->events("chat").size();
  }
  void TearDown() override {
    // A test that never made a sidecar leaves the pointer empty. The test with the table of
    // answers has already stopped its last one, so stopping a stopped sidecar has to be harmless.
    if (sidecar_) stop_sidecar(*sidecar_);
  }
  PieceWiseResult run(const std::string& text, base::Instant deadline) {
    PieceOptions o;
    o.deadline = deadline;
    return polish_piece_wise(*sidecar_, text, {}, o);
  }
  // A minute is far more than the fake server needs, so lateness plays no part unless a test
  // passes its own deadline.
  PieceWiseResult run(const std::string& text) { return run(text, base::system_clock().monotonic() + 60s); }
  // The chat bodies this test sent (the warm-up left out).
  std::vector<json> requests() {
    std::vector<json> out;
    auto chats = fake_->events("chat");
    // The event holds the request body as a string, so it has to be parsed once more to reach its
    // fields.
    for (std::size_t i = warm_chats_; i < chats.size(); ++i) out.push_back(json::parse(chats[i]["body"].get<std::string>()));
    return out;
  }

  std::unique_ptr<FakeScript> fake_;
  std::shared_ptr<Sidecar> sidecar_;
  std::size_t warm_chats_ = 0;
};

TEST_F(PieceWise, EachAnswerIsTakenSalvagedOrRefused) {
  // Three sentences of 20 words are cut into pieces of 40 and 20, hence two outcomes. No reply is
  // keyed for them, and the text is expected back unchanged and accepted.
  const std::string twenty = words(20, "bil", true) + ". " + words(20, "hus", true) + ". " + words(20, "sko", true) + ".";
  struct Case {
    const char* name;
    std::string text;
    json replies;
    std::string expected;
    std::vector<O> outcomes;
  };
  // accepted uses the answer, without a final full stop that a short dictation did not have. punct
  // keeps the dictated words but takes over the answer's other improvements: with 7 for sju, the
  // word sju stays and the capital V is kept. rules throws the answer away, and error means that
  // the request failed.
  const std::vector<Case> cases = {
      {"two paragraphs", "det var fint i dag\n\n  jeg kom hjem sent",
       {{"det var fint i dag", {{"content", "Det var fint i dag."}}},
        {"jeg kom hjem sent", {{"content", "Jeg kom hjem sent."}}}},
       "Det var fint i dag\n\n  Jeg kom hjem sent",
       {O::accepted, O::accepted}},
      {"Ja takk answered with a comma", "Ja takk", {{"Ja takk", {{"content", "Ja, takk."}}}}, "Ja takk", {O::rules}},
      {"Ja takk answered with a period", "Ja takk", {{"Ja takk", {{"content", "Ja takk."}}}}, "Ja takk",
       {O::accepted}},
      {"a wrapped answer", "hun sa at det går bra", {{"hun sa at det går bra", {{"content", "«hun sa at det går bra»"}}}},
       "hun sa at det går bra", {O::accepted}},
      {"a line break", "Det var fint. Jeg kom hjem.",
       {{"Det var fint. Jeg kom hjem.", {{"content", "Det var fint.\nJeg kom hjem."}}}}, "Det var fint. Jeg kom hjem.",
       {O::rules}},
      {"a final period", "vi ses i morgen tidlig", {{"vi ses i morgen tidlig", {{"content", "Vi ses i morgen tidlig."}}}},
       "Vi ses i morgen tidlig", {O::accepted}},
      // The rules text turns a final ellipsis into a period before the trailing-period rule looks.
      {"a final ellipsis", "vi ses i morgen tidlig", {{"vi ses i morgen tidlig", {{"content", "Vi ses i morgen tidlig..."}}}},
       "Vi ses i morgen tidlig", {O::accepted}},
      {"a changed number", "vi kommer klokka sju i morgen",
       {{"vi kommer klokka sju i morgen", {{"content", "Vi kommer klokka 7 i morgen."}}}},
       "Vi kommer klokka sju i morgen", {O::punct}},
      {"a blank answer", "vi ses i morgen tidlig", {{"vi ses i morgen tidlig", {{"content", "   "}}}},
       "vi ses i morgen tidlig", {O::rules}},
      {"a failed request", "vi ses i morgen tidlig", {{"vi ses i morgen tidlig", {{"status", 500}}}},
       "vi ses i morgen tidlig", {O::error}},
      {"20 + 20 + 20 words", twenty, json::object(), twenty, {O::accepted, O::accepted}},
      // The comparison lets a repeated word go; a repeated number is not one.
      {"a repeated number dropped", "vi var to to stykker der",
       {{"vi var to to stykker der", {{"content", "Vi var to stykker der."}}}}, "vi var to to stykker der", {O::rules}},
      {"an ordinal full stop", "vi var 3 stykker der", {{"vi var 3 stykker der", {{"content", "Vi var 3. stykker der."}}}},
       "vi var 3 stykker der", {O::rules}},
      {"a minus sign", "det var 5 grader i dag", {{"det var 5 grader i dag", {{"content", "Det var -5 grader i dag."}}}},
       "det var 5 grader i dag", {O::rules}},
      {"a digit group split", "det kostet 12 500 kroner", {{"det kostet 12 500 kroner", {{"content", "Det kostet 12, 500 kroner."}}}},
       "det kostet 12 500 kroner", {O::rules}},
      {"an answer far longer than its piece", "vi ses i morgen tidlig",
       {{"vi ses i morgen tidlig", {{"content", "Vi ses i morgen tidlig. " + std::string(1 << 20, 'a')}}}},
       "vi ses i morgen tidlig", {O::rules}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts a new server with its own replies. The stop at the end of the loop has to
    // come before the next serve, which replaces the pointer to the running sidecar.
    serve(c.replies);
    const PieceWiseResult r = run(c.text);
    EXPECT_EQ(r.text, c.expected);
    EXPECT_EQ(r.outcomes, c.outcomes);
    EXPECT_EQ(r.pieces, c.outcomes.size());
    stop_sidecar(*sidecar_);
  }
}

TEST_F(PieceWise, TheRequestsCarryTheContextAndATokenLimitByLength) {
  const std::string first = words(39, "en");
  const std::string second = words(19, "to") + ".";
  serve(json::object());
  const PieceWiseResult r = run(first + " \n\n" + second);
  EXPECT_EQ(r.outcomes, (std::vector<O>{O::accepted, O::accepted}));
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 2u);
  // Each word allows 2.6 tokens, rounded down, plus 40. For 39 words the whole-number sum is 78 +
  // 23 + 40 = 141; for 19 words it is 49 + 40 = 89.
  EXPECT_EQ(sent[0]["max_tokens"], 2 * 39 + 39 * 6 / 10 + 40) << "2.6 x 39 = 101.4";
  EXPECT_EQ(sent[1]["max_tokens"], static_cast<int>(2.6 * 19) + 40);
  // Fifteen fixed messages come before the piece, which is the sixteenth. The second request puts
  // the first paragraph and its answer between those and the new piece, so the same first text is
  // found at index 15 in both requests.
  ASSERT_EQ(sent[0]["messages"].size(), 16u);
  ASSERT_EQ(sent[1]["messages"].size(), 18u) << "the first paragraph's pair as context";
  EXPECT_EQ(sent[1]["messages"][15]["content"], "<tekst>\n" + first + "\n</tekst>");
  EXPECT_EQ(sent[1]["messages"][16]["content"], first);
  EXPECT_EQ(sent[1]["messages"][17]["content"], "<tekst>\n" + second + "\n</tekst>");
}

TEST_F(PieceWise, ALockHeldPastTheDeadlineMakesEveryPieceLate) {
  serve(json::object());
  // The lambda holds the request lock for the whole run and frees it on return. The run therefore
  // has to give up waiting when its 150 ms are over; waiting without a limit would hang the test,
  // as this same thread holds the lock.
  const PieceWiseResult r = [&] {
    auto held = sidecar_->request_lock.lock();
    return run("en to tre\n\nfire fem seks", base::system_clock().monotonic() + 150ms);
  }();
  EXPECT_EQ(r.text, "en to tre\n\nfire fem seks");
  EXPECT_EQ(r.outcomes, (std::vector<O>{O::late, O::late}));
  // Once one piece is late the next is late too, without a request being sent for either.
  EXPECT_TRUE(requests().empty());
  // The lock is free again here, so the past deadline alone makes the piece late.
  EXPECT_EQ(run("en to tre", base::system_clock().monotonic() - 1ms).outcomes, std::vector<O>{O::late})
      << "a deadline already past";
}

TEST_F(PieceWise, AServerThatIsNotReadyFailsEachPieceOnItsOwn) {
  FakeScript fake;
  // The sidecar is made but no server thread is started for it, so it never becomes ready. Each
  // piece then fails for itself, and the dictated paragraphs come back with their separator
  // intact.
  sidecar_ = new_sidecar();
  const PieceWiseResult r = run("en to tre\n\nfire fem seks");
  EXPECT_EQ(r.outcomes, (std::vector<O>{O::error, O::error})) << "an error does not make the next piece late";
  EXPECT_EQ(r.text, "en to tre\n\nfire fem seks");
}

}  // namespace
}  // namespace kvisl
