#pragma once
// The hosted back end's notes table ("/rest/v1/notat") as the notes sync reaches it: a paged
// listing of the heads of the token's user's rows, a fetch of whole rows by id and a batched
// upsert. Times travel as RFC 3339 texts and are Unix milliseconds here. Each request blocks its
// plain thread (never a task of a runtime) and fails with one short code: "nett", "innlogging",
// "ingen_tabell" or "server". Rows that do not decode are skipped. Nothing here logs.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "2_tools/backend_table/table_request.hpp"
#include "4_product/notat/store.hpp"
#include "base/result.hpp"

namespace kvisl::konto {
struct BackendConfig;
}

namespace kvisl::notat {

// A row as received: a member missing or null is absent.
struct Ra {
  std::optional<std::string> id;
  std::optional<std::string> tekst;
  std::optional<std::string> opprettet;
  std::optional<std::string> oppdatert;
  std::optional<std::string> slettet;
};

// The head of a row, from the listing.
struct NotatHode {
  std::string id;
  std::int64_t oppdatert = 0;
  std::optional<std::int64_t> slettet;  // present: deleted on the back end at that time
  friend bool operator==(const NotatHode&, const NotatHode&) = default;
};

// A whole row, from the fetch.
struct ServerNotat {
  std::string id;
  std::string tekst;
  std::int64_t opprettet = 0;
  std::int64_t oppdatert = 0;
  std::optional<std::int64_t> slettet;
  friend bool operator==(const ServerNotat&, const ServerNotat&) = default;
};

// A row as sent; `slettet` is written as null for a live note.
struct NotatRad {
  std::string id;
  std::string tekst;
  std::string opprettet;
  std::string oppdatert;
  std::optional<std::string> slettet;
  friend bool operator==(const NotatRad&, const NotatRad&) = default;
};

inline constexpr std::size_t kHeadsPage = 1000;
inline constexpr std::size_t kMostHeads = 25'000;
inline constexpr std::size_t kFetchChunk = 100;
inline constexpr std::size_t kMostBatchRows = 200;
inline constexpr std::size_t kMostBatchBytes = 524'288;

// The head of a decoded row, or none (an invalid id, an `oppdatert` missing or not a date-time).
// A `slettet` that does not read counts as a delete at `oppdatert`.
std::optional<NotatHode> head_from_row(const Ra& row);
// The same with a text required; a missing or unreadable `opprettet` takes `oppdatert`.
std::optional<ServerNotat> server_note_from_row(const Ra& row);

// The row of a local note: `oppdatert` is its `endret`.
NotatRad note_row(const Notat& note);
// The row that tells the back end an id was deleted at `time`: an empty text, the time thrice.
NotatRad deletion_row(std::string_view id, std::int64_t time);

// The project's "/rest/v1/notat" with the pairs form-encoded in order; "server" when it does not
// parse as an address.
base::Result<std::string, TableError> notes_table_url(const konto::BackendConfig& config,
                                                      std::span<const std::pair<std::string, std::string>> pairs);

// Every head, 1000 a page in id order, at most 25 pages.
base::Result<std::vector<NotatHode>, TableError> list_remote_heads(const konto::BackendConfig& config,
                                                                   std::string_view token);
// The valid ids' rows, 100 ids a request, chunk by chunk in the order received.
base::Result<std::vector<ServerNotat>, TableError> fetch_remote_notes(const konto::BackendConfig& config,
                                                                      std::string_view token,
                                                                      std::span<const std::string> ids);
// The rows in batches of at most 200 rows and 524,288 measured bytes (a bigger row alone); the
// first failing batch ends it.
base::Result<void, TableError> upload_note_rows(const konto::BackendConfig& config, std::string_view token,
                                                std::span<const NotatRad> rows);

}  // namespace kvisl::notat

template <>
struct base::json::RecordDesc<kvisl::notat::Ra> {
  using T = kvisl::notat::Ra;
  static constexpr std::string_view name = "Ra";
  static constexpr auto fields =
      field_list(field("id", &T::id), field("tekst", &T::tekst), field("opprettet", &T::opprettet),
                      field("oppdatert", &T::oppdatert), field("slettet", &T::slettet));
};

template <>
struct base::json::RecordDesc<kvisl::notat::NotatRad> {
  using T = kvisl::notat::NotatRad;
  static constexpr std::string_view name = "NotatRad";
  static constexpr auto fields =
      field_list(field("id", &T::id), field("tekst", &T::tekst), field("opprettet", &T::opprettet),
                      field("oppdatert", &T::oppdatert), field("slettet", &T::slettet));
};
