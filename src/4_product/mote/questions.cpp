#include "4_product/mote/questions.hpp"

#include "1_ground/settings/settings_store.hpp"

namespace kvisl::mote {

base::Result<SporSvar, std::string> ask_about_meeting(std::string_view, std::string_view) {
  // The switch that would allow it is the remote minutes', which this build never allows.
  (void)vimse::read_app_settings();
  return base::err(std::string("av"));
}

}  // namespace kvisl::mote
