#pragma once
// The calendar's build settings (src/4_product/kalender/oauth.cmake): the client ids, Google's client
// secret and the providers' origins. Empty ids: the provider is not configured.
#include <string_view>

namespace kvisl::kalender {

struct BuildCalendarSettings {
  std::string_view microsoft_client_id;
  std::string_view google_client_id;
  std::string_view google_client_secret;
  std::string_view microsoft_login;
  std::string_view graph;
  std::string_view google_accounts;
  std::string_view google_oauth;
  std::string_view google_apis;
};

BuildCalendarSettings build_calendar_settings();

}  // namespace kvisl::kalender
