// A Norwegian take through polish end to end: the tone-coded take decoded by the real worker, the
// normaliser's text sent piece by piece to the fake model server, and the server's punctuation in
// the text to paste. Another language never reaches polish.
#include <gtest/gtest.h>

#include "2_tools/polish/tests/polish_fixture.hpp"
#include "base/log.hpp"
#include "manager_fixture.hpp"
#include "3_managers/transcription/take.hpp"

namespace vimse::transcription_testing {
namespace {

using transcribe::tools::encode_tones;

class TakePolish : public TranscriptionFixture {};

bool has_piece_report(const base::log::ScopedCapture& log, const std::string& start) {
  for (const auto& m : log.messages("kvisl_finpuss"))
    if (m.starts_with(start)) return true;
  return false;
}

TEST_F(TakePolish, ANorwegianTakeGetsTheServersPunctuation) {
  ModelMap map;
  map.emplace("tone", tone_model("tone"));
  start_manager(std::move(map));
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  const auto tones = encode_tones("ja takk det var fint vi ses i morgen");
  ASSERT_TRUE(tones.skipped.empty());
  const auto take = [&] {
    return transcribe_audio(tm_, std::chrono::steady_clock::now(), tones.samples, take_services(), AppKind::Annet);
  };
  {
    kvisl::testing::PolishWorld world;
    // Without a model file polish gives back the rules text, which the server is then told to
    // answer with a comma after its first word.
    auto plain = take();
    ASSERT_TRUE(plain) << plain.error();
    const std::string rules = plain->text;
    const auto space = rules.find(' ');
    ASSERT_NE(space, std::string::npos) << rules;
    const std::string punctuated = rules.substr(0, space) + "," + rules.substr(space);
    world.fake().write({{"replies", {{rules, {{"content", punctuated}}}}}});
    // A budget no loaded machine misses.
    world.change([](kvisl::PolishSettings& p) { p.budget_ms = 60'000; });
    ASSERT_TRUE(world.warm());

    base::log::ScopedCapture log;
    auto polished = take();
    ASSERT_TRUE(polished) << polished.error();
    EXPECT_EQ(polished->text, punctuated);
    EXPECT_TRUE(has_piece_report(log, "finpuss: 1 pieces, accepted 1, punct 0, rules 0, error 0, late 0, "));

    settings_->update([](AppSettings& s) {
      s.selected_language = "en-US";
      return true;
    });
    base::log::ScopedCapture english_log;
    auto english = take();
    ASSERT_TRUE(english) << english.error();
    EXPECT_EQ(english->text, "ja takk det var fint vi ses i morgen");
    EXPECT_FALSE(has_piece_report(english_log, "finpuss: ")) << "only the Norwegian stage polishes";
  }
}

}  // namespace
}  // namespace vimse::transcription_testing
