// `kvisla --meeting-notes` and `--meeting-text` as a user runs them in a scratch home: the
// refusals with their codes, the missing minutes model, and a tone-coded recording through the
// real engine worker and the minutes pipeline against the scripted fake model server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include "fake_http.hpp"
#include "base/json.hpp"
#include "2_tools/referat/model_check.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"
#include "tool_process.hpp"

namespace {

namespace fs = std::filesystem;
using vimse::test::ToolRun;

// Shared text for the run that has no minutes model; it is compared whole, so the variable name
// and the final newline count too.
constexpr std::string_view kModelMissing = "error: the notes' model is missing (set KVISL_FINPUSS_HELHET_MODEL)\n";

// Standard error without the log's lines: what the tool itself wrote.
std::string own(const std::string& err) {
  // Log lines are known by a '[' in their first column alone, so a message of the tool that began
  // with '[' would be dropped as well.
  std::string out;
  std::size_t from = 0;
  while (from < err.size()) {
    std::size_t end = err.find('\n', from);
    // `end` points one past the newline, so each kept line keeps its ending. A last line without a
    // newline runs to the end of the text, which also ends the loop.
    end = end == std::string::npos ? err.size() : end + 1;
    if (err[from] != '[') out += err.substr(from, end - from);
    from = end;
  }
  return out;
}

// Each test gets its own fixture object and with it its own scratch home. The helpers write only
// below that home, and the file names they share, such as script.json and record.jsonl, tie the
// fake server's script to what `chats` reads back.
class MeetingCliE2e : public ::testing::Test {
 protected:
  // The stream is a temporary that closes at the end of its statement, so the text is on disk
  // before the path is handed to the tool. Binary mode keeps the line endings as given.
  fs::path file(const std::string& name, std::string_view text) {
    const fs::path p = home_.root() / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  fs::path data() const { return home_.root() / "data" / "no.brattelidan.dictation"; }
  // An empty file is enough, since the fake server answers in the model's place. A test that
  // leaves this call out gets the refusal in kModelMissing.
  void minutes_model() {
    const fs::path model = kvisl::finpuss_model_path(data(), kvisl::referat::kMinutesModelFile);
    fs::create_directories(model.parent_path());
    std::ofstream(model) << "";
  }
  // The fake model server with replies by call number; the first call is the warm-up. With
  // `notify`, each event of the fake is also posted to that port.
  std::vector<std::string> fake_server(const nlohmann::json& sequence, std::uint16_t notify = 0) {
    nlohmann::json script = {{"record", (home_.root() / "record.jsonl").string()}, {"sequence", sequence}};
    if (notify != 0) script["notify_port"] = notify;
    std::ofstream(home_.root() / "script.json") << script.dump();
    return {"KVISL_FINPUSS_SERVER=" + (fs::path(KV_BINARY_DIR) / "fakes" / "fake_model_server").string(),
            "KVISL_FAKE_MODEL_SERVER=" + (home_.root() / "script.json").string()};
  }
  // Counts the warm-up too, so a run with a warm-up, one block and one summary gives 3. A missing
  // record file gives 0.
  int chats() const {
    std::ifstream in(home_.root() / "record.jsonl");
    int n = 0;
    for (std::string line; std::getline(in, line);)
      if (line.find(R"("event":"chat")") != std::string::npos) ++n;
    return n;
  }

  vimse::test::ToolHome home_{"meeting-cli-e2e"};
};

TEST_F(MeetingCliE2e, RefusalsEndWithTheirLineAndCode) {
  struct Wav {
    const char* name;
    const char* format;
  };
  // Each file breaks one demand and keeps the other two: the rate is 44100, then the channels are
  // 2, then the depth is 24 bits. All three must end in the same line and code.
  for (const Wav& w : {Wav{"cd.wav", "-r 44100 -c 1 -b 16"}, Wav{"stereo.wav", "-r 16000 -c 2 -b 16"},
                       Wav{"deep.wav", "-r 16000 -c 1 -b 24"}}) {
    const fs::path wav = home_.root() / w.name;
    const std::string make = fmt::format("sox -n {} '{}' synth 0.5 sine 440", w.format, wav.string());
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const ToolRun r = home_.run({"--meeting-notes", wav.string(), "--meeting-out", (home_.root() / "ut").string()});
    EXPECT_EQ(r.code, 2) << w.name;
    EXPECT_EQ(own(r.err), "error: " + wav.string() + ": expected 16 kHz mono 16-bit PCM\n") << w.name;
    EXPECT_EQ(r.out, "");
  }
  // The three refused runs shared this prefix, so one check shows that none of them left a
  // transcript.
  EXPECT_FALSE(fs::exists(home_.root() / "ut.txt"));

  const fs::path lines = file("linjer.txt", "[S0001 ~00:05] Hei\n");
  // This is well-formed JSON, but its one participant has a role and no `navn`; the list is
  // refused for its content, not its syntax.
  const fs::path names = file("navn.json", R"({"deltakere":[{"rolle":"leder"}]})");
  ToolRun r = home_.run({"--meeting-text", lines.string(), "--meeting-names", names.string()});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(own(r.err), "error: cannot read the name list " + names.string() + "\n");
  r = home_.run({"--meeting-text", (home_.root() / "mangler.txt").string()});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(own(r.err), "error: " + (home_.root() / "mangler.txt").string() + ": No such file or directory\n");

  // No minutes model: the transcript lines are written all the same.
  const fs::path prefix = home_.root() / "utdata";
  // The refused inputs above end with code 2, while a missing model ends with 1 and comes after
  // the transcript is written. The .txt file is therefore there and the .json file is not.
  r = home_.run({"--meeting-text", lines.string(), "--meeting-out", prefix.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(own(r.err), kModelMissing);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(vimse::test::slurp(prefix.string() + ".txt"), "[S0001 ~00:05] Hei\n");
  EXPECT_FALSE(fs::exists(prefix.string() + ".json"));

  // A file without tagged lines: nothing to make minutes of, and no length.
  minutes_model();
  r = home_.run({"--meeting-text", file("tom.txt", "bare prat\nuten merker\n").string()}, fake_server({{{"content", "Hei"}}}));
  ASSERT_EQ(r.code, 0) << r.err;
  // The final newline is cut off before parsing and checked on the next line. With empty output
  // the length wraps round and substr takes the empty text, which does not parse, so `back()` is
  // never reached on an empty string.
  const auto numbers = base::json::parse(r.out.substr(0, r.out.size() - 1));
  ASSERT_TRUE(numbers && r.out.back() == '\n') << r.out;
  EXPECT_EQ(numbers->find("segments")->as_u64(), 0u);
  EXPECT_EQ(numbers->find("audio_s")->as_f64(), 0.0);
  EXPECT_EQ(numbers->find("referat_min_per_hour")->as_f64(), 0.0);
  // The key must be absent, not zero; the three numbers above are present with the value 0.
  EXPECT_EQ(numbers->find("tale_min_per_hour"), nullptr) << "a text file has no speech work";
}

TEST_F(MeetingCliE2e, ATextFileHasItsNamesCorrectedAsARecordingHas) {
  minutes_model();
  const fs::path lines = file("linjer.txt", "[S0001 ~00:05] Kari Nilsen tar resten av arbeidet.\n");
  // The transcript says "Kari" and the list "Karin", one letter apart, so the written line shows
  // whether the correction took place.
  const fs::path names = file("navn.json", R"({"deltakere":[{"navn":"Karin Nilsen"}],"rettenavn":["Karin Nilsen"]})");
  const fs::path prefix = home_.root() / "rettet";
  const ToolRun r = home_.run({"--meeting-text", lines.string(), "--meeting-names", names.string(), "--meeting-out",
                               prefix.string()},
                              fake_server({{{"content", "Hei"}}}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(vimse::test::slurp(prefix.string() + ".txt"), "[S0001 ~00:05] Karin Nilsen tar resten av arbeidet.\n");
  std::ifstream record(home_.root() / "record.jsonl");
  std::string first_block;
  // The heading picks the block request out from the warm-up and other calls. If no request has
  // it, the string stays empty and the check below fails.
  for (std::string line; std::getline(record, line);)
    if (line.find("Transkripsjon (del 1 av 1)") != std::string::npos) first_block = line;
  EXPECT_NE(first_block.find("Karin Nilsen tar resten"), std::string::npos) << "the minutes are made of the corrected lines";
}

// Files that cannot be written are no success: the run says which and fails, and prints no numbers.
TEST_F(MeetingCliE2e, OutputThatCannotBeWrittenFailsTheRunWithItsReason) {
  minutes_model();
  const fs::path lines = file("linjer.txt", "[S0001 ~00:05] Vi kjøper ny server til kontoret.\n");
  // The folder `finnes-ikke` is never made, so opening the first output file fails.
  const fs::path prefix = home_.root() / "finnes-ikke" / "ut";
  const ToolRun r = home_.run({"--meeting-text", lines.string(), "--meeting-out", prefix.string()},
                              fake_server({{{"content", "Hei"}}}));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(own(r.err), "error: cannot write " + prefix.string() + ".txt: No such file or directory\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(MeetingCliE2e, AnInterruptedRunLeavesTheEarlierFilesAndFails) {
  minutes_model();
  const fs::path lines = file("linjer.txt", "[S0001 ~00:05] Vi kjøper ny server til kontoret.\n");
  const fs::path prefix = home_.root() / "forrige";
  // All three outputs exist beforehand with a known text, so a file that was emptied, replaced or
  // removed by the interrupted run would show.
  for (const char* ending : {".txt", ".json", ".md"}) std::ofstream(prefix.string() + ending) << "forrige kjøring";

  // The fake tells each of its events; the block call, after the warm-up, never gets an answer.
  fakes::FakeHttpServer events;
  // The gate is shared with the route's handler, which holds its own reference. It is opened at
  // once so that requests pass straight through and it serves only to count chat events.
  auto chats = std::make_shared<fakes::Gate>();
  chats->open();
  events.route("POST", "/event", [chats](const fakes::RecordedRequest& request) {
    if (request.body.find(R"("event":"chat")") != std::string::npos) chats->pass();
    return fakes::Reply::bytes(200, "");
  });
  const auto started = home_.start({"--meeting-text", lines.string(), "--meeting-out", prefix.string()},
                                   fake_server({{{"content", "Hei"}}, {{"action", "silent"}}}, events.port()));
  // A pid of -1 would make `kill` signal every process it is allowed to, so a failed start must
  // stop the test here.
  ASSERT_GE(started.pid, 0);
  // The first chat is the warm-up and the second the block call that stays silent. Waiting for
  // both puts the interrupt in the middle of the minutes work; a fixed sleep could land before or
  // after it.
  chats->wait_reached(2);
  ASSERT_EQ(::kill(started.pid, SIGINT), 0);
  const ToolRun r = home_.wait(started);

  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.out, "");
  for (const char* ending : {".txt", ".json", ".md"})
    EXPECT_EQ(vimse::test::slurp(prefix.string() + ending), "forrige kjøring") << ending;
}

TEST_F(MeetingCliE2e, ARecordingToTranscriptMinutesAndNumbers) {
  const fs::path wav = home_.root() / "mote.wav";
  const fs::path tone = fs::path(KV_BINARY_DIR) / "bin" / "kvisl-tone";
  const std::string make = fmt::format("'{}' --lead 0 --tail 0 -o '{}' vi kjøper ny server til kontoret og "
                                       "leverandøren sender tilbudet",
                                       tone.string(), wav.string());
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  minutes_model();
  // The empty lists are spelled out with `array()` because bare braces would become null. The two
  // quotes are of four words and of one, and the end of the test expects one point with status
  // `eksakt` and one with `kort`.
  const nlohmann::json block = {
      {"beslutninger", nlohmann::json::array()},
      {"oppgaver", nlohmann::json::array()},
      {"poeng",
       {{{"tekst", "Kontoret får en ny server."}, {"hvem", ""}, {"sitat", "ny server til kontoret"}},
        {{"tekst", "Leverandøren sender tilbudet."}, {"hvem", "leverandøren"}, {"sitat", "tilbudet"}}}}};
  const nlohmann::json summary = {{"sammendrag", "Kontoret får en ny server."}};
  // Replies go out by call number: warm-up, block, summary. The block and summary are dumped to
  // text because a model's answer is a string that itself holds JSON.
  std::vector<std::string> env = fake_server(
      {{{"content", "Hei"}}, {{"content", block.dump()}}, {{"content", summary.dump()}}});
  env.push_back("KVISL_MOTE_MODELL=kvisl-tone-test");
  const fs::path prefix = home_.root() / "resultat";
  const ToolRun r = home_.run({"--meeting-notes", wav.string(), "--meeting-out", prefix.string()}, env);
  ASSERT_EQ(r.code, 0) << r.err;
  // `rfind` with position 0 can match only at the start, so this and the like checks below mean
  // "begins with".
  EXPECT_EQ(own(r.err).rfind("meeting: 0/", 0), 0u) << r.err;

  // One compact line of numbers, keys in byte order.
  ASSERT_FALSE(r.out.empty());
  // The check for empty output above is needed: without it both sides would be the largest size
  // value and compare equal.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  const auto numbers = base::json::parse(r.out);
  ASSERT_TRUE(numbers) << r.out;
  std::vector<std::string> keys;
  for (const auto& m : numbers->as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"audio_s", "beslutninger", "decode_s", "kall", "kall_feil", "model",
                                             "names_fixed", "oppgaver", "poeng", "referat_min_per_hour", "referat_s",
                                             "retries", "segments", "tale_min_per_hour", "tale_s", "windows"}));
  EXPECT_EQ(numbers->find("model")->as_string(), "kvisl-tone-test");
  EXPECT_GE(numbers->find("kall")->as_u64(), 2u) << "the block and the summary at least";
  // If each scripted reply is used once, `chats()` is 3 and `kall` must be 2.
  EXPECT_EQ(numbers->find("kall")->as_u64(), static_cast<std::uint64_t>(chats() - 1)) << "the warm-up is no minutes call";
  // Writing the parsed value again must give the same bytes, which pins the spacing, the key order
  // and the way numbers are written.
  EXPECT_EQ(base::json::to_string(*numbers) + "\n", r.out);

  const std::string transcript = vimse::test::slurp(prefix.string() + ".txt");
  EXPECT_EQ(transcript.rfind("[S0001 ~00:00] ", 0), 0u) << transcript;
  EXPECT_NE(transcript.find("kontoret"), std::string::npos) << transcript;
  std::size_t lines = 0;
  // The comparison adds 1 for each newline, so every segment must be one line with its own ending.
  for (char c : transcript) lines += c == '\n';
  EXPECT_EQ(numbers->find("segments")->as_u64(), lines);

  const std::string json = vimse::test::slurp(prefix.string() + ".json");
  EXPECT_NE(json.back(), '\n');
  const auto out = base::json::parse(json);
  ASSERT_TRUE(out) << json;
  // The file holds the same numbers as standard output, under `tall`.
  EXPECT_EQ(*out->find("tall"), *numbers);
  EXPECT_EQ(json.rfind("{\n  \"referat\": {\n    \"apne\": ", 0), 0u) << json;

  const std::string md = vimse::test::slurp(prefix.string() + ".md");
  EXPECT_EQ(md.rfind("# Referat (app T40)\n\nKilde: " + prefix.string() + "\n\n## Sammendrag\n\n", 0), 0u) << md;
  const std::string marker = " **[USIKKER: sitatet finnes ikke i teksten]**";
  int kort = 0, eksakt = 0;
  for (const auto& point : out->find("referat")->find("poeng")->as_array()) {
    const std::string status = point.find("sitat_status")->as_string();
    // The dash matters: the scripted summary is the same sentence as the first point, and the text
    // alone could match there.
    const std::size_t at = md.find("- " + point.find("tekst")->as_string());
    ASSERT_NE(at, std::string::npos) << md;
    // Cutting out the one line keeps a marker on a neighbouring point from counting for this one.
    const std::string line = md.substr(at, md.find('\n', at) - at);
    if (status == "kort") {
      ++kort;
      EXPECT_NE(line.find(marker), std::string::npos) << line;
    } else if (status == "eksakt") {
      ++eksakt;
      EXPECT_EQ(line.find(marker), std::string::npos) << line;
    }
  }
  // The exact counts show that both branches ran; the loop alone would pass with no points at all.
  EXPECT_EQ(kort, 1) << md;
  EXPECT_EQ(eksakt, 1) << md;
}

}  // namespace
