#pragma once
// The owner rule on the pages' file roads. The commands that take an id keep to the owner rule
// through the stores' own questions (a meeting's owner marker, the owner's notes folder, the
// owner tag of the dictation that holds a recording); the file commands and the asset route reach
// the same data by path, so they ask those same questions of the path.
#include <filesystem>
#include <optional>
#include <string>

#include "kvisl/eier.hpp"

namespace shell {
class App;
}

namespace kvisl {

// Whether the canonical `path` lies in data that the owner rule keeps from `owner` (none: nobody
// signed in): a meeting folder under "moter" whose marker is not `owner`'s, a notes folder under
// "notater" other than `owner`'s, a recording under "recordings" that a dictation of another owner
// than the history's holds. Anything else is nobody's to hide. A history that cannot be asked
// hides the recording.
bool path_of_another_owner(const OwnerDataPlace& place, const std::filesystem::path& path,
                           const std::optional<std::string>& owner);

// Puts the rule above, asked with whoever is signed in at each question, over the application's
// file roads.
void install_path_owner_rule(shell::App& app);

}  // namespace kvisl
