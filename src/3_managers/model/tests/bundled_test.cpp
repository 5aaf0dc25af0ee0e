// The models shipped inside the executable.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/fs.hpp"
#include "3_managers/model/bundled.hpp"
#include "3_managers/model/gguf_metadata.hpp"

namespace vimse::model {
namespace {

namespace fs = std::filesystem;

TEST(BundledModels, ToneTestModelIsAnEntryOfItsOwn) {
  ASSERT_FALSE(bundled_models().empty());
  // The tone model is expected first whether or not the second model is built in.
  const BundledModel& tone = bundled_models()[0];
  // The same bytes the engine's build wrote for its own tests.
  auto on_disk = base::read_file(KVISL_TONE_MODEL_PATH);
  ASSERT_TRUE(on_disk);
  // The whole content is compared, so a cut or altered embedded copy fails here.
  EXPECT_EQ(tone.bytes, *on_disk);

  const ModelInfo info = bundled_model_info(tone);
  EXPECT_EQ(info.id, "kvisl-tone-test");
  EXPECT_EQ(info.name, "Kvisl tone test");
  EXPECT_EQ(info.filename, "kvisl-tone-test.gguf");
  EXPECT_EQ(info.source, ModelSource(LocalSource{}));
  EXPECT_EQ(info.supported_languages, (std::vector<std::string>{"nb", "nn", "en"}));
  EXPECT_TRUE(info.supports_language_selection);
  EXPECT_TRUE(info.supports_streaming);
  // The flags are joined with "or", so a single true one fails the check. A bundled entry starts
  // as not downloaded; being part of the executable does not count as being on disk.
  EXPECT_FALSE(info.is_downloaded || info.is_recommended || info.is_custom);
}

// The English model over the system's recogniser ships when the build found the recogniser, and
// only then.
TEST(BundledModels, TheSphinxModelShipsExactlyWhenTheBuildWroteIt) {
#ifdef KVISL_SPHINX_MODEL_PATH
  // The count must be asserted before index 1 is read below.
  ASSERT_EQ(bundled_models().size(), 2u);
  const BundledModel& sphinx = bundled_models()[1];
  auto on_disk = base::read_file(KVISL_SPHINX_MODEL_PATH);
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(sphinx.bytes, *on_disk);
  const ModelInfo info = bundled_model_info(sphinx);
  EXPECT_EQ(info.id, "kvisl-sphinx-en-us");
  EXPECT_EQ(info.filename, "kvisl-sphinx-en-us.gguf");
  EXPECT_EQ(info.source, ModelSource(LocalSource{}));
  EXPECT_EQ(info.supported_languages, (std::vector<std::string>{"en"}));
  // With English as its one language there is nothing to select, detect or translate, unlike the
  // three-language tone model above.
  EXPECT_FALSE(info.supports_language_selection || info.supports_translation || info.supports_language_detection);
  EXPECT_TRUE(info.supports_streaming);
  EXPECT_FALSE(info.is_downloaded || info.is_recommended || info.is_custom);
#else
  // Without the recogniser the tone model is the only one left.
  ASSERT_EQ(bundled_models().size(), 1u);
#endif
}

TEST(BundledModels, InstallWritesTheFileOnceAndKeepsAUsersFile) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("bundled-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const BundledModel& tone = bundled_models()[0];
  ASSERT_TRUE(install_bundled_model(tone, dir));
  EXPECT_EQ(*base::read_file(dir / "kvisl-tone-test.gguf"), tone.bytes);
  // Parsing the installed file shows that its header is readable and names an architecture the
  // metadata reader knows.
  EXPECT_FALSE(read_gguf_metadata(dir / "kvisl-tone-test.gguf").unrecognized_architecture);

  // "mine" is not even a valid model, so the second install must go by the file's presence and not
  // by its content. It still reports success.
  ASSERT_TRUE(base::replace_file_atomically(dir / "kvisl-tone-test.gguf", "mine"));
  ASSERT_TRUE(install_bundled_model(tone, dir));
  EXPECT_EQ(*base::read_file(dir / "kvisl-tone-test.gguf"), "mine");

  // Neither folder exists, so the install has to report failure instead of creating the path.
  EXPECT_FALSE(install_bundled_model(tone, dir / "missing" / "folder"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vimse::model
