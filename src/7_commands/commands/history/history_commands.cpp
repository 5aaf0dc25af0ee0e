// The history commands of the pages: paging, pins, corrections, deletion and clearing, recordings,
// adding a file, the two history settings and the dictation statistics. Each works on its own
// connection; clearing, file import and the statistics run on the runtime's blocking pool. Safe
// side by side: every write takes the history's write turn, and the reads see committed rows.
#include <fmt/core.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "7_commands/commands/blocking_pool.hpp"
#include "7_commands/commands/command_table.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/history/page_ops.hpp"
#include "3_managers/history/stats.hpp"
#include "3_managers/transcription_jobs/file_transcription.hpp"
#include "3_managers/transcription_jobs/jobs.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/debug_fmt.hpp"
#include "base/json.hpp"

namespace vimse::commands {

namespace {

constexpr std::string_view kFileImportProgressEvent = "file-import-progress";
// Replaces the decoder's own stop error in the answer to the page. The help text of
// cancel_transcribe_file quotes the same sentence, so the two change together.
constexpr std::string_view kImportStopped = "Importen ble avbrutt.";

using history::HistoryEntry;
using history::HistoryManager;
using history::KvislaStats;
using history::PaginatedHistory;
using transcription::TranscriptionJobs;
using History = Managed<HistoryManager>;
using Jobs = Managed<TranscriptionJobs>;

// Turns a history error into the plain text that a command answers with. A void result has no
// value to move out, so success needs its own branch there.
template <class T>
base::Result<T, std::string> texted(history::HistoryResult<T> result) {
  if (!result) return base::err(result.error().to_string());
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*result);
}

base::Result<PaginatedHistory, std::string> get_history_entries(History history_manager, std::optional<std::int64_t> cursor,
                                                                std::optional<std::uint64_t> limit) {
  return texted(history::query_history_page(*history_manager, cursor, limit));
}

base::Result<void, std::string> toggle_history_entry_saved(History history_manager, std::int64_t id) {
  return texted(history::toggle_saved_mark(*history_manager, id));
}

// The job is cancelled in two cases: the current owner has the entry, or no entry with the id
// exists at all. For id 7 under another owner the first lookup is empty and the second is not, so
// the job goes on.
base::Result<void, std::string> delete_history_entry(History history_manager, Jobs jobs, std::int64_t id) {
  // Another owner's entry is not deleted, so its job must not stop either.
  auto owned = history::fetch_owned_history_entry(*history_manager, id);
  // A failed owner lookup ends the command before anything is cancelled or deleted.
  if (!owned) return base::err(owned.error().to_string());
  if (*owned) jobs->cancel_background_transcription(id);
  else if (auto any = history::fetch_history_entry(*history_manager, id); any && !*any) jobs->cancel_background_transcription(id);
  // Runs after the job's cancellation, and in the case of another owner's entry too, so the answer
  // for that entry comes from delete_entry. A failure of the second lookup above is not reported
  // and cancels nothing.
  return texted(history::delete_entry(*history_manager, id));
}

// This is no coroutine: it returns the pool's task, and `history_manager` is gone by the time the
// work runs. The closure therefore holds a shared handle of its own; capturing the parameter by
// reference would dangle.
base::Task<base::Result<void, std::string>> kvisl_history_clear(History history_manager) {
  return on_blocking_pool<void>([shared = history_manager.shared()] { return texted(history::clear_owner_history(*shared)); });
}

base::Result<HistoryEntry, std::string> set_history_entry_correction(History history_manager, std::int64_t id, std::string text) {
  return history::update_history_correction(*history_manager, id, std::move(text));
}

// Takes the same path as setting a correction, with no text in place of the new one.
base::Result<HistoryEntry, std::string> clear_history_entry_correction(History history_manager, std::int64_t id) {
  return history::update_history_correction(*history_manager, id, std::nullopt);
}

base::Result<std::string, std::string> get_audio_file_path(History history_manager, std::string file_name) {
  return history::get_audio_file_path(*history_manager, file_name);
}

base::Result<std::vector<std::int64_t>, std::string> kvisl_har_opptak(History history_manager, std::vector<std::int64_t> ids) {
  return texted(history::entries_with_recording(*history_manager, ids));
}

// The imports under way that a page named, so that it can stop its own; each one's stop is seen
// by its reading of the file at the next block.
class ImportsUnderWay {
 public:
  // The import's stop, or none when the id names one under way already.
  std::shared_ptr<std::atomic<bool>> begin(const std::string& id) {
    std::lock_guard lock(mutex_);
    // try_emplace leaves an existing flag in place, so a second import under the same id gets null
    // and cannot take over or reset the stop of the first.
    auto [it, fresh] = stops_.try_emplace(id, std::make_shared<std::atomic<bool>>(false));
    return fresh ? it->second : nullptr;
  }
  void end(const std::string& id) {
    std::lock_guard lock(mutex_);
    // Drops only the map's hold on the flag; the import's progress closure has its own, so the
    // flag lives as long as something reads it.
    stops_.erase(id);
  }
  void stop(const std::string& id) {
    std::lock_guard lock(mutex_);
    // An id that is not in the map is ignored and not remembered: a stop sent before begin() does
    // not affect the import that starts later.
    if (auto it = stops_.find(id); it != stops_.end()) *it->second = true;
  }

 private:
  // Guards the map alone. The flags are atomic because the reading import checks them without this
  // lock.
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> stops_;
};

// The object is created on first use and never destroyed, so an import still running while the
// program ends cannot reach a registry that static destruction has already torn down.
ImportsUnderWay& imports_under_way() {
  static auto* imports = new ImportsUnderWay();
  return *imports;
}

// Registers the import's stop flag if the page named it, reads and queues the file on the blocking
// pool, then unregisters the id. `import_id` is optional: without it the import sends no progress
// and no page can stop it, though the program's end still does.
base::Task<base::Result<HistoryEntry, std::string>> transcribe_file(shell::App& app, History history_manager, Jobs jobs,
                                                                    PickedFile path, std::optional<std::string> import_id) {
  // An unnamed import keeps this flag, which nothing sets, so the progress closure can read
  // `*stop` without a null check.
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  if (import_id) {
    stop = imports_under_way().begin(*import_id);
    // Returns without calling end(), since the id belongs to the import already under way and must
    // stay registered for it.
    if (!stop) co_return base::err(fmt::format("The import {} is under way already", base::log_safe_text(*import_id, 64)));
  }
  audio_toolkit::DecodeWatch watch;
  // The page hears how far the file is read, a percent at a time; a stop from the page or the
  // program's end (which waits for no import) ends the reading at its next block.
  watch.progress = [&app, stop, id = import_id, told = -1](std::uint64_t read, std::uint64_t size) mutable {
    // Returning false is what stops the reading, so this check comes before any progress is sent.
    if (*stop || app.exit_requested()) return false;
    // Whole percent, rounded down: 5,000,000 of 19,200,044 bytes gives 26. A size of zero counts
    // as 100, which avoids dividing by zero.
    const int percent = size == 0 ? 100 : static_cast<int>(read * 100 / size);
    // `told` starts at -1, so the first call is sent even at 0 percent; later calls within the
    // same percent are silent. The closure is mutable because it keeps `told` between calls. The
    // event carries bytes, not the percent.
    if (id && percent != told) {
      told = percent;
      app.emit(kFileImportProgressEvent,
               fmt::format(R"({{"import_id":{},"read":{},"size":{}}})", base::json::quote(*id), read, size));
    }
    return true;
  };
  // The closure owns all it needs while this coroutine is suspended: shared handles to the history
  // and the jobs, the picked file with its descriptor, and the watch. The file is read through
  // that descriptor, not opened again by name.
  auto added = co_await on_blocking_pool<HistoryEntry>(
      [shared = history_manager.shared(), queue = jobs.shared(), path = std::move(path), watch = std::move(watch)] {
        return transcription::queue_file_transcription(*queue, *shared, path.fd->get(), path.named, watch);
      },
      "Failed to read the file: {}");
  // Comes before the result is examined, so the id is released after a success, a failure or a
  // stop alike and the page can use it again.
  if (import_id) imports_under_way().end(*import_id);
  // Only the decoder's stop marker is reworded; other errors reach the page as they are.
  if (!added && added.error() == audio_toolkit::kDecodeStopped) co_return base::err(std::string(kImportStopped));
  co_return added;
}

// Sets the flag and returns without waiting. The page learns that the import has ended from the
// answer to its transcribe_file call.
void cancel_transcribe_file(std::string import_id) { imports_under_way().stop(import_id); }

// The limit is saved first because the retention step is not handed the new value. A failed save
// returns at once and leaves the history as it was; a failed retention step is reported, but the
// saved limit stays.
base::Result<void, std::string> update_history_limit(shell::App& app, History history_manager, std::uint64_t limit) {
  TRY_VOID(settings_of(app)
               .update([&](AppSettings& s) {
                 s.history_limit = limit;
                 return true;
               })
               .saved());
  return texted(history::apply_history_retention(*history_manager));
}

// Matches the exact spelling, case included: "days3" gives Days3, while "Days3" gives none. A new
// period needs a row here before the pages can choose it.
std::optional<RecordingRetentionPeriod> retention_period_named(std::string_view text) {
  static constexpr std::pair<std::string_view, RecordingRetentionPeriod> kPeriods[] = {
      {"never", RecordingRetentionPeriod::Never},
      {"preserve_limit", RecordingRetentionPeriod::PreserveLimit},
      {"days3", RecordingRetentionPeriod::Days3},
      {"weeks2", RecordingRetentionPeriod::Weeks2},
      {"months3", RecordingRetentionPeriod::Months3},
  };
  for (const auto& [name, value] : kPeriods)
    if (name == text) return value;
  return std::nullopt;
}

base::Result<void, std::string> update_recording_retention_period(shell::App& app, History history_manager, std::string period) {
  const auto value = retention_period_named(period);
  // Unknown text is refused before the settings are touched, so neither the stored period nor any
  // recording changes.
  if (!value) return base::err(fmt::format("Invalid retention period: {}", period));
  TRY_VOID(settings_of(app)
               .update([&](AppSettings& s) {
                 s.recording_retention_period = *value;
                 return true;
               })
               .saved());
  return texted(history::apply_history_retention(*history_manager));
}

// As with clearing, the closure carries its own shared handle and a copy of `days`, since both
// parameters are gone when the pool runs it.
base::Task<base::Result<KvislaStats, std::string>> kvisl_get_stats(History history_manager, std::uint32_t days) {
  return on_blocking_pool<KvislaStats>(
      [shared = history_manager.shared(), days] { return texted(history::kvisl_get_stats(*shared, days)); });
}

std::optional<std::string> take_history_set_aside(History history_manager) { return history_manager->take_set_aside(); }

}  // namespace

// Each command lists its parameter names in the order of its function, leaving out `app`; managed
// objects such as `history_manager` are named too. A page writes them in camel case, so
// `import_id` arrives as `importId`. async takes plain functions as well as those that return a
// task.
void register_group(CommandTable& t, group::history) {
  // `limit` is a std::uint64_t in the function but is described to the pages' bindings as usize.
  t.async<&get_history_entries>(
      "get_history_entries",
      " A page of the current account owner's history entries, newest first: only entries with an id\n"
      " below `cursor` when it is given, and at most `limit` entries, `limit` being capped at 100;\n"
      " `has_more` says whether older entries remain. Without `limit` every entry comes back and\n"
      " `cursor` is not used.",
      "history_manager", "cursor", described_as("limit", bindings::Primitive::usize));
  t.async<&toggle_history_entry_saved>(
      "toggle_history_entry_saved",
      " Flips the entry's saved mark and sends `history-update-payload` with `toggled`.",
      "history_manager", "id");
  t.async<&delete_history_entry>(
      "delete_history_entry",
      " Deletes the entry and its recording; a background transcription of it stops.",
      "history_manager", "jobs", "id");
  t.async<&kvisl_history_clear>(
      "kvisl_history_clear",
      " «Slett alle tekster»: deletes every text in one call instead of one call per row.",
      "history_manager");
  t.immediate<&set_history_entry_correction>(
      "set_history_entry_correction",
      " «Rett opp»: stores the user's corrected text next to the transcribed one. Empty text, or the\n"
      " text that the product pasted, clears the correction instead.",
      "history_manager", "id", "text");
  t.immediate<&clear_history_entry_correction>(
      "clear_history_entry_correction",
      " Drops the entry's correction; the history shows the product's text again.",
      "history_manager", "id");
  t.async<&get_audio_file_path>(
      "get_audio_file_path",
      " The full path of a history entry's recording.",
      "history_manager", "file_name");
  t.async<&kvisl_har_opptak>(
      "kvisl_har_opptak",
      " The ids among `ids` whose recording still exists (the WAV file on disk, or the newest take in\n"
      " memory), so that the home page and the cloud card offer «Prøv igjen» only where it can work and\n"
      " hide empty rows that have nothing to try again. Only the first 200 ids are looked at.",
      "history_manager", "ids");
  // picked_path goes with the PickedFile parameter: the page sends a path, and the function
  // receives an opened file with the name it was picked by. A path into the data or program folder
  // is refused, and nothing is added.
  t.async<&transcribe_file>(
      kRunsForHours, "transcribe_file",
      " Adds an audio or video file to the history and queues its transcription. Fails without adding\n"
      " anything if the file has no audio that the program can read. With `importId`, the page hears\n"
      " how far the file is read (`file-import-progress`: `import_id`, `read` and `size` in bytes) and\n"
      " may stop it with `cancel_transcribe_file`.",
      "history_manager", "jobs", picked_path("path"), "import_id");
  t.immediate<&cancel_transcribe_file>(
      "cancel_transcribe_file",
      " Stops the import under way that the page named `importId` as it called `transcribe_file`: it\n"
      " ends with \"Importen ble avbrutt.\" and adds nothing. An id of no import under way does nothing.",
      "import_id");
  t.async<&update_history_limit>(
      "update_history_limit",
      " Stores the largest number of history entries and applies that limit to the stored history.",
      "history_manager", described_as("limit", bindings::Primitive::usize));
  t.async<&update_recording_retention_period>(
      "update_recording_retention_period",
      " Stores how long recordings stay on disk: `never`, `preserve_limit`, `days3`, `weeks2` or\n"
      " `months3`. Any other text fails with \"Invalid retention period: {}\", the placeholder being the\n"
      " text given.",
      "history_manager", "period");
  t.async<&kvisl_get_stats>(
      "kvisl_get_stats",
      " The home («Hjem») and insight («Vovediz») pages' lifetime counts, which outlive the «Behold\n"
      " tekstene i» retention of the texts; `days` is the number of recent days that `wordsByDay` covers\n"
      " at least. Counts only, never text.",
      "history_manager", "days");
  t.immediate<&take_history_set_aside>(
      "take_history_set_aside",
      " Where this start put a history.db it could not read (damaged, or no database) before it began\n"
      " an empty history: the path of the kept file, given once; later calls, and starts with a sound\n"
      " history, give null.",
      "history_manager");
}

}  // namespace vimse::commands
