# The project's web address that provider requests name as Referer and inside User-Agent. A build
# setting, so a product build can name its own site.
set(KVISLA_PROJECT_URL "https://kvisla.app" CACHE STRING "Web address sent to language-model providers")
if(NOT KVISLA_PROJECT_URL MATCHES "^https?://[A-Za-z0-9./_-]+$")
  message(FATAL_ERROR "KVISLA_PROJECT_URL must be a plain http(s) address")
endif()
# Only the files that read it are rebuilt when it changes (kv_settings_header, cmake/kvisla.cmake).
kv_floor_target(t 2_tools/llm_client/llm_client.cpp)
kv_settings_header(${t} llm_client.hpp "KVISLA_PROJECT_URL=\"${KVISLA_PROJECT_URL}\"")
