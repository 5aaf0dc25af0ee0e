// Building the model manager over hand-made folders, and rescanning them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "1_ground/catalog/kvisl_models.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "3_managers/model/bundled.hpp"
#include "3_managers/model/catalog_speech.hpp"
#include "3_managers/model/rescan.hpp"
#include "model_fixture.hpp"

namespace vimse::model {
namespace {

using namespace testing;

// build() turns a failed construction into a test failure and gives back null, so callers check
// the pointer before using it. Tests that look at the error itself call create_model_manager
// directly.
class Construction : public ManagerFixture {
 protected:
  std::shared_ptr<ModelManager> build() {
    auto made = create_model_manager(env());
    // The message after << is evaluated only when the expectation fails, so error() is not asked
    // of a successful result.
    EXPECT_TRUE(made) << made.error();
    return made ? *made : nullptr;
  }
  // Where construction looks for a formerly installed model file to migrate; a file put here is
  // copied to models_dir_ if that folder has none of the same name.
  fs::path resource(std::string_view name) { return dir_ / "app" / "resources" / "models" / name; }
};

TEST_F(Construction, SeedsEveryKnownModelInPrecedenceOrder) {
  // Removing the folder first makes the is_directory check below prove that construction creates
  // it.
  fs::remove_all(models_dir_);
  base::log::ScopedCapture logs;
  auto m = build();
  ASSERT_TRUE(m);
  EXPECT_TRUE(fs::is_directory(models_dir_));
  EXPECT_EQ(m->models_dir(), models_dir_);

  const std::size_t catalog = catalog_speech_records().size();
  // The registry is keyed by id, so this sum is exact only while no id occurs in two of the
  // sources and no file on disk adds an entry of its own.
  EXPECT_EQ(m->list_model_infos().size(), 5 + catalog::kvisl_models().size() + catalog + bundled_models().size());
  EXPECT_TRUE(logs.contains(fmt::format("Seeded {} catalog model(s) into the registry", catalog)));

  const auto small = m->lookup_model_info("small");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->name, "Whisper Small");
  EXPECT_EQ(small->source, ModelSource(UrlSource{std::string(kUpstreamModelHost) + "/ggml-small.bin",
                                                 "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b"}));
  EXPECT_EQ(small->supported_languages.size(), 100u);
  EXPECT_EQ(small->supported_languages.back(), "yue");
  EXPECT_TRUE(small->supports_language_detection);
  EXPECT_FALSE(small->is_downloaded);
  EXPECT_FALSE(m->lookup_model_info("turbo")->supports_translation);

  EXPECT_EQ(m->lookup_model_info("nb-whisper-medium-verbatim-q5_0")->size_mb, 514u);
  EXPECT_EQ(m->lookup_model_info("nb-whisper-base-q5_0")->size_mb, 52u);
  EXPECT_FALSE(m->lookup_model_info("nb-whisper-base-q5_0")->is_recommended);
  EXPECT_TRUE(m->lookup_model_info("nb-whisper-medium-verbatim-q5_0")->is_recommended);

  // The bundled model's file is written and found by the refresh.
  const BundledModel& bundled = bundled_models().front();
  EXPECT_TRUE(fs::is_regular_file(models_dir_ / bundled.filename));
  EXPECT_TRUE(m->lookup_model_info(std::string(bundled.id))->is_downloaded);
  // Construction tells no page anything, and before onboarding chooses nothing.
  EXPECT_EQ(events_->emitted().size(), 0u);
  EXPECT_EQ(selected(), "");
}

TEST_F(Construction, FilesOnDiskOnlyAddNewIds) {
  // The content is no model, yet "small" counts as downloaded below: a file under the known name
  // is enough.
  write_file(models_dir_ / "ggml-small.bin", "a user's file");
  write_gguf(models_dir_ / "mine.gguf");
  HubRepo repo(hub_root_, "acme/asr");
  // The id is the repo id plus the file name, "acme/asr" and "asr.gguf"; the snapshot name "c1" is
  // no part of it.
  write_gguf(repo.snapshot("c1") / "asr.gguf");
  auto m = build();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->lookup_model_info("small")->description, "Fast and fairly accurate.");
  EXPECT_TRUE(m->lookup_model_info("small")->is_downloaded);
  // A custom file's id is its name without the extension, as "mine" shows. A file name that a
  // known model claims must not also give such an entry, or the same file would be listed twice.
  EXPECT_EQ(m->lookup_model_info("ggml-small"), std::nullopt);
  EXPECT_TRUE(m->lookup_model_info("mine")->is_custom);
  EXPECT_TRUE(m->lookup_model_info("acme/asr/asr.gguf")->is_downloaded);
}

TEST_F(Construction, ChoosesTheFirstDownloadedModelOnceOnboarded) {
  // Has to be stored before build(), because the selection runs as part of construction; true
  // marks onboarding as complete.
  set_settings("", true);
  auto m = build();
  ASSERT_TRUE(m);
  // Only the bundled models are on disk, and no product default is: the first of them as the
  // list is ordered, which puts the English model (by its name) before the tone model.
#ifdef KVISL_SPHINX_MODEL_PATH
  EXPECT_EQ(selected(), "kvisl-sphinx-en-us");
#else
  EXPECT_EQ(selected(), bundled_models().front().id);
#endif
}

TEST_F(Construction, MigratesAFormerlyInstalledModelOnce) {
  write_file(resource("ggml-small.bin"), "old model bytes");
  {
    // The inner block ends this capture before the second construction, so the later check for
    // "Migrating" sees only the second run's lines.
    base::log::ScopedCapture logs;
    auto m = build();
    ASSERT_TRUE(m);
    EXPECT_TRUE(logs.contains("Migrating bundled model ggml-small.bin to user directory"));
    EXPECT_TRUE(logs.contains("Successfully migrated ggml-small.bin"));
    EXPECT_EQ(base::read_file(models_dir_ / "ggml-small.bin").value(), "old model bytes");
    EXPECT_TRUE(m->lookup_model_info("small")->is_downloaded);
  }
  // The two files now differ, so a second copy would show up as "newer bytes". The file already in
  // the models folder is what stops the migration.
  write_file(resource("ggml-small.bin"), "newer bytes");
  base::log::ScopedCapture logs;
  ASSERT_TRUE(build());
  EXPECT_FALSE(logs.contains("Migrating"));
  EXPECT_EQ(base::read_file(models_dir_ / "ggml-small.bin").value(), "old model bytes");
}

TEST_F(Construction, NoFormerlyInstalledFileNoMigration) {
  base::log::ScopedCapture logs;
  ASSERT_TRUE(build());
  EXPECT_FALSE(logs.contains("Migrating"));
  EXPECT_FALSE(fs::exists(models_dir_ / "ggml-small.bin"));
}

TEST_F(Construction, AFailedMigrationFailsAndLeavesNothingThatCountsAsDownloaded) {
  fs::create_directories(resource("ggml-small.bin"));  // a folder cannot be copied as a file
  auto made = create_model_manager(env());
  ASSERT_FALSE(made);
  EXPECT_FALSE(made.error().empty());
  // Counts every entry in the folder, so neither a partial copy nor a bundled model's file may be
  // left. Since presence under a known name counts as downloaded, a leftover would pass for a
  // model at the next start.
  EXPECT_EQ(std::distance(fs::directory_iterator(models_dir_), fs::directory_iterator()), 0);
}

TEST_F(Construction, Failures) {
  ModelManagerEnv no_data = env();
  // The error text must come through unchanged, so the lambda names the full result type and
  // returns the error branch of it.
  no_data.app_data_dir = [] { return base::Result<fs::path, std::string>(base::err(std::string("no home"))); };
  auto failed = create_model_manager(no_data);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no home");

  write_file(dir_ / "blocked", "a file where the data folder would be");
  ModelManagerEnv blocked = env();
  // The data folder is reported as found, but it is a regular file, so no models folder can be
  // made below it and construction fails.
  blocked.app_data_dir = [d = dir_ / "blocked"] { return base::Result<fs::path, std::string>(d); };
  EXPECT_FALSE(create_model_manager(blocked));
}

TEST_F(Construction, AnUnlistableModelsFolderIsOnlyAWarning) {
  fs::remove_all(models_dir_);
  // Here the data folder is fine and the models path itself is the file. Only the listing fails,
  // and the manager is still built with its known models.
  write_file(models_dir_, "a file named models");
  base::log::ScopedCapture logs;
  auto made = create_model_manager(env());
  ASSERT_TRUE(made) << made.error();
  // 20 is ENOTDIR on macOS and Linux.
  EXPECT_TRUE(logs.contains("Failed to discover custom models: Not a directory (os error 20)"));
}

class Rescan : public ManagerFixture {
 protected:
  void SetUp() override {
    ManagerFixture::SetUp();
    auto made = create_model_manager(env());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use manager_
    // without checking it.
    ASSERT_TRUE(made) << made.error();
    manager_ = *made;
  }
  std::shared_ptr<ModelManager> manager_;
};

TEST_F(Rescan, FindsNewFilesAndPrunesDeletedOnes) {
  write_gguf(models_dir_ / "later.gguf");
  HubRepo repo(hub_root_, "acme/asr");
  write_gguf(repo.snapshot("c1") / "asr.gguf");
  {
    base::log::ScopedCapture logs;
    rescan_models(*manager_);
    // One custom file and one hub-cache file: both kinds count toward the total.
    EXPECT_TRUE(logs.contains("Model rescan discovered 2 new model(s)"));
  }
  ASSERT_TRUE(manager_->lookup_model_info("later"));
  EXPECT_TRUE(manager_->lookup_model_info("later")->is_custom);
  EXPECT_TRUE(manager_->lookup_model_info("acme/asr/asr.gguf")->is_downloaded);
  // Two models were found but one event went out: the pages are told once for each rescan, not
  // once for each model.
  EXPECT_EQ(models_updated_events(), 1u);

  fs::remove(models_dir_ / "later.gguf");
  fs::remove(repo.snapshot("c1") / "asr.gguf");
  base::log::ScopedCapture logs;
  rescan_models(*manager_);
  EXPECT_EQ(manager_->lookup_model_info("later"), std::nullopt);
  // A hub-cache model is not discovered-only: it stays, not downloaded, to be fetched again.
  EXPECT_FALSE(manager_->lookup_model_info("acme/asr/asr.gguf")->is_downloaded);
  EXPECT_FALSE(logs.contains("new model(s)"));
  // The second rescan found nothing new, yet it changed the registry by pruning and is announced
  // too.
  EXPECT_EQ(models_updated_events(), 2u);
}

TEST_F(Rescan, RunsSelectionAfterwards) {
  // Onboarding completes after SetUp has built the manager, so construction chose nothing and the
  // choice seen below is the rescan's.
  set_settings("", true);
  write_gguf(models_dir_ / "aaa.gguf");
  rescan_models(*manager_);
  // The custom model and the bundled one are both unscored: the name decides.
  EXPECT_EQ(selected(), "aaa");
}

TEST_F(Rescan, ASecondRescanWhileOneRunsReturnsAtOnce) {
  // Setting the flag by hand stands for a rescan running on another thread.
  manager_->rescan_running().store(true);
  base::log::ScopedCapture logs;
  rescan_models(*manager_);
  EXPECT_TRUE(logs.contains("Model rescan already in progress; skipping"));
  EXPECT_EQ(models_updated_events(), 0u);
  // A rescan that was turned away must leave the flag alone. Clearing it would let a third one run
  // beside the first.
  EXPECT_TRUE(manager_->rescan_running().load());
}

// The hub roots are asked for while the rescan works on its copy: the hook, run at the first such
// call after construction, stands in for what other tasks do to the registry meanwhile.
class RescanMeanwhile : public ManagerFixture {
 protected:
  std::shared_ptr<ModelManager> build(std::function<void()> meanwhile) {
    ModelManagerEnv e = env();
    e.hf_cache_roots = [this, meanwhile = std::move(meanwhile)] {
      // exchange disarms the hook before it runs, so it fires once even if the roots are asked for
      // again.
      if (std::exchange(armed_, false)) meanwhile();
      return std::vector<fs::path>{hub_root_};
    };
    auto made = create_model_manager(e);
    EXPECT_TRUE(made);
    // Construction asks for the hub roots as well, at a time when m_ is still null. Arming only
    // now keeps the hooks from using it too early.
    armed_ = true;
    return made ? *made : nullptr;
  }
  bool armed_ = false;
  std::shared_ptr<ModelManager> m_;
};

TEST_F(RescanMeanwhile, ADownloadStartedDuringTheRescanKeepsItsState) {
  m_ = build([this] {
    m_->registry().lock()->at("small").is_downloading = true;
    m_->cancel_tokens().lock()->emplace("small", CancelToken{});
  });
  rescan_models(*m_);
  // The rescan's copy was taken before the hook ran and still says false; writing it back whole
  // would wipe the flag of a running download.
  EXPECT_TRUE(m_->lookup_model_info("small")->is_downloading);
}

TEST_F(RescanMeanwhile, AnEntryRemovedMeanwhileIsPutBack) {
  // Written before build(), so construction registers "mine" and the hook has an entry to erase.
  // The file stays on disk throughout, which is why the entry returns.
  write_gguf(models_dir_ / "mine.gguf");
  m_ = build([this] {
    m_->registry().lock()->erase("mine");
  });
  rescan_models(*m_);
  ASSERT_TRUE(m_->lookup_model_info("mine"));
  EXPECT_TRUE(m_->lookup_model_info("mine")->is_downloaded);
}

TEST_F(RescanMeanwhile, AFailureInsideStillClearsTheFlag) {
  m_ = build([] { throw std::runtime_error("boom"); });
  EXPECT_THROW(rescan_models(*m_), std::runtime_error);
  // If the flag stayed set after an exception, each later rescan would be skipped as already in
  // progress.
  EXPECT_FALSE(m_->rescan_running().load());
  EXPECT_EQ(models_updated_events(), 0u);
}

}  // namespace
}  // namespace vimse::model
