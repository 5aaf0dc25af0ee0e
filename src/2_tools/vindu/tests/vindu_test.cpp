// The foreground-window helpers and the foreground application, on a described window table.
#include <gtest/gtest.h>

#include "2_tools/vindu/vindu.hpp"
#include "platform/window_manager.hpp"

namespace kvisl::vindu {
namespace {

using platform::WindowInfo;

// The window table is one shared object behind platform::window_table(), so it is reset on both
// sides of a test: leftovers from an earlier test can't change a result, and nothing described
// here leaks into the next.
class VinduTest : public ::testing::Test {
 protected:
  void SetUp() override { table().reset(); }
  void TearDown() override { table().reset(); }
  static platform::WindowTable& table() { return platform::window_table(); }
};

// Entries are set by process id and read back through the helper, which keeps only what follows
// the last separator and lowers it. An image of nullopt and a path that ends in a separator both
// give no name.
TEST_F(VinduTest, ProcessImagePath) {
  table().set_process_image(42, "C:\\Program Files\\Vendor\\Host.EXE");
  table().set_process_image(43, std::nullopt);  // another user's, or gone
  table().set_process_image(44, "C:\\Apps\\");
  // A forward slash separates as well, and the capital Æ lies outside ASCII, so an ASCII-only
  // lowering would fail here.
  table().set_process_image(45, "/opt/ÆRLIG/Ærlig.exe");
  EXPECT_EQ(process_image_path(42), "host.exe");
  EXPECT_EQ(process_image_path(43), std::nullopt);
  EXPECT_EQ(process_image_path(44), std::nullopt) << "an empty name";
  EXPECT_EQ(process_image_path(45), "ærlig.exe") << "full Unicode lower case";
  // This very process, read from the system.
  auto own = process_image_path(platform::current_process_id());
  // No image was set for this process id, so the answer depends on the test binary having "tests"
  // in its file name; renaming the binary breaks the next check.
  ASSERT_TRUE(own);
  EXPECT_NE(own->find("tests"), std::string::npos) << *own;
}

// The windows are collected in the order 11, 10, so the list order shows that records are appended
// in call order and not sorted by handle or parent.
TEST_F(VinduTest, CollectChildWindowAppendsAndGoesOn) {
  table().add_window(WindowInfo{.handle = 10, .class_name = "Frame", .process_id = 1});
  table().add_window(WindowInfo{.handle = 11, .class_name = std::string(200, 'c'), .process_id = 2, .parent = 10});
  std::vector<ChildWindow> list;
  EXPECT_TRUE(collect_child_window(11, list));
  EXPECT_TRUE(collect_child_window(10, list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].class_name.size(), 127u) << "a buffer of 128 units";
  EXPECT_EQ(list[1], (ChildWindow{"Frame", 1}));
}

// Both conditions have to hold: the class is Edit in any letter case or carries .edit. between
// dots, and the style has the password bit. A plain Edit with style 0 fails on the style,
// RichEdit20W fails on the class.
TEST_F(VinduTest, FocusedControlIsAPasswordEditBox) {
  struct Case {
    std::string cls;
    std::uint32_t style;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"Edit", 0, false},
      {"Edit", platform::kEsPassword, true},
      {"EDIT", platform::kEsPassword | 0x1000, true},
      {"WindowsForms10.EDIT.app.0.141b42a_r9_ad1", platform::kEsPassword, true},
      {"RichEdit20W", platform::kEsPassword, false},
      {"Chrome_RenderWidgetHostHWND", platform::kEsPassword, false},
  };
  // Focus is kept per thread, so the foreground window needs the same thread id, 77, that
  // set_focus is given below.
  table().add_window(WindowInfo{.handle = 1, .class_name = "Main", .process_id = 9, .thread_id = 77});
  table().set_foreground(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    // Handle 2 is described anew in each round; the case's class and style have to replace those
    // of the round before.
    table().add_window(WindowInfo{.handle = 2, .class_name = c.cls, .process_id = 9, .thread_id = 77, .parent = 1,
                                  .style = c.style});
    table().set_focus(77, 2);
    EXPECT_EQ(focused_control_is_edit(), c.expected);
  }
  table().set_focus(77, std::nullopt);
  EXPECT_FALSE(focused_control_is_edit()) << "no focus window";
  table().add_window(WindowInfo{.handle = 1, .class_name = "Main", .process_id = 9, .thread_id = 0});
  table().set_focus(0, 2);
  EXPECT_FALSE(focused_control_is_edit()) << "thread 0";
  table().clear_foreground();
  EXPECT_FALSE(focused_control_is_edit()) << "no foreground window";
}

// The steps build on one another in a single table: the frame host alone, then with a packaged
// application inside it, then ordinary windows. Moving a step changes what the later ones see.
TEST_F(VinduTest, ForegroundApplication) {
  EXPECT_EQ(foreground_app_exe(), ForegroundApp{}) << "no foreground window";

  table().set_process_image(100, "C:\\Windows\\System32\\ApplicationFrameHost.exe");
  table().set_process_image(200, "C:\\Program Files\\WindowsApps\\Mail\\HxOutlook.exe");
  table().set_process_image(300, "C:\\Program Files\\Editor\\Editor.exe");
  table().add_window(WindowInfo{.handle = 1, .class_name = "ApplicationFrameWindow", .process_id = 100});
  table().add_window(WindowInfo{.handle = 2, .class_name = "ApplicationFrameTitleBarWindow", .process_id = 100, .parent = 1});
  // This core window belongs to process 100, the same as the frame, so it must be passed over
  // although its class matches.
  table().add_window(WindowInfo{.handle = 3, .class_name = "Windows.UI.Core.CoreWindow", .process_id = 100, .parent = 1});
  table().set_foreground(1);
  EXPECT_EQ(foreground_app_exe(), (ForegroundApp{"applicationframehost.exe", true, 100}))
      << "no core window of another process";

  // The parent is window 2, itself a child of the frame, so the search has to reach below the
  // direct children. Process 200 differs from the frame's 100 and supplies the name.
  table().add_window(WindowInfo{.handle = 4, .class_name = "Windows.UI.Core.CoreWindow", .process_id = 200, .parent = 2});
  EXPECT_EQ(foreground_app_exe(), (ForegroundApp{"hxoutlook.exe", true, 100})) << "the host's pid stays";

  table().set_process_image(200, std::nullopt);
  EXPECT_EQ(foreground_app_exe(), (ForegroundApp{"applicationframehost.exe", true, 100})) << "the inner name is unknown";

  table().add_window(WindowInfo{.handle = 5, .class_name = "EditorMain", .process_id = 300});
  table().set_foreground(5);
  EXPECT_EQ(foreground_app_exe(), (ForegroundApp{"editor.exe", true, 300}));

  // The window is found and its pid 400 is known, so only the name is missing. With process id 0
  // below, the whole result stays at its defaults instead.
  table().add_window(WindowInfo{.handle = 6, .class_name = "Hidden", .process_id = 400});
  table().set_process_image(400, std::nullopt);
  table().set_foreground(6);
  EXPECT_EQ(foreground_app_exe(), (ForegroundApp{std::nullopt, true, 400})) << "the process cannot be opened";

  table().add_window(WindowInfo{.handle = 7, .class_name = "Ghost", .process_id = 0});
  table().set_foreground(7);
  EXPECT_EQ(foreground_app_exe(), ForegroundApp{}) << "process id 0";
}

}  // namespace
}  // namespace kvisl::vindu
