#include "1_ground/context/plugin_settings.hpp"
#include "kv_settings/updater.hpp"  // the build settings this file reads

// Set by the build (src/1_ground/context/build_settings.cmake); a build that names none gets empty values,
// which the updater treats as not the product's own.
#ifndef KVISLA_UPDATER_HOST
#define KVISLA_UPDATER_HOST ""
#endif
#ifndef KVISLA_UPDATER_PUBKEY
#define KVISLA_UPDATER_PUBKEY ""
#endif

namespace vimse::context {

UpdaterBuildSettings updater_build_settings() { return {KVISLA_UPDATER_HOST, KVISLA_UPDATER_PUBKEY}; }

}  // namespace vimse::context
