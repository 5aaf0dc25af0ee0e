// The votes on a meeting's minutes: the vote file, the counts of the votes that stand, and the
// command's refusals.
#include "4_product/mote/feedback.hpp"

#include "2_tools/referat/record.hpp"
#include "meetings_fixture.hpp"

namespace kvisl::mote {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;

class MinutesFeedback : public testing::MeetingsApp {
 protected:
  // The vote's engine comes from the minutes written here, not from the voter: Motor::lokal turns
  // up as "lokal" in the vote and in count keys such as "lokal:ned".
  fs::path with_minutes(const std::string& id, referat::Motor motor) {
    const fs::path dir = write_meeting(id, R"({"steg":"ferdig"})", 1);
    referat::Referat minutes;
    minutes.motor = motor;
    EXPECT_TRUE(referat::write_minutes(dir, minutes));
    return dir;
  }
  Teller counts() {
    auto read = base::json::from_str<Teller>(slurp(data_ / "moter" / std::string(kFeedbackCountsFile)));
    EXPECT_TRUE(read);
    // A counts file that doesn't read fails the test but still yields zeros, so the comparison
    // that follows runs and shows its difference.
    return read ? *read : Teller{};
  }
};

TEST_F(MinutesFeedback, AVoteReplacesTheMeetingsLastAndTheCountsFollow) {
  const fs::path dir = with_minutes("20250601-090000-0001", referat::Motor::lokal);
  auto down = give_minutes_feedback("20250601-090000-0001", Verdi::ned, "feil_navn");
  ASSERT_TRUE(down) << down.error();
  EXPECT_EQ(*down, (Tilbakemelding{Verdi::ned, "feil_navn", "lokal"}));
  EXPECT_EQ(counts(), (Teller{0, 1, {{"feil_navn", 1}}, {{"lokal:ned", 1}}}));

  auto up = give_minutes_feedback("20250601-090000-0001", Verdi::opp, "feil_navn");
  ASSERT_TRUE(up);
  EXPECT_EQ(*up, (Tilbakemelding{Verdi::opp, std::nullopt, "lokal"}));  // a reason goes only with a thumbs down
  // The earlier vote is withdrawn before the new one counts: down goes from 1 to 0, and so do its
  // reason and "lokal:ned", while up goes to 1. Entries that reach zero stay in the file.
  EXPECT_EQ(counts(), (Teller{1, 0, {{"feil_navn", 0}}, {{"lokal:ned", 0}, {"lokal:opp", 1}}}));
  EXPECT_EQ(slurp(dir / std::string(kFeedbackFile)), "{\n  \"verdi\": \"opp\",\n  \"grunn\": null,\n  \"motor\": \"lokal\"\n}");

  // Another meeting by the other engine, a reason outside the list, and a counts file in the array
  // form whose withdrawal finds nothing to lower.
  with_minutes("20250601-100000-0002", referat::Motor::claude);
  spit(data_ / "moter" / std::string(kFeedbackCountsFile), R"([4, 0])");
  auto odd = give_minutes_feedback("20250601-100000-0002", Verdi::ned, "kjedelig");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->grunn, std::nullopt);
  // The vote stands without its unknown reason, and no reason is counted. The array gave only up
  // and down, so the two lists started empty.
  EXPECT_EQ(counts(), (Teller{4, 1, {}, {{"claude:ned", 1}}}));
  // Puts a vote in the first meeting's folder that the counts never saw. Replacing it takes down
  // from 1 to 0 and up from 4 to 5; "for_langt" and "lokal:ned" have no entry to lower and end at
  // 0, not below, and "claude:ned" keeps its 1.
  spit(dir / std::string(kFeedbackFile), R"({"verdi":"ned","grunn":"for_langt","motor":"lokal"})");
  ASSERT_TRUE(give_minutes_feedback("20250601-090000-0001", Verdi::opp, std::nullopt));
  EXPECT_EQ(counts(), (Teller{5, 0, {{"for_langt", 0}}, {{"claude:ned", 1}, {"lokal:ned", 0}, {"lokal:opp", 1}}}));

  // A damaged counts file starts again from zero.
  spit(data_ / "moter" / std::string(kFeedbackCountsFile), "{broken");
  ASSERT_TRUE(give_minutes_feedback("20250601-100000-0002", Verdi::opp, std::nullopt));
  // The meeting's old thumbs down is withdrawn from counts that are already zero, so it stays at 0
  // and the new vote gives 1.
  EXPECT_EQ(counts(), (Teller{1, 0, {}, {{"claude:ned", 0}, {"claude:opp", 1}}}));
}

TEST_F(MinutesFeedback, TheReadingRulesAndTheRefusals) {
  const fs::path dir = write_meeting("20250601-110000-0003", R"({"steg":"ferdig"})", 1);
  // A finished meeting without minutes can't be voted on, and the refusal comes before a vote file
  // is made.
  auto none = give_minutes_feedback("20250601-110000-0003", Verdi::opp, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "ingen_referat");
  EXPECT_FALSE(fs::exists(dir / std::string(kFeedbackFile)));
  EXPECT_EQ(give_minutes_feedback("../x", Verdi::opp, std::nullopt).error(), "ugyldig");

  struct Case {
    std::string text;
    std::optional<Tilbakemelding> read;
  };
  // The vote may be a plain name or an object with that name as its key and null inside. Only
  // "verdi" is required: a missing reason reads as none and a missing engine as "". A repeated key
  // or text after the object voids the file.
  const std::vector<Case> cases = {
      {R"({"motor":"claude","verdi":{"ned":null},"extra":1})", Tilbakemelding{Verdi::ned, std::nullopt, "claude"}},
      {R"({"verdi":"opp"})", Tilbakemelding{Verdi::opp, std::nullopt, ""}},
      {R"({"verdi":"kanskje"})", std::nullopt},
      {R"({"grunn":null})", std::nullopt},
      {R"({"verdi":"opp","verdi":"ned"})", std::nullopt},
      {R"({"verdi":"opp"} x)", std::nullopt},
  };
  for (const auto& c : cases) {
    spit(dir / std::string(kFeedbackFile), c.text);
    EXPECT_EQ(read_minutes_feedback(dir), c.read) << c.text;
  }
}

}  // namespace
}  // namespace kvisl::mote
