#pragma once
#include <string>
#include <string_view>

namespace kvisl {

// Writes "én" ("Én" after a capital) where "en" plainly means the number: before a range, in
// "en av" a group, in "en og en", after a limit word, and when counting "en, to, tre".
std::string mark_numeral_one(std::string_view text);

}  // namespace kvisl
