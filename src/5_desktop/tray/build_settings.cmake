# The tray's build settings: the support address of the product document and the application
# identifier (a development build has its own, with which autostart leaves the machine alone). The
# web site whose help and status pages the menu opens is the product's (KVISLA_WEBSITE,
# src/1_ground/context/build_settings.cmake).
set(KVISLA_SUPPORT_EMAIL "support@brattelidan.no" CACHE STRING "Support e-mail address of the product document")
set(KVISLA_APP_IDENTIFIER "no.brattelidan.dictation" CACHE STRING "Application identifier (development builds: no.brattelidan.dictation.dev)")

if(NOT KVISLA_SUPPORT_EMAIL MATCHES "^[A-Za-z0-9._+-]+@[A-Za-z0-9.-]+$")
  message(FATAL_ERROR "KVISLA_SUPPORT_EMAIL must be a plain e-mail address")
endif()
if(NOT KVISLA_APP_IDENTIFIER MATCHES "^[A-Za-z0-9.-]+$")
  message(FATAL_ERROR "KVISLA_APP_IDENTIFIER must be a reverse-domain identifier")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/resources/product.json.in ${CMAKE_CURRENT_BINARY_DIR}/generated/product.json @ONLY)
kv_floor_target(t 5_desktop/tray/product_info.cpp)
kv_embed_file(${t} ${CMAKE_CURRENT_BINARY_DIR}/generated/product.json vimse::tray::embedded product_json)

kv_floor_target(t 5_desktop/tray/build_settings.cpp)
kv_settings_header(${t} product_site.hpp "KVISLA_WEBSITE=\"${KVISLA_WEBSITE}\""
  "KVISLA_APP_IDENTIFIER=\"${KVISLA_APP_IDENTIFIER}\"")

# The tray icons (drawn by scripts/draw_icons.py, every state at every size) go beside the
# executable, in its resource folder.
set(kv_tray_icons "")
foreach(state kvisla_idle kvisla_idle_white kvisla_recording kvisla_recording_white kvisla_transcribing kvisla_transcribing_white)
  foreach(size 16 24 32 48 64)
    set(src ${CMAKE_CURRENT_LIST_DIR}/resources/${state}_${size}.png)
    set(dst ${CMAKE_BINARY_DIR}/bin/resources/${state}_${size}.png)
    add_custom_command(OUTPUT ${dst} COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${dst} DEPENDS ${src} VERBATIM)
    list(APPEND kv_tray_icons ${dst})
  endforeach()
endforeach()
add_custom_target(kv_tray_icons ALL DEPENDS ${kv_tray_icons})
add_dependencies(${t} kv_tray_icons)

