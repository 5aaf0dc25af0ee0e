#pragma once
// Framework commands the pages read the application and the system through: the application's
// version and the file-open dialog.
#include <string_view>

namespace shell {

class App;

inline constexpr std::string_view kAppVersionCommand = "plugin:app|version";
inline constexpr std::string_view kDialogOpenCommand = "plugin:dialog|open";

void add_app_commands(App& app);
// {"options": {"title", "multiple", "directory", "filters": [{"name", "extensions"}]}}; answers
// null when cancelled, else the path, or every path when `multiple` is set.
void add_dialog_commands(App& app);

}  // namespace shell
