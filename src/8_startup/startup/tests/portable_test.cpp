/*
 * Runs portable-mode detection, the data folder lookups and the install-kind test against chosen
 * inputs. The fixture gives a detection test its own temporary folder, in which the test places a
 * marker file, a Data folder or both before calling detect(). The outcome is then read from four
 * places: the returned path, the marker's bytes, HF_HOME and the text in err_. HF_HOME and
 * XDG_DATA_HOME belong to the whole process, so the tests that change them put the earlier values
 * back.
 */
#include "1_ground/env/portable.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class PortableDetection : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer; dir_ then takes
    // its own copy of the result.
    std::string tmpl_text = (std::filesystem::temp_directory_path() / "kvisla-portable-XXXXXX").string();  // the run's temporary folder
    char* tmpl = tmpl_text.data();
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Detection sets HF_HOME for the whole process. The optional keeps "was not set" apart from
    // "was set to an empty string" for TearDown.
    if (const char* hf = std::getenv("HF_HOME")) old_hf_ = hf;
    ::unsetenv("HF_HOME");
  }
  void TearDown() override {
    // The error_code overload reports a failed removal without throwing, so HF_HOME is still
    // restored below.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    if (old_hf_) ::setenv("HF_HOME", old_hf_->c_str(), 1);
    else ::unsetenv("HF_HOME");
  }

  // The temporary stream closes at the end of the statement, so the marker is on disk before
  // detect() reads it.
  void write_marker(const std::string& text) { std::ofstream(dir_ / "portable", std::ios::binary) << text; }
  std::string read_marker() {
    std::ifstream in(dir_ / "portable", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::optional<fs::path> detect() {
    // Emptied first, so err_ holds the lines of the latest call alone and a loop can compare the
    // whole text.
    err_.str("");
    return vimse::detect_portable(dir_, err_);
  }

  fs::path dir_;
  std::optional<std::string> old_hf_;
  std::ostringstream err_;
};

TEST_F(PortableDetection, MarkerWithTheMagicTextTurnsItOnAndCreatesData) {
  for (const char* text : {"Vimse Portable Mode", "Vimse Portable Mode\n", "  \tVimse Portable Mode\r\n",
                           "Vimse Portable Mode, version 3"}) {
    // Without this the second text would find the Data folder of the first, and creation would be
    // tested once only.
    fs::remove_all(dir_ / "Data");
    write_marker(text);
    auto data = detect();
    ASSERT_EQ(data, dir_ / "Data") << text;
    EXPECT_TRUE(fs::is_directory(dir_ / "Data"));
    EXPECT_EQ(read_marker(), text);  // a good marker is left as it is
    ASSERT_NE(std::getenv("HF_HOME"), nullptr);
    EXPECT_EQ(fs::path(std::getenv("HF_HOME")), dir_ / "Data" / "huggingface");
    EXPECT_EQ(err_.str(), "[portable] data dir: " + (dir_ / "Data").string() + "\n[portable] Hugging Face home: " +
                              (dir_ / "Data" / "huggingface").string() + "\n");
  }
}

TEST_F(PortableDetection, HfHomeIsReplacedEvenWhenTheUserHadSetIt) {
  ::setenv("HF_HOME", "/home/u/hf", 1);
  write_marker("Vimse Portable Mode");
  ASSERT_TRUE(detect());
  EXPECT_EQ(fs::path(std::getenv("HF_HOME")), dir_ / "Data" / "huggingface");
}

TEST_F(PortableDetection, AnOlderMarkerCountsOnlyBesideAnExistingData) {
  // The third text is one letter short of the magic text. Each round runs twice over the same
  // marker: without Data it is ignored, with Data it is upgraded. HF_HOME is unset at the end, or
  // the next round's null check would fail.
  for (const char* text : {"", "portable", "Vimse Portable Mod", "\xff\xfe"}) {
    fs::remove_all(dir_ / "Data");
    write_marker(text);
    EXPECT_EQ(detect(), std::nullopt) << text;
    EXPECT_EQ(read_marker(), text);  // untouched
    EXPECT_FALSE(fs::exists(dir_ / "Data"));
    EXPECT_EQ(std::getenv("HF_HOME"), nullptr);
    EXPECT_EQ(err_.str(), "");

    fs::create_directory(dir_ / "Data");
    EXPECT_EQ(detect(), dir_ / "Data") << text;
    EXPECT_EQ(read_marker(), "Vimse Portable Mode");  // rewritten, no line end
    EXPECT_TRUE(err_.str().starts_with("[portable] upgrading legacy empty marker to magic string\n[portable] data dir: "));
    ::unsetenv("HF_HOME");
  }
}

TEST_F(PortableDetection, NoMarkerMeansNormalModeEvenWithData) {
  fs::create_directory(dir_ / "Data");
  EXPECT_EQ(detect(), std::nullopt);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(PortableDetection, DataThatCannotBeCreatedFallsBackToNormalMode) {
  // Data is a link into a plain file: nothing can create it, root neither.
  write_marker("Vimse Portable Mode");
  std::ofstream(dir_ / "file") << "x";
  fs::create_symlink(dir_ / "file" / "sub", dir_ / "Data");
  EXPECT_EQ(detect(), std::nullopt);
  EXPECT_EQ(std::getenv("HF_HOME"), nullptr);
}

TEST(PortableMode, NotDecidedMeansNotPortable) {
  // This test binary has no marker beside it; before and after the decision it is not portable.
  EXPECT_FALSE(vimse::is_portable());
  // The second call checks that deciding again leaves the answer as it was.
  vimse::init_portable_mode();
  vimse::init_portable_mode();
  EXPECT_FALSE(vimse::is_portable());
  EXPECT_EQ(vimse::portable_data_dir(), std::nullopt);
}

TEST(DataFolders, UserDataHomeFollowsXdgThenHome) {
  EXPECT_EQ(vimse::user_data_home("/x/data", "/home/u").value(), fs::path("/x/data"));
  EXPECT_EQ(vimse::user_data_home("relative/data", "/home/u").value(), fs::path("/home/u/.local/share"));
  EXPECT_EQ(vimse::user_data_home("", "/home/u").value(), fs::path("/home/u/.local/share"));
  EXPECT_EQ(vimse::user_data_home(nullptr, "/home/u").value(), fs::path("/home/u/.local/share"));
  // No HOME: the account's own home folder.
  auto fallback = vimse::user_data_home(nullptr, nullptr);
  // An account may have no home folder to give, so an empty result is accepted and just the form
  // of a found path is checked.
  if (fallback) {
    EXPECT_TRUE(fallback->is_absolute());
  }
}

TEST(DataFolders, AppDataAndLogFoldersUseTheIdentifier) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_DATA_HOME", "/srv/xdg", 1);
  EXPECT_EQ(vimse::app_data_dir().value(), fs::path("/srv/xdg/no.brattelidan.dictation"));
  EXPECT_EQ(vimse::log_dir().value(), fs::path("/srv/xdg/no.brattelidan.dictation/logs"));
  if (saved) ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

TEST(InstallKind, PlainInstallationsOnly) {
  struct Case {
    const char* path;
    bool plain;
  };
  // A path is plain when it ends in .exe and has no folder named WindowsApps or target, in
  // whatever letter case and with either separator. The last row shows that whole folder names are
  // compared: "targets" is not "target".
  const Case cases[] = {
      {"C:\\Program Files\\Foo\\foo.EXE", true},
      {"C:/Program Files/Foo/foo.exe", true},
      {"C:\\Program Files\\WindowsApps\\Foo\\foo.exe", false},
      {"C:\\Program Files\\windowsAPPS\\foo.exe", false},
      {"C:\\src\\kvisla\\target\\release\\kvisla.exe", false},
      {"C:/src/Target/kvisla.exe", false},
      {"C:\\Program Files\\Foo\\foo", false},
      {"/usr/bin/kvisla", false},
      {"C:\\targets\\foo.exe", true},
  };
  for (const auto& c : cases) EXPECT_EQ(vimse::detect_install_kind(c.path), c.plain) << c.path;
}

}  // namespace
