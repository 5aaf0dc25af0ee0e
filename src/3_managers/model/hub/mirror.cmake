# The maker's mirror of catalog model files: an https address without a path or a trailing slash.
# Empty: hub downloads have no mirror to fall back to. Its host joins the network policy's
# model-download list.
set(KVISLA_MIRROR_BASE_URL "" CACHE STRING "Base address of the maker's model-file mirror (https://host)")
if(KVISLA_MIRROR_BASE_URL AND NOT KVISLA_MIRROR_BASE_URL MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?$")
  message(FATAL_ERROR "KVISLA_MIRROR_BASE_URL must be https://host (optionally :port), without path or trailing slash")
endif()
# Only the files that read it are rebuilt when it changes (kv_settings_header, cmake/kvisla.cmake). The network policy
# (2_tools/net_policy/hosts.cpp) reads the mirror's host from the same header.
string(REGEX REPLACE "^https://([^:/]+).*$" "\\1" _kv_mirror_host "${KVISLA_MIRROR_BASE_URL}")
kv_floor_target(t 3_managers/model/hub/mirror.cpp)
kv_settings_header(${t} model_mirror.hpp "MIRROR_BASE_URL=\"${KVISLA_MIRROR_BASE_URL}\""
  "KVISLA_NET_MIRROR_HOST=\"${_kv_mirror_host}\"")
kv_floor_target(t 2_tools/net_policy/hosts.cpp)
target_include_directories(${t} PRIVATE ${KV_SETTINGS_DIR})
