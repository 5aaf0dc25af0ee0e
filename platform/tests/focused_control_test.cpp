// The focused control of the window in front, and the password edit box test made of it.
#include <gtest/gtest.h>

#include "platform/foreground.hpp"
#include "platform/window_manager.hpp"

namespace platform {
namespace {

TEST(FocusedControl, TheWindowTableGivesTheFocusedControlOfTheForegroundThread) {
  auto& table = window_table();
  table.reset();
  ScopedForegroundFacts facts(nullptr);  // the system's own
  EXPECT_EQ(foreground_facts()->focused_control(), std::nullopt);
  EXPECT_FALSE(focused_control_is_edit());

  WindowInfo top;
  top.handle = 10;
  top.process_id = 77;
  top.thread_id = 3;
  table.add_window(top);
  WindowInfo box;
  box.handle = 11;
  box.parent = 10;
  box.thread_id = 3;
  table.add_window(box);
  ASSERT_TRUE(table.set_foreground(10));
  EXPECT_EQ(foreground_facts()->focused_control(), std::nullopt) << "no control has the focus";
  table.set_focus(3, 11);

  struct Row {
    std::string class_name;
    std::uint32_t style;
    bool password_edit;
  };
  const std::vector<Row> rows = {
      {"Edit", kEsPassword, true},
      {"EDIT", 0x50010020, true},
      {"WindowsForms10.EDIT.app.0.2bf8098_r6_ad1", kEsPassword, true},
      {"Edit", 0x50010000, false},           // a plain edit box
      {"RichEdit20W", kEsPassword, false},   // neither "edit" nor ".edit."
      {"MyEditor", kEsPassword, false},
  };
  for (const auto& row : rows) {
    box.class_name = row.class_name;
    box.style = row.style;
    table.add_window(box);
    EXPECT_EQ(foreground_facts()->focused_control(), (FocusedControl{row.class_name, row.style}));
    EXPECT_EQ(focused_control_is_edit(), row.password_edit) << row.class_name;
  }
  table.reset();
}

}  // namespace
}  // namespace platform
