/*
 * Defines the history record, the four change notices built around it, and the descriptions that
 * give both their JSON field names. A row becomes a HistoryEntry through the mapping functions,
 * and the entry then travels whole inside an added or updated notice, while a deleted or toggled
 * notice carries just the id. The column list, the row mapping and the JSON field list name the
 * same fourteen fields separately, so a new field has to be entered in all three.
 */
#pragma once
// One stored dictation or transcribed file as the back end and the pages carry it, the change
// notice of `history-update-payload`, and the mapping of a table row onto the record.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "3_managers/history/history_manager.hpp"

namespace SQLite {
// Declared without its header because only references to it are used here; files that include this
// one need no SQLiteCpp headers for it.
class Statement;
}

namespace vimse::history {

// Optional members keep a NULL column distinct from an empty value. This matters for the word
// count: a post-processed text that is present but empty is still chosen over the transcription,
// and gives 0 words. Equality compares all the fields, so two entries with the same text but
// different ids differ.
struct HistoryEntry {
  std::int64_t id = 0;
  std::string file_name;
  std::int64_t timestamp = 0;
  bool saved = false;
  std::string title;
  std::string transcription_text;
  std::optional<std::string> post_processed_text;
  std::optional<std::string> post_process_prompt;
  bool post_process_requested = false;
  std::optional<std::string> source_name;
  std::optional<std::string> corrected_text;
  // Seconds are held as a signed 64-bit integer, the type the row reader returns, so no value is
  // narrowed on the way from the column.
  std::optional<std::int64_t> corrected_at;
  std::optional<std::string> correction_source;
  std::optional<std::int64_t> ble_feil_at;

  // The text the word counts are taken from.
  const std::string& counting_text() const { return post_processed_text ? *post_processed_text : transcription_text; }
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// Carries the full entry, so a receiver can show the new row without querying for it.
struct HistoryAdded {
  HistoryEntry entry;
  friend bool operator==(const HistoryAdded&, const HistoryAdded&) = default;
};
struct HistoryUpdated {
  HistoryEntry entry;
  friend bool operator==(const HistoryUpdated&, const HistoryUpdated&) = default;
};
// The id is enough here, since the receiver only has to find the row it already holds.
struct HistoryDeleted {
  std::int64_t id = 0;
  friend bool operator==(const HistoryDeleted&, const HistoryDeleted&) = default;
};
// Has the same shape as HistoryDeleted but must stay a separate type: the variant's alternative is
// what tells a toggle from a deletion. The new state is not included.
struct HistoryToggled {
  std::int64_t id = 0;
  friend bool operator==(const HistoryToggled&, const HistoryToggled&) = default;
};
using HistoryUpdatePayload = std::variant<HistoryAdded, HistoryUpdated, HistoryDeleted, HistoryToggled>;

// The fourteen columns of the record, in field order, as a query names them.
inline constexpr std::string_view kHistoryEntryColumns =
    "id, file_name, timestamp, saved, title, transcription_text, post_processed_text, post_process_prompt, "
    "post_process_requested, source_name, corrected_text, corrected_at, correction_source, ble_feil_at";

// Maps the current row of a stepped statement by column name; no column takes a default.
HistoryResult<HistoryEntry> history_entry_from_row(SQLite::Statement& row);

// Steps a bound statement once: its first row as a record, or none when it has no row. A failed
// step throws as SQLite does, for the caller's own handler.
HistoryResult<std::optional<HistoryEntry>> first_history_entry(SQLite::Statement& select);

}  // namespace vimse::history

// Specialised outside the history namespace because the primary template belongs to base::json.
// The specialisation must be visible wherever an entry is described as JSON, which is why it sits
// in the header beside the type.
template <>
struct base::json::RecordDesc<vimse::history::HistoryEntry> {
  using T = vimse::history::HistoryEntry;
  static constexpr std::string_view name = "HistoryEntry";
  static constexpr std::string_view location = "src/managers/history:77:48";
  // Only the members listed here carry documentation text; the other fields have none.
  static constexpr std::array docs = {
      vimse::bindings::member_doc("source_name",
                                  " The name of the file this entry was transcribed from; `None` for a\n dictation."),
      vimse::bindings::member_doc("corrected_text",
                                  " The owner's own version of the text, set in History («Rett opp»);\n `None` until he "
                                  "corrects it. Kept next to the original and its WAV."),
      vimse::bindings::member_doc("corrected_at", " When the correction was saved, Unix seconds."),
      vimse::bindings::member_doc("correction_source",
                                  " [`SOURCE_MANUAL`] or [`SOURCE_AUTO`]; `None` without a correction."),
      vimse::bindings::member_doc("ble_feil_at", " When «Ble feil» was pressed on the row (Unix seconds), so the flag\n "
                                                 "stays filled after a reload; `None` until then.")};
  // Each name is paired with a member pointer, so renaming a C++ member does not change the JSON
  // name. The strings match the column names, but the two lists are not tied together by the
  // compiler.
  static constexpr auto fields = field_list(
      field("id", &T::id), field("file_name", &T::file_name), field("timestamp", &T::timestamp),
      field("saved", &T::saved), field("title", &T::title), field("transcription_text", &T::transcription_text),
      field("post_processed_text", &T::post_processed_text), field("post_process_prompt", &T::post_process_prompt),
      field("post_process_requested", &T::post_process_requested), field("source_name", &T::source_name),
      field("corrected_text", &T::corrected_text), field("corrected_at", &T::corrected_at),
      field("correction_source", &T::correction_source), field("ble_feil_at", &T::ble_feil_at));
};
template <>
struct base::json::RecordDesc<vimse::history::HistoryAdded> {
  static constexpr std::string_view name = "Added";
  static constexpr auto fields = field_list(field("entry", &vimse::history::HistoryAdded::entry));
};
template <>
struct base::json::RecordDesc<vimse::history::HistoryUpdated> {
  static constexpr std::string_view name = "Updated";
  static constexpr auto fields = field_list(field("entry", &vimse::history::HistoryUpdated::entry));
};
template <>
struct base::json::RecordDesc<vimse::history::HistoryDeleted> {
  static constexpr std::string_view name = "Deleted";
  static constexpr auto fields = field_list(field("id", &vimse::history::HistoryDeleted::id));
};
template <>
struct base::json::RecordDesc<vimse::history::HistoryToggled> {
  static constexpr std::string_view name = "Toggled";
  static constexpr auto fields = field_list(field("id", &vimse::history::HistoryToggled::id));
};
template <>
struct base::json::VariantDesc<vimse::history::HistoryUpdatePayload> {
  static constexpr std::string_view name = "HistoryUpdatePayload";
  static constexpr std::string_view location = "src/managers/history:64:48";
  static constexpr Tagging tagging = Tagging::Internal;
  // Added and updated share one shape, as do deleted and toggled, so the fields alone cannot
  // identify a notice; the value under this key does.
  static constexpr std::string_view tag = "action";
  // Listed in the order of the variant's alternatives: index 0 is HistoryAdded and index 3 is
  // HistoryToggled. Reordering one list without the other would mislabel notices.
  static constexpr std::array<std::string_view, 4> names = {"added", "updated", "deleted", "toggled"};
};
