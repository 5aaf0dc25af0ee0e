/*
 * Turns the sync's reads and writes into HTTP requests on one table and passes each to
 * send_table_request, whose error code goes back unchanged. Only the read decodes a reply; the two
 * writes look at success alone. No state is kept between calls.
 */
#include "2_tools/dict_store/synk_table.hpp"

#include <fmt/core.h>

#include "2_tools/konto/backend.hpp"
#include "1_ground/net/form.hpp"
#include "1_ground/net/http.hpp"
#include "1_ground/net/url.hpp"

namespace kvisl {

namespace {

// Serves as the limit in the request and as the test for the last page, so both must stay the same
// value.
constexpr std::size_t kPageSize = 500;
constexpr std::size_t kSynkTableMostRows = 99'999;
constexpr std::string_view kTable = "/rest/v1/ordliste";

vimse::net::HttpRequest prepared(std::string method, std::string url) {
  vimse::net::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  return request;
}

}  // namespace

base::Result<std::vector<WordListRow>, TableError> fetch_word_list_rows(const konto::BackendConfig& config,
                                                                        std::string_view token) {
  std::vector<WordListRow> rows;
  for (;;) {
    // The rows gathered so far are the next offset: 0, 500, 1000. Ordering by key gives the
    // offsets a fixed meaning from page to page.
    const std::string url = fmt::format("{}{}?select=nokkel,skrevet,uttale,type,pa&order=nokkel&limit={}&offset={}",
                                        config.base, kTable, kPageSize, rows.size());
    auto body = send_table_request(config, token, prepared("GET", url));
    if (!body) return base::err(body.error());
    auto page = base::json::from_str<std::vector<WordListRow>>(*body);
    if (!page) return base::err(TableError("server"));
    const std::size_t got = page->size();
    rows.insert(rows.end(), std::make_move_iterator(page->begin()), std::make_move_iterator(page->end()));
    // A short page is the last one. With exactly 500 rows a second request is made, and its empty
    // page ends the loop.
    if (got < kPageSize) return rows;
    // Tested after full pages only: 199 pages give 99,500 rows and go on, the 200th gives 100,000
    // and fails.
    if (rows.size() > kSynkTableMostRows) return base::err(TableError("server"));
  }
}

base::Result<void, TableError> delete_word_list_row(const konto::BackendConfig& config, std::string_view token,
                                                    std::string_view key) {
  // The operator and the key are encoded together, so a space or "&" in a word stays part of the
  // value.
  auto request = prepared("DELETE", config.base + std::string(kTable) + "?nokkel=" +
                                        vimse::net::form_encode("eq." + std::string(key)));
  request.headers.push_back({"Prefer", "return=minimal", false});
  auto body = send_table_request(config, token, std::move(request));
  if (!body) return base::err(body.error());
  return {};
}

base::Result<void, TableError> upsert_word_list_rows(const konto::BackendConfig& config, std::string_view token,
                                                     std::span<const WordListRow> rows) {
  // The conflict target names user_id, although the rows in the body carry no such member.
  auto request = prepared("POST", config.base + std::string(kTable) + "?on_conflict=user_id,nokkel");
  // Makes a row whose key exists replace the old one instead of failing the request. The sync
  // sends distinct keys, so rows of one batch do not meet each other.
  request.headers.push_back({"Prefer", "resolution=merge-duplicates,return=minimal", false});
  request.headers.push_back({"Content-Type", "application/json", false});
  request.body = base::json::to_string(std::vector<WordListRow>(rows.begin(), rows.end()));
  auto body = send_table_request(config, token, std::move(request));
  if (!body) return base::err(body.error());
  return {};
}

}  // namespace kvisl
