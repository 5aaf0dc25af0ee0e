/*
 * Looks up the app's clipboard service and hands it an owned copy of the text; without a service
 * it returns an error.
 */
#include "clipboard/clipboard_text.hpp"

#include "services.hpp"

namespace vimse {

base::Result<void, std::string> set_clipboard_text(shell::App& app, std::string_view text) {
  auto clipboard = shell::service<shell::ClipboardService>(app);
  if (!clipboard) return base::err(std::string("no clipboard is available"));
  return clipboard->write_text(std::string(text));
}

}  // namespace vimse
