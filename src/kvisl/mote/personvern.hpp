#pragma once
// The one-time privacy reset of the data folder, run on a thread of its own at start.
#include <filesystem>

namespace kvisl::mote {

// `installed` is true unless portable mode is on. The reset and its marker belong to the meeting
// store, which is not in this program yet; until then it leaves the folder as it is.
void privacy_wipe(std::filesystem::path data_dir, bool installed);

}  // namespace kvisl::mote
