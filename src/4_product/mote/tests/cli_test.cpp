// The meeting tool's parts: the name list's two forms, the meeting length of a line file, the
// numbers line and the two files of the minutes; and the transcript lines of a run whose model
// server never got ready.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "shell/application.hpp"
#include "4_product/mote/cli.hpp"
#include "2_tools/referat/model_check.hpp"
#include "2_tools/polish/sidecar/tests/sidecar_support.hpp"
#include "1_ground/product_settings/app_handle.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl::mote {
namespace {

namespace fs = std::filesystem;

using referat::Deltaker;
using referat::Navneliste;

// The object form names its fields, and a participant in it may be an object or a short array,
// mixed freely in one list. A missing role reads as empty, as for Tor, and an unknown key such as
// "ukjent" is skipped without failing the list.
TEST(MeetingCli, TheNameListInBothForms) {
  Navneliste full;
  full.mote = "Styremøte";
  full.deltakere = {{"Ada", "leder"}, {"Tor", ""}, {"Eli", "sekretær"}};
  full.steder = {"Oslo"};
  full.rettenavn = {"Brattelidan"};
  EXPECT_EQ(parse_name_list(R"(  {"mote":"Styremøte","deltakere":[{"navn":"Ada","rolle":"leder"},["Tor"],)"
                            R"(["Eli","sekretær"]],"steder":["Oslo"],"ukjent":1,"rettenavn":["Brattelidan"]}
)"),
            full);
  // The array form goes by position: title, participants, places, two further lists, then the
  // corrected names in the sixth place. A shorter array is accepted, as the empty one below shows,
  // but a seventh entry is refused.
  EXPECT_EQ(parse_name_list(R"(["Styremøte",[{"navn":"Ada","rolle":"leder"},["Tor"],["Eli","sekretær"]],["Oslo"],[],[],["Brattelidan"]])"),
            full);
  EXPECT_EQ(parse_name_list("{}"), Navneliste{});
  EXPECT_EQ(parse_name_list("[]"), Navneliste{});
  // What is refused: blank input, a participant without a name or with three entries, a repeated
  // key, text after the closing brace, a byte that is not UTF-8, and a bare null. An empty object
  // or array is still a valid, empty list.
  for (const char* bad : {"", "   ", R"({"deltakere":[{"rolle":"leder"}]})", R"({"deltakere":[[]]})",
                          R"({"mote":"a","mote":"b"})", R"({} x)", R"(["a",[],[],[],[],[],[]])", "\xff{}",
                          R"({"deltakere":[["a","b","c"]]})", "null"})
    EXPECT_FALSE(parse_name_list(bad)) << bad;
}

TEST(MeetingCli, TheLengthOfALineFile) {
  // The length is the time tag of the last line, not a sum or a maximum: 12:05 gives 12 * 60 + 5 =
  // 725. Text without any tagged line gives 0.
  const auto length = [](std::string_view text) { return text_audio_seconds(referat::parse_transcript_lines(text)); };
  EXPECT_EQ(length(""), 0);
  EXPECT_EQ(length("ingen linjer her\n"), 0);
  EXPECT_EQ(length("[S0001 ~00:01] a\n[S0002 ~12:05] b\n"), 725);
  EXPECT_EQ(length("[S0001 ~1:02:03] a\n"), 123) << "the hours are not read";
  // An untagged last line gives 0; the search does not go back to the 12:05 before it.
  EXPECT_EQ(length("[S0001 ~12:05] a\n[S0002] b\n"), 0) << "the last line has no tag";
  EXPECT_EQ(length("[S0001 ~42] a\n"), 42);
  // Minutes that are not a number count as zero and the seconds still stand.
  EXPECT_EQ(length("[S0001 ~x:07] a\n"), 7);
  EXPECT_EQ(length("[S0001 ~2:3.5] a\n"), 123.5);
}

TEST(MeetingCli, NumbersAndFiles) {
  MeetingNumbers n;
  n.audio_s = 725;
  n.segments = 3;
  n.referat_s = 0.05;
  n.referat_min_per_hour = 0.25;
  n.kall = 4;
  // Numbers with decimals are rounded to one, halves away from zero (0.05 to 0.1, 0.25 to 0.3),
  // and the keys come sorted. Counters left alone print as 0, while fields such as model and
  // decode_s stay out until they are set.
  EXPECT_EQ(base::json::to_string(numbers_json(n)),
            R"({"audio_s":725.0,"beslutninger":0,"kall":4,"kall_feil":0,"oppgaver":0,"poeng":0,)"
            R"("referat_min_per_hour":0.3,"referat_s":0.1,"segments":3})");
  n.model = "kvisl-tone-test";
  n.decode_s = 1.25;
  n.tale_s = -0.25;
  // A value that is set but not finite must still leave valid JSON, so its key stays with null
  // instead of disappearing like an unset one.
  n.tale_min_per_hour = std::nan("");
  n.names_fixed = 2, n.retries = 0, n.windows = 1;
  EXPECT_EQ(base::json::to_string(numbers_json(n)),
            R"({"audio_s":725.0,"beslutninger":0,"decode_s":1.3,"kall":4,"kall_feil":0,"model":"kvisl-tone-test",)"
            R"("names_fixed":2,"oppgaver":0,"poeng":0,"referat_min_per_hour":0.3,"referat_s":0.1,"retries":0,)"
            R"("segments":3,"tale_min_per_hour":null,"tale_s":-0.3,"windows":1})");

  referat::Referat minutes;
  minutes.sammendrag = "Kort sagt.";
  referat::Punkt a;
  a.type = referat::Typ::beslutning;
  a.tekst = "Budsjettet vedtas", a.hvem = "Ada", a.frist = "fredag", a.sitat = "vi vedtar", a.kilde_segment = "S0002";
  a.sitat_status = referat::QuoteStatus::kort;
  a.flagg = {"tall", "navn"};
  referat::Punkt b;
  b.type = referat::Typ::poeng;
  b.tekst = "Pris";
  b.sitat_status = referat::QuoteStatus::eksakt;
  // Copied so that b and c differ in the quote status alone, which ties the uncertainty mark to
  // that field.
  referat::Punkt c = b;
  c.sitat_status = referat::QuoteStatus::ikke_funnet;
  minutes.beslutninger = {a};
  minutes.poeng = {b, c};
  // Both kort and ikke_funnet bring the mark, eksakt does not. Empty who and deadline drop their
  // brackets, but an empty quote still writes its line, and the empty task list gets no heading.
  EXPECT_EQ(meeting_out_markdown(minutes, "ut/møte"),
            "# Referat (app T40)\n\nKilde: ut/møte\n\n## Sammendrag\n\nKort sagt.\n\n## Beslutning\n\n"
            "- Budsjettet vedtas (hvem: Ada) (frist: fredag) **[USIKKER: sitatet finnes ikke i teksten]** [tall] [navn]\n"
            "  > «vi vedtar» (S0002)\n\n## Poeng\n\n- Pris\n  > «» ()\n"
            "- Pris **[USIKKER: sitatet finnes ikke i teksten]**\n  > «» ()\n\n");
  const std::string json = meeting_out_json(minutes, n);
  // Searching backwards from position 0 can match just at the start, so this is a prefix check.
  EXPECT_EQ(json.rfind("{\n  \"referat\": {\n    \"apne\": [],\n    \"beslutninger\": [\n      {\n        \"flagg\": [", 0), 0u)
      << json;
  EXPECT_NE(json.find("\n  \"tall\": {\n    \"audio_s\": 725.0,"), std::string::npos) << json;
  EXPECT_NE(json.back(), '\n');
  EXPECT_EQ(json.back(), '}');
}

TEST(MeetingCli, AServerThatNeverGetsReadyLeavesTheLinesUnlessTheRunWasInterrupted) {
  // The minutes' model on disk, and a server program that ends at its first health check.
  kvisl::testing::FakeScript fake(nlohmann::json{{"health_exit_at", 1}});
  const fs::path data = fake.dir() / "data";
  fs::create_directories(data / "models" / "finpuss");
  base::testing::spit(finpuss_model_path(data, referat::kMinutesModelFile), "gguf");
  ::setenv("KVISL_FINPUSS_SERVER", kvisl::testing::fake_server_program().c_str(), 1);
  auto handle = std::make_shared<ProductAppHandle>();
  handle->app_data_dir = [data]() -> base::Result<fs::path, std::string> { return data; };
  replace_product_app_handle_for_tests(handle);
  // Stops here if the redirected data folder does not hold the model, since the error text checked
  // below is about the server.
  ASSERT_TRUE(referat::minutes_model_on_disk());

  base::testing::spit(fake.dir() / "lines.txt", "[S0001 ~00:01] Budsjettet er vedtatt.\n");
  MeetingCliArgs args;
  args.text = fake.dir() / "lines.txt";
  args.out = fake.dir() / "ut";
  const fs::path lines = fake.dir() / "ut.txt";
  for (const bool interrupted : {true, false}) {
    // Known old content in both rounds, so that an untouched file can be told from a rewritten
    // one.
    base::testing::spit(lines, "an earlier run's lines");
    shell::AppConfig config;
    config.serve_pages = false;
    auto app = shell::AppBuilder().build(config).value();
    // The exit is asked for before the run starts. The return value and the error text are the
    // same in both rounds; what differs is whether ut.txt is replaced.
    if (interrupted) app->request_exit(0);
    std::string err;
    const MeetingCliOutput output{[](std::string_view) {}, [&](std::string_view text) { err += text; }};
    EXPECT_EQ(run_meeting_cli(*app, args, output), 1);
    EXPECT_EQ(err, "error: model server: server_ikke_klar\n");
    // A signal leaves the earlier run's files as they were; a plain failure still keeps its lines.
    EXPECT_EQ(base::testing::slurp(lines),
              interrupted ? "an earlier run's lines" : "[S0001 ~00:01] Budsjettet er vedtatt.\n")
        << "interrupted: " << interrupted;
    EXPECT_FALSE(fs::exists(fake.dir() / "ut.json"));
  }
  // The wait comes before the handle and the environment variable are put back, so the supervisors
  // finish while the test's own settings still apply.
  EXPECT_TRUE(wait_for_supervisors(*minutes_sidecar(), std::chrono::seconds(30)));
  replace_product_app_handle_for_tests(nullptr);
  ::unsetenv("KVISL_FINPUSS_SERVER");
}

}  // namespace
}  // namespace kvisl::mote
