# The updater's build settings: the hosted back end's host (the manifest address is built from it)
# and the Base64 text of the signature public key file. They belong to the product build, not the
# source; a build without them has updates switched off.
set(KVISLA_UPDATER_HOST "" CACHE STRING "Host of the hosted back end that serves the update manifest")
set(KVISLA_UPDATER_PUBKEY "" CACHE STRING "Base64 text (152 characters) of the updater's public key file")

if(KVISLA_UPDATER_HOST AND NOT KVISLA_UPDATER_HOST MATCHES "^[A-Za-z0-9.-]+$")
  message(FATAL_ERROR "KVISLA_UPDATER_HOST must be a bare host name, without scheme, port or path")
endif()
if(KVISLA_UPDATER_PUBKEY)
  string(LENGTH "${KVISLA_UPDATER_PUBKEY}" _kv_pubkey_length)
  if(NOT _kv_pubkey_length EQUAL 152 OR NOT KVISLA_UPDATER_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "KVISLA_UPDATER_PUBKEY must be the 152-character Base64 text of the key file")
  endif()
endif()

# Only the files that read them are rebuilt when they change (kv_settings_header, cmake/kvisla.cmake).
kv_floor_target(t 1_ground/context/build_settings.cpp)
kv_settings_header(${t} updater.hpp
  "KVISLA_UPDATER_HOST=\"${KVISLA_UPDATER_HOST}\""
  "KVISLA_UPDATER_PUBKEY=\"${KVISLA_UPDATER_PUBKEY}\"")

# The product's web site, which the tray's menu and the minutes' footers name
# (src/5_desktop/tray/build_settings.cmake, src/4_product/mote/build_settings.cmake).
set(KVISLA_WEBSITE "https://kvisla.brattelidan.no" CACHE STRING "The product's web site, without a trailing slash")
if(NOT KVISLA_WEBSITE MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?$")
  message(FATAL_ERROR "KVISLA_WEBSITE must be an https address without a path")
endif()
