#pragma once
// The one maker of the ids the program hands out: prompts, notes, meeting folders, meetings,
// word-list entries. Each kind keeps the form its stored files hold; what they share is the rule
// that two callers asking at the same moment never get the same id, and for the ids read as a
// moment that a data folder never hands one out twice.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"

namespace base {

// The n-th candidate of an id (n = 0 first).
using IdSpelling = std::function<std::string(std::uint32_t n)>;

// The first candidate that is free, for ids drawn at random. With `taken`, free is what `taken` does not hold: the caller asks under
// the lock that the stored ids change under and stores the id before it lets go, so `taken` sees
// every id made before. Without, free is what no recent call of this process has answered: the
// check and the record are one step under one lock, so two threads that spell the same candidate
// (the same draw) get different ids. Ids read as a moment come from unique_stamped_id.
std::string unique_id(const IdSpelling& spell, const std::function<bool(const std::string&)>& taken = {});

// An id kind read as a moment: "{prefix}{stamp}", and after it in the same moment either the next
// numbers ("{prefix}{stamp + 1}", Number) or a counter ("{prefix}{stamp}-2", "-3", Counted).
struct StampedForm {
  std::string prefix;
  enum Kind { Number, Counted } kind = Number;
};

// The file of a data folder that keeps, for each stamped form, where the last id handed out in it
// stood.
inline constexpr std::string_view kIdLedgerFile = "siste_id.json";

// An id of a stamped form that no item of the data folder has had: the first candidate from
// `stamp` on that comes after the last one handed out in the folder (after a delete, after a
// restart, after the clock went back: the moment is then the last one's) and that `taken` does not
// hold. It is recorded in the folder's ledger before it is given, so an id freed by a delete is
// never given to another item, and a remove by a page that still shows the old item cannot reach
// the new one. The caller asks under the lock its stored ids change under; the ledger has a lock
// of its own, taken last. Fails when the ledger cannot be written.
Result<std::string, std::error_code> unique_stamped_id(const std::filesystem::path& data_dir, const StampedForm& form,
                                                       std::int64_t stamp,
                                                       const std::function<bool(const std::string&)>& taken = {});

// "{prefix}" and `bytes` fresh random bytes in lower-case hex, drawn anew for each candidate.
IdSpelling random_spelling(std::string_view prefix, std::size_t bytes);

}  // namespace base
