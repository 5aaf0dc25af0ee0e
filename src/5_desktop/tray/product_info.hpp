#pragma once
// The product document built into the executable (names, the support address, release links) and
// the contact link made from it.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace shell {
class App;
}

namespace vimse::tray {

// The embedded document's text.
std::string_view product_info_document();
// A string field of a JSON object document; the empty text for anything else.
std::string product_info_field_of(std::string_view document, std::string_view key);
// The same over the embedded document, parsed afresh at every call.
std::string product_info_field(std::string_view key);
// "mailto:" + address + "?subject=" + the name percent-encoded as a URI component.
std::string contact_mail_link(std::string_view address, std::string_view name);
// Opens the contact link with the system's handler; the opener's error as text.
base::Result<void, std::string> open_contact_mail(shell::App& app);

}  // namespace vimse::tray
