// The download, cancel, rescan and deletion commands through the bridge: downloads against the
// loopback model host, the failure and cancel events, the blocking jobs that fail, deleting the
// selected model, and the retired leftovers with their companions and links.
#include <fstream>
#include <future>

#include "base/crypto.hpp"
#include "fake_model_host.hpp"
#include "base/log.hpp"
#include "3_managers/model/cancel_download.hpp"
#include "3_managers/model/delete_model.hpp"
#include "3_managers/transcription/idle.hpp"
#include "3_managers/model/download/progress.hpp"
#include "7_commands/commands/models/model_texts.hpp"
#include "model_commands_fixture.hpp"

namespace vimse::commands::testing {
namespace {

// Drives the commands end to end: a test starts real managers, sends a command with call, and
// compares the answer with resolved or rejected. It then checks what the command left behind: the
// events recorded by sink_, the files in models_dir_, and the registry behind models_. The
// download tests share one model served by host_, while the deletion tests work on tone files
// written straight to disk. Where two commands must overlap, begin_call starts one and late_answer
// collects it, with a gate holding the transfer in between. A log capture has to exist before the
// command whose lines it checks.
model::ModelInfo url_entry(std::string id, std::string filename, std::string url, std::optional<std::string> sha) {
  model::ModelInfo m;
  m.id = std::move(id);
  m.name = m.id;
  m.filename = std::move(filename);
  m.source = model::UrlSource{std::move(url), std::move(sha)};
  return m;
}

// ---------------------------------------------------------------------------------------------
// Downloads

class DownloadCommands : public ModelCommandsFixture {
 protected:
  // The base set-up comes first because start needs its settings, runtime and models folder. The
  // digest is taken from the same object_ the host serves, so an undamaged transfer passes the
  // check.
  void SetUp() override {
    ModelCommandsFixture::SetUp();
    host_.add_file("/tiny.bin", object_);
    model::ModelMap map;
    map.emplace("tiny", url_entry("tiny", "tiny.bin", host_.url("/tiny.bin"), base::sha256_hex(object_)));
    start(std::move(map));
  }
  // The host stops before the base class shuts the runtime down and drops the managers.
  void TearDown() override {
    host_.stop();
    ModelCommandsFixture::TearDown();
  }

  fakes::FakeModelHost host_;
  // At 5000 bytes the body is longer than the 1500 at which the stalling tests hold it, so a
  // stalled download is always incomplete.
  std::string object_ = std::string(5000, 'k');
};

TEST_F(DownloadCommands, ACompletedDownloadResolvesWithNull) {
  EXPECT_EQ(call("download_model", id_arg("tiny")), resolved("null"));
  // Payloads are kept as JSON text, which is why the id is compared with its quotes.
  EXPECT_EQ(payloads(model::kModelDownloadCompleteEvent), std::vector<std::string>{R"("tiny")"});
  EXPECT_TRUE(models_->lookup_model_info("tiny")->is_downloaded);
  EXPECT_TRUE(payloads(models::kModelDownloadFailedEvent).empty());
}

TEST_F(DownloadCommands, AFailureRejectsAndIsSentOnceWithTheSameText) {
  base::log::ScopedCapture logs;
  host_.set_default_script({.status = 404});
  const shell::CommandReply reply = call("download_model", id_arg("tiny"));
  ASSERT_FALSE(reply.ok);
  // The reply carries the error as a JSON string. It is decoded here because the log line holds
  // the plain text, while the event check quotes it again.
  const std::string error = *base::json::from_str<std::string>(reply.json);
  EXPECT_FALSE(error.empty());
  // The doubled braces are fmt escapes for single ones. Comparing the whole vector also proves
  // that the event was sent exactly once.
  EXPECT_EQ(payloads(models::kModelDownloadFailedEvent),
            std::vector<std::string>{fmt::format(R"({{"model_id":"tiny","error":{}}})", base::json::quote(error))});
  EXPECT_TRUE(logs.contains(fmt::format("Model download failed for tiny: {}", error)));

  // An id the registry does not hold fails the same way.
  EXPECT_EQ(call("download_model", id_arg("nope")), rejected("Model not found: nope"));
  // The count is cumulative: one event from the 404 and one from the unknown id.
  EXPECT_EQ(payloads(models::kModelDownloadFailedEvent).size(), 2u);
}

TEST_F(DownloadCommands, CancellingDuringTheBodyResolvesBothCallsWithoutAFailure) {
  auto gate = std::make_shared<fakes::Gate>();
  host_.script({.stall_body = gate, .stall_after = 1500});
  const std::uint64_t download = begin_call("download_model", id_arg("tiny"));
  // Without this wait the cancel could arrive before the download is under way, and would then
  // take the path for nothing running.
  gate->wait_reached();
  EXPECT_EQ(call("cancel_download", id_arg("tiny")), resolved("null"));
  // The answer is collected while the gate is still shut, so the download can only have ended
  // through the cancel and not by receiving the rest of the body.
  EXPECT_EQ(late_answer(download), resolved("null"));
  gate->open();
  EXPECT_EQ(payloads(model::kModelDownloadCancelledEvent), std::vector<std::string>{R"("tiny")"});
  EXPECT_TRUE(payloads(models::kModelDownloadFailedEvent).empty());
  EXPECT_TRUE(payloads(model::kModelDownloadCompleteEvent).empty());
  const auto info = *models_->lookup_model_info("tiny");
  EXPECT_FALSE(info.is_downloading);
  EXPECT_FALSE(info.is_downloaded);
}

// A model deleted on one page while another downloads it stays deleted: the deletion ends the
// download (which answers as a cancelled one, with no failure) before it removes the files.
TEST_F(DownloadCommands, ADeletionBesideTheDownloadEndsItAndNoFileComesBack) {
  const fs::path file = models_dir_ / "tiny.bin";
  const fs::path partial = models_dir_ / "tiny.bin.partial";
  auto gate = std::make_shared<fakes::Gate>();
  host_.script({.stall_body = gate, .stall_after = 1500});
  const std::uint64_t download = begin_call("download_model", id_arg("tiny"));
  gate->wait_reached();
  // begin_call also checks that the deletion does not answer at once, which it can't while the
  // download still has to stop.
  const std::uint64_t removal = begin_call("delete_model", id_arg("tiny"));
  // The deletion waits for the download to stop; the stalled body lets it go at the cancel.
  EXPECT_EQ(late_answer(download), resolved("null"));
  // Both answers come in before the gate opens, so neither command depends on the host finishing
  // the body.
  EXPECT_EQ(late_answer(removal), resolved("null"));
  gate->open();
  EXPECT_TRUE(payloads(models::kModelDownloadFailedEvent).empty());
  EXPECT_TRUE(payloads(model::kModelDownloadCompleteEvent).empty());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(models_->lookup_model_info("tiny")->is_downloaded);

  // From two pages at once, in any order: the registry says what the disk holds, nothing half
  // written stays, and no download fails.
  for (int round = 0; round < 20; ++round) {
    // Both threads block on the shared future until set_value, so the two commands start as close
    // together as possible and either may get in first.
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    auto a = std::async(std::launch::async, [&] {
      start.wait();
      return call_from("side-a", "download_model", id_arg("tiny"));
    });
    auto b = std::async(std::launch::async, [&] {
      start.wait();
      return call_from("side-b", "delete_model", id_arg("tiny"));
    });
    go.set_value();
    EXPECT_EQ(a.get(), resolved("null")) << "round " << round;
    EXPECT_EQ(b.get(), resolved("null")) << "round " << round;
    // Both outcomes are valid. If the deletion ends last, the flag and the file are both gone; if
    // the download ends last, both are there. Only a disagreement between the two is an error.
    EXPECT_EQ(models_->lookup_model_info("tiny")->is_downloaded, fs::exists(file)) << "round " << round;
    EXPECT_FALSE(fs::exists(partial)) << "round " << round;
    EXPECT_FALSE(models_->lookup_model_info("tiny")->is_downloading) << "round " << round;
    // Clears whatever the round left, so the next one starts without the file. It resolves with
    // null whether or not the download won.
    ASSERT_EQ(call("delete_model", id_arg("tiny")), resolved("null"));
  }
  EXPECT_TRUE(payloads(models::kModelDownloadFailedEvent).empty());
}

// The id "idle" is not in the registry that SetUp builds. cancel_download still answers null for
// it, whereas download_model rejects an unknown id.
TEST_F(DownloadCommands, CancellingWithNothingRunningWarnsAndStillTellsThePages) {
  base::log::ScopedCapture logs;
  EXPECT_EQ(call("cancel_download", id_arg("idle")), resolved("null"));
  EXPECT_TRUE(logs.contains("No active download found for: idle"));
  EXPECT_TRUE(logs.contains("Download cancellation initiated for: idle"));
  EXPECT_EQ(payloads(model::kModelDownloadCancelledEvent), std::vector<std::string>{R"("idle")"});
}

// ---------------------------------------------------------------------------------------------
// Rescan and deletion

class DeletionCommands : public ModelCommandsFixture {
 protected:
  // tone_model writes a real file for each entry and marks it downloaded, so both models count as
  // installed. A test has to call this before it uses models_ or tm_.
  void start_with_tones() {
    model::ModelMap map;
    map.emplace("tone", tone_model("tone"));
    map.emplace("other", tone_model("other"));
    start(std::move(map));
  }
  // Takes the model id, not a file name; the suffix matches the one tone_model writes.
  bool on_disk(std::string_view id) const { return fs::exists(models_dir_ / (std::string(id) + ".gguf")); }
};

TEST_F(DeletionCommands, RescanFindsANewFileAndAFailedJobIsReported) {
  start_with_tones();
  // Written after the manager was built, so only the rescan can bring it into the registry.
  model::testing::write_gguf(models_dir_ / "mine.gguf");
  EXPECT_EQ(call("rescan_local_models"), resolved("null"));
  EXPECT_TRUE(models_->lookup_model_info("mine")) << "the custom file is in the registry";
  EXPECT_EQ(payloads(model::kModelsUpdatedEvent).size(), 1u);
  // Nothing new: still null.
  EXPECT_EQ(call("rescan_local_models"), resolved("null"));

  // From here the sink throws when the rescan job sends this event. The answer carries the general
  // task error, not the exception's own "emit failed".
  sink_->throw_on(std::string(model::kModelsUpdatedEvent));
  EXPECT_EQ(call("rescan_local_models"), rejected("rescan task panicked: internal error in a task"));
  EXPECT_FALSE(models_->rescan_running().load()) << "the next rescan may run";
}

TEST_F(DeletionCommands, DeletingTheSelectedModelChoosesAndLoadsAnotherInstalledOne) {
  start_with_tones();
  preload_automatic_choices(*models_, tm_);
  set_settings("tone", true);
  // With "tone" gone, "other" is the only installed model left, so the automatic choice has one
  // possible result.
  EXPECT_EQ(call("delete_model", id_arg("tone")), resolved("null"));
  EXPECT_EQ(selected(), "other");
  EXPECT_FALSE(on_disk("tone"));
  EXPECT_EQ(payloads(model::kModelDeletedEvent), std::vector<std::string>{R"("tone")"});
  EXPECT_TRUE(on_disk("other"));
  // The deletion's answer does not wait for the new model to load, so the loaded id is polled for.
  EXPECT_TRUE(test::eventually([&] { return tm_->current_model_id() == "other"; }));

  // The last one gone, nothing is chosen.
  EXPECT_TRUE(test::eventually([&] { return !tm_->load_gate().is_loading(); }));
  EXPECT_EQ(call("delete_model", id_arg("other")), resolved("null"));
  EXPECT_EQ(selected(), "");
}

TEST_F(DeletionCommands, TheSelectionStaysClearedWhenTheDeletionFails) {
  base::log::ScopedCapture logs;
  start_with_tones();
  set_settings("gone", false);  // selected, but not in the registry; no automatic choice yet
  EXPECT_EQ(call("delete_model", id_arg("gone")), rejected("Model not found: gone"));
  // The selection is cleared before the files are touched and is not put back when that later step
  // fails.
  EXPECT_EQ(selected(), "");
  EXPECT_TRUE(logs.contains("Model delete failed for gone: Model not found: gone"));
}

TEST_F(DeletionCommands, AFileTranscriptionRefusesOnlyTheSelectedModel) {
  start_with_tones();
  set_settings("tone", true);
  // The flag is set directly, with no transcription running. It stays set for the second deletion,
  // which shows that the refusal depends on the id being the selected one.
  tm_->file_transcribing().store(true);
  EXPECT_EQ(call("delete_model", id_arg("tone")), rejected("The model can't change while a file is transcribing"));
  EXPECT_TRUE(on_disk("tone"));
  EXPECT_EQ(selected(), "tone");
  EXPECT_EQ(call("delete_model", id_arg("other")), resolved("null"));
  EXPECT_FALSE(on_disk("other"));
  EXPECT_EQ(selected(), "tone");
}

// Together with the test of the cleared selection this fixes the order of a deletion: unload
// first, then clear the selection, then remove the files. A failure in the unload therefore
// changes nothing.
TEST_F(DeletionCommands, AFailedUnloadKeepsTheFilesAndTheSelection) {
  start_with_tones();
  set_settings("tone", true);
  sink_->throw_on(std::string(kModelStateChangedEvent));  // the unload's own event
  EXPECT_EQ(call("delete_model", id_arg("tone")), rejected("Failed to unload model: internal error in a task"));
  EXPECT_TRUE(on_disk("tone"));
  EXPECT_EQ(selected(), "tone");
  EXPECT_TRUE(payloads(model::kModelDeletedEvent).empty());
}

TEST_F(DeletionCommands, RetiredLeftoversAreRemovedInTableOrderWithTheirCompanions) {
  base::log::ScopedCapture logs;
  start_with_tones();
  // Two table entries times three suffixes give six paths, listed in the order
  // delete_retired_entries visits them. The same vector later supplies the expected log lines, so
  // its order matters.
  const std::vector<std::string> names = {"giga-am-v3-int8",      "giga-am-v3-int8.partial",
                                          "giga-am-v3-int8.extracting", "giga-am-v3.int8.onnx",
                                          "giga-am-v3.int8.onnx.partial", "giga-am-v3.int8.onnx.extracting"};
  fs::create_directories(models_dir_ / names[0] / "inner");
  model::testing::write_file(models_dir_ / names[0] / "inner" / "model.onnx", "x");
  // Index 0 is already a folder with nested content and index 2 becomes an empty folder; the other
  // four are plain files. Both the recursive and the single removal are exercised.
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (i == 2) fs::create_directories(models_dir_ / names[i]);
    else model::testing::write_file(models_dir_ / names[i], "x");
  }
  EXPECT_EQ(call("delete_retired_model", id_arg("gigaam-v3-e2e-ctc")), resolved("null"));
  std::vector<std::string> expected;
  for (const auto& n : names) expected.push_back("Deleted retired model files at " + (models_dir_ / n).string());
  // One line is logged after each removal, so comparing the full list checks the order and the
  // count at once.
  EXPECT_EQ(logs.messages(model::kModelLogTarget), expected);
  for (const auto& n : names) EXPECT_FALSE(fs::exists(fs::symlink_status(models_dir_ / n))) << n;
  EXPECT_TRUE(on_disk("tone"));
}

TEST_F(DeletionCommands, RetiredRefusalsAndNothingToRemove) {
  base::log::ScopedCapture logs;
  start_with_tones();
  // "tone" is an installed model, but this command accepts only ids from the retired table. The
  // lookup is also case-sensitive, as the next refusal shows.
  EXPECT_EQ(call("delete_retired_model", id_arg("tone")), rejected("Not a retired model: tone"));
  EXPECT_TRUE(logs.contains("Retired model delete failed for tone: Not a retired model: tone"));
  EXPECT_EQ(call("delete_retired_model", id_arg("Moonshine-base")), rejected("Not a retired model: Moonshine-base"));
  // Drops the lines of the two refusals, which would otherwise show up in the emptiness checks
  // below.
  logs.sink().clear();
  // A known retired id with no files on disk is a success: paths that are not found are skipped,
  // and nothing is logged for them.
  EXPECT_EQ(call("delete_retired_model", id_arg("moonshine-base")), resolved("null"));
  EXPECT_EQ(logs.messages(model::kModelLogTarget), std::vector<std::string>{});
  EXPECT_EQ(logs.messages(models::kTarget), std::vector<std::string>{});
}

TEST_F(DeletionCommands, ALinkIsRemovedAsALinkAndItsTargetStays) {
  start_with_tones();
  const fs::path outside = dir_ / "elsewhere";
  model::testing::write_file(outside / "keep.bin", "keep");
  fs::create_directory_symlink(outside, models_dir_ / "moonshine-base");
  fs::create_symlink(dir_ / "missing", models_dir_ / "moonshine-base.partial");  // dangling
  EXPECT_EQ(call("delete_retired_model", id_arg("moonshine-base")), resolved("null"));
  // A plain exists follows links and would report a dangling link as absent even if it were still
  // there. Asking for the link's own status avoids that.
  EXPECT_FALSE(fs::exists(fs::symlink_status(models_dir_ / "moonshine-base")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(models_dir_ / "moonshine-base.partial")));
  EXPECT_TRUE(fs::exists(outside / "keep.bin"));
}

TEST_F(DeletionCommands, ARemovalThatFailsStopsWithTheFileSystemsText) {
  // Root ignores permission bits, so the removal would succeed and there would be no failure to
  // check.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  base::log::ScopedCapture logs;
  start_with_tones();
  const fs::path folder = models_dir_ / "sense-voice-int8";
  model::testing::write_file(folder / "locked" / "f.onnx", "x");
  model::testing::write_file(models_dir_ / "sense-voice-int8.partial", "x");
  // Unlinking a file needs write permission on its folder. Read and execute still let the removal
  // list "locked", but deleting f.onnx inside it is denied.
  fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const shell::CommandReply reply = call("delete_retired_model", id_arg("sense-voice-int8"));
  // Restored before the checks, so the scratch folder can be cleaned up whatever they find.
  fs::permissions(folder / "locked", fs::perms::owner_all);
  EXPECT_EQ(reply, rejected("Permission denied (os error 13)"));
  EXPECT_TRUE(logs.contains("Retired model delete failed for sense-voice-int8: Permission denied (os error 13)"));
  // The entry itself comes before its ".partial" companion, so the failure returns before the
  // companion is reached.
  EXPECT_TRUE(fs::exists(models_dir_ / "sense-voice-int8.partial")) << "the rest stays for the next call";
}

}  // namespace
}  // namespace vimse::commands::testing
