// Model deletion: the hub branch (pointer files, shared and unshared blobs, copies in the models
// folder) and the folder branch, with the registry and the event afterwards.
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "3_managers/model/delete_model.hpp"
#include "3_managers/model/file_state.hpp"
#include "3_managers/model/tests/model_fixture.hpp"

namespace vimse::model {
namespace {

namespace fs = std::filesystem;
using testing::HubRepo;
using testing::ManagerFixture;
using testing::write_file;

// symlink_status looks at the link itself, so a link whose blob is gone still counts as present.
// Plain fs::exists(p) would follow it and report false, and a pointer left behind would pass for a
// deleted one. An error also ends as false instead of a throw.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Builds a hub repository link by link and counts the deletion events the manager sent. The
// fixture supplies the folders, the manager and the recorded events.
class DeleteModelTest : public ManagerFixture {
 protected:
  // A pointer file linked the way the hub client links it: relative, into blobs/<tag>.
  fs::path link_to_blob(const HubRepo& repo, std::string_view commit, std::string_view file, std::string_view tag,
                        std::string_view bytes = "model") {
    const fs::path blob = repo.dir / "blobs" / tag;
    // The first call for a tag writes the blob and later calls only add links, so their bytes
    // argument has no effect. That is how two files come to share t2 below, which keeps the
    // content "other".
    if (!fs::exists(blob)) write_file(blob, bytes);
    const fs::path link = repo.snapshot(commit) / file;
    // The target is resolved from the link's own folder, two levels below the repository, hence
    // the two steps up. It fits only a plain file name: a file in a subfolder of the snapshot
    // would need one more "..".
    fs::create_symlink(fs::path("..") / ".." / "blobs" / tag, link);
    return link;
  }
  // The payload is the id as a JSON string, so it is compared with its quotes. Nothing is escaped
  // here, so ids passed in must hold no character that JSON escapes.
  std::size_t deleted_events(std::string_view id) const {
    std::size_t n = 0;
    for (const auto& e : events_->emitted())
      if (e.event == kModelDeletedEvent && e.json == "\"" + std::string(id) + "\"") ++n;
    return n;
  }
};

TEST_F(DeleteModelTest, HubBlobsGoOnlyWhenNoOtherSnapshotLinksToThem) {
  const HubRepo repo(hub_root_, "o/r");
  // Model m below is registered under the revision main, which this ref points at c2. Its deletion
  // must still take the pointer in c1, or t1 would keep a link and stay.
  repo.ref("main", "c2\n");
  const fs::path a = link_to_blob(repo, "c1", "m.bin", "t1");
  const fs::path b = link_to_blob(repo, "c2", "m.bin", "t1");
  // Another file name of the repository shares the second model's blob.
  link_to_blob(repo, "c1", "n.bin", "t2", "other");
  const fs::path shared = link_to_blob(repo, "c2", "keep.bin", "t2");
  // Blob t2 now has three links: n.bin in c1, keep.bin in c2 and keep2.bin in c3. Deleting model n
  // takes only the first.
  const fs::path c = repo.snapshot("c3") / "keep2.bin";
  fs::create_symlink(fs::path("..") / ".." / "blobs" / "t2", c);
  ModelMap models;
  models.emplace("m", testing::hub_entry("m", "o/r", "main", "m.bin"));
  models.emplace("n", testing::hub_entry("n", "o/r", "c1", "n.bin"));
  auto mgr = manager(std::move(models));
  // Sets is_downloaded from the disk first. Without it the flag could be false from the start, and
  // the check after the deletion would prove nothing.
  refresh_model_file_states(*mgr);
  ASSERT_TRUE(mgr->lookup_model_info("m")->is_downloaded);

  base::log::ScopedCapture capture;
  // Both m.bin pointers go, which leaves t1 with no link, so the blob goes as well. The ref
  // belongs to the whole repository and stays.
  ASSERT_TRUE(mgr->delete_model_files("m"));
  EXPECT_FALSE(present(a));
  EXPECT_FALSE(present(b));
  EXPECT_FALSE(present(repo.dir / "blobs" / "t1"));
  EXPECT_TRUE(present(repo.dir / "refs" / "main"));
  EXPECT_FALSE(mgr->lookup_model_info("m")->is_downloaded);
  EXPECT_EQ(deleted_events("m"), 1u);

  // Here the pointer goes but the blob stays, since keep.bin and keep2.bin still lead to t2.
  ASSERT_TRUE(mgr->delete_model_files("n"));
  EXPECT_FALSE(present(repo.snapshot("c1") / "n.bin"));
  EXPECT_TRUE(present(repo.dir / "blobs" / "t2"));
  EXPECT_TRUE(present(shared));
  // Keeping a shared blob is the normal case and must not be logged under this text. The capture
  // spans both deletions, so the t2 case is covered.
  for (const auto& line : capture.messages()) EXPECT_EQ(line.find("Keeping HF cache blob"), std::string::npos) << line;
}

TEST_F(DeleteModelTest, PointersWithoutABlobLoseOnlyThemselves) {
  const HubRepo repo(hub_root_, "o/r");
  // A regular file in the snapshot, a dangling link, and a link out of the repository.
  write_file(repo.snapshot("c1") / "plain.bin", "bytes");
  // No blob named gone is ever written. The link exists while its target does not, so a check that
  // follows links would take the model for absent and leave the link.
  fs::create_symlink(fs::path("..") / ".." / "blobs" / "gone", repo.snapshot("c1") / "dangling.bin");
  const fs::path outside = dir_ / "precious.txt";
  write_file(outside, "not the cache's");
  fs::create_symlink(outside, repo.snapshot("c1") / "outside.bin");
  // A link into blobs through a sibling folder that only looks like it.
  write_file(repo.dir / "blobs-not" / "t9", "nor this");
  // The text "blobs-not" begins with "blobs", so a plain string prefix test would place t9 inside
  // the blob folder and delete it. Only a comparison by whole path components tells the two apart.
  fs::create_symlink(fs::path("..") / ".." / "blobs-not" / "t9", repo.snapshot("c1") / "lookalike.bin");

  ModelMap models;
  for (const char* f : {"plain.bin", "dangling.bin", "outside.bin", "lookalike.bin"})
    models.emplace(f, testing::hub_entry(f, "o/r", "c1", f));
  auto mgr = manager(std::move(models));
  // All four run against one manager and one snapshot, so each deletion must also leave the
  // entries still to come intact. The trace names the file when a check fails.
  for (const char* f : {"plain.bin", "dangling.bin", "outside.bin", "lookalike.bin"}) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(mgr->delete_model_files(f));
    EXPECT_FALSE(present(repo.snapshot("c1") / f));
    EXPECT_EQ(deleted_events(f), 1u);
  }
  // The pointers are gone by now, and what they led to outside blobs must remain.
  EXPECT_TRUE(present(outside));
  EXPECT_TRUE(present(repo.dir / "blobs-not" / "t9"));
}

// A hub model may also have a plain copy in the models folder. One deletion clears the copy, its
// unfinished download and the cache files, otherwise the model would still be found on disk.
TEST_F(DeleteModelTest, MirrorCopyAndItsPartialGoWithTheHubFiles) {
  const HubRepo repo(hub_root_, "o/r");
  link_to_blob(repo, "c1", "m.bin", "t1");
  write_file(models_dir_ / "m.bin", "mirror copy");
  write_file(models_dir_ / "m.bin.partial", "half");
  ModelMap models;
  models.emplace("m", testing::hub_entry("m", "o/r", "c1", "m.bin"));
  auto mgr = manager(std::move(models));
  base::log::ScopedCapture capture;
  ASSERT_TRUE(mgr->delete_model_files("m"));
  EXPECT_FALSE(present(models_dir_ / "m.bin"));
  EXPECT_FALSE(present(models_dir_ / "m.bin.partial"));
  EXPECT_FALSE(present(repo.dir / "blobs" / "t1"));
  std::size_t copies = 0;
  // The bool counts as 0 or 1. The expected 2 stands for m.bin and m.bin.partial, so removing the
  // hub link and blob must not log under this prefix.
  for (const auto& line : capture.messages()) copies += line.starts_with("Deleting model file at: ");
  EXPECT_EQ(copies, 2u);
}

TEST_F(DeleteModelTest, FolderModelsCustomModelsAndStaleEntries) {
  write_file(models_dir_ / "url.bin", "u");
  write_file(models_dir_ / "url.bin.partial", "p");
  write_file(models_dir_ / "mine.bin", "c");
  ModelMap models;
  ModelInfo url = testing::local_entry("url", "url.bin");
  // Turns the local entry into a downloadable one. It is not custom, so it must outlive the
  // deletion of its files, unlike mine below.
  url.source = UrlSource{"https://huggingface.co/x/url.bin", std::nullopt};
  models.emplace("url", url);
  models.emplace("mine", testing::local_entry("mine", "mine.bin", true));
  models.emplace("hub-none", testing::hub_entry("hub-none", "o/none", "main", "none.bin"));
  auto mgr = manager(std::move(models));

  ASSERT_TRUE(mgr->delete_model_files("url"));
  EXPECT_FALSE(present(models_dir_ / "url.bin"));
  EXPECT_FALSE(present(models_dir_ / "url.bin.partial"));
  const auto after = mgr->lookup_model_info("url");
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->is_downloaded);
  EXPECT_EQ(after->partial_size, 0u);

  // A custom model leaves the registry; no refresh marks anything else.
  mgr->registry().lock()->at("url").is_downloaded = true;
  base::log::ScopedCapture capture;
  ASSERT_TRUE(mgr->delete_model_files("mine"));
  EXPECT_FALSE(mgr->lookup_model_info("mine"));
  EXPECT_FALSE(present(models_dir_ / "mine.bin"));
  // The flag was set by hand although url.bin is already deleted. A refresh would find no file and
  // clear it, so its being still true shows that deleting a custom model touches no other entry.
  EXPECT_TRUE(mgr->lookup_model_info("url")->is_downloaded);
  EXPECT_EQ(deleted_events("mine"), 1u);

  // Nothing on disk: success, the stale-entry line, the event, and the entry stays.
  ASSERT_TRUE(mgr->delete_model_files("hub-none"));
  EXPECT_TRUE(capture.contains("no HF cache/model files found on disk for hub-none; clearing stale entry"));
  ASSERT_TRUE(mgr->lookup_model_info("hub-none"));
  EXPECT_EQ(deleted_events("hub-none"), 1u);
  // The files went in the first deletion, yet a repeat succeeds. The folder branch logs its own
  // wording, different from the hub line above.
  ASSERT_TRUE(mgr->delete_model_files("url"));
  EXPECT_TRUE(capture.contains("ModelManager: no files found on disk for url; clearing stale entry"));

  // An id the registry does not hold is an error, unlike a known model without files, and sends no
  // event.
  const auto unknown = mgr->delete_model_files("nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Model not found: nope");
  EXPECT_EQ(deleted_events("nope"), 0u);
}

TEST_F(DeleteModelTest, AFileThatCannotBeRemovedFailsWithoutTheEvent) {
  // A folder under the model's file name cannot be removed as a file.
  fs::create_directories(models_dir_ / "dir.bin" / "inner");
  ModelMap models;
  models.emplace("d", testing::local_entry("d", "dir.bin"));
  auto mgr = manager(std::move(models));
  const auto result = mgr->delete_model_files("d");
  ASSERT_FALSE(result);
  // The system's text for EISDIR must reach the caller. The folder is not empty and must survive
  // whole, so no recursive removal may stand in for the file removal.
  EXPECT_NE(result.error().find("Is a directory"), std::string::npos) << result.error();
  EXPECT_TRUE(fs::exists(models_dir_ / "dir.bin" / "inner"));
  EXPECT_EQ(deleted_events("d"), 0u);
}

TEST(RemoveFileIfPresentTest, RemovesLinksNotTargetsAndTellsWhetherItRemoved) {
  // The process id keeps test runs going on at the same time apart. The removal that follows
  // clears what an aborted run with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("remove-if-present-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  write_file(dir / "target", "t");
  fs::create_symlink(dir / "target", dir / "link");
  EXPECT_EQ(MUST(remove_file_if_present(dir / "link")), true);
  EXPECT_TRUE(fs::exists(dir / "target"));
  // The link went in the call before. A missing file is a success with the value false, not an
  // error, so callers can tell "nothing there" from "could not remove".
  EXPECT_EQ(MUST(remove_file_if_present(dir / "link")), false);
  EXPECT_EQ(MUST(remove_file_if_present(dir / "target")), true);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vimse::model
