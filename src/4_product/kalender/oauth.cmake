# The calendar's registration with the two providers and their origins: build settings. A build
# without a provider's client id offers no connect for it. The client ids and Google's client
# secret are given at configure time only and never stand in the sources.
set(KVISLA_KALENDER_MICROSOFT_CLIENT_ID "" CACHE STRING "OAuth client id of the calendar at Microsoft")
set(KVISLA_KALENDER_GOOGLE_CLIENT_ID "" CACHE STRING "OAuth client id of the calendar at Google")
set(KVISLA_KALENDER_GOOGLE_CLIENT_SECRET "" CACHE STRING "OAuth client secret of the calendar at Google (optional)")
set(KVISLA_KALENDER_MICROSOFT_LOGIN "https://login.microsoftonline.com" CACHE STRING
  "Origin of the Microsoft identity platform (authorize and token)")
set(KVISLA_KALENDER_GRAPH "https://graph.microsoft.com" CACHE STRING "Origin of Microsoft Graph")
set(KVISLA_KALENDER_GOOGLE_ACCOUNTS "https://accounts.google.com" CACHE STRING "Origin of Google's consent page")
set(KVISLA_KALENDER_GOOGLE_OAUTH "https://oauth2.googleapis.com" CACHE STRING "Origin of Google's token and revocation")
set(KVISLA_KALENDER_GOOGLE_APIS "https://www.googleapis.com" CACHE STRING "Origin of the Google APIs")

foreach(_kv_var KVISLA_KALENDER_MICROSOFT_CLIENT_ID KVISLA_KALENDER_GOOGLE_CLIENT_ID KVISLA_KALENDER_GOOGLE_CLIENT_SECRET)
  if(${_kv_var} AND NOT ${_kv_var} MATCHES "^[A-Za-z0-9._~-]+$")
    message(FATAL_ERROR "${_kv_var} must be letters, digits and '.', '_', '~', '-'")
  endif()
endforeach()
foreach(_kv_var KVISLA_KALENDER_MICROSOFT_LOGIN KVISLA_KALENDER_GRAPH KVISLA_KALENDER_GOOGLE_ACCOUNTS
        KVISLA_KALENDER_GOOGLE_OAUTH KVISLA_KALENDER_GOOGLE_APIS)
  if(NOT ${_kv_var} MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?$")
    message(FATAL_ERROR "${_kv_var} must be an https origin without a path")
  endif()
endforeach()
set(_kv_oauth "")
foreach(_kv_var KVISLA_KALENDER_MICROSOFT_CLIENT_ID KVISLA_KALENDER_GOOGLE_CLIENT_ID KVISLA_KALENDER_GOOGLE_CLIENT_SECRET
        KVISLA_KALENDER_MICROSOFT_LOGIN KVISLA_KALENDER_GRAPH KVISLA_KALENDER_GOOGLE_ACCOUNTS
        KVISLA_KALENDER_GOOGLE_OAUTH KVISLA_KALENDER_GOOGLE_APIS)
  list(APPEND _kv_oauth "${_kv_var}=\"${${_kv_var}}\"")
endforeach()
# Only the files that read them are rebuilt when they change (kv_settings_header, cmake/kvisla.cmake).
kv_floor_target(t 4_product/kalender/oauth_settings.cpp)
kv_settings_header(${t} kalender_oauth.hpp ${_kv_oauth})
