#include "base/module.hpp"
#include "base/unique_fd.hpp"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class ProgramModule : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("module-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    Dl_info info{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&std::abort), &info), 0);
    libc_ = info.dli_fname;
    whole_ = slurp(libc_);
    ASSERT_GT(whole_.size(), 4096u);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_, libc_;
  std::string whole_;  // a shared object of this machine, as it is installed
};

// The check judges an open file, as the loader opens it.
std::optional<std::string> fault_of(const fs::path& file) {
  const base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return "cannot open " + file.string();
  return base::shared_object_fault(fd.get());
}

TEST_F(ProgramModule, OnlyAWholeSharedObjectOfThisMachinePassesTheCheck) {
  std::string other_machine = whole_;
  auto* header = reinterpret_cast<Elf64_Ehdr*>(other_machine.data());
  header->e_machine = header->e_machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
  struct Case {
    const char* name;
    std::string bytes;
    const char* fault;  // the start of the fault; null: none
  } cases[] = {
      {"whole", whole_, nullptr},
      // Cut anywhere: dlopen would map the missing part and die of SIGBUS when it is touched.
      {"cut in its segments", whole_.substr(0, whole_.size() / 2), "the file is cut short"},
      {"one byte short", whole_.substr(0, whole_.size() - 1), "the file is cut short"},
      {"only its headers", whole_.substr(0, 64 + 56 * 2), "the file is cut short"},
      {"empty", "", "not a shared object"},
      {"text", "#!/bin/sh\necho this is no library\n", "not a shared object"},
      {"for another machine", other_machine, "a shared object for another kind of machine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "libcase.so";
    write(file, c.bytes);
    const auto fault = fault_of(file);
    if (!c.fault) {
      EXPECT_FALSE(fault) << *fault;
    } else {
      ASSERT_TRUE(fault);
      EXPECT_EQ(fault->rfind(c.fault, 0), 0u) << *fault;
    }
  }
  EXPECT_EQ(fault_of(dir_).value_or(""), "not a regular file");
}

TEST_F(ProgramModule, OpensFromItsFolderOrSaysWhyNot) {
  const fs::path libc_dir = libc_.parent_path();
  const std::string libc_name = libc_.filename();
  const base::OpenedModule found = base::open_module(libc_name, "abort", libc_dir);
  EXPECT_EQ(found.entry, reinterpret_cast<void*>(&std::abort)) << found.error;
  EXPECT_EQ(found.error, "");

  const base::OpenedModule no_entry = base::open_module(libc_name, "kvisla_no_such_entry", libc_dir);
  EXPECT_EQ(no_entry.entry, nullptr);
  EXPECT_EQ(no_entry.error, libc_name + " could not be loaded: it has no entry point kvisla_no_such_entry (" +
                                (libc_dir / libc_name).string() + ")");

  // Not searched for: a module missing from the folder is not taken from the system's.
  const base::OpenedModule missing = base::open_module(libc_name, "abort", dir_);
  EXPECT_EQ(missing.entry, nullptr);
  EXPECT_EQ(missing.error, libc_name + " could not be loaded: No such file or directory (" + (dir_ / libc_name).string() + ")");

  // Cut inside its loaded segments: opened as it is, the dynamic linker's first touch of a missing
  // page would end this process with SIGBUS.
  write(dir_ / "libcut.so", whole_.substr(0, whole_.size() / 2));
  const base::OpenedModule cut = base::open_module("libcut.so", "abort", dir_);
  EXPECT_EQ(cut.entry, nullptr);
  EXPECT_EQ(cut.error.rfind("libcut.so could not be loaded: the file is cut short (", 0), 0u) << cut.error;

  // By default the folder is the program's own.
  const base::OpenedModule beside = base::open_module("libkvisla-no-such-module.so", "entry");
  EXPECT_EQ(beside.error, "libkvisla-no-such-module.so could not be loaded: No such file or directory (" +
                              (fs::read_symlink("/proc/self/exe").parent_path() / "libkvisla-no-such-module.so").string() +
                              ")");
}

// The module is the folder's own file: a link to another file of the folder is followed, one that
// leads elsewhere is refused, named. What the check read is what is loaded: a file put under the
// name between the check and the load is not what the program gets.
TEST_F(ProgramModule, AModuleIsTheFoldersOwnFileAndIsLoadedAsItWasChecked) {
  const fs::path program = dir_ / "program";
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(program);
  fs::create_directories(elsewhere);
  const std::string probe = slurp(KV_MODULE_PROBE);
  ASSERT_FALSE(probe.empty());
  write(program / "libprobe-1.so", probe);
  write(elsewhere / "libprobe-2.so", probe);
  fs::create_symlink("libprobe-1.so", program / "libinside.so");
  fs::create_symlink(elsewhere / "libprobe-2.so", program / "liboutside.so");
  using Entry = int (*)();

  const base::OpenedModule inside = base::open_module("libinside.so", "kv_module_probe_entry", program);
  ASSERT_NE(inside.entry, nullptr) << inside.error;
  EXPECT_EQ(reinterpret_cast<Entry>(inside.entry)(), 7);

  const base::OpenedModule outside = base::open_module("liboutside.so", "kv_module_probe_entry", program);
  EXPECT_EQ(outside.entry, nullptr);
  EXPECT_EQ(outside.error, "liboutside.so could not be loaded: it leads to " +
                               fs::canonical(elsewhere / "libprobe-2.so").string() + ", outside the folder " +
                               fs::canonical(program).string() + " (" + (program / "liboutside.so").string() + ")");

  // Checked, then replaced under its name by a file that is no library.
  write(program / "libswapped.so", probe);
  write(dir_ / "text.so", "#!/bin/sh\necho this is no library\n");
  static fs::path replacement;
  replacement = dir_ / "text.so";
  base::detail::module_checked_hook = [](const fs::path& path) { fs::rename(replacement, path); };
  const base::OpenedModule swapped = base::open_module("libswapped.so", "kv_module_probe_entry", program);
  base::detail::module_checked_hook = nullptr;
  ASSERT_NE(swapped.entry, nullptr) << swapped.error;
  EXPECT_EQ(reinterpret_cast<Entry>(swapped.entry)(), 7);
  EXPECT_EQ(slurp(program / "libswapped.so").rfind("#!/bin/sh", 0), 0u);
}

}  // namespace
