#pragma once
// The fresh settings record: what a new installation starts with, what the store writes when it
// finds nothing stored, and what `get_default_settings` gives the pages. Also the three default
// shortcut bindings, which the load path merges into a stored map that lacks any of them.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "1_ground/settings/settings.hpp"

namespace vimse {

// "transcribe", "transcribe_with_post_process" and "cancel", each with its chord in force equal
// to its default.
std::map<std::string, ShortcutBinding> default_bindings();

// The script the first deciding language of the list implies; "as_transcribed" when none decides.
ChineseScript chinese_script_for_languages(const std::vector<std::string>& languages);

// A new record with every fresh value; the Chinese script comes from the system's preferred
// languages (read once per process).
AppSettings get_default_settings();
// The same for a given list of preferred languages.
AppSettings get_default_settings(const std::vector<std::string>& system_languages);

}  // namespace vimse
