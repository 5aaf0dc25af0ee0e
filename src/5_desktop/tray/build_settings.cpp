#include "5_desktop/tray/build_settings.hpp"
#include "kv_settings/product_site.hpp"  // the build settings this file reads

namespace vimse::tray {

std::string_view product_website() { return KVISLA_WEBSITE; }
std::string_view build_app_identifier() { return KVISLA_APP_IDENTIFIER; }

}  // namespace vimse::tray
