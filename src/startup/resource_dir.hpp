#pragma once
// The application's resource folder: the folder of the running executable, which holds
// "resources/..." in an installation and in the build tree alike (the build writes the bundled
// models to "bin/resources/models" beside "bin/kvisla").
#include "audio_toolkit/vad/vad.hpp"

namespace vimse {

// The resolver over that folder: a relative resource path becomes its path beside the executable,
// whether or not the file is there (the loader says so when it is not). Fails only when the
// executable's own path cannot be read.
audio_toolkit::ResourceResolver resources_beside_executable();

}  // namespace vimse
