/*
 * Ages out stored dictations in two separate ways: audio files by the number in their name, and
 * rows, together with their audio, by their timestamp. retention_pass does both under the
 * manager's write turn, then gives it up before it forgets kept takes and sends events. A detached
 * thread runs it at once and again half an hour after each pass; a save runs it too, using an
 * in-memory index of the recordings where one has been built. The removal and event helpers also
 * serve the page operations.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>

#include <charconv>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "1_ground/bindings/typed_events.hpp"
#include "2_tools/konto/account.hpp"
#include "1_ground/product_settings/settings.hpp"
#include "base/log.hpp"
#include "3_managers/history/file_names.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/history/sql_error.hpp"
#include "base/thread.hpp"

namespace vimse::history {

namespace {

// Three days in seconds, 3 * 86400. It is subtracted from now_seconds() and compared with file
// name numbers, so those count as seconds on the same scale.
constexpr std::int64_t kAudioDays3 = 259200;

// Rows with a timestamp below the result are past retention: with now = 1700000000, Hours24 gives
// 1699913600. No value means no age limit, and the caller then uses the largest integer, so that
// age protects no row.
std::optional<std::int64_t> text_cutoff(::kvisl::HistoryRetention retention, std::int64_t now) {
  switch (retention) {
    case ::kvisl::HistoryRetention::Hours24: return now - 86400;
    case ::kvisl::HistoryRetention::Days7: return now - 604800;
    case ::kvisl::HistoryRetention::Days30: return now - 2592000;
    case ::kvisl::HistoryRetention::DontKeep: return std::nullopt;
  }
  return std::nullopt;
}

// The number of a "vimse-{digits}.wav" name; none for any other name or a number beyond i64.
std::optional<std::int64_t> sweep_number(std::string_view name) {
  constexpr std::string_view prefix = "vimse-", suffix = ".wav";
  // The comparison includes equality because "vimse-.wav" is exactly as long as prefix and suffix
  // together and has no digits.
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return std::nullopt;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // from_chars would accept a leading minus, so the digits are checked first. This also turns away
  // "vimse-1700000000-venter.wav", which therefore stays out of the sweep.
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// With `saved` (a save's pass) the index is used as it stands, with the saved recording added;
// otherwise the folder is listed once and the index refilled from it.
void sweep_audio(Connection& db, const HistoryManager& manager, ::kvisl::AudioRetention retention, std::int64_t now,
                 std::optional<std::string_view> saved) {
  // Recordings numbered below the floor are left alone. When it cannot be determined nothing is
  // swept, but retention_pass still goes on to the rows.
  auto floor = ensure_audio_sweep_floor(db);
  if (!floor) {
    base::log::warn(kHistoryLogTarget, "Audio clean-up skipped, no sweep floor: {}", floor.error().to_string());
    return;
  }
  // With Days3 and now = 1700000000 the bound is 1699740800, and a recording with exactly that
  // number stays. Under the other settings the bound is the largest integer, so age holds nothing
  // back.
  const std::int64_t bound =
      retention == ::kvisl::AudioRetention::Days3 ? now - kAudioDays3 : std::numeric_limits<std::int64_t>::max();
  AudioSweepIndex& index = manager.audio_sweep_index();
  std::lock_guard lock(index.mutex);
  // A save that comes before the first listing also reads the whole folder, since there is no
  // index to add to yet.
  if (!saved || !index.listed) {
    std::error_code ec;
    std::filesystem::directory_iterator it(manager.recordings_dir(), ec), end;
    // The old index has not been touched at this point, so a folder that cannot be opened loses
    // nothing from it.
    if (ec) return;
    index.recordings.clear();
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      std::string name = it->path().filename().string();
      if (const auto n = sweep_number(name)) index.recordings.emplace(*n, std::move(name));
    }
    index.listed = true;
  } else if (const auto n = sweep_number(*saved)) {
    index.recordings.emplace(*n, std::string(*saved));
  }
  std::size_t deleted = 0;
  // Entries sort by number and then by name, so the walk begins at the floor, includes it, and can
  // stop at the first number that reaches the bound. The rows are not consulted: a pinned entry's
  // audio goes by age as well, while its row stays.
  for (auto at = index.recordings.lower_bound({*floor, std::string()});
       at != index.recordings.end() && at->first < bound;) {
    std::error_code rm;
    if (std::filesystem::remove(manager.recordings_dir() / at->second, rm)) ++deleted;
    // A file that is already gone is no error; it leaves the index uncounted. After a real failure
    // the entry stays indexed, so a later pass can try again, and the walk steps past it.
    if (rm && rm != std::errc::no_such_file_or_directory) {
      base::log::warn(kHistoryLogTarget, "Could not delete old dictation audio: {}", rm.message());
      ++at;
    } else {
      at = index.recordings.erase(at);
    }
  }
  if (deleted > 0) base::log::info(kHistoryLogTarget, "Deleted {} dictation recordings past «Behold lydopptak»", deleted);
}

}  // namespace

// The count returned is of audio files removed, not of rows. Takes no write turn itself, so
// callers hold one. A database error ends the loop, whereas a file that cannot be deleted is
// logged and the next row follows.
HistoryResult<std::size_t> remove_history_rows_and_audio(Connection& db, const std::filesystem::path& recordings,
                                                         const std::vector<std::pair<std::int64_t, std::string>>& rows) {
  std::size_t deleted = 0;
  for (const auto& [id, file_name] : rows) {
    try {
      SQLite::Statement remove(db, "DELETE FROM transcription_history WHERE id = ?1");
      remove.bind(1, id);
      remove.exec();
    } catch (const SQLite::Exception& e) {
      return base::err(sql_error(e));
    }
    const auto path = recording_path(recordings, file_name);
    if (!path) continue;  // the row goes; a name that leads elsewhere is never followed
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(*path, ec))) continue;
    if (std::filesystem::remove(*path, ec)) {
      base::log::debug(kHistoryLogTarget, "Deleted old WAV file: {}", file_name);
      ++deleted;
    } else {
      base::log::error(kHistoryLogTarget, "Failed to delete WAV file {}: {}", file_name,
                       ec ? ec.message() : std::string("not removed"));
    }
  }
  return deleted;
}

// The ids are compared because the slot may by now hold the take of a different entry, which has
// to stay.
void forget_kept_take(const HistoryManager& manager, std::int64_t history_id) {
  auto slot = manager.kept_take().lock();
  if (*slot && (*slot)->history_id == history_id) slot->reset();
}

base::Result<void, std::string> emit_history_update(const HistoryManager& manager, const HistoryUpdatePayload& payload) {
  // A manager without an event target counts as success, so callers need no check of their own.
  if (!manager.events()) return {};
  return manager.registry().emit(*manager.events(), payload);
}

base::Result<void, std::string> emit_owned_history_update(const HistoryManager& manager, const HistoryUpdatePayload& payload,
                                                          const std::optional<std::string>& row_owner) {
  // An event about another owner's row is dropped and reported as success.
  if (!::kvisl::belongs_to(row_owner, manager.owner_key())) return {};
  return emit_history_update(manager, payload);
}

namespace {

HistoryResult<void> retention_pass(const HistoryManager& manager, std::optional<std::string_view> saved) {
  const ::kvisl::PrivacySettings privacy = manager.privacy();
  const std::int64_t now = manager.now_seconds();
  // Taken before the connection is opened, so on an early return the connection closes first and
  // the turn is released after it.
  auto turn = manager.take_write_turn();
  auto db = open_history_connection(manager.db_path());
  if (!db) return base::err(db.error());

  sweep_audio(**db, manager, privacy.audio_retention, now, saved);

  const std::int64_t cutoff =
      text_cutoff(privacy.history_retention, now).value_or(std::numeric_limits<std::int64_t>::max());
  std::vector<std::pair<std::int64_t, std::string>> rows;
  try {
    // Has no owner condition, so the pass covers the rows of all owners. Pinned, imported and
    // corrected rows are spared at any age, and so are rows with an empty text and a '-venter.wav'
    // recording, a name that the audio sweep skips too.
    SQLite::Statement select(**db,
                             "SELECT id, file_name FROM transcription_history\n"
                             "WHERE saved = 0 AND source_name IS NULL AND corrected_text IS NULL AND timestamp < ?1\n"
                             "AND NOT (transcription_text = '' AND file_name GLOB 'vimse-*-venter.wav')");
    select.bind(1, cutoff);
    while (select.executeStep()) rows.emplace_back(select.getColumn(0).getInt64(), select.getColumn(1).getString());
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
  auto removed = remove_history_rows_and_audio(**db, manager.recordings_dir(), rows);
  if (!removed) return base::err(removed.error());
  // The connection is closed before the turn passes to the next writer, and the events below go
  // out with neither held.
  db->reset();
  turn.unlock();
  for (const auto& row : rows) forget_kept_take(manager, row.first);
  if (!rows.empty()) base::log::debug(kHistoryLogTarget, "Cleaned up {} history entries past retention", rows.size());
  for (const auto& row : rows) {
    if (auto sent = emit_history_update(manager, HistoryDeleted{row.first}); !sent)
      base::log::error(kHistoryLogTarget, "Failed to emit history-updated event: {}", sent.error());
  }
  return {};
}

}  // namespace

HistoryResult<void> apply_history_retention(const HistoryManager& manager) { return retention_pass(manager, std::nullopt); }

HistoryResult<void> apply_history_retention_after_save(const HistoryManager& manager, std::string_view saved_file_name) {
  return retention_pass(manager, saved_file_name);
}

// ---- the retention thread

struct HistoryRetentionTimer::State {
  // Guards `stopped`. The timer and its thread share this state, so it remains valid for the
  // thread after the timer is gone.
  std::mutex mutex;
  std::condition_variable wake;
  bool stopped = false;
};

// Asks the thread to end but does not wait for it: a pass that is running finishes first. The flag
// is needed besides the wake-up, because a notification sent during a pass would find nobody
// waiting.
HistoryRetentionTimer::~HistoryRetentionTimer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
  }
  state_->wake.notify_all();
}

base::Result<std::shared_ptr<HistoryRetentionTimer>, std::string> start_history_retention(SharedHistoryManager manager) {
  auto timer = std::shared_ptr<HistoryRetentionTimer>(new HistoryRetentionTimer());
  // Set straight after construction, since the destructor uses state_ without a check, also when
  // the thread fails to start.
  timer->state_ = std::make_shared<HistoryRetentionTimer::State>();
  auto thread = base::spawn_thread("history-retention", 0, [manager, state = timer->state_] {
    const base::Clock& clock = manager->clock();
    for (;;) {
      if (auto pass = apply_history_retention(*manager); !pass)
        base::log::error(kHistoryLogTarget, "History retention clean-up failed: {}", pass.error().to_string());
      std::unique_lock lock(state->mutex);
      // Counted from the end of the pass, so a slow pass delays the next one and two never overlap
      // on this thread. A failed pass is logged above and retried at the same interval.
      const base::Instant deadline = clock.monotonic() + std::chrono::seconds(1800);
      if (clock.wait_until(lock, state->wake, deadline, [&] { return state->stopped; })) return;
    }
  });
  if (!thread) return base::err(thread.error().message());
  // Nobody joins the thread; it works on its own copies of the manager handle and the state and
  // ends when `stopped` is seen.
  thread->detach();
  return timer;
}

}  // namespace vimse::history
