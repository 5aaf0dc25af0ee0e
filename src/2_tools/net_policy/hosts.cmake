# The allow-lists of the network policy, by purpose: build settings, filled from the services'
# configuration. Lists are separated by ";" (or ","); an entry that begins with "." matches every
# subdomain of its domain. A build that leaves a host empty reaches that service only on loopback.
set(KVISLA_NET_BACKEND_HOST "${KVISLA_UPDATER_HOST}" CACHE STRING "Host of the hosted back end's project")
set(KVISLA_NET_AUTH_HOST "" CACHE STRING "Host of the maker's authentication service")
set(KVISLA_NET_MCP_HOST "" CACHE STRING "Host of the maker's MCP service")
set(KVISLA_NET_CLOUD_HOST "" CACHE STRING "Host of the cloud transcription service")
set(KVISLA_NET_HUB_DOMAINS "huggingface.co;hf.co" CACHE STRING
  "Model hub domains: each allowed as itself and with any subdomain")
set(KVISLA_NET_CODE_HOSTS "github.com;objects.githubusercontent.com;release-assets.githubusercontent.com" CACHE STRING
  "Code host and its release-asset download hosts (exact)")
set(KVISLA_NET_CALENDAR_HOSTS "login.microsoftonline.com;graph.microsoft.com;oauth2.googleapis.com;www.googleapis.com"
  CACHE STRING "Calendar sign-in and API hosts (exact)")

set(_kv_hosts "")
foreach(_kv_var KVISLA_NET_BACKEND_HOST KVISLA_NET_AUTH_HOST KVISLA_NET_MCP_HOST KVISLA_NET_CLOUD_HOST
        KVISLA_NET_HUB_DOMAINS KVISLA_NET_CODE_HOSTS KVISLA_NET_CALENDAR_HOSTS)
  string(REPLACE ";" "," _kv_value "${${_kv_var}}")
  if(_kv_value AND NOT _kv_value MATCHES "^[A-Za-z0-9.,-]+$")
    message(FATAL_ERROR "${_kv_var} must hold bare host names, without scheme, port or path")
  endif()
  list(APPEND _kv_hosts "${_kv_var}=\"${_kv_value}\"")
endforeach()
# The maker's mirror of catalog model files: an https address without a path or a trailing slash.
# Empty: hub downloads have no mirror to fall back to. Its host joins the model-download list here;
# the model manager reads the address (src/3_managers/model/hub/mirror.cmake).
set(KVISLA_MIRROR_BASE_URL "" CACHE STRING "Base address of the maker's model-file mirror (https://host)")
if(KVISLA_MIRROR_BASE_URL AND NOT KVISLA_MIRROR_BASE_URL MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?$")
  message(FATAL_ERROR "KVISLA_MIRROR_BASE_URL must be https://host (optionally :port), without path or trailing slash")
endif()
string(REGEX REPLACE "^https://([^:/]+).*$" "\\1" _kv_mirror_host "${KVISLA_MIRROR_BASE_URL}")
list(APPEND _kv_hosts "KVISLA_NET_MIRROR_HOST=\"${_kv_mirror_host}\"")
# Only the files that read them are rebuilt when they change (kv_settings_header, cmake/kvisla.cmake).
kv_floor_target(t 2_tools/net_policy/hosts.cpp)
kv_settings_header(${t} net_hosts.hpp ${_kv_hosts})
