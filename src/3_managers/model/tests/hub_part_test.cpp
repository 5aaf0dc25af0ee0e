// The record beside a hub download's part file: what it holds after appends, a kill's cut line and
// a line that does not read.
#include <gtest/gtest.h>

#include "3_managers/model/hub_part.hpp"
#include "3_managers/model/tests/model_fixture.hpp"

namespace vimse::model {
namespace {

namespace fs = std::filesystem;

class HubPartRecordTest : public testing::ScratchDir {};

TEST_F(HubPartRecordTest, OnlyWholeLinesThatReadCount) {
  const fs::path held = dir_ / "t.sync.held";
  struct Case {
    std::string ranges;  // the lines after the head
    std::vector<ByteRange> held;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"0 10\n20 30\n10 20\n", {{0, 30}}},        // merged, in any order
      {"0 10\n20 30", {{0, 10}}},                 // the last line cut short by a kill ("20 35")
      {"0 10\n30 20\n40 50\n", {{0, 10}}},        // a line that does not read ends the reading
      {"0 10\n90 101\n", {{0, 10}}},              // past the file's size
  };
  for (const Case& c : cases) {
    testing::write_file(held, "kvisla-hub-part 1\nrevision main\nfile m.bin\nsize 100\n" + c.ranges);
    const auto record = read_hub_part_record(held);
    ASSERT_TRUE(record) << c.ranges;
    EXPECT_EQ(record->held, c.held) << c.ranges;
    EXPECT_EQ(record->revision, "main");
    EXPECT_EQ(record->filename, "m.bin");
  }
  HubPartRecord r{"main", "m.bin", 100, {{0, 10}, {40, 60}}};
  EXPECT_EQ(r.missing(), (std::vector<ByteRange>{{10, 40}, {60, 100}}));
  const HubPartRecord first_ten{"main", "m.bin", 100, {{0, 10}}};
  EXPECT_EQ(read_hub_part_record(held)->text(), first_ten.text());
  testing::write_file(held, "kvisla-hub-part 1\nrevision main\nfile m.bin\n");
  EXPECT_FALSE(read_hub_part_record(held));
}

}  // namespace
}  // namespace vimse::model
