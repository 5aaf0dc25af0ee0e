/*
 * Turns a SQLite row into a history record under strict typing. A caller hands over a bound
 * statement to be stepped once, or one already standing on a row. Cells are then looked up by
 * column name, checked for storage type and copied out, and the first failure ends the mapping
 * with an error naming the column or its index. The record therefore comes back whole or not at
 * all.
 */
#include "3_managers/history/history_entry.hpp"

#include <sqlite3.h>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>

#include "3_managers/history/sql_error.hpp"
#include "base/unicode.hpp"

namespace vimse::history {

namespace {

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// Borrows the statement, which must stand on a row and outlive the reader. Values are copied out,
// so they stay valid after the next step.
class RowReader {
 public:
  explicit RowReader(SQLite::Statement& row) : row_(row) {}

  HistoryResult<std::optional<std::int64_t>> integer(std::string_view name, bool required) {
    auto column = find(name);
    if (!column) return base::err(column.error());
    SQLite::Column c = row_.getColumn(*column);
    const int type = c.getType();
    if (type == SQLITE_NULL && !required) return std::optional<std::int64_t>();
    // SQLite would convert on reading, turning the text "12" into 12, so the stored type is
    // checked before the value is fetched.
    if (type != SQLITE_INTEGER) return base::err(invalid_type(*column, name, type));
    return std::optional<std::int64_t>(c.getInt64());
  }

  HistoryResult<std::optional<std::string>> text(std::string_view name, bool required) {
    auto column = find(name);
    if (!column) return base::err(column.error());
    SQLite::Column c = row_.getColumn(*column);
    const int type = c.getType();
    if (type == SQLITE_NULL && !required) return std::optional<std::string>();
    if (type != SQLITE_TEXT) return base::err(invalid_type(*column, name, type));
    // Built from pointer and byte count, so a text with an embedded NUL is not cut short.
    std::string value(static_cast<const char*>(c.getBlob()), static_cast<std::size_t>(c.getBytes()));
    // SQLite does not verify the encoding of stored text, so bad bytes are stopped here.
    if (!base::unicode::is_valid_utf8(value))
      return base::err(HistoryError{SQLITE_MISMATCH, fmt::format("Conversion error from type Text at index: {}, "
                                                                 "invalid utf-8 sequence",
                                                                 *column)});
    return std::optional<std::string>(std::move(value));
  }

 private:
  // A linear scan where the first match wins. A missing column is an error even for a nullable
  // field; only a NULL cell in a present column reads as none.
  HistoryResult<int> find(std::string_view name) const {
    const int n = row_.getColumnCount();
    for (int i = 0; i < n; ++i) {
      if (name == row_.getColumnName(i)) return i;
    }
    return base::err(HistoryError{SQLITE_RANGE, fmt::format("Invalid column name: {}", name)});
  }
  static HistoryError invalid_type(int index, std::string_view name, int type) {
    return HistoryError{SQLITE_MISMATCH,
                        fmt::format("Invalid column type {} at index: {}, name: {}", type_name(type), index, name)};
  }
  SQLite::Statement& row_;
};

}  // namespace

// Evaluates the expression once, then either returns its error from the enclosing function or
// moves the value into the target. It thus works only inside functions that return a
// HistoryResult.
#define HISTORY_TRY(target, expr)                 \
  do {                                            \
    auto _r = (expr);                             \
    if (!_r) return base::err(std::move(_r).error()); \
    target = std::move(*_r);                      \
  } while (0)

HistoryResult<std::optional<HistoryEntry>> first_history_entry(SQLite::Statement& select) {
  if (!select.executeStep()) return std::optional<HistoryEntry>();
  auto entry = history_entry_from_row(select);
  if (!entry) return base::err(entry.error());
  return std::optional<HistoryEntry>(std::move(*entry));
}

HistoryResult<HistoryEntry> history_entry_from_row(SQLite::Statement& row) {
  RowReader r(row);
  HistoryEntry e;
  std::optional<std::int64_t> i;
  std::optional<std::string> s;
  HISTORY_TRY(i, r.integer("id", true));
  // Dereferencing needs no check: a required read gives either a value or an error, never an empty
  // optional.
  e.id = *i;
  HISTORY_TRY(s, r.text("file_name", true));
  e.file_name = std::move(*s);
  HISTORY_TRY(i, r.integer("timestamp", true));
  e.timestamp = *i;
  HISTORY_TRY(i, r.integer("saved", true));
  e.saved = *i != 0;
  HISTORY_TRY(s, r.text("title", true));
  e.title = std::move(*s);
  HISTORY_TRY(s, r.text("transcription_text", true));
  e.transcription_text = std::move(*s);
  HISTORY_TRY(e.post_processed_text, r.text("post_processed_text", false));
  HISTORY_TRY(e.post_process_prompt, r.text("post_process_prompt", false));
  HISTORY_TRY(i, r.integer("post_process_requested", true));
  e.post_process_requested = *i != 0;
  HISTORY_TRY(e.source_name, r.text("source_name", false));
  HISTORY_TRY(e.corrected_text, r.text("corrected_text", false));
  HISTORY_TRY(e.corrected_at, r.integer("corrected_at", false));
  HISTORY_TRY(e.correction_source, r.text("correction_source", false));
  HISTORY_TRY(e.ble_feil_at, r.integer("ble_feil_at", false));
  return e;
}

}  // namespace vimse::history
