// The notes page's commands: the list, one note, a new note, the autosave, the delete and its
// undo, and the sync at once, its switch and its status. The file and network work runs on the
// blocking pool; the sync commands never reject. Safe side by side: the changing ones hold the
// notes' lock for their whole read, change and write.
#include <optional>
#include <string>
#include <vector>

#include "7_commands/commands/blocking_pool.hpp"
#include "7_commands/commands/command_table.hpp"
#include "4_product/notat/commands.hpp"
#include "4_product/notat/synk.hpp"

namespace vimse::commands {

namespace {

namespace notat = kvisl::notat;
using notat::Notat;
using notat::NotatKort;

// This is no coroutine: it hands back the pool's task as it is, so an error text from there is the
// command's own rejection. `app` is held by reference and must outlive the job.
base::Task<base::Result<std::vector<NotatKort>, std::string>> kvisl_notat_liste(shell::App& app) {
  return on_blocking_pool<std::vector<NotatKort>>([&app] { return notat::notes_list(app); });
}

// A missing note is a success holding an empty optional; the error string is kept for a read that
// failed.
base::Task<base::Result<std::optional<Notat>, std::string>> kvisl_notat_hent(shell::App& app, std::string id) {
  // `id` has to move into the closure: this function returns before the task is awaited, so a
  // reference to the parameter would dangle.
  return on_blocking_pool<std::optional<Notat>>([&app, id = std::move(id)] { return notat::notes_get(app, id); });
}

base::Task<base::Result<Notat, std::string>> kvisl_notat_ny(shell::App& app) {
  return on_blocking_pool<Notat>([&app] { return notat::notes_new(app); });
}

base::Task<base::Result<std::string, std::string>> kvisl_notat_eier(shell::App& app) {
  return on_blocking_pool<std::string>([&app] { return notat::notes_owner(app); });
}

base::Task<base::Result<Notat, std::string>> kvisl_notat_lagre(shell::App& app, std::string id, std::string tekst,
                                                               std::optional<std::string> eier) {
  // The closure owns all three values for the same reason, and an absent `eier` travels on as an
  // empty optional for `notes_save` to judge.
  return on_blocking_pool<Notat>([&app, id = std::move(id), tekst = std::move(tekst), eier = std::move(eier)] {
    return notat::notes_save(app, id, tekst, eier);
  });
}

base::Task<base::Result<std::optional<Notat>, std::string>> kvisl_notat_slett(shell::App& app, std::string id) {
  return on_blocking_pool<std::optional<Notat>>([&app, id = std::move(id)] { return notat::notes_delete(app, id); });
}

// Takes the whole note, not an id: nothing is kept here between delete and undo, so the caller
// must send back what `kvisl_notat_slett` returned.
base::Task<base::Result<Notat, std::string>> kvisl_notat_angre(shell::App& app, Notat notat,
                                                               std::optional<std::string> eier) {
  return on_blocking_pool<Notat>(
      [&app, notat = std::move(notat), eier = std::move(eier)] { return notat::notes_restore(app, notat, eier); });
}

base::Task<bool> kvisl_notat_synk(shell::App& app) {
  // Awaited here, unlike the commands above, because the result must be folded into a plain bool.
  // The sync environment is built inside the job, so that work stays on the pool too.
  auto changed = co_await on_blocking_pool<bool>([&app] { return notat::notes_sync_now(notat::app_notes_sync_env(app)); });
  // An error gives false, and so does a run that answered false; only a successful true gives
  // true. The caller therefore cannot tell a failure from "nothing changed".
  co_return changed && *changed;
}

base::Task<bool> kvisl_notat_sett_synk(shell::App& app, bool pa) {
  auto stored =
      co_await on_blocking_pool<bool>([&app, pa] { return notat::set_notes_sync(notat::app_notes_sync_env(app), pa); });
  // Here too an error becomes false, whichever way `pa` was to be set: false means "not stored",
  // not "now off".
  co_return stored && *stored;
}

base::Task<notat::NotatSynkStatus> kvisl_notat_synk_status(shell::App& app) {
  auto status = co_await on_blocking_pool<notat::NotatSynkStatus>(
      [&app] { return notat::notes_sync_status(notat::app_notes_sync_env(app)); });
  // A failed read answers with a default-constructed status, so the defaults of `NotatSynkStatus`
  // are what the page then gets.
  co_return status ? *status : notat::NotatSynkStatus{};
}

}  // namespace

// The strings after each help text name the arguments in the order of the function's parameters,
// with `app` left out; change them together with the signature.
void register_group(CommandTable& t, group::notes) {
  t.async<&kvisl_notat_liste>(
      "kvisl_notat_liste",
      " The notes list, the most recently created note first.");
  t.async<&kvisl_notat_hent>(
      "kvisl_notat_hent",
      " One note, or null when it is gone.",
      "id");
  t.async<&kvisl_notat_ny>(
      "kvisl_notat_ny",
      " \"Nytt notat\": a new empty note; it goes to the account once it has text.");
  t.async<&kvisl_notat_eier>(
      "kvisl_notat_eier",
      " Whose notes the list shows now; a save and an undo carry it back as `eier`.");
  t.async<&kvisl_notat_lagre>(
      "kvisl_notat_lagre",
      " Autosave: stores the note's current text. `eier` is the owner the page showed (from\n"
      " `kvisl_notat_eier`): for another owner the save is refused with \"annen_konto\".",
      "id", "tekst", "eier");
  t.async<&kvisl_notat_slett>(
      "kvisl_notat_slett",
      " Deletes a note and returns it as it was, for \"Angre\" (undo).",
      "id");
  t.async<&kvisl_notat_angre>(
      "kvisl_notat_angre",
      " \"Angre\": brings the deleted note back while it is still deleted; `eier` as for the save.",
      "notat", "eier");
  t.async<&kvisl_notat_synk>(
      "kvisl_notat_synk",
      " The window came back or \"Notater\" opened: one synchronisation run, unless one started in the\n"
      " last 15 seconds. True when notes on this computer changed.");
  t.async<&kvisl_notat_sett_synk>(
      "kvisl_notat_sett_synk",
      " The \"Synk notater\" switch, kept with the account so that every device follows. False when the\n"
      " change did not reach the server (signed out, offline).",
      "pa");
  t.async<&kvisl_notat_synk_status>(
      "kvisl_notat_synk_status",
      " The window's view of note synchronisation, read without network access.");
}

}  // namespace vimse::commands
