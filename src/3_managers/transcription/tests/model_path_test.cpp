// The user texts of a failed load and the resolution of a model id to its file, on their own.
#include <gtest/gtest.h>

#include "manager_fixture.hpp"
#include "1_ground/settings/settings.hpp"

namespace vimse::transcription_testing {
namespace {

// Checks three pieces that a load depends on, without loading a model: the text shown for a
// failure, the way from a model id to a file, and the gate that makes others wait for a load. The
// first two run through tables of cases, and the path lookup works on real files laid out
// beforehand. That lookup also has effects of its own, on left-over partial files and on the
// registry, which are checked after the table. The gate is tried with a second thread.
TEST(LoadFailureText, FollowsTheInterfaceLanguageAndTheCause) {
  // The phrase about the replaced program stands behind a prefix, so it has to be recognised
  // inside a longer cause.
  const std::string replaced = "Failed to load model x: Kvisla.exe was updated or moved while it was running";
  struct Case {
    std::string language;
    LoadFailureKind kind;
    std::string cause;
    std::string text;
  };
  // Region and letter case don't matter: "nb-NO" and "NN" both give Norwegian. An empty language
  // and the lone "n" fall back to English.
  const Case cases[] = {
      {"en", LoadFailureKind::MissingModel, "Model not found: x", "The model is missing on this computer."},
      {"en", LoadFailureKind::Other, "Failed to load model x: boom", "Try again, or restart Kvisla."},
      {"", LoadFailureKind::Other, "boom", "Try again, or restart Kvisla."},
      {"nb-NO", LoadFailureKind::MissingModel, "Model not downloaded", "Modellen mangler på denne maskinen."},
      {"NN", LoadFailureKind::Other, "boom", "Prøv igjen, eller start Kvisla på nytt."},
      {"no", LoadFailureKind::Other, replaced, "Kvisla er oppdatert. Start på nytt for å bruke den nye versjonen."},
      // The restart text wins over the kind.
      {"en", LoadFailureKind::MissingModel, replaced, "Kvisla was updated. Restart to use the new version."},
      {"n", LoadFailureKind::MissingModel, "x", "The model is missing on this computer."},
  };
  for (const auto& c : cases) {
    AppSettings settings;
    settings.app_language = c.language;
    EXPECT_EQ(load_failure_text(settings, c.kind, c.cause), c.text) << c.language << " / " << c.cause;
  }
}

class ResolveModelPath : public model::testing::ManagerFixture {};

// Each failing entry breaks a different condition, so the error text shows which check stopped the
// lookup.
TEST_F(ResolveModelPath, FindsTheFileOrSaysWhyNot) {
  using model::testing::hub_entry;
  using model::testing::local_entry;
  using model::testing::write_file;
  auto downloaded = [](ModelInfo m) {
    m.is_downloaded = true;
    return m;
  };
  ModelMap map;
  auto add = [&](ModelInfo m) { map.emplace(m.id, std::move(m)); };
  add(local_entry("not-downloaded", "a.bin"));
  ModelInfo downloading = downloaded(local_entry("downloading", "b.bin"));
  // The entry is marked as downloaded too, so this shows that a running download is refused
  // regardless of that flag.
  downloading.is_downloading = true;
  add(downloading);
  add(downloaded(hub_entry("hub-cached", "org/cached", "main", "c.bin")));
  add(downloaded(hub_entry("hub-folder", "org/folder", "main", "d.bin")));
  add(downloaded(hub_entry("hub-gone", "org/gone", "main", "e.bin")));
  add(downloaded(local_entry("local", "f.bin")));
  add(downloaded(local_entry("local-partial", "g.bin")));
  add(downloaded(local_entry("local-gone", "h.bin")));

  // The entry asks for the revision "main", so the cache needs both the file under "abc" and the
  // reference that leads from "main" to it.
  const auto cached = model::testing::HubRepo(hub_root_, "org/cached").linked_file("abc", "c.bin");
  model::testing::HubRepo(hub_root_, "org/cached").ref("main", "abc");
  // This hub model isn't in the cache, so the lookup has to fall back to the models folder.
  write_file(models_dir_ / "d.bin", "d");
  write_file(models_dir_ / "d.bin.partial", "left over");
  write_file(models_dir_ / "f.bin", "f");
  write_file(models_dir_ / "g.bin", "g");
  // For a local model a partial file beside the whole one counts as incomplete, while the hub
  // model above is accepted in the same situation.
  write_file(models_dir_ / "g.bin.partial", "g");
  auto mm = manager(std::move(map));

  struct Case {
    std::string id;
    std::optional<fs::path> path;
    std::string error;
  };
  const Case cases[] = {
      {"unknown", {}, "Model not found: unknown"},
      {"not-downloaded", {}, "Model not available: not-downloaded"},
      {"downloading", {}, "Model is currently downloading: downloading"},
      {"hub-cached", cached, ""},
      {"hub-folder", models_dir_ / "d.bin", ""},
      {"hub-gone", {}, "Complete model file not found in HF cache or models dir: hub-gone"},
      {"local", models_dir_ / "f.bin", ""},
      {"local-partial", {}, "Model file is incomplete: local-partial"},
      {"local-gone", {}, "Complete model file not found: local-gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto got = resolve_model_path(*mm, c.id);
    if (c.path) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.path);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // The left-over partial file of a whole hub model is gone; a local model's stays.
  EXPECT_FALSE(fs::exists(models_dir_ / "d.bin.partial"));
  EXPECT_TRUE(fs::exists(models_dir_ / "g.bin.partial"));
  // The models whose files vanished are no longer downloaded.
  EXPECT_FALSE(mm->lookup_model_info("hub-gone")->is_downloaded);
  EXPECT_FALSE(mm->lookup_model_info("local-gone")->is_downloaded);
  // A successful lookup leaves the flag alone; only the two lookups that found no file cleared it.
  EXPECT_TRUE(mm->lookup_model_info("local")->is_downloaded);
}

TEST(LoadGate, HoldsWaitersUntilTheLoadEnds) {
  LoadGate gate;
  gate.wait();  // nothing loading: no wait
  ASSERT_TRUE(gate.try_begin());
  // A second load is turned away at once instead of waiting, so the caller has to check the
  // result.
  EXPECT_FALSE(gate.try_begin());
  std::atomic<bool> through{false};
  std::thread waiter([&] {
    gate.wait();
    through = true;
  });
  // The gate was taken before the thread started, so the flag can't be set yet, however the
  // threads are scheduled.
  EXPECT_FALSE(through.load());
  gate.end();
  // Joining comes before the flag is read, and before the gate and flag that the thread refers to
  // go out of scope.
  waiter.join();
  EXPECT_TRUE(through.load());
  EXPECT_FALSE(gate.is_loading());
}

}  // namespace
}  // namespace vimse::transcription_testing
