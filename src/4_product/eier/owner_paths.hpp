#pragma once
// The owner rule on the pages' path roads. The commands that take an id keep to the owner rule
// through the stores' own questions; the asset route reaches the recordings by path, so it asks
// the history's question of the path. The file commands reach nothing of the data folder at all
// (their scope denies it), so no other part of it needs a question here.
#include <filesystem>
#include <optional>
#include <string>

#include "4_product/eier/eier.hpp"

namespace shell {
class App;
}

namespace kvisl {

// Whether the canonical `path` is a recording under "recordings" that the owner rule keeps from
// `owner` (none: nobody signed in): one that dictations of other owners hold and none of
// `owner`'s. Anything else is nobody's to hide. A history that cannot be asked hides the recording.
bool path_of_another_owner(const OwnerDataPlace& place, const std::filesystem::path& path,
                           const std::optional<std::string>& owner);

// Puts the rule above, asked with whoever is signed in at each question, over the application's
// path roads.
void install_path_owner_rule(shell::App& app);

}  // namespace kvisl
