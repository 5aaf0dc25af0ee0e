// The hub cache as the program reads it: the roots, the snapshot precedence and the file lookup.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "base/log.hpp"
#include "3_managers/model/hf_cache.hpp"
#include "model_fixture.hpp"

namespace vimse::model {
namespace {

using namespace testing;
using Paths = std::vector<fs::path>;

TEST(HfCacheRoots, CurrentRootAndTheUsersOwnInPortableMode) {
  struct Case {
    const char* what;
    HfRootInputs inputs;
    Paths roots;
  };
  const fs::path home = "/home/u";
  const Case cases[] = {
      {"HF_HOME set", {"/x/hf", false, std::nullopt, home}, {"/x/hf/hub"}},
      {"profile", {std::nullopt, false, std::nullopt, home}, {"/home/u/.cache/huggingface/hub"}},
      {"not portable ignores the start value", {"/x/hf", false, "/y/hf", home}, {"/x/hf/hub"}},
      {"portable, start value", {"/p/Data/huggingface", true, "/y/hf", home}, {"/p/Data/huggingface/hub", "/y/hf/hub"}},
      {"portable, profile", {"/p/Data/huggingface", true, std::nullopt, home},
       {"/p/Data/huggingface/hub", "/home/u/.cache/huggingface/hub"}},
      {"portable, same folder spelled otherwise", {"/p/hf", true, "/p//hf/", home}, {"/p/hf/hub"}},
      {"nothing known", {std::nullopt, false, std::nullopt, std::nullopt}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(hf_cache_roots(c.inputs), c.roots) << c.what;
}

TEST(HfCacheRoots, RepositoryFolderNames) {
  EXPECT_EQ(hf_repo_folder_name("owner/name"), "models--owner--name");
  EXPECT_EQ(hf_repo_folder_name("plain"), "models--plain");
  EXPECT_TRUE(same_path_components("/a//b/", "/a/b"));
  EXPECT_FALSE(same_path_components("/a/b", "/a/c"));
}

class HfCacheLookup : public ScratchDir {
 protected:
  Paths names(const Paths& paths) {
    Paths out;
    for (const auto& p : paths) out.push_back(p.lexically_relative(dir_));
    return out;
  }
};

TEST_F(HfCacheLookup, SnapshotPrecedence) {
  const fs::path root = dir_ / "r";
  HubRepo repo(root, "acme/asr");
  for (auto c : {"aaa", "bbb", "ccc"}) repo.snapshot(c);
  repo.ref("main", "ccc\n");
  write_file(repo.dir / "snapshots" / "plain-file", "not a folder");

  // The requested revision, then main's commit, then the rest in path order.
  EXPECT_EQ(names(list_hf_snapshot_dirs({root}, "acme/asr", "bbb")),
            (Paths{"r/models--acme--asr/snapshots/bbb", "r/models--acme--asr/snapshots/ccc",
                   "r/models--acme--asr/snapshots/aaa"}));
  // "main" resolves through its ref: ccc comes first, once although it is named twice.
  EXPECT_EQ(names(list_hf_snapshot_dirs({root}, "acme/asr", "main")),
            (Paths{"r/models--acme--asr/snapshots/ccc", "r/models--acme--asr/snapshots/aaa",
                   "r/models--acme--asr/snapshots/bbb"}));
  // A named ref other than main.
  repo.ref("v1", "  aaa  ");
  EXPECT_EQ(names(list_hf_snapshot_dirs({root}, "acme/asr", "v1")).front(), "r/models--acme--asr/snapshots/aaa");
  // A repository that is not there, and an empty ref that must not make "snapshots" a candidate.
  EXPECT_TRUE(list_hf_snapshot_dirs({root}, "acme/other", "main").empty());
  HubRepo empty_ref(root, "acme/empty");
  empty_ref.ref("main", "\n");
  empty_ref.snapshot("only");
  EXPECT_EQ(names(list_hf_snapshot_dirs({root}, "acme/empty", "main")), (Paths{"r/models--acme--empty/snapshots/only"}));
}

// A ref is written by any tool: one that names a path instead of a commit leads nowhere outside
// the repository's snapshots, whether absolute or climbing out.
TEST_F(HfCacheLookup, RefsThatAreNotPlainNamesAreIgnored) {
  const fs::path root = dir_ / "r";
  const fs::path outside = dir_ / "outside";
  write_file(outside / "m.gguf", "not the cache's");
  HubRepo repo(root, "acme/asr");
  repo.snapshot("good");
  for (const std::string& ref : {outside.string(), std::string("../../../outside"), std::string("good/../../..")}) {
    SCOPED_TRACE(ref);
    repo.ref("main", ref + "\n");
    repo.ref("v1", ref);
    for (std::string_view revision : {"main", "v1"}) {
      EXPECT_EQ(names(list_hf_snapshot_dirs({root}, "acme/asr", revision)), (Paths{"r/models--acme--asr/snapshots/good"}));
      EXPECT_TRUE(find_hf_cache_files({root}, "acme/asr", revision, "m.gguf").empty());
    }
  }
}

// What another program left in refs: a FIFO with no writer, a link to an endless device, a link
// to a commit file elsewhere, a file far too long for a commit, a commit with a line break inside.
// Each counts as no ref, at once: the revision names the folder itself.
TEST_F(HfCacheLookup, RefsThatAreNoSmallRegularFileCountAsNone) {
  const fs::path root = dir_ / "r";
  HubRepo repo(root, "acme/asr");
  repo.snapshot("good");
  repo.snapshot("main");
  write_file(dir_ / "elsewhere", "good\n");
  fs::create_directories(repo.dir / "refs");
  const fs::path main = repo.dir / "refs" / "main";
  const std::vector<std::pair<std::string, std::function<void()>>> refs = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(main.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", main); }},
      {"a link to a file", [&] { fs::create_symlink(dir_ / "elsewhere", main); }},
      {"a long file", [&] { write_file(main, "good" + std::string(300, ' ')); }},
      {"a line break inside", [&] { write_file(main, "go\nod"); }},
  };
  for (const auto& [what, make] : refs) {
    SCOPED_TRACE(what);
    fs::remove(main);
    make();
    EXPECT_EQ(read_ref_file(main).has_value(), what == "a line break inside");
    EXPECT_EQ(names(list_hf_snapshot_dirs({root}, "acme/asr", "main")),
              (Paths{"r/models--acme--asr/snapshots/main", "r/models--acme--asr/snapshots/good"}));
  }
  write_file(main, "good\n");
  EXPECT_EQ(read_ref_file(main), "good\n");
  EXPECT_EQ(names(list_hf_snapshot_dirs({root}, "acme/asr", "main")).front(), "r/models--acme--asr/snapshots/good");
}

TEST(PrintableName, RefusesControlCharacters) {
  EXPECT_TRUE(is_printable_name("ggml-small.bin"));
  EXPECT_TRUE(is_printable_name("modèle ø.gguf"));
  using namespace std::string_view_literals;
  for (std::string_view name : {"a\nb.gguf"sv, "a\rb"sv, "a\0b"sv, "tab\there"sv, "del\x7f"sv, "c1\xc2\x85"sv})
    EXPECT_FALSE(is_printable_name(name)) << name;
}

TEST_F(HfCacheLookup, TwoRootsPreferTheMainRefOverOtherFolders) {
  const fs::path first = dir_ / "one", second = dir_ / "two";
  HubRepo a(first, "acme/asr"), b(second, "acme/asr");
  a.snapshot("zzz");
  b.snapshot("aaa");
  b.snapshot("mmm");
  b.ref("main", "mmm");
  EXPECT_EQ(names(list_hf_snapshot_dirs({first, second}, "acme/asr", "wanted")),
            (Paths{"two/models--acme--asr/snapshots/mmm", "one/models--acme--asr/snapshots/zzz",
                   "two/models--acme--asr/snapshots/aaa"}));
  // A commit asked for by name wins in any root.
  EXPECT_EQ(names(list_hf_snapshot_dirs({first, second}, "acme/asr", "aaa")).front(),
            "two/models--acme--asr/snapshots/aaa");
}

TEST_F(HfCacheLookup, FilesLinksAndDanglingLinks) {
  const fs::path root = dir_ / "r";
  HubRepo repo(root, "acme/asr");
  repo.ref("main", "new");
  repo.linked_file("new", "m.gguf");
  write_file(repo.snapshot("old") / "m.gguf", "old copy");
  fs::create_directories(repo.snapshot("odd") / "m.gguf");  // a folder of that name is no file
  fs::create_symlink(repo.dir / "blobs" / "gone", repo.snapshot("broken") / "m.gguf");

  EXPECT_EQ(names(find_hf_cache_files({root}, "acme/asr", "main", "m.gguf")),
            (Paths{"r/models--acme--asr/snapshots/new/m.gguf", "r/models--acme--asr/snapshots/broken/m.gguf",
                   "r/models--acme--asr/snapshots/old/m.gguf"}));
  EXPECT_EQ(find_in_hf_cache({root}, "acme/asr", "main", "m.gguf"), repo.dir / "snapshots" / "new" / "m.gguf");

  // With only the dangling link left, a loader finds nothing, but a deletion still sees it.
  fs::remove(repo.dir / "snapshots" / "new" / "m.gguf");
  fs::remove(repo.dir / "snapshots" / "old" / "m.gguf");
  EXPECT_EQ(find_hf_cache_files({root}, "acme/asr", "main", "m.gguf").size(), 1u);
  EXPECT_EQ(find_in_hf_cache({root}, "acme/asr", "main", "m.gguf"), std::nullopt);
}

TEST_F(HfCacheLookup, AnUnlistableSnapshotsFolderIsReportedButAMissingOneIsNot) {
  const fs::path root = dir_ / "r";
  HubRepo repo(root, "acme/asr");
  const fs::path snapshots = repo.dir / "snapshots";
  write_file(snapshots, "a file where the folder should be");
  base::log::ScopedCapture logs;
  EXPECT_TRUE(list_hf_snapshot_dirs({root}, "acme/asr", "main").empty());
  EXPECT_TRUE(logs.contains("Couldn't list HF snapshots at " + snapshots.string() + ": Not a directory (os error 20)"));

  base::log::ScopedCapture quiet;
  EXPECT_TRUE(list_hf_snapshot_dirs({root}, "acme/absent", "main").empty());
  EXPECT_TRUE(quiet.messages().empty());
}

}  // namespace
}  // namespace vimse::model
