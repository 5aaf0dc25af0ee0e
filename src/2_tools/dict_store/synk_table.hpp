#pragma once
// The hosted back end's word-list table ("/rest/v1/ordliste") as the sync reaches it: a paged read
// of every row of the token's user, the deletion of one row by its key and the upsert of a batch.
// Each request blocks its plain thread (never a task of a runtime) and fails with one short code:
// "nett", "innlogging", "ingen_tabell" or "server". Nothing here logs; the token is sent as a
// secret header.
//
//   auto rows = fetch_word_list_rows(konto::default_backend_config(), token);
//   if (!rows) log("fetch failed ({})", rows.error());
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "2_tools/backend_table/table_request.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace kvisl {

// One row of the table, members in the order every written row has them.
struct WordListRow {
  std::string nokkel;
  std::string skrevet;
  std::vector<std::string> uttale;
  std::string type;
  bool pa = true;
  friend bool operator==(const WordListRow&, const WordListRow&) = default;
};

// Every row, page after page of 500 in key order; "server" from 100,000 rows on, or when one row
// of a page does not decode. Never a partial list.
base::Result<std::vector<WordListRow>, TableError> fetch_word_list_rows(const konto::BackendConfig& config,
                                                                        std::string_view token);
// Success whether or not a row was removed.
base::Result<void, TableError> delete_word_list_row(const konto::BackendConfig& config, std::string_view token,
                                                    std::string_view key);
// Inserts each row or replaces the user's row with its key; the caller keeps batches small.
base::Result<void, TableError> upsert_word_list_rows(const konto::BackendConfig& config, std::string_view token,
                                                     std::span<const WordListRow> rows);

}  // namespace kvisl

template <>
struct base::json::RecordDesc<kvisl::WordListRow> {
  using T = kvisl::WordListRow;
  static constexpr std::string_view name = "Rad";
  static constexpr auto fields =
      field_list(field("nokkel", &T::nokkel), field("skrevet", &T::skrevet),
                      field("uttale", &T::uttale, Presence::Default), field("type", &T::type), field("pa", &T::pa));
};
