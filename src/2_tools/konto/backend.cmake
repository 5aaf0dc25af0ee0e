# The hosted back end's publishable key: a build setting (46 characters). A build without one
# sends a fixed test key that no back end knows. The project's host is KVISLA_NET_BACKEND_HOST
# (src/2_tools/net_policy/hosts.cmake), which also puts it on the Account list.
include(${PROJECT_SOURCE_DIR}/cmake/fixed_length_setting.cmake)
kv_fixed_length_setting(KVISLA_BACKEND_KEY 46 "^[A-Za-z0-9_-]+$"
  "Publishable key of the hosted back end's project" "46 characters of letters, digits, '_' and '-'")
# Only the files that read it are rebuilt when it changes (kv_settings_header, cmake/kvisla.cmake).
kv_floor_target(t 2_tools/konto/backend.cpp)
kv_settings_header(${t} backend_key.hpp "KVISLA_BACKEND_KEY=\"${KVISLA_BACKEND_KEY}\"")
# The answers' charsets are decoded by ICU; the browser sign-in's verifier, challenge and nonce come
# from libsodium.
kv_floor_target(t 2_tools/konto/backend.cpp)
target_link_libraries(${t} PRIVATE ICU::uc PkgConfig::SODIUM)
# Apple's sign-in host, whose address in a redirect of the Apple probe means its sign-in works.
set(KVISLA_APPLE_SIGNIN_HOST "appleid.apple.com" CACHE STRING "Host of Apple's public sign-in page")
if(NOT KVISLA_APPLE_SIGNIN_HOST MATCHES "^[A-Za-z0-9.-]+$")
  message(FATAL_ERROR "KVISLA_APPLE_SIGNIN_HOST must be a bare host name")
endif()
kv_floor_target(t 2_tools/konto/session_commands.cpp)
kv_settings_header(${t} apple_signin.hpp "KVISLA_APPLE_SIGNIN_HOST=\"${KVISLA_APPLE_SIGNIN_HOST}\"")
