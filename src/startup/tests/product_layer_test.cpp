#include "startup/product_layer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "log.hpp"

namespace vimse {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(UpdatesSwitchedOnOnce, TheMarkerMakesTheSwitchOneTime) {
  const fs::path dir = fs::temp_directory_path() / ("kv-updates-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  bool enabled = false;
  int writes = 0;
  const UpdateSettingsAccess settings{[&] { return enabled; }, [&] {
                                        enabled = true;
                                        ++writes;
                                      }};
  const std::string info = "oppdatering: automatic updates switched on (one time, T41)";
  {
    base::log::ScopedCapture logs;
    switch_updates_on_once(dir / "missing-parent", settings);  // the folder is created with it
    EXPECT_TRUE(enabled);
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(logs.contains(info));
    EXPECT_EQ(read_all(dir / "missing-parent" / "kvisl-oppdatering-v1"), "1\n");
  }
  {
    // The user turned update checks off again: the next start leaves that alone.
    enabled = false;
    base::log::ScopedCapture logs;
    switch_updates_on_once(dir / "missing-parent", settings);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(logs.contains(info));
  }
  {
    // Already on: no write and no line, but the marker all the same.
    enabled = true;
    base::log::ScopedCapture logs;
    switch_updates_on_once(dir / "on", settings);
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(logs.contains(info));
    EXPECT_EQ(read_all(dir / "on" / "kvisl-oppdatering-v1"), "1\n");
  }
  {
    // A data folder that cannot be created: the switch happens, the marker failure is logged.
    enabled = false;
    std::ofstream(dir / "plain-file") << "x";
    base::log::ScopedCapture logs;
    switch_updates_on_once(dir / "plain-file" / "data", settings);
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(logs.contains("oppdatering: could not write kvisl-oppdatering-v1 ("));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vimse
