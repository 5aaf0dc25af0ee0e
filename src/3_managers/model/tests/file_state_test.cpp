// Keeping the registry in line with the disk: the extra-quant test, the file-state refresh and
// the pruning of one vanished model.
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "3_managers/model/file_state.hpp"
#include "model_fixture.hpp"

namespace vimse::model {
namespace {

using namespace testing;

// The sizes fall from F32 to Q8_0, so the largest file is F32. That matters when the default quant
// is missing or names no file.
CatalogSpeechRecord three_files(std::optional<std::string> default_quant) {
  CatalogSpeechRecord r;
  r.source = HuggingFaceSource{"org/m", "rev"};
  r.files = {{"m-F32.gguf", "F32", 3}, {"m-F16.gguf", "F16", 2}, {"m-Q8_0.gguf", "Q8_0", 1}};
  r.default_quant = std::move(default_quant);
  return r;
}

TEST(ExtraCatalogQuant, TheDefaultFileIsNotExtra) {
  struct Case {
    std::optional<std::string> default_quant;
    std::string_view file;
    bool extra;
  };
  // A default of Q4_K_M matches none of the three files, so the largest, F32, takes its place and
  // F16 becomes extra. A file the record does not list, like other.gguf, is never extra.
  const Case cases[] = {
      {"Q8_0", "m-Q8_0.gguf", false}, {"Q8_0", "m-F16.gguf", true},  {"Q8_0", "m-F32.gguf", true},
      {std::nullopt, "m-F32.gguf", false}, {std::nullopt, "m-Q8_0.gguf", true},  // largest is the default
      {"Q4_K_M", "m-F32.gguf", false},  {"Q4_K_M", "m-F16.gguf", true},       // a default naming no file
      {"Q8_0", "other.gguf", false},
  };
  for (const Case& c : cases) {
    const std::vector<CatalogSpeechRecord> records = {three_files(c.default_quant)};
    EXPECT_EQ(is_extra_catalog_quant("org/m", c.file, records), c.extra) << c.file;
  }
  const std::vector<CatalogSpeechRecord> records = {three_files("Q8_0")};
  EXPECT_FALSE(is_extra_catalog_quant("org/M", "m-F16.gguf", records));  // repository compared exactly
}

// A catalog record of the embedded catalog with its default file and another one.
struct CatalogPair {
  std::string repo, default_file, other_file, id;
};
// The refresh and the pruning take no records as an argument, so their tests need names from the
// embedded catalog. Picking them at run time keeps the tests independent of the catalog's content.
CatalogPair embedded_pair() {
  for (const auto& r : catalog_speech_records()) {
    const auto* def = default_file(r);
    // Without a default or a second file the record cannot supply both halves of the pair.
    if (!def || r.files.size() < 2) continue;
    for (const auto& f : r.files)
      if (f.filename != def->filename)
        return {std::get<HuggingFaceSource>(r.source).repo_id, def->filename, f.filename, r.id};
  }
  // This marks the test as failed but does not stop it, so the caller goes on with empty names.
  ADD_FAILURE() << "no catalog record with two files";
  return {};
}

class FileStates : public ManagerFixture {};

TEST_F(FileStates, RefreshReadsTheDiskAndDropsVanishedDiscoveries) {
  const CatalogPair cat = embedded_pair();
  HubRepo repo(hub_root_, cat.repo);
  ModelMap models;
  auto add = [&](ModelInfo m) { models.emplace(m.id, std::move(m)); };
  add(local_entry("url-present", "present.bin"));
  add(local_entry("url-absent", "absent.bin"));
  add(local_entry("custom-gone", "gone.gguf", true));
  add(local_entry("custom-downloading", "coming.gguf", true));
  add(hub_entry("hub-in-models-dir", "acme/x", "main", "x.gguf"));
  add(hub_entry("hub-in-cache", cat.repo, "rev", cat.default_file));
  // The prefix makes a name that is neither file of the pair. The entry is therefore no extra
  // quant and stays, only marked as not downloaded, while the next one is dropped.
  add(hub_entry("catalog-default-gone", cat.repo, "rev", "never-there-" + cat.default_file));
  add(hub_entry(cat.repo + "/" + cat.other_file, cat.repo, "rev", cat.other_file));  // an extra quant, gone
  // Both flags are wrong on purpose: there is no absent.bin and no download is running. The
  // refresh has to clear them.
  models.at("url-absent").is_downloaded = true;
  models.at("url-absent").is_downloading = true;  // its download ended: the flag goes
  models.at("custom-downloading").is_downloading = true;

  write_file(models_dir_ / "present.bin", "x");
  write_file(models_dir_ / "x.gguf", "x");
  // The two partial files differ in size, so a mix-up would show: 1234 belongs to the absent model
  // and 10 to the present one. A finished file does not hide its leftover partial.
  write_file(models_dir_ / "absent.bin.partial", std::string(1234, 'p'));
  write_file(models_dir_ / "present.bin.partial", std::string(10, 'p'));
  repo.ref("main", "rev");
  repo.linked_file("rev", cat.default_file);
  // The hub client's own unfinished file is not looked at.
  write_file(repo.dir / "blobs" / "abc.incomplete", "x");

  auto m = manager(std::move(models));
  // The cancel token is what marks a download as running. url-absent has the same flag but no
  // token, so it loses the flag, while this entry keeps both its flag and its place.
  m->cancel_tokens().lock()->emplace("custom-downloading", CancelToken{});
  refresh_model_file_states(*m);

  auto entry = [&](const std::string& id) { return m->lookup_model_info(id); };
  EXPECT_TRUE(entry("url-present")->is_downloaded);
  EXPECT_EQ(entry("url-present")->partial_size, 10u);
  EXPECT_FALSE(entry("url-absent")->is_downloaded);
  EXPECT_FALSE(entry("url-absent")->is_downloading);
  EXPECT_EQ(entry("url-absent")->partial_size, 1234u);
  EXPECT_TRUE(entry("hub-in-models-dir")->is_downloaded);
  EXPECT_TRUE(entry("hub-in-cache")->is_downloaded);
  EXPECT_FALSE(entry("catalog-default-gone")->is_downloaded);
  EXPECT_EQ(entry("custom-gone"), std::nullopt);
  EXPECT_EQ(entry(cat.repo + "/" + cat.other_file), std::nullopt);
  // A running download keeps its entry and its flag, though its file is not there yet.
  ASSERT_TRUE(entry("custom-downloading"));
  EXPECT_TRUE(entry("custom-downloading")->is_downloading);
  // The refresh changes the registry silently. Telling the listeners is left to the caller, in
  // contrast to the pruning below.
  EXPECT_EQ(models_updated_events(), 0u);
}

TEST_F(FileStates, PruneRemovesDiscoveriesAndMarksTheRest) {
  const CatalogPair cat = embedded_pair();
  ModelMap models;
  auto add = [&](ModelInfo m) {
    // Every entry starts as downloaded although no file is written in this test. The false seen
    // afterwards can then only come from the pruning.
    m.is_downloaded = true;
    models.emplace(m.id, std::move(m));
  };
  add(local_entry("custom", "c.gguf", true));
  add(hub_entry(cat.id, cat.repo, "rev", cat.default_file));
  add(hub_entry(cat.repo + "/" + cat.other_file, cat.repo, "rev", cat.other_file));
  // A hub model outside the catalog is kept and marked. Of the hub entries only the extra catalog
  // quant is removed.
  add(hub_entry("acme/x/x.gguf", "acme/x", "c", "x.gguf"));
  add(local_entry("url", "u.bin"));
  auto m = manager(std::move(models));

  struct Case {
    std::string id;
    bool kept;
  };
  const Case cases[] = {{"custom", false},
                        {cat.id, true},
                        {cat.repo + "/" + cat.other_file, false},
                        {"acme/x/x.gguf", true},
                        {"url", true}};
  std::size_t events = 0;
  for (const Case& c : cases) {
    // A new capture for each case, so a line logged for an earlier model cannot satisfy the check.
    base::log::ScopedCapture logs;
    prune_vanished_models(*m, c.id);
    const auto after = m->lookup_model_info(c.id);
    EXPECT_EQ(after.has_value(), c.kept) << c.id;
    if (after) {
      EXPECT_FALSE(after->is_downloaded) << c.id;
    }
    EXPECT_TRUE(logs.contains(c.kept ? "Marking model '" + c.id + "' as unavailable on disk"
                                     : "Removing vanished discovered model '" + c.id + "'"))
        << c.id;
    // Exactly one more event per pruned model, whether it was removed or only marked.
    EXPECT_EQ(models_updated_events(), ++events);
  }
  base::log::ScopedCapture logs;
  // An unknown id changes nothing, so it must neither log nor send an event.
  prune_vanished_models(*m, "not-there");
  EXPECT_TRUE(logs.messages().empty());
  EXPECT_EQ(models_updated_events(), events);
}

}  // namespace
}  // namespace vimse::model
