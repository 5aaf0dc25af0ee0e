/*
 * Moves notes between this program and a hosted table over HTTP: rows are read back into heads and
 * whole notes, and local notes and deletions are written as rows. Every address is built by
 * notes_table_url and every request leaves through send_table_request; the two reads share
 * get_rows, which also insists on a JSON array. A row that does not decode is dropped on its own,
 * while a failed request ends the call with its code and discards what was gathered. Uploads
 * serialise each row first, measure it, and pack it into arrays sent one after another. No state
 * is kept between calls.
 */
#include "4_product/notat/synk_table.hpp"

#include <fmt/format.h>

#include "2_tools/konto/backend.hpp"
#include "1_ground/net/form.hpp"
#include "1_ground/net/http.hpp"
#include "1_ground/net/url.hpp"
#include "base/time_text.hpp"

namespace kvisl::notat {

namespace json = base::json;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kTable = "/rest/v1/notat";

// An absent text and an unreadable one both give none, so a caller that must tell them apart tests
// the text first, as head_from_row does for `slettet`.
std::optional<std::int64_t> time_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return base::parse_rfc3339_ms(*text);
}

// The body of a successful GET as an array of rows, or the request's code ("server" when the
// body is not an array).
base::Result<json::Array, TableError> get_rows(const konto::BackendConfig& config, std::string_view token,
                                               const Pairs& pairs) {
  auto url = notes_table_url(config, pairs);
  if (!url) return base::err(url.error());
  vimse::net::HttpRequest request;
  request.url = std::move(*url);
  auto body = send_table_request(config, token, std::move(request));
  if (!body) return base::err(body.error());
  auto tree = json::parse(*body);
  // A body that is not JSON gets the same code as JSON of another shape.
  if (!tree || !tree->is_array()) return base::err(TableError("server"));
  return std::move(tree->as_array());
}

// A member of the wrong type, such as a numeric id, makes the whole row none.
std::optional<Ra> decoded(const json::Value& element) {
  auto row = json::from_value<Ra>(element);
  if (!row) return std::nullopt;
  return std::move(*row);
}

}  // namespace

std::optional<NotatHode> head_from_row(const Ra& row) {
  if (!row.id || !is_valid_note_id(*row.id)) return std::nullopt;
  const auto oppdatert = time_of(row.oppdatert);
  if (!oppdatert) return std::nullopt;
  std::optional<std::int64_t> slettet;
  // Left empty, an unreadable deletion time would make a deleted row look live.
  if (row.slettet) slettet = time_of(row.slettet).value_or(*oppdatert);
  return NotatHode{*row.id, *oppdatert, slettet};
}

std::optional<ServerNotat> server_note_from_row(const Ra& row) {
  auto head = head_from_row(row);
  // A deleted row needs its text too, though "" will do; a null text is refused here but still
  // yields a head.
  if (!head || !row.tekst) return std::nullopt;
  const std::int64_t opprettet = time_of(row.opprettet).value_or(head->oppdatert);
  return ServerNotat{std::move(head->id), *row.tekst, opprettet, head->oppdatert, head->slettet};
}

NotatRad note_row(const Notat& note) {
  // The null is sent, not left out: the upsert merges the columns it receives, so an omitted
  // `slettet` would leave an earlier deletion time standing.
  return NotatRad{note.id, note.tekst, base::format_rfc3339_utc_ms(note.opprettet),
                  base::format_rfc3339_utc_ms(note.endret), std::nullopt};
}

NotatRad deletion_row(std::string_view id, std::int64_t time) {
  const std::string at = base::format_rfc3339_utc_ms(time);
  return NotatRad{std::string(id), "", at, at, at};
}

base::Result<std::string, TableError> notes_table_url(const konto::BackendConfig& config,
                                                      std::span<const std::pair<std::string, std::string>> pairs) {
  std::string url = konto::project_url(config, kTable);
  char separator = '?';
  for (const auto& [key, value] : pairs) {
    fmt::format_to(std::back_inserter(url), "{}{}={}", separator, vimse::net::form_encode(key),
                   vimse::net::form_encode(value));
    separator = '&';
  }
  if (!vimse::net::parse_url(url)) return base::err(TableError("server"));
  return url;
}

base::Result<std::vector<NotatHode>, TableError> list_remote_heads(const konto::BackendConfig& config,
                                                                   std::string_view token) {
  std::vector<NotatHode> heads;
  for (std::size_t offset = 0; offset < kMostHeads; offset += kHeadsPage) {
    // Offsets only fit together when each request sorts alike; without the order, pages could
    // repeat or miss rows.
    const Pairs pairs = {{"select", "id,oppdatert,slettet"},
                         {"order", "id"},
                         {"limit", std::to_string(kHeadsPage)},
                         {"offset", std::to_string(offset)}};
    auto page = get_rows(config, token, pairs);
    if (!page) return base::err(page.error());
    // A page is full by its elements, decodable or not, so a bad row never ends the listing early.
    const std::size_t elements = page->size();
    for (const json::Value& element : *page) {
      if (auto row = decoded(element))
        if (auto head = head_from_row(*row)) heads.push_back(std::move(*head));
    }
    // 999 elements end the listing after one request; exactly 1000 cost a second, empty page.
    if (elements < kHeadsPage) break;
  }
  return heads;
}

base::Result<std::vector<ServerNotat>, TableError> fetch_remote_notes(const konto::BackendConfig& config,
                                                                      std::string_view token,
                                                                      std::span<const std::string> ids) {
  // Filtering comes before chunking, so each chunk but the last holds 100 ids and a list with no
  // valid id sends nothing.
  std::vector<std::string> valid;
  for (const std::string& id : ids)
    if (is_valid_note_id(id)) valid.push_back(id);
  std::vector<ServerNotat> notes;
  for (std::size_t at = 0; at < valid.size(); at += kFetchChunk) {
    const std::span<const std::string> chunk(valid.data() + at, std::min(kFetchChunk, valid.size() - at));
    const Pairs pairs = {{"select", "id,tekst,opprettet,oppdatert,slettet"},
                         {"id", fmt::format("in.({})", fmt::join(chunk, ","))}};
    // An id the table lacks just gives no row, so the result can be shorter than the request and
    // has to be matched by id.
    auto rows = get_rows(config, token, pairs);
    if (!rows) return base::err(rows.error());
    for (const json::Value& element : *rows) {
      if (auto row = decoded(element))
        if (auto note = server_note_from_row(*row)) notes.push_back(std::move(*note));
    }
  }
  return notes;
}

base::Result<void, TableError> upload_note_rows(const konto::BackendConfig& config, std::string_view token,
                                                std::span<const NotatRad> rows) {
  // Names the columns that decide which stored row a sent row merges into; the rows themselves
  // carry no user_id.
  const Pairs pairs = {{"on_conflict", "user_id,id"}};
  auto url = notes_table_url(config, pairs);
  if (!url) return base::err(url.error());

  auto send = [&](const std::string& body) -> base::Result<void, TableError> {
    vimse::net::HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.headers.push_back({"Prefer", "resolution=merge-duplicates,return=minimal", false});
    request.headers.push_back({"Content-Type", "application/json", false});
    request.body = body;
    auto answer = send_table_request(config, token, std::move(request));
    if (!answer) return base::err(answer.error());
    return {};
  };

  std::string batch;
  std::size_t batch_rows = 0;
  std::size_t batch_bytes = 0;
  for (const NotatRad& row : rows) {
    const std::string text = json::to_string(row);
    // The extra byte is the bracket or comma before the row; the closing bracket is not counted.
    const std::size_t size = text.size() + 1;
    // The row count test lets an oversized row into an empty batch, where it would otherwise never
    // fit.
    if (batch_rows > 0 && (batch_rows >= kMostBatchRows || batch_bytes + size > kMostBatchBytes)) {
      // Batches already sent stay stored when a later one fails; sending all the rows again merges
      // onto them.
      if (auto sent = send(batch + "]"); !sent) return sent;
      batch.clear();
      batch_rows = 0;
      batch_bytes = 0;
    }
    batch += batch_rows == 0 ? "[" : ",";
    batch += text;
    ++batch_rows;
    batch_bytes += size;
  }
  if (batch_rows > 0) return send(batch + "]");
  return {};
}

}  // namespace kvisl::notat
