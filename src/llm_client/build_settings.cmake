# The project's web address that provider requests name as Referer and inside User-Agent. A build
# setting, so a product build can name its own site.
set(KVISLA_PROJECT_URL "https://kvisla.app" CACHE STRING "Web address sent to language-model providers")
if(NOT KVISLA_PROJECT_URL MATCHES "^https?://[A-Za-z0-9./_-]+$")
  message(FATAL_ERROR "KVISLA_PROJECT_URL must be a plain http(s) address")
endif()
# Only the one file that reads it is rebuilt when it changes.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/llm_client.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "KVISLA_PROJECT_URL=\"${KVISLA_PROJECT_URL}\"")
