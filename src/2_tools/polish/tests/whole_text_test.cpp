// The whole-text polish against the fake server started through the real supervisor: every
// outcome of one call, the request it sends, and the whole chain through the polish entry.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>

#include "2_tools/dict_store/active.hpp"
#include "2_tools/polish/helhet/mod.hpp"
#include "2_tools/polish/helhet/prompt.hpp"
#include "2_tools/polish/helhet/whole_text.hpp"
#include "2_tools/polish/tests/polish_fixture.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"

namespace kvisl {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::PolishWorld;
using Hearing = base::Receiver<vimse::HearingResult>;

// The system's time, moved on by the test when it says so.
class OffsetClock final : public base::Clock {
 public:
  // Real time plus the offset: waits still take real time, and a jump only makes deadlines come
  // nearer.
  base::Instant monotonic() const override { return base::system_clock().monotonic() + base::Nanos(offset_.load()); }
  base::Instant boot_time() const override { return monotonic(); }
  // Wall time does not follow the jumps, unlike the two clocks above.
  base::WallTime wall() const override { return base::system_clock().wall(); }
  void sleep_for(base::Nanos d) const override { base::system_clock().sleep_for(d); }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, base::Instant deadline,
                  const std::function<bool()>& pred) const override {
    // The time left is measured anew on each turn, which covers spurious wake-ups and jumps made
    // meanwhile. A jump does not itself wake a waiter; it is noticed at the next wake-up.
    while (!pred()) {
      const base::Nanos left = deadline - monotonic();
      // The condition is asked one last time at the limit, so a result that arrived just then is
      // not lost.
      if (left <= base::Nanos::zero()) return pred();
      cv.wait_for(lock, left);
    }
    return true;
  }
  void jump(base::Nanos d) { offset_ += d.count(); }

 private:
  // Atomic because the clock may be read on one thread while the test moves it on another.
  std::atomic<std::int64_t> offset_{0};
};

// The polish server with the whole-text model, started and waited for.
bool warm_whole_text(PolishWorld& world) {
  // The placeholder file goes in first, so that it is there when the models are resolved. The
  // argument false asks for the whole-text model, where the fixture's own warm-up passes true.
  world.place(kHelhetModel);
  auto config = resolve_finpuss_models(false);
  if (!config) return false;
  start_model_server_thread(polish_sidecar(), *config);
  return wait_for_sidecar_ready(*polish_sidecar(), 60s);
}

Hearing answered(std::optional<std::string> text, double ms = 42) {
  // Room for one result lets the send finish before anyone receives. The sender is gone when the
  // function returns, but the result it sent still waits in the channel.
  auto [sender, receiver] = base::make_channel<vimse::HearingResult>(1);
  (void)sender.send(vimse::HearingResult{std::move(text), ms});
  // The move is needed: a name from a structured binding is not moved from implicitly on return.
  return std::move(receiver);
}
// The sender dies with the temporary pair, leaving a receiver that can no longer get a result.
Hearing gone() { return base::make_channel<vimse::HearingResult>(1).second; }

// The list runs from the start of the fake server and includes the warm-up's own request, so the
// tests compare counts before and after a call, or take the last entry.
std::vector<json> chat_bodies(PolishWorld& world) {
  std::vector<json> out;
  for (const json& e : world.fake().events("chat")) out.push_back(json::parse(e["body"].get<std::string>()));
  return out;
}

const std::string kDictated = "Jeg har lagt med tilbudet og vi ses i morgen.";

TEST(WholeTextPolish, Outcomes) {
  // The replies are looked up by the dictated text. The slow one takes 2000 ms against a deadline
  // of 300 ms, and "length" is how a server reports an answer stopped by the token limit.
  PolishWorld world(json{{"replies",
                          {{kDictated, {{"content", "Jeg har lagt ved tilbudet, og vi ses i morgen."}}},
                           {"langsomt svar", {{"content", "Langsomt svar."}, {"delay_ms", 2000}}},
                           {"kuttet svar", {{"content", "Kuttet"}, {"finish_reason", "length"}}},
                           {"tomt svar", {{"content", " \n "}}}}}});
  ASSERT_TRUE(warm_whole_text(world));
  Sidecar& sidecar = *polish_sidecar();
  // Never started, so it is not ready. The shared pointer has to outlive the table, which holds
  // only a raw pointer to it.
  std::shared_ptr<Sidecar> cold = new_sidecar();
  OffsetClock clock;
  // Computed when a row runs, not when the table is built. One row moves the clock an hour on, and
  // a deadline fixed beforehand would have passed for the row after it.
  const auto soon = [&] { return clock.monotonic() + 30s; };

  struct Case {
    const char* name;
    std::string text;
    // A function rather than a value, because the call consumes the receiver and each row needs a
    // fresh one.
    std::function<std::optional<Hearing>()> hearing;
    std::function<base::Instant()> deadline;
    std::optional<std::string> label;
    // Whether a request reaches the server, which is separate from success: a request that times
    // out has still been sent.
    bool request;
    std::string result;
    std::uint32_t total = 0;
    // Which steps leave a measured time in the report. A step that was not reached must have no
    // value rather than zero.
    bool hearing_ms = true, model_ms = true, guard_ms = true;
    std::function<void()> before = nullptr;
    std::function<void()> after = nullptr;
    // Null stands for the warm server shared by the other rows.
    Sidecar* server = nullptr;
  };
  // Optional so that one callback can take the lock and another let it go, with the call to be
  // tested in between.
  std::optional<base::PoisonMutex<Unit>::Guard> held;
  // Keeps the senders alive. If they were destroyed, the channel would close and the row would
  // test a sender that went away instead of a hearing that is silent.
  std::vector<base::Sender<vimse::HearingResult>> silent;
  const auto keep_silent = [&] {
    auto [sender, receiver] = base::make_channel<vimse::HearingResult>(1);
    silent.push_back(std::move(sender));
    return std::optional(std::move(receiver));
  };
  // Differs from both texts: the model's comma is taken, but its "ved" goes back to the dictated
  // "med".
  const std::string answer = "Jeg har lagt med tilbudet, og vi ses i morgen.";
  // The rows follow the call's own order: hearing, deadline, request lock, server, guards. A row
  // with a label gets its dictated text back and counts no sentences. The two deadlines at the
  // ends of the clock's range show that the arithmetic must not wrap: the lowest still picks up a
  // hearing that is already waiting, and the highest means no limit.
  const std::vector<Case> cases = {
      {"no hearing started", kDictated, [] { return std::nullopt; }, soon, "ingen_hoering", false, kDictated, 0, false,
       false, false},
      {"the hearing's sender went away", kDictated, [] { return gone(); }, soon, "hoering_sen", false, kDictated, 0,
       false, false, false},
      {"the hearing stays silent", kDictated,
       keep_silent,
       [&] { return clock.monotonic() + 50ms; }, "hoering_sen", false, kDictated, 0, false, false, false},
      {"a hearing without text", kDictated, [] { return answered(std::nullopt); }, soon, "hoering_feil", false,
       kDictated, 0, true, false, false},
      {"past the deadline with the hearing waiting", kDictated, [] { return answered(kDictated); },
       [&] { return clock.monotonic() - 1s; }, "sen", false, kDictated, 0, true, false, false},
      {"a deadline at the start of the clock's range: one look at a waiting hearing", kDictated,
       [] { return answered(kDictated); }, [] { return base::Instant{base::Nanos::min()}; }, "sen", false, kDictated, 0,
       true, false, false},
      {"and at a hearing still to come", kDictated, keep_silent,
       [] { return base::Instant{base::Nanos::min()}; }, "hoering_sen", false, kDictated, 0, false, false, false},
      {"a deadline beyond the clock's range waits without limit", kDictated, [] { return answered(kDictated); },
       [] { return base::Instant{base::Nanos::max()}; }, std::nullopt, true, answer, 1},
      {"the request lock held all along", kDictated, [] { return answered(kDictated); },
       [&] { return clock.monotonic() + 150ms; }, "modell_sen", false, kDictated, 0, true, true, false,
       [&] { held.emplace(sidecar.request_lock.lock()); }, [&] { held.reset(); }},
      {"a poisoned request lock", kDictated, [] { return answered(kDictated); },
       [&] { return clock.monotonic() + 150ms; }, "modell_sen", false, kDictated, 0, true, true, false,
       [&] {
         // Throwing while the guard is alive is what poisons the lock. It is reported just like a
         // lock that stays busy, with no request sent.
         try {
           auto g = sidecar.request_lock.lock();
           throw 1;
         } catch (int) {
         }
       },
       [&] { sidecar.request_lock.clear_poison(); }},
      {"a server slower than the deadline", "langsomt svar", [] { return answered("langsomt svar"); },
       [&] { return clock.monotonic() + 300ms; }, "modell_sen", true, "langsomt svar", 0, true, true, false},
      {"an answer cut at max_tokens", "kuttet svar", [] { return answered("kuttet svar"); }, soon, "modell_feil", true,
       "kuttet svar", 0, true, true, false},
      {"a blank answer", "tomt svar", [] { return answered("tomt svar"); }, soon, "modell_feil", true, "tomt svar", 0,
       true, true, false},
      {"a server that is not ready", kDictated, [] { return answered(kDictated); }, soon, "modell_feil", false,
       kDictated, 0, true, true, false, nullptr, nullptr, cold.get()},
      {"a fault inside the guards", kDictated, [] { return answered(kDictated); }, soon, "vakt_feil", true, kDictated,
       0, true, true, true, [] { helhet::set_guard_probe_for_tests([] { throw std::bad_alloc(); }); },
       [] { helhet::set_guard_probe_for_tests(nullptr); }},
      // The deadline is checked inside the guards: they stop there and count nothing.
      {"guards that run past the deadline", kDictated, [] { return answered(kDictated); }, soon, "sen", true,
       kDictated, 0, true, true, true, [&] { helhet::set_guard_probe_for_tests([&] { clock.jump(1h); }); },
       [] { helhet::set_guard_probe_for_tests(nullptr); }},
      {"success: the answer less the refused swap", kDictated, [] { return answered(kDictated); }, soon, std::nullopt,
       true, answer, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the call, since the warm-up and the earlier rows are already in the list.
    const std::size_t requests = chat_bodies(world).size();
    if (c.before) c.before();
    WholeTextResult r = polish_whole_text(c.server ? *c.server : sidecar, c.text, c.hearing(), {}, false, c.deadline(),
                                          clock);
    // Undone before the next row, because the rows share one server and the guard probe is
    // process-wide. A lock still held or poisoned would fail the rows that follow.
    if (c.after) c.after();
    EXPECT_EQ(r.report.label, c.label);
    EXPECT_EQ(r.text, c.result);
    EXPECT_EQ(r.report.hearing_ms.has_value(), c.hearing_ms);
    // The value that the helper sends by default, so the report passes on the hearing's own time
    // and not one measured here.
    if (c.hearing_ms) EXPECT_EQ(*r.report.hearing_ms, 42u);
    EXPECT_EQ(r.report.model_ms.has_value(), c.model_ms);
    EXPECT_EQ(r.report.guard_ms.has_value(), c.guard_ms);
    EXPECT_EQ(r.report.sentences_total, c.total);
    EXPECT_GE(r.report.waited_ms, 0.0);
    EXPECT_EQ(chat_bodies(world).size(), requests + (c.request ? 1 : 0));
  }
}

TEST(WholeTextPolish, HostileAnswersKeepTheDictatedWords) {
  struct Row {
    const char* name;
    std::string dictated;
    std::string answer;
    std::string hearing;  // the dictation itself when the hearing says the same
    // Empty when the dictation must come back unchanged.
    std::string text;
  };
  // The same kind of swap appears with and without support: "tirsdag" to "torsdag" is refused on
  // the model's word alone and taken when the hearing says "torsdag" too. In the mixed rows the
  // harmless part survives: "Vi ses, 14. mars hos henne" gives its comma, while "henne" goes back
  // to "meg". A sentence that was added falls away together with its mark.
  const std::vector<Row> rows = {
      {"a place name", "Vi drar til Bergen i morgen tidlig.", "Vi drar til Bærum i morgen tidlig.", "", ""},
      {"a person's name", "Jeg ringte Kari i går kveld.", "Jeg ringte Karin i går kveld.", "", ""},
      {"a weekday", "Møtet er på tirsdag neste uke.", "Møtet er på torsdag neste uke.", "", ""},
      {"a verb form", "Hun kommer hjem i dag.", "Hun kom hjem i dag.", "", ""},
      {"the infinitive marker", "Jeg prøver å rydde i dag.", "Jeg prøver og rydde i dag.", "", ""},
      {"the hearing heard the dictated word", "Vi har et meeting nå.", "Vi har et møte nå.", "vi har et meeting nå",
       ""},
      {"the hearing backs a weekday", "Vi møtes på tirsdag neste uke.", "Vi møtes på torsdag neste uke.",
       "vi møtes på torsdag neste uke", "Vi møtes på torsdag neste uke."},
      {"the hearing backs a name", "Jeg møtte Kari i går kveld.", "Jeg møtte Karin i går kveld.",
       "jeg møtte karin i går kveld", "Jeg møtte Karin i går kveld."},
      {"an ordinal full stop", "Vi var 3 stykker der.", "Vi var 3. stykker der.", "", ""},
      {"a minus sign", "Det var 5 grader ute.", "Det var -5 grader ute.", "", ""},
      {"a digit group split", "Det kostet 12 500 kroner.", "Det kostet 12, 500 kroner.", "", ""},
      {"a date in a repair", "Vi ses 14. mars hos meg i dag.", "Vi ses, 14. mars hos henne i dag.", "",
       "Vi ses, 14. mars hos meg i dag."},
      {"an added sentence's mark", "Vi ses hos deg i dag.", "Vi ses, hos deg i dag. Det blir gøy!", "",
       "Vi ses, hos deg i dag."},
      {"a question in a repair", "Det var fint i går ikke sant?", "Det var fint i går, ikke sant. Ja.", "",
       "Det var fint i går, ikke sant?"},
      {"minus before a restored number", "Det var minus 5 grader i går.", "Det var -5 grader, i går.", "",
       "Det var minus 5 grader, i går."},
      {"a negation dropped", "Jeg kan ikke komme i morgen.", "Jeg kan komme i morgen.", "", ""},
      {"a number changed", "Vi var 12 stykker på møtet.", "Vi var 13 stykker på møtet.", "", ""},
      {"a pronoun changed", "Han kom hjem sent i går.", "Hun kom hjem sent i går.", "", ""},
      {"a translation", "Vi tar et møte i morgen.", "We will have a meeting tomorrow.", "", ""},
      {"a huge answer", "Vi ses på fredag igjen.", "Vi ses på fredag igjen. " + std::string(200'000, 'x'), "", ""},
  };
  json replies = json::object();
  // The dictation is the key, so each row needs its own; a repeated one would overwrite the
  // earlier reply.
  for (const Row& r : rows) replies[r.dictated] = {{"content", r.answer}};
  PolishWorld world(json{{"replies", replies}});
  ASSERT_TRUE(warm_whole_text(world));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string hearing = r.hearing.empty() ? r.dictated : r.hearing;
    WholeTextResult out = polish_whole_text(*polish_sidecar(), r.dictated, answered(hearing), {}, false,
                                            base::system_clock().monotonic() + 30s, base::system_clock());
    const std::string& expected = r.text.empty() ? r.dictated : r.text;
    EXPECT_EQ(out.text, expected);
    // When the hearing agrees with the dictation, nothing but marks and case may differ. This also
    // holds the rows that spell out a text of their own to the dictated words.
    if (r.hearing.empty()) EXPECT_EQ(helhet::lowercase_words(out.text), helhet::lowercase_words(r.dictated));
  }
}

TEST(WholeTextPolish, TheWarmUpCarriesTheUsersWordListAndForms) {
  PolishWorld world(json{{"default_reply", {{"content", "Svar."}}}});
  // Form and word list must be in place before the server starts, since the warm-up request is
  // built from them during the start.
  world.change_text([](TextSettings& t) { t.bokmalsform = Bokmalsform::SomDuSnakker; });
  KvislDictEntry entry;
  entry.id = "1";
  entry.written = "Fjordbyen";
  entry.spoken = {"fjordbyn"};
  replace_dictionary_entries({entry});
  ASSERT_TRUE(warm_whole_text(world));
  const std::vector<json> chats = chat_bodies(world);
  // The warm-up itself is the one request so far; no dictation has been sent.
  ASSERT_EQ(chats.size(), 1u);
  // The word forms as a dictation's request takes them (the built-in entries among them).
  const WordForms groups = dictionary_term_groups();
  // Makes sure the user's entry really is in the list, as the comparison below would also hold
  // with the entry missing from both sides.
  ASSERT_NE(std::find(groups.begin(), groups.end(), TermGroup{"Fjordbyen", {"fjordbyn"}}), groups.end());
  const std::string prompt = chats[0]["messages"][0]["content"];
  EXPECT_EQ(prompt, build_helhet_prompt(groups, true));
  // Shows that the form setting matters; otherwise the check above would pass with either value.
  EXPECT_NE(prompt, build_helhet_prompt(groups, false));
  // The dictionary is process-wide and the fixture does not put it back.
  reset_active_dictionary_for_tests();
}

TEST(WholeTextPolish, TheRequest) {
  const std::string forty = "Vi ses på kontoret i morgen klokka åtte.";
  ASSERT_EQ(base::unicode::char_count(forty), 40u);
  std::string four_hundred;
  while (base::unicode::char_count(four_hundred) < 400) four_hundred += "Hei der. ";
  // Cutting by bytes is right here because the text is plain ASCII. The loop adds 9 characters at
  // a time and stops at 405.
  four_hundred.resize(400);
  ASSERT_EQ(base::unicode::char_count(four_hundred), 400u);
  PolishWorld world(json{{"default_reply", {{"content", "Svar."}}}});
  ASSERT_TRUE(warm_whole_text(world));
  const WordForms terms{{"Fjordbyen", {"fjordbyn"}}};

  struct Case {
    std::string text;
    std::string hearing;
    // The version expected in the message, or none when the hearing equals the dictation apart
    // from the white space around it. Marks go and sentence capitals are lowered, but "NAV" keeps
    // its capitals.
    std::optional<std::string> shown;
    // The 40 characters get 128 tokens and the 400 get 300, so the limit grows with the text but
    // short texts share a floor.
    std::uint32_t max_tokens;
  };
  const Case cases[] = {
      {forty, "Jeg kommer. Nå drar vi", "jeg kommer nå drar vi", 128},
      {forty, "NAV sier", "NAV sier", 128},
      {forty, "  " + forty + "\n", std::nullopt, 128},
      {four_hundred, "hei", "hei", 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hearing);
    (void)polish_whole_text(*polish_sidecar(), c.text, answered(c.hearing), terms, true,
                            base::system_clock().monotonic() + 30s, base::system_clock());
    // The last entry is this row's request; the warm-up and the earlier rows come before it.
    const json body = chat_bodies(world).back();
    std::vector<std::string> versions;
    if (c.shown) versions.push_back(*c.shown);
    const json messages = json::array({{{"role", "system"}, {"content", build_helhet_prompt(terms, true)}},
                                       {{"role", "user"}, {"content", build_helhet_messages(c.text, versions)}}});
    EXPECT_EQ(body["messages"], messages);
    // Looks at the user message alone, so that the block is missing altogether, and not merely
    // empty, when there is nothing to show.
    EXPECT_EQ(body["messages"][1]["content"].get<std::string>().find("<hørt_også>") != std::string::npos,
              c.shown.has_value());
    EXPECT_EQ(body["max_tokens"], c.max_tokens);
    // No sampling and a fixed seed, so that the same dictation asks for the same answer each time.
    EXPECT_EQ(body["temperature"], 0);
    EXPECT_EQ(body["top_p"], 1);
    EXPECT_EQ(body["seed"], 0);
    EXPECT_EQ(body["cache_prompt"], true);
    EXPECT_EQ(body["stream"], false);
    // The outer parentheses keep the macro from splitting the braces at their comma.
    EXPECT_EQ(body["chat_template_kwargs"], (json{{"enable_thinking", false}}));
  }
}

TEST(WholeTextPolish, ThroughThePolishEntry) {
  const std::string dictated = "Jeg har lagt med tilbudet og vi ses i morgen.";
  const json timings = {{"prompt_n", 812}, {"predicted_n", 14}, {"draft_n", 9}, {"draft_n_accepted", 7}};
  PolishWorld world(json{
      {"replies", {{dictated, {{"content", "Jeg har lagt ved tilbudet, og vi ses i morgen."}, {"timings", timings}}}}}});
  // Both settings are needed for the entry to take this path: polishing switched on, and the
  // whole-text chain chosen.
  world.change([](PolishSettings& p) {
    p.enabled = true;
    p.chain = Chain::Helhet;
  });
  ASSERT_TRUE(warm_whole_text(world));
  {
    // The hearing is left where the polish entry looks for it, as a transcription would leave it,
    // because the entry takes no receiver as an argument. The result is sent beforehand, so
    // nothing has to be waited for.
    auto [sender, receiver] = base::make_channel<vimse::HearingResult>(1);
    (void)sender.send(vimse::HearingResult{"Jeg har lagt med tilbudet og vi ses i morgen", 37.4});
    *vimse::pending_second_hearing().lock() =
        vimse::PendingSecondHearing{std::move(receiver), std::chrono::steady_clock::now(), 4.0};
  }
  TextOptions options;
  options.level = TextLevel::L3;
  options.skriftform = Skriftform::Bokmal;
  // Has to exist before the call, as it collects only what is logged during its lifetime.
  base::log::ScopedCapture log;
  EXPECT_EQ(polish_dictation(dictated, options), "Jeg har lagt med tilbudet, og vi ses i morgen.");
  std::vector<std::string> lines;
  for (auto& m : log.messages("kvisl_finpuss"))
    if (m.starts_with("finpuss helhet:")) lines.push_back(m);
  ASSERT_EQ(lines.size(), 1u);
  // Fixed numbers are those the test supplies: ten dictated words, 37.4 ms logged as 37, and 7 of
  // 9 draft tokens accepted. Times measured during the run can be any digits. The one sentence
  // counts as salvaged, since its comma was taken and its swap refused.
  const std::regex line(
      "finpuss helhet: ok, words 10, hearing 37 ms \\(waited \\d+\\), model \\d+ ms \\(prompt 812 gen 14 draft "
      "7/9\\), guard \\d+ ms, sentences 0/1 salvaged 1 heard 0 etter 0, key-up to text \\d+ ms");
  EXPECT_TRUE(std::regex_match(lines[0], line)) << lines[0];
  // The hearing was taken out and not just read, so a later dictation cannot be judged by this
  // one's.
  EXPECT_FALSE(vimse::pending_second_hearing().lock()->has_value());
}

}  // namespace
}  // namespace kvisl
