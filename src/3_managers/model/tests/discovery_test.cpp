// Discovery in the models folder and in the hub cache, over hand-made folders and caches.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/log.hpp"
#include "3_managers/model/discovery.hpp"
#include "model_fixture.hpp"

namespace vimse::model {
namespace {

using namespace testing;

// One catalog record of repository org/m-gguf with three files, Q8_0 the default.
CatalogSpeechRecord record() {
  CatalogSpeechRecord r;
  r.source = HuggingFaceSource{"org/m-gguf", "rev1"};
  r.id = "org/m-gguf/m-Q8_0.gguf";
  r.name = "M";
  r.description = "An M.";
  // The default stands last and is the smallest, so code that took the first or the largest file
  // for the default would be caught.
  r.files = {{"m-F32.gguf", "F32", 3 * kBytesPerMib}, {"m-F16.gguf", "F16", 2 * kBytesPerMib},
             {"m-Q8_0.gguf", "Q8_0", kBytesPerMib}};
  r.default_quant = "Q8_0";
  r.metadata.languages = std::vector<std::string>{"en"};
  r.recommended = true;
  return r;
}

// Sorted, so that the comparisons below do not depend on the map's own order.
std::vector<std::string> sorted_ids(const ModelMap& models) {
  std::vector<std::string> ids;
  for (const auto& [id, info] : models) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Runs of dashes and underscores become one space and vanish at the ends, so "_a__b-" gives "A B".
// Only the first letter of a word changes. It is a Unicode change that may lengthen the text: "ß"
// becomes "SS", hence "SStart".
TEST(DisplayName, FromStem) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"my-custom_model", "My Custom Model"}, {"whisper--tiny", "Whisper Tiny"}, {"_a__b-", "A B"},
      {"ümlaut-ßtart", "Ümlaut SStart"},       {"x", "X"},                       {"", ""},
      {"already Upper", "Already Upper"},
  };
  for (const auto& [stem, name] : cases) EXPECT_EQ(display_name_of_stem(stem), name) << stem;
}

// Runs the models folder scan over a scratch folder with the single catalog record above.
class CustomDiscovery : public ScratchDir {
 protected:
  // The map comes in by value and goes back extended, so a caller can compare the result with what
  // it passed in. The error text is read only if the scan failed.
  ModelMap discover(ModelMap models = {}) {
    const std::vector<CatalogSpeechRecord> records = {record()};
    auto found = discover_custom_models(dir_, models, records);
    EXPECT_TRUE(found) << found.error();
    return models;
  }
};

TEST_F(CustomDiscovery, WhichFilesBecomeEntries) {
  write_gguf(dir_ / "my-custom_model.gguf", {.architecture = "llama"});  // any architecture is taken
  // The 5 bytes over 3 MiB show that size_mb rounds down: the entry must say 3.
  write_file(dir_ / "whisper--tiny.bin", std::string(3 * kBytesPerMib + 5, 'x'));
  // Nothing from here to the folder x.gguf may be listed: an upper-case extension, a hidden file,
  // two foreign extensions, and a folder with a model's name.
  write_file(dir_ / "Model.BIN", "x");
  write_file(dir_ / ".hidden.bin", "x");
  write_file(dir_ / "a.b", "x");
  write_file(dir_ / "notes.txt", "x");
  fs::create_directories(dir_ / "x.gguf");
  // The target is never created, so there is no file behind the link, while linked.bin below leads
  // to a real one and is listed under its own stem.
  fs::create_symlink(dir_ / "missing.bin", dir_ / "dangling.bin");
  fs::create_symlink(dir_ / "whisper--tiny.bin", dir_ / "linked.bin");  // a link to a file counts

  base::log::ScopedCapture logs;
  const ModelMap models = discover();
  EXPECT_EQ(sorted_ids(models), (std::vector<std::string>{"linked", "my-custom_model", "whisper--tiny"}));

  const ModelInfo& gguf = models.at("my-custom_model");
  EXPECT_EQ(gguf.name, "My Custom Model");
  EXPECT_EQ(gguf.description, "Not officially supported");
  EXPECT_EQ(gguf.filename, "my-custom_model.gguf");
  EXPECT_EQ(gguf.source, ModelSource(LocalSource{}));
  EXPECT_TRUE(gguf.is_custom);
  EXPECT_TRUE(gguf.is_downloaded);
  EXPECT_FALSE(gguf.is_downloading);

  const ModelInfo& bin = models.at("whisper--tiny");
  EXPECT_EQ(bin.name, "Whisper Tiny");
  EXPECT_EQ(bin.size_mb, 3u);
  EXPECT_TRUE(bin.supported_languages.empty());
  EXPECT_TRUE(logs.contains("Discovered custom engine model: whisper--tiny (file: whisper--tiny.bin, 3 MB, streaming: false)"));
}

// What no model file is: a FIFO (reading it would wait for ever), a link to an endless device,
// and a name with a line break, which as a model id would split the listing's lines and the log's
// records. None is opened, none is listed.
TEST_F(CustomDiscovery, FifosDevicesAndControlCharactersAreSkipped) {
  // Asserted, because without the FIFO the test would pass with nothing to skip.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.gguf").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.gguf");
  // These two files are written just like fine.gguf, so only the control character in the name can
  // be the reason they are left out.
  write_gguf(dir_ / "two\nlines.gguf");
  write_gguf(dir_ / "bell\a.bin");
  write_gguf(dir_ / "fine.gguf");
  EXPECT_EQ(sorted_ids(discover()), (std::vector<std::string>{"fine"}));
}

TEST_F(CustomDiscovery, MetadataFillsNameLanguagesAndCapabilities) {
  // The name in the header is used with its outer spaces cut. Two languages are a choice, so
  // language selection is on.
  write_gguf(dir_ / "two.gguf", {.name = "  Named Model  ", .languages = std::vector<std::string>{"en", "de"},
                                 .streaming = true});
  // A name of spaces counts as none and the stem takes over, giving "One". Both codes reduce to
  // "zh" and are listed once, and a single language leaves nothing to select.
  write_gguf(dir_ / "one.gguf", {.name = "   ", .languages = std::vector<std::string>{"zh-Hans", "zh"}});
  write_file(dir_ / "broken.gguf", "GGUF but not really");
  const ModelMap models = discover();
  EXPECT_EQ(models.at("two").name, "Named Model");
  EXPECT_EQ(models.at("two").supported_languages, (std::vector<std::string>{"en", "de"}));
  EXPECT_TRUE(models.at("two").supports_language_selection);
  EXPECT_TRUE(models.at("two").supports_streaming);
  EXPECT_EQ(models.at("one").name, "One");
  EXPECT_EQ(models.at("one").supported_languages, (std::vector<std::string>{"zh"}));
  EXPECT_FALSE(models.at("one").supports_language_selection);
  // An unreadable header still gives an entry, with the defaults.
  EXPECT_EQ(models.at("broken").name, "Broken");
  EXPECT_FALSE(models.at("broken").supports_streaming);
}

// A file is known by its full name or by its stem. The first file matches the entry's filename,
// the second its id, and the whole map must come back unchanged.
TEST_F(CustomDiscovery, KnownNamesAndIdsAddNothing) {
  write_file(dir_ / "ggml-small.bin", "something else");  // the built-in small model's file
  write_file(dir_ / "small.bin", "x");                    // stem equals the built-in id
  const ModelMap before = {{"small", local_entry("small", "ggml-small.bin")}};
  EXPECT_EQ(discover(before), before);
}

TEST_F(CustomDiscovery, CatalogQuantOnceThenKnown) {
  write_file(dir_ / "m-F16.gguf", "x");
  base::log::ScopedCapture logs;
  ModelMap models = discover();
  ASSERT_EQ(sorted_ids(models), (std::vector<std::string>{"org/m-gguf/m-F16.gguf"}));
  // The file name matches the record's F16 file, so the entry takes the catalog's id and the name
  // "M" with the quant added. It is neither custom nor recommended, although the record itself is
  // recommended.
  const ModelInfo& quant = models.at("org/m-gguf/m-F16.gguf");
  EXPECT_EQ(quant.name, "M (F16)");
  EXPECT_TRUE(quant.is_downloaded);
  EXPECT_FALSE(quant.is_recommended);
  EXPECT_FALSE(quant.is_custom);
  EXPECT_TRUE(logs.contains("Discovered catalog quant in models dir: org/m-gguf/m-F16.gguf (m-F16.gguf)"));
  // A second scan over the same file finds the id present and changes nothing, so discovery can be
  // repeated.
  EXPECT_EQ(discover(models), models);
}

TEST_F(CustomDiscovery, MissingFolderIsSuccessAndAFileInItsPlaceAnError) {
  ModelMap models;
  // A folder that does not exist yet simply holds no models. Only a path that exists but is no
  // folder is reported, with the system's text for ENOTDIR, and the map stays empty.
  EXPECT_TRUE(discover_custom_models(dir_ / "absent", models, {}));
  write_file(dir_ / "file", "x");
  auto listed = discover_custom_models(dir_ / "file", models, {});
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "Not a directory (os error 20)");
  EXPECT_TRUE(models.empty());
}

// Runs the hub cache scan over repositories made by hand. Unlike the models folder scan it gives
// no result to check, so problems show only in which entries appear.
class HubDiscovery : public ScratchDir {
 protected:
  ModelMap discover(ModelMap models = {}, std::vector<fs::path> roots = {}) {
    // An empty list stands for the default scratch root, so a test cannot use this helper to scan
    // no root at all.
    if (roots.empty()) roots = {dir_ / "hub"};
    const std::vector<CatalogSpeechRecord> records = {record()};
    discover_hf_cache_models(models, roots, records);
    return models;
  }
  HubRepo repo(std::string_view id, const fs::path& root = {}) { return HubRepo(root.empty() ? dir_ / "hub" : root, id); }
};

TEST_F(HubDiscovery, SpeechModelsOfTheCache) {
  auto acme = repo("acme/asr-small");
  write_gguf(acme.snapshot("COMMIT") / "asr-small-q8.gguf");
  write_gguf(acme.snapshot("COMMIT") / "named.gguf", {.name = "  Small ASR  "});
  write_gguf(acme.snapshot("COMMIT") / "blank.gguf", {.name = " "});
  write_gguf(acme.snapshot("COMMIT") / "langs.gguf", {.languages = std::vector<std::string>{"zh-Hans", "zh", "en"}});
  // The hub cache is shared with other programs, so the scan is stricter than in the models
  // folder. There a llama file and a broken header still give entries, here both are left out.
  write_gguf(acme.snapshot("COMMIT") / "llm.gguf", {.architecture = "llama"});
  write_file(acme.snapshot("COMMIT") / "damaged.gguf", "GGUF?");
  write_gguf(acme.snapshot("COMMIT") / "upper.GGUF");
  write_gguf(acme.snapshot("COMMIT") / ".gguf");
  fs::create_directories(acme.snapshot("COMMIT") / "x.gguf");
  // A valid model file, but under a datasets-- folder. Only models-- folders count as repositories
  // of models.
  write_gguf(dir_ / "hub" / "datasets--acme--data" / "snapshots" / "c" / "d.gguf");

  base::log::ScopedCapture logs;
  const ModelMap models = discover();
  // Of the files above five remain. The bare ".gguf" is among them: the extension is cut off as a
  // suffix, so its name is empty while its id still ends in the file name.
  EXPECT_EQ(sorted_ids(models), (std::vector<std::string>{"acme/asr-small/.gguf", "acme/asr-small/asr-small-q8.gguf",
                                                           "acme/asr-small/blank.gguf", "acme/asr-small/langs.gguf",
                                                           "acme/asr-small/named.gguf"}));
  const ModelInfo& m = models.at("acme/asr-small/asr-small-q8.gguf");
  // The stem is used as it is here, not turned into a title like "Asr Small Q8" as in the models
  // folder.
  EXPECT_EQ(m.name, "asr-small-q8");
  EXPECT_EQ(m.description, "From Hugging Face cache: acme/asr-small");
  EXPECT_EQ(m.filename, "asr-small-q8.gguf");
  EXPECT_EQ(m.source, ModelSource(HuggingFaceSource{"acme/asr-small", "COMMIT"}));
  EXPECT_TRUE(m.is_downloaded);
  EXPECT_FALSE(m.is_custom);
  EXPECT_EQ(models.at("acme/asr-small/named.gguf").name, "Small ASR");
  EXPECT_EQ(models.at("acme/asr-small/blank.gguf").name, "blank");
  EXPECT_EQ(models.at("acme/asr-small/.gguf").name, "");
  EXPECT_EQ(models.at("acme/asr-small/langs.gguf").supported_languages, (std::vector<std::string>{"zh", "en"}));
  EXPECT_TRUE(models.at("acme/asr-small/langs.gguf").supports_language_selection);
  EXPECT_TRUE(logs.contains("Discovered HF cache model: acme/asr-small/asr-small-q8.gguf (acme/asr-small)"));
}

TEST_F(HubDiscovery, FifosDevicesAndControlCharactersAreSkipped) {
  auto acme = repo("acme/asr");
  fs::create_directories(acme.dir / "refs");
  // Reading this ref would block for ever, and the /dev/zero one below would never end. Both must
  // be passed over without losing the repository: its snapshots are still scanned, so fine.gguf
  // and also-fine.gguf appear.
  ASSERT_EQ(::mkfifo((acme.dir / "refs" / "main").c_str(), 0600), 0);
  write_gguf(acme.snapshot("c1") / "fine.gguf");
  write_gguf(acme.snapshot("c1") / "two\nlines.gguf");
  ASSERT_EQ(::mkfifo((acme.snapshot("c1") / "fifo.gguf").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", acme.snapshot("c1") / "zero.gguf");
  // The line break sits in the revision here and in the repository id further down. Both become
  // part of an entry, so the file's own clean name does not help.
  write_gguf(acme.snapshot("line\nbreak") / "in-revision.gguf");
  auto endless = repo("acme/endless");
  fs::create_directories(endless.dir / "refs");
  fs::create_symlink("/dev/zero", endless.dir / "refs" / "main");
  write_gguf(endless.snapshot("c2") / "also-fine.gguf");
  write_gguf(repo("acme/new\nline").snapshot("c3") / "in-repo.gguf");
  EXPECT_EQ(sorted_ids(discover()), (std::vector<std::string>{"acme/asr/fine.gguf", "acme/endless/also-fine.gguf"}));
}

TEST_F(HubDiscovery, FirstCopyWinsAcrossSnapshotsAndRoots) {
  const fs::path first = dir_ / "one", second = dir_ / "two";
  auto a = repo("acme/asr", first);
  write_gguf(a.snapshot("aaa") / "m.gguf");
  // The folder aaa sorts before main-commit, so a walk in name order would pick aaa. The entry
  // must name main-commit, which shows that the snapshot behind refs/main goes first and that the
  // ref's line end is cut.
  write_gguf(a.snapshot("main-commit") / "m.gguf");
  a.ref("main", "main-commit\n");
  auto b = repo("acme/asr", second);
  // The same repository and file in a later root add nothing, while only-second.gguf, which the
  // first root lacks, is still taken from there.
  write_gguf(b.snapshot("aaa") / "m.gguf");
  write_gguf(b.snapshot("bbb") / "only-second.gguf");

  const ModelMap models = discover({}, {first, second});
  EXPECT_EQ(sorted_ids(models), (std::vector<std::string>{"acme/asr/m.gguf", "acme/asr/only-second.gguf"}));
  EXPECT_EQ(models.at("acme/asr/m.gguf").source, ModelSource(HuggingFaceSource{"acme/asr", "main-commit"}));
  EXPECT_EQ(models.at("acme/asr/only-second.gguf").source, ModelSource(HuggingFaceSource{"acme/asr", "bbb"}));
}

TEST_F(HubDiscovery, CatalogFilesAndKnownPairs) {
  auto m = repo("org/m-gguf");
  m.linked_file("rev1", "m-Q8_0.gguf");  // the default file, already in the registry
  m.linked_file("rev1", "m-F16.gguf");   // another quant: a catalog entry
  // Same repository and file name as the first cached file. The scan must leave this entry exactly
  // as it is, which the comparison with seeded checks field by field.
  const ModelInfo seeded = hub_entry("org/m-gguf/m-Q8_0.gguf", "org/m-gguf", "rev1", "m-Q8_0.gguf");

  base::log::ScopedCapture logs;
  const ModelMap models = discover({{seeded.id, seeded}});
  EXPECT_EQ(sorted_ids(models), (std::vector<std::string>{"org/m-gguf/m-F16.gguf", "org/m-gguf/m-Q8_0.gguf"}));
  EXPECT_EQ(models.at("org/m-gguf/m-Q8_0.gguf"), seeded);
  const ModelInfo& quant = models.at("org/m-gguf/m-F16.gguf");
  EXPECT_EQ(quant.name, "M (F16)");
  EXPECT_EQ(quant.source, ModelSource(HuggingFaceSource{"org/m-gguf", "rev1"}));
  EXPECT_EQ(quant.size_mb, 2u);  // the catalog's size, not the file's
  EXPECT_TRUE(quant.is_downloaded);
  EXPECT_TRUE(logs.contains("Discovered catalog quant in HF cache: org/m-gguf/m-F16.gguf (org/m-gguf)"));
}

// Neither a missing root nor a plain file in its place stops the scan. Both count as empty, where
// the models folder scan reports the second as an error.
TEST_F(HubDiscovery, MissingRootsAddNothing) {
  EXPECT_TRUE(discover({}, {dir_ / "absent"}).empty());
  write_file(dir_ / "a-file", "x");
  EXPECT_TRUE(discover({}, {dir_ / "a-file"}).empty());
}

}  // namespace
}  // namespace vimse::model
