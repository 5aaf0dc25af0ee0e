#pragma once
// SQLiteCpp's exceptions as the history's error values.
#include <SQLiteCpp/Exception.h>

#include "3_managers/history/history_manager.hpp"

namespace vimse::history {

inline HistoryError sql_error(const SQLite::Exception& e) {
  return HistoryError{e.getExtendedErrorCode() >= 0 ? e.getExtendedErrorCode() : 0, e.what()};
}

}  // namespace vimse::history
