# The maker's mirror of catalog model files (KVISLA_MIRROR_BASE_URL, a setting of the network policy,
# src/2_tools/net_policy/hosts.cmake, whose model-download list holds its host). Only the files that
# read it are rebuilt when it changes (kv_settings_header, cmake/kvisla.cmake).
kv_floor_target(t 3_managers/model/hub/mirror.cpp)
kv_settings_header(${t} model_mirror.hpp "MIRROR_BASE_URL=\"${KVISLA_MIRROR_BASE_URL}\"")
