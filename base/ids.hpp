#pragma once
// The one maker of the ids the program hands out: prompts, notes, meeting folders, meetings,
// word-list entries. Each kind keeps the form its stored files hold; what they share is the rule
// that two callers asking at the same moment never get the same id.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace base {

// The n-th candidate of an id (n = 0 first).
using IdSpelling = std::function<std::string(std::uint32_t n)>;

// The first candidate that is free. With `taken`, free is what `taken` does not hold: the caller
// asks under the lock that the stored ids change under and stores the id before it lets go, so
// `taken` sees every id made before (an id freed by a delete may be given again, as the stored
// form always allowed). Without, free is what no recent call of this process has answered: the
// check and the record are one step under one lock, so two threads that spell the same candidate
// (the same millisecond, the same draw) get different ids.
std::string unique_id(const IdSpelling& spell, const std::function<bool(const std::string&)>& taken = {});

// "{prefix}{stamp + n}": an id read as a moment, such as "prompt_1767126000123"; a second id in
// the same millisecond takes the next one, so the form stays a prefix and a number.
IdSpelling stamp_spelling(std::string_view prefix, std::int64_t stamp);

// "{prefix}{stamp}", then "{prefix}{stamp}-{n + 1}" for n >= 1: "manuell-1767126000",
// "manuell-1767126000-2".
IdSpelling counted_spelling(std::string_view prefix, std::int64_t stamp);

// "{prefix}" and `bytes` fresh random bytes in lower-case hex, drawn anew for each candidate.
IdSpelling random_spelling(std::string_view prefix, std::size_t bytes);

}  // namespace base
