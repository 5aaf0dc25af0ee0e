/*
 * Checks the lookup of the minutes model on disk, then takes a transcript through name correction,
 * a fake model server and storage on disk. Both tests build a MinutesWorld first, because the
 * lookup depends on a product handle and an environment variable that the world redirects. These
 * two are shared by the whole process, so two worlds must not be alive at once. The model file is
 * left for each test to write.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "2_tools/referat/local_minutes.hpp"
#include "2_tools/referat/model_check.hpp"
#include "2_tools/referat/name_fix.hpp"
#include "2_tools/polish/sidecar/tests/sidecar_support.hpp"
#include "1_ground/product_settings/app_handle.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kvisl;
using namespace kvisl::referat;
using nlohmann::json;

// A data folder of the test's own behind the product handle, and the server program override.
class MinutesWorld {
 public:
  explicit MinutesWorld(json script = json::object()) : fake_(std::move(script)) {
    data_ = fake_.dir() / "data";
    fs::create_directories(data_ / "models" / "finpuss");
    ::setenv("KVISL_FINPUSS_SERVER", kvisl::testing::fake_server_program().c_str(), 1);
    auto handle = std::make_shared<ProductAppHandle>();
    // The lambda holds a bare pointer to this world, so the handle must be withdrawn before the
    // world goes.
    handle->app_data_dir = [this]() -> base::Result<fs::path, std::string> { return data_; };
    replace_product_app_handle_for_tests(handle);
  }
  ~MinutesWorld() {
    // The destructor body runs before the members are destroyed, so the handle is gone while data_
    // still exists.
    replace_product_app_handle_for_tests(nullptr);
    ::unsetenv("KVISL_FINPUSS_SERVER");
  }
  fs::path model() const { return data_ / "models" / "finpuss" / std::string(kMinutesModelFile); }
  const fs::path& data() const { return data_; }
  const kvisl::testing::FakeScript& fake() const { return fake_; }

 private:
  kvisl::testing::FakeScript fake_;
  fs::path data_;
};

TEST(MinutesModelCheck, BothFilesAndTheHandleOrNothing) {
  MinutesWorld world;
  EXPECT_EQ(minutes_model_on_disk(), std::nullopt) << "no model";

  // Four bytes are enough here, as the lookup does not need a loadable model.
  std::ofstream(world.model()) << "gguf";
  const auto config = minutes_model_on_disk();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->program, kvisl::testing::fake_server_program());
  EXPECT_EQ(config->model, world.model());
  EXPECT_EQ(config->draft_model, std::nullopt);
  EXPECT_EQ(config->start_timeout, std::chrono::seconds(240));
  EXPECT_EQ(config->context_size, 16384u);
  EXPECT_FALSE(config->warm_with_whole_text_prompt);

  ::setenv("KVISL_FINPUSS_SERVER", (world.data() / "missing-server").c_str(), 1);
  EXPECT_EQ(minutes_model_on_disk(), std::nullopt) << "no program";
  ::setenv("KVISL_FINPUSS_SERVER", kvisl::testing::fake_server_program().c_str(), 1);

  // A link to the model counts; a folder of the model's name does not.
  const fs::path real = world.data() / "elsewhere.gguf";
  // Moving the file gives the link a target and frees the model's name, which create_symlink
  // needs.
  fs::rename(world.model(), real);
  fs::create_symlink(real, world.model());
  EXPECT_TRUE(minutes_model_on_disk());
  // This removes the link itself; the file it points to stays.
  fs::remove(world.model());
  fs::create_directory(world.model());
  EXPECT_EQ(minutes_model_on_disk(), std::nullopt) << "a folder";
  fs::remove(world.model());
  // With the model back in place, only the cleared handle can explain the empty result below.
  std::ofstream(world.model()) << "gguf";

  replace_product_app_handle_for_tests(nullptr);
  EXPECT_EQ(minutes_model_on_disk(), std::nullopt) << "before the start-up stored its handle";
}

TEST(MinutesModelCheck, TheCallersRoadFromTranscriptToStoredMinutes) {
  // The quote has the corrected surname while the transcript has the misspelt one, so an exact
  // match depends on the name fix running first.
  const json block = {{"beslutninger", json::array()},
                      {"oppgaver", json::array()},
                      {"poeng", {{{"tekst", "Leverandøren har levert et tilbud på 400 000 kroner."},
                                  {"hvem", ""},
                                  {"sitat", "Kari Nordmann sier at leverandøren har levert et tilbud"}}}}};
  // Each scripted content is JSON dumped to a string, since a chat reply carries its answer as
  // text.
  MinutesWorld world(json{{"replies_by_system",
                           {{{"contains", "Lag tre lister"}, {"reply", {{"content", block.dump()}}}},
                            {{"contains", "Kort fortalt"},
                             {"reply", {{"content", json{{"sammendrag", "Møtet drøftet tilbudet."}}.dump()}}}}}},
                          {"default_reply", {{"content", "{}"}}}});
  std::ofstream(world.model()) << "gguf";
  const std::string transcript = segment_line(1, 0, "Kari Nordmen sier at leverandøren har levert et tilbud.") + "\n" +
                                 segment_line(2, 20, "Det var alt for i dag.") + "\n";
  auto [segments, fixes] = correct_names_in_transcript(parse_transcript_lines(transcript), {"Kari Nordmann"});
  ASSERT_EQ(fixes.size(), 1u);
  Navneliste names;
  names.deltakere = {{"Kari Nordmann", "leder"}};

  const auto config = minutes_model_on_disk();
  ASSERT_TRUE(config);
  const auto server = minutes_sidecar();
  start_model_server_thread(server, *config);
  // The wait outlasts the 240 second start timeout in the config.
  ASSERT_TRUE(wait_for_sidecar_ready(*server, std::chrono::seconds(300)));
  // The pid is read under the lock while the server is up; 0 stands for no running process.
  const int pid = [&] {
    auto state = server->state.lock();
    return state->running ? state->running->process->pid() : 0;
  }();
  const Referat made = make_minutes(LocalModelContext{server, [] { return true; }}, segments, names);
  stop_sidecar(*server);

  const fs::path folder = world.data() / "moter" / "m1";
  fs::create_directories(folder);
  ASSERT_TRUE(write_minutes(folder, made));
  const auto read = read_minutes(folder);
  ASSERT_TRUE(read);
  // Comparing the JSON forms covers each field that minutes_json writes.
  EXPECT_EQ(minutes_json(*read), minutes_json(made));
  ASSERT_EQ(read->poeng.size(), 1u);
  EXPECT_EQ(read->poeng[0].sitat_status, QuoteStatus::eksakt) << "the quote matches the corrected name";
  EXPECT_EQ(read->sammendrag, "Møtet drøftet tilbudet.");
  EXPECT_GT(read->logg.kall, 0u);
  ASSERT_NE(pid, 0);
  // Signal 0 delivers nothing and only probes the pid. An ended child that nobody has waited for
  // would still be found, so -1 also needs the process to be reaped.
  EXPECT_EQ(::kill(pid, 0), -1) << "no fake server is left";
}

}  // namespace
