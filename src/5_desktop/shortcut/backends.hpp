#pragma once
// Bringing the framework's global-shortcut back end up with every binding, and the check of a
// binding text for the active back end (the own hook's set-up is init_vimse_keys_shortcuts).
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace shell {
class App;
}

namespace vimse {

// The own hook takes every text its parser accepts; the framework's service needs a main key and
// no Fn.
base::Result<void, std::string> validate_binding_for_implementation(std::string_view binding, bool is_vimse_keys);

// Registers every initial binding with the framework's service: the ids no key could be
// registered for.
std::vector<std::string> init_global_shortcuts(shell::App& app);

}  // namespace vimse
