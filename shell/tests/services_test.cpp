/*
 * Checks three desktop services through what they leave outside themselves. The opener starts a
 * real shell script that reports its arguments over a FIFO, the autostart entry is written to an
 * in-memory registry and read back from there, and shortcut text is parsed, compared and rendered
 * again. Only the opener tests touch the disk, in a temporary folder made and removed around each
 * test.
 */
#include "shell/services.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/registry.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

// A stand-in for the desktop's handler: writes each argument it got, NUL-ended, into a FIFO the
// test reads, so the test waits for the handler itself rather than for time to pass.
class SystemOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kv-opener-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    folder = tmpl;
    fifo = folder / "args";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    program = folder / "handler";
    // The script's redirection blocks until the test opens the FIFO for reading, so neither side
    // can run ahead. The stream is a temporary and closes at the end of this statement, which
    // leaves the script complete before it is run.
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << fifo.string()
                           << "'\n";
    fs::permissions(program, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Reads until the handler closes its end, then cuts the bytes at each NUL. Cutting there and not
  // at spaces keeps "a b" one argument, and an empty argument would still show up as an empty
  // string.
  std::vector<std::string> arguments() {
    int fd = ::open(fifo.c_str(), O_RDONLY);  // waits for the handler to open its end
    std::string raw;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) raw.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    std::vector<std::string> args;
    for (std::size_t start = 0, end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1)
      args.push_back(raw.substr(start, end - start));
    return args;
  }

  fs::path folder, fifo, program;
};

TEST_F(SystemOpenerTest, TheOpenerHandsTheTargetOverAsOneArgumentAndNoShellReadsIt) {
  SystemOpener opener(program.string());
  // A shell would split this at the space and the semicolon and run the touch, leaving a file
  // named "ran" in the folder. Arriving as one unchanged string proves that none did.
  const std::string url = "https://example.org/?q=a b&x=$(touch " + (folder / "ran").string() + ");`id`";
  ASSERT_TRUE(opener.open_url(url));
  EXPECT_EQ(arguments(), std::vector<std::string>{url});
  EXPECT_FALSE(fs::exists(folder / "ran"));

  // A target that the handler would read as one of its options is not passed on.
  EXPECT_FALSE(opener.open_url("--help"));
  EXPECT_FALSE(opener.open_path("-x"));
  EXPECT_FALSE(opener.open_url(""));
}

TEST(RegistryAutostart, TheRunEntryHoldsTheQuotedProgramAndItsLaunchArguments) {
  auto hive = std::make_shared<platform::MemoryRegistry>();
  // The autostart object is given no registry of its own; the scoped one puts this hive in place,
  // which is why the entry can be read from it below.
  platform::ScopedRegistry scoped(hive);
  RegistryAutostart autostart("Kvisla", "/opt/Kvisla Diktat/kvisla", {"--login-item"});
  EXPECT_EQ(autostart.is_enabled(), false);
  ASSERT_TRUE(autostart.disable()) << "nothing to remove is no failure";

  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.is_enabled(), true);
  auto key = hive->open_key(platform::RootKey::CurrentUser, kRunKey);
  ASSERT_TRUE(key);
  // The program path holds a space, so it must stand in quotes, while the launch argument follows
  // outside them.
  EXPECT_EQ(platform::registry_value_text(*(*key)->get_value("Kvisla")), "\"/opt/Kvisla Diktat/kvisla\" --login-item");

  ASSERT_TRUE(autostart.disable());
  EXPECT_EQ(autostart.is_enabled(), false);
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

TEST(ShortcutText, ParsesCaseBlindAndRendersBack) {
  auto a = parse_shortcut("Ctrl+Shift+Space");
  auto b = parse_shortcut("shift + CONTROL+space");
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(*a, *b);
  // Rendering uses one fixed form whatever the input looked like: shift before control, then the
  // key. Parsing that form must give the same shortcut again.
  EXPECT_EQ(render_shortcut(*a), "shift+control+Space");
  EXPECT_EQ(parse_shortcut(render_shortcut(*a)), a);
  EXPECT_NE(parse_shortcut("ctrl+a")->id, parse_shortcut("ctrl+b")->id);
  EXPECT_NE(parse_shortcut("ctrl+a")->id, parse_shortcut("alt+a")->id);
  EXPECT_EQ(parse_shortcut("cmd+Escape"), parse_shortcut("super+esc"));
  // In order: nothing at all, a modifier without a key, a repeated modifier, two keys, a key
  // before its modifier, an empty piece, an unknown key and an unknown modifier.
  for (const char* bad : {"", "ctrl", "ctrl+ctrl+a", "a+b", "a+ctrl", "ctrl++a", "ctrl+mouseleft", "hyper+a"})
    EXPECT_FALSE(parse_shortcut(bad)) << bad;
}

}  // namespace
}  // namespace shell
