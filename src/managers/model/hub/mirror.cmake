# The maker's mirror of catalog model files: an https address without a path or a trailing slash.
# Empty: hub downloads have no mirror to fall back to. Its host must also be allowed for model
# downloads by the network policy.
set(KVISLA_MIRROR_BASE_URL "" CACHE STRING "Base address of the maker's model-file mirror (https://host)")
if(KVISLA_MIRROR_BASE_URL AND NOT KVISLA_MIRROR_BASE_URL MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?$")
  message(FATAL_ERROR "KVISLA_MIRROR_BASE_URL must be https://host (optionally :port), without path or trailing slash")
endif()
# Only the one file that reads it is rebuilt when it changes.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/mirror.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "MIRROR_BASE_URL=\"${KVISLA_MIRROR_BASE_URL}\"")
