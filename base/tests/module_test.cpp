#include "base/module.hpp"

#include <dlfcn.h>
#include <elf.h>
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
    const auto fault = base::shared_object_fault(file);
    if (!c.fault) {
      EXPECT_FALSE(fault) << *fault;
    } else {
      ASSERT_TRUE(fault);
      EXPECT_EQ(fault->rfind(c.fault, 0), 0u) << *fault;
    }
  }
  EXPECT_EQ(base::shared_object_fault(dir_ / "libmissing.so").value_or(""), "No such file or directory");
  EXPECT_EQ(base::shared_object_fault(dir_).value_or(""), "not a regular file");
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

}  // namespace
