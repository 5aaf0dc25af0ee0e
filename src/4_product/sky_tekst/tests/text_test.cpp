// The text steps after the cloud (the light pass and the full chain, a step that throws) and the
// notice that tells the pages where a failed cloud dictation's text went.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "1_ground/settings/tests/scratch_data.hpp"
#include "shell/application.hpp"
#include "4_product/sky_tekst/text.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "shell/testing/app_without_pages.hpp"
#include "base/testing/test_files.hpp"
#include "base/unicode.hpp"

namespace kvisl {
namespace {

namespace fs = std::filesystem;

// Points XDG_DATA_HOME at a scratch directory, so the steps do not read the settings of whoever
// runs the tests. light() and full() differ in the `second_hearing` flag alone, which picks the
// pass.
class AfterSkyText : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("kv-text");
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    // The probe is process-wide: one left in place would make the steps of later tests throw as
    // well.
    set_after_sky_probe_for_tests({});
    (void)vimse::testing::remove_scratch_data(dir_);
  }
  static kvisl::AfterSkyText light(std::string tekst, std::optional<std::string> horsel = std::nullopt) {
    return after_sky_text(CloudText{std::move(tekst), std::move(horsel), false}, vimse::AppKind::Annet);
  }
  static kvisl::AfterSkyText full(std::string tekst, std::optional<std::string> horsel = std::nullopt) {
    return after_sky_text(CloudText{std::move(tekst), std::move(horsel), true}, vimse::AppKind::Annet);
  }
  fs::path dir_;
};

TEST_F(AfterSkyText, TheLightPassRunsTheSymbolStageOnTheServicesText) {
  const auto out = light("Skriv til ola alfakrøll eksempel punktum no", std::string("andre hørsel"));
  // The raw text is the second hearing's; the typed text comes from `tekst`.
  EXPECT_EQ(out.raw, "andre hørsel");
  EXPECT_NE(out.text.find("ola@eksempel.no"), std::string::npos) << out.text;
  // The light pass does not run the normaliser, so it has no counters to give.
  EXPECT_EQ(out.counts, std::nullopt);
}

TEST_F(AfterSkyText, TheFullChainNormalisesEachLineAndKeepsOneEmptyLine) {
  // Four line feeds in a row stay in `raw` and come down to two in `text`.
  const auto runs = full("hei der\n\n\n\nha det bra");
  EXPECT_EQ(runs.raw, "hei der\n\n\n\nha det bra");
  EXPECT_EQ(runs.text.find("\n\n\n"), std::string::npos) << runs.text;
  EXPECT_NE(runs.text.find("\n\n"), std::string::npos) << runs.text;
  ASSERT_TRUE(runs.counts.has_value());

  // A blank line stays an empty line; a line the normaliser empties goes with its line feed.
  const auto blank = full("hei der\n  \nha det bra");
  // The line of two spaces is kept as an empty one, which gives two line feeds, the same as the
  // capped run above.
  EXPECT_EQ(blank.text, runs.text);
  // The middle line is dropped whole, so one line feed is left between its neighbours. Its filler
  // still counts.
  const auto emptied = full("hei der\nehm\nha det bra");
  EXPECT_EQ(emptied.text.find("\n\n"), std::string::npos) << emptied.text;
  EXPECT_NE(emptied.text.find('\n'), std::string::npos) << emptied.text;
  EXPECT_GE(emptied.counts->fillers_removed, 1u);

  // Every line emptied: nothing to polish, nothing typed.
  EXPECT_EQ(full("ehm\neh").text, "");

  // The second hearing's text is the one that runs.
  EXPECT_EQ(full("ordinær", std::string("hei der\n\n\n\nha det bra")).text, runs.text);
}

// A blank text is not noise but is cleaned to nothing all the same, hence the two conditions in
// the loop's second check.
TEST_F(AfterSkyText, ACloudTextOfNoiseIsNoText) {
  const struct {
    const char* text;
    bool noise;
  } cases[] = {{"", false}, {"  \n ", false}, {"eh ehm", true}, {"...", true}, {"Vi starter nå.", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_noise_only(c.text), c.noise) << c.text;
    if (c.noise || base::unicode::trim(c.text).empty()) EXPECT_EQ(clean_cloud_text(c.text), "") << c.text;
  }
  const std::string cleaned = clean_cloud_text("  skriv til ola alfakrøll eksempel punktum no  ");
  EXPECT_NE(cleaned.find("ola@eksempel.no"), std::string::npos) << cleaned;
  EXPECT_EQ(cleaned, std::string(base::unicode::trim(cleaned)));
  EXPECT_FALSE(apply_text_options("vi starter nå").empty());
}

TEST_F(AfterSkyText, AStepThatThrowsTypesTheServicesTextAsItCame) {
  // The probe runs after the inputs are gathered and before any step, inside the try block, so the
  // throw takes the way of a real failure.
  set_after_sky_probe_for_tests([] { throw std::runtime_error("a step broke"); });
  base::log::ScopedCapture logs;
  const auto l = light("hei alfakrøll der", std::string("andre"));
  EXPECT_EQ(l.raw, "andre");
  EXPECT_EQ(l.text, "hei alfakrøll der");
  EXPECT_EQ(l.counts, std::nullopt);
  // The fallback is the chosen text untouched: four line feeds stay, where a working chain would
  // leave two.
  const auto f = full("ordinær", std::string("hei\n\n\n\nder"));
  EXPECT_EQ(f.raw, "hei\n\n\n\nder");
  EXPECT_EQ(f.text, "hei\n\n\n\nder");
  EXPECT_EQ(f.counts, std::nullopt);
  const auto messages = logs.messages(kTextLogTarget);
  // Exactly one line from the light pass; the full chain writes its own wording. The exception's
  // message must stay out of the log.
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) {
                            return m.find("sky: etter_sky panicked; the server's text is typed") != std::string::npos;
                          }),
            1);
  EXPECT_TRUE(logs.contains("sky: etter_horsel panicked; the server's text is typed"));
  EXPECT_FALSE(logs.contains("a step broke"));
}

// Adds an application without pages and records the two events as "name payload", so a test can
// compare the last one as a plain string.
class SkyFallbackNotice : public AfterSkyText {
 protected:
  void SetUp() override {
    // The scratch directory must be set before the application is built, and TearDown goes the
    // other way round.
    AfterSkyText::SetUp();
    auto built = shell::test_support::build_app_without_pages();
    ASSERT_TRUE(built) << built.error();
    app_ = std::move(*built);
    for (const char* name : {"kvisl-sky-reserve", "kvisl-sky-kort"})
      app_->listen(name, [this, name](std::string_view json) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::string(name) + " " + std::string(json));
      });
  }
  void TearDown() override {
    // The listeners use the mutex and the event list, which are declared after `app_` and would be
    // destroyed before it. Resetting here ends the application while both still exist.
    app_.reset();
    AfterSkyText::TearDown();
  }
  std::string last() {
    std::lock_guard lock(mutex_);
    return events_.empty() ? "" : events_.back();
  }
  std::unique_ptr<shell::App> app_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Each code is sent twice. With a local model the code itself goes out as a JSON string and no
// reason comes back; without one the card carries the reason. Codes without a case of their own,
// such as http_404 and http_502, become `nett`.
TEST_F(SkyFallbackNotice, TellsTheReserveWithALocalModelAndTheCardWithout) {
  const std::pair<std::string, std::string> rows[] = {
      {"ingen_konto", "konto"}, {"http_401", "konto"},  {"for_lang", "lang"},  {"http_429", "grense"},
      {"http_500", "server"},   {"http_503", "opptatt"}, {"http_502", "nett"}, {"tidsavbrudd", "nett"},
      {"adresse", "nett"},      {"format", "nett"},      {"nett", "nett"},     {"http_404", "nett"},
  };
  for (const auto& [code, reason] : rows) {
    EXPECT_EQ(notify_sky_fallback(*app_, code, true), std::nullopt);
    EXPECT_EQ(last(), "kvisl-sky-reserve \"" + code + "\"");
    const auto raised = notify_sky_fallback(*app_, code, false);
    EXPECT_EQ(last(), R"(kvisl-sky-kort {"grunn":")" + reason + R"(","nullstilles":null,"skrevet":false})");
    ASSERT_TRUE(raised);
    EXPECT_EQ(vimse::sky_kort_code(*raised), reason);
  }
}

}  // namespace
}  // namespace kvisl
