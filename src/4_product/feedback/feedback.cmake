# The access token of the feedback reports (the header x-kvisla-beta): a build setting of 28
# letters, digits and hyphens. A build without one sends no report (the command answers "server").
include(${PROJECT_SOURCE_DIR}/cmake/fixed_length_setting.cmake)
kv_fixed_length_setting(KVISLA_FEEDBACK_TOKEN 28 "^[A-Za-z0-9-]+$"
  "Access token of the feedback function (28 characters)" "28 letters, digits and hyphens")
# Only the files that read it are rebuilt when it changes (kv_settings_header, cmake/kvisla.cmake).
kv_floor_target(t 4_product/feedback/feedback.cpp)
kv_settings_header(${t} feedback_token.hpp "KVISLA_FEEDBACK_TOKEN=\"${KVISLA_FEEDBACK_TOKEN}\"")
