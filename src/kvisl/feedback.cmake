# The access token of the feedback reports (the header x-kvisla-beta): a build setting of 28
# letters, digits and hyphens. A build without one sends no report (the command answers "server").
set(KVISLA_FEEDBACK_TOKEN "" CACHE STRING "Access token of the feedback function (28 characters)")
if(KVISLA_FEEDBACK_TOKEN)
  string(LENGTH "${KVISLA_FEEDBACK_TOKEN}" _kv_token_length)
  if(NOT _kv_token_length EQUAL 28 OR NOT KVISLA_FEEDBACK_TOKEN MATCHES "^[A-Za-z0-9-]+$")
    message(FATAL_ERROR "KVISLA_FEEDBACK_TOKEN must be 28 letters, digits and hyphens")
  endif()
endif()
# Only the file that reads it is rebuilt when it changes.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/feedback.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "KVISLA_FEEDBACK_TOKEN=\"${KVISLA_FEEDBACK_TOKEN}\"")
