#pragma once
// The notes page's commands over the current owner's folder: the list, one note, a new note, the
// autosave, the delete that leaves a tombstone, and its undo. Each is blocking file work that the
// command dispatch runs on the blocking pool; the changing ones hold notes_lock for the whole
// step and ask the notes sync for a pass soon after they released it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "4_product/notat/store.hpp"
#include "base/result.hpp"

namespace shell {
class App;
}

namespace kvisl::notat {

// A saved text holds at most this many characters.
inline constexpr std::size_t kMostNoteChars = 400'000;
// The answer to a save of a note that was deleted since the page opened it.
inline constexpr std::string_view kNoteDeleted = "slettet";
// The answer to a save or an undo from a page that showed another owner's notes than the one
// signed in now: the account changed under it.
inline constexpr std::string_view kOtherOwner = "annen_konto";

// 9 random bytes as 18 lower-case hex digits.
std::string new_note_id();

// Over an owner's folder, at the clock's time.
std::vector<NotatKort> note_cards(const std::filesystem::path& dir);
base::Result<Notat, std::string> make_note(const std::filesystem::path& dir, const base::Clock& clock);
// The note as stored: an unchanged text writes nothing; a changed one gets an `endret` past the
// old one, and a new one past its tombstone. "for_langt" above the limit.
base::Result<Notat, std::string> save_note(const std::filesystem::path& dir, const std::string& id,
                                           const std::string& tekst, const base::Clock& clock);
// The note as it was, or none when there was no readable note. The tombstone is stored before
// the file goes, so a failed removal leaves both and the note stays.
base::Result<std::optional<Notat>, std::string> delete_note(const std::filesystem::path& dir, const std::string& id,
                                                            const base::Clock& clock);
// Writes the note back with an `endret` past its tombstone and its own, and drops the tombstone,
// while the note is still deleted. When a note of that id is there again (the undo came twice,
// another page brought it back and went on writing, the sync fetched a newer copy), that note is
// the answer and nothing is written.
base::Result<Notat, std::string> restore_note(const std::filesystem::path& dir, const Notat& notat,
                                              const base::Clock& clock);

// The owner whose notes a folder holds, as the pages carry it: the folder's name.
std::string notes_owner_of(const std::filesystem::path& dir);

// The same for the application: its current owner's folder and clock. A save and an undo carry
// the owner the page showed (`notes_owner`, read with the list) and are refused with
// "annen_konto" for any other: a page that has not yet heard of an account change never writes
// one account's note into the next account's folder. Without an owner they take the current one.
base::Result<std::string, std::string> notes_owner(shell::App& app);
base::Result<std::vector<NotatKort>, std::string> notes_list(shell::App& app);
base::Result<std::optional<Notat>, std::string> notes_get(shell::App& app, const std::string& id);
base::Result<Notat, std::string> notes_new(shell::App& app);
base::Result<Notat, std::string> notes_save(shell::App& app, const std::string& id, const std::string& tekst,
                                            const std::optional<std::string>& owner = std::nullopt);
base::Result<std::optional<Notat>, std::string> notes_delete(shell::App& app, const std::string& id);
base::Result<Notat, std::string> notes_restore(shell::App& app, const Notat& notat,
                                               const std::optional<std::string>& owner = std::nullopt);

}  // namespace kvisl::notat
