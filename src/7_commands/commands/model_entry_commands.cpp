// The speech model's unload policy and manual unload, the machine's model tier for onboarding,
// and the «Ble feil» mark of a history entry, which is counted without keeping any text. Safe side by
// side: the unload policy is one settings update, the manual unload is the transcription
// manager's, which keeps its current model under its own lock, and the mark is a history write in
// the history's write turn.
#include <chrono>
#include <cstdint>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/core.h>

#include "7_commands/commands/command_table.hpp"
#include "7_commands/commands/models/model_texts.hpp"
#include "1_ground/env/machine.hpp"
#include "2_tools/konto/account.hpp"
#include "3_managers/model/selection.hpp"
#include "1_ground/product_settings/settings_json.hpp"
#include "3_managers/history/history_manager.hpp"
#include "3_managers/model/model_manager.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "1_ground/settings/settings_json.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace vimse::commands {

namespace {

using Done = base::Result<void, std::string>;

// The idle watcher and the unload after use read the policy from the settings each time.
Done set_model_unload_timeout(shell::App& app, ModelUnloadTimeout timeout) {
  return settings_of(app)
      .update([&](AppSettings& s) {
        s.model_unload_timeout = timeout;
        return true;
      })
      .saved();
}

Done unload_model_manually(Managed<TranscriptionManager> transcription_manager) {
  if (transcription_manager->file_transcribing().load()) return base::err(std::string(models::kFileTranscribing));
  (void)transcription_manager->release_loaded_model();
  return {};
}

// The model manager probes through the machine source it was given; without one, the system's.
kvisl::ModelTier kvisl_machine_tier(shell::App& app) {
  auto models = app.try_state<std::shared_ptr<model::ModelManager>>();
  return model::machine_tier(models && *models ? (*models)->probe_hardware() : probe_hardware());
}

std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The first mark of an entry sets its time and adds one count row with the entry's owner key;
// both in one transaction, so no mark stands without its count. A writer of the history: it runs
// in the history's write turn, beside the other pages' marks, corrections and saves.
Done kvisl_ble_feil(Managed<history::HistoryManager> history_manager, std::int64_t id) {
  auto opened = history::open_history_connection(history_manager->db_path());
  if (!opened) return base::err(opened.error().to_string());
  SQLite::Database& db = **opened;
  const std::int64_t now = unix_seconds_now();
  const std::optional<std::string> owner = history_manager->owner_key();
  try {
    const auto turn = history_manager->take_write_turn();
    {
      // Another owner's entry is answered as one that is not there. The statement ends before the
      // write: a read left open would hold the file's shared lock into the transaction.
      SQLite::Statement exists(
          db, "SELECT COUNT(*) > 0 FROM transcription_history WHERE id = ?1 AND " + ::kvisl::owner_condition("eier", 2));
      exists.bind(1, id);
      if (owner) exists.bind(2, *owner);
      else exists.bind(2);
      if (!exists.executeStep() || exists.getColumn(0).getInt() == 0)
        return base::err(fmt::format("History entry {} not found", id));
    }
    // Immediate: the write lock is taken at the start, so another program's writer makes this wait
    // out the busy timeout instead of failing the transaction half way.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement mark(db,
                           "UPDATE transcription_history SET ble_feil_at = ?2 WHERE id = ?1 AND ble_feil_at IS NULL "
                           "AND " +
                               ::kvisl::owner_condition("eier", 3));
    mark.bind(1, id);
    mark.bind(2, now);
    if (owner) mark.bind(3, *owner);
    else mark.bind(3);
    if (mark.exec() == 1) {
      SQLite::Statement count(db, "INSERT INTO kvisl_ble_feil (at, eier) SELECT ?1, eier FROM transcription_history "
                                  "WHERE id = ?2");
      count.bind(1, now);
      count.bind(2, id);
      count.exec();
    }
    tx.commit();
  } catch (const SQLite::Exception& e) {
    return base::err(std::string(e.what()));
  }
  return {};
}

}  // namespace

void register_group(CommandTable& t, group::model_entry) {
  t.immediate<&set_model_unload_timeout>(
      "set_model_unload_timeout",
      " Stores after how long an idle speech model is unloaded.",
      "timeout");
  t.immediate<&unload_model_manually>(
      "unload_model_manually",
      " Unloads the speech model now.",
      "transcription_manager");
  t.immediate<&kvisl_machine_tier>(
      "kvisl_machine_tier",
      " The model tier that onboarding downloads for: the machine's hardware guess, the same one from\n"
      " which the model manager selects.");
  t.immediate<&kvisl_ble_feil>(
      "kvisl_ble_feil",
      " «Ble feil» on a row of the home page's recent texts: counted, no text kept. An `id` without an\n"
      " entry fails with \"History entry {} not found\".",
      "history_manager", "id");
}

}  // namespace vimse::commands
