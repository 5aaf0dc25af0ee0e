# The minutes' footers name the product's web site (KVISLA_WEBSITE, src/1_ground/context/build_settings.cmake).
# Only the file that reads it is rebuilt when it changes (kv_settings_header, cmake/kvisla.cmake).
kv_floor_target(t 4_product/mote/minutes_text.cpp)
kv_settings_header(${t} minutes_site.hpp "KVISLA_WEBSITE=\"${KVISLA_WEBSITE}\"")
