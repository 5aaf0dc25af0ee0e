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

#include "base/json.hpp"
#include "base/result.hpp"

namespace kvisl::konto {
struct BackendConfig;
}

namespace vimse::net {
struct HttpRequest;
}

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

using TableError = std::string_view;

struct BackendTextAnswer {
  int status = 0;
  std::string body;
};

// One request of the user's data with a total limit of 20 s: the publishable key, the token as a
// secret bearer, and the whole body read before the status. Fails only with "server" (the address
// does not parse) or "nett" (the policy refused it, nothing sent; or sending or reading failed).
base::Result<BackendTextAnswer, TableError> send_backend_request(const konto::BackendConfig& config,
                                                                 std::string_view token,
                                                                 vimse::net::HttpRequest request);

// send_backend_request, then the status: the body of a 2xx answer, else "innlogging" (401, 403),
// "ingen_tabell" (404) or "server".
base::Result<std::string, TableError> send_table_request(const konto::BackendConfig& config, std::string_view token,
                                                         vimse::net::HttpRequest request);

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
