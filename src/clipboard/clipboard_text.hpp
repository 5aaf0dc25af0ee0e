#pragma once
// Text onto the clipboard the way pasting puts it there, for the copy commands. Until the paste
// path's concealed clipboard write is built, the text goes through the shell's clipboard service.
#include <string>
#include <string_view>

#include "result.hpp"

namespace shell {
class App;
}

namespace vimse {

base::Result<void, std::string> set_clipboard_text(shell::App& app, std::string_view text);

}  // namespace vimse
