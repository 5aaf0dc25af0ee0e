#include "4_product/mcp/synk/synk_upload.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "4_product/mcp/synk/synk_rows.hpp"
#include "4_product/mote/store.hpp"
#include "2_tools/net_policy/net.hpp"
#include "base/log.hpp"
#include "1_ground/net/http.hpp"
#include "1_ground/net/url.hpp"
#include "base/poison.hpp"

namespace kvisl::mcp {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kUploadLimit = 30s;
constexpr std::string_view kMinutesTable = "/rest/v1/mote_referat";

bool plain_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

vimse::net::HttpRequest table_request(const MinutesUploadEnv& env, std::string method, std::string_view query) {
  vimse::net::HttpRequest request;
  request.method = std::move(method);
  request.url = fmt::format("{}{}?{}", env.backend.base, kMinutesTable, query);
  return request;
}

// The listing's page: every element an object with a text `mote_id`; none otherwise.
std::optional<std::vector<std::string>> listed_ids(std::string_view text) {
  auto tree = base::json::parse(text);
  if (!tree || !tree->is_array()) return std::nullopt;
  std::vector<std::string> ids;
  for (const base::json::Value& row : tree->as_array()) {
    const base::json::Value* id = row.is_object() ? row.find("mote_id") : nullptr;
    if (id == nullptr || !id->is_string()) return std::nullopt;
    ids.push_back(id->as_string());
  }
  return ids;
}

// Whether the meeting store is missing or can be listed. A store that exists but cannot be read
// would give no rows, and the run would then delete every row of the account.
bool meeting_store_listable(const fs::path& data_dir) {
  const fs::path moter = data_dir / "moter";
  std::error_code ec;
  const fs::file_status status = fs::status(moter, ec);
  if (status.type() == fs::file_type::not_found) return true;
  if (ec) return false;
  fs::directory_iterator it(moter, ec);
  return !ec;
}

// The pending-delete flags cleared under the lock, in the file as it stands now. With `only_if_on`
// they are cleared only while sync is still on for the same pending account, so a switch-off that
// came in since the run's read keeps its delete.
void clear_pending_delete(const MinutesUploadEnv& env, const fs::path& data_dir, const McpTilstand& seen,
                          bool only_if_on) {
  if (env.before_state_lock) env.before_state_lock();
  auto held = mcp_state_lock().lock();
  McpTilstand now = read_mcp_tilstand(data_dir);
  if (only_if_on && (!now.synk || now.venter_sletting_for != seen.venter_sletting_for)) return;
  now.venter_sletting = false;
  now.venter_sletting_for.reset();
  (void)write_mcp_tilstand(data_dir, now);
}

}  // namespace

std::string_view synk_feil_text(SynkFeil feil) {
  switch (feil) {
    case SynkFeil::nett: return "nett";
    case SynkFeil::innlogging: return "innlogging";
    case SynkFeil::server: return "server";
  }
  return "server";
}

MinutesUploadEnv app_minutes_upload_env() { return MinutesUploadEnv{konto::default_backend_config(), {}}; }

bool is_deletable_meeting_id(std::string_view id) {
  return id.size() >= 10 && id.size() <= 40 && std::all_of(id.begin(), id.end(), plain_id_char);
}

bool is_plain_user_id(std::string_view id) { return !id.empty() && std::all_of(id.begin(), id.end(), plain_id_char); }

namespace {

base::Task<base::Result<std::string, SynkFeil>> send_task(const MinutesUploadEnv& env, vimse::net::HttpRequest request,
                                                          std::string access_token) {
  if (!vimse::net::parse_url(request.url)) co_return base::err(SynkFeil::server);
  if (!check_address(NetPurpose::NoteSync, request.url)) co_return base::err(SynkFeil::nett);
  const vimse::net::HttpClient client = net_client(NetPurpose::NoteSync, request.url, env.backend.clock);
  request.connect_timeout = kUploadLimit;
  request.total_timeout = kUploadLimit;
  request.headers.push_back({"apikey", env.backend.key, false});
  request.headers.push_back({"Accept", "application/json", false});
  request.headers.push_back({"Authorization", "Bearer " + access_token, true});
  if (request.body.empty()) request.headers.push_back({"Content-Length", "0", false});
  base::Runtime* here = base::detail::current_runtime();
  base::Runtime& runtime = here != nullptr ? *here : base::shared_runtime();
  auto fetch = client.fetch_async(runtime, std::move(request));
  auto answer = co_await std::move(fetch);
  // An answer past the body's cap arrived: it is the server's fault, not the network's.
  if (!answer)
    co_return base::err(answer.error().kind == vimse::net::HttpErrorKind::TooLarge ? SynkFeil::server : SynkFeil::nett);
  const int status = answer->status;
  if (status >= 200 && status <= 299) co_return std::move(answer->body);
  if (status == 401 || status == 403) co_return base::err(SynkFeil::innlogging);
  co_return base::err(SynkFeil::server);
}

base::Task<base::Result<void, SynkFeil>> delete_task(const MinutesUploadEnv& env, std::string access_token,
                                                     std::string user_id, std::optional<std::vector<std::string>> ids) {
  std::string query = fmt::format("user_id=eq.{}", user_id);
  if (ids) {
    std::string joined;
    for (const std::string& id : *ids) {
      if (!is_deletable_meeting_id(id)) continue;
      if (!joined.empty()) joined.push_back(',');
      joined += id;
    }
    if (joined.empty()) co_return base::Result<void, SynkFeil>{};
    query += fmt::format("&mote_id=in.({})", joined);
  }
  auto request = table_request(env, "DELETE", query);
  request.headers.push_back({"Prefer", "return=minimal", false});
  auto send = send_backend_request(env, std::move(request), std::move(access_token));
  auto sent = co_await std::move(send);
  if (!sent) co_return base::err(sent.error());
  co_return base::Result<void, SynkFeil>{};
}

base::Task<base::Result<void, SynkFeil>> upsert_task(const MinutesUploadEnv& env, std::string access_token,
                                                     std::vector<base::json::Value> rows) {
  auto request = table_request(env, "POST", "on_conflict=user_id,mote_id");
  request.headers.push_back({"Prefer", "resolution=merge-duplicates,return=minimal", false});
  request.headers.push_back({"Content-Type", "application/json", false});
  request.body = base::json::to_string(base::json::Value(std::move(rows)));
  auto send = send_backend_request(env, std::move(request), std::move(access_token));
  auto sent = co_await std::move(send);
  if (!sent) co_return base::err(sent.error());
  co_return base::Result<void, SynkFeil>{};
}

// The rows of `ids` deleted a batch at a time, in their order; the first failure ends it. The
// caller awaits it at once, while what it refers to lives.
base::Task<base::Result<void, SynkFeil>> delete_in_batches(const MinutesUploadEnv& env, const std::string& access_token,
                                                           const std::string& user_id,
                                                           const std::vector<std::string>& ids) {
  for (std::size_t at = 0; at < ids.size(); at += kDeleteBatch) {
    const auto end = ids.begin() + static_cast<std::ptrdiff_t>(std::min(at + kDeleteBatch, ids.size()));
    std::vector<std::string> batch(ids.begin() + static_cast<std::ptrdiff_t>(at), end);
    auto some_rows = delete_minutes_rows(env, access_token, user_id, std::move(batch));
    auto gone = co_await std::move(some_rows);
    if (!gone) co_return base::err(gone.error());
  }
  co_return base::Result<void, SynkFeil>{};
}

base::Task<base::Result<UploadCount, SynkFeil>> upload_task(MinutesUploadEnv env, std::string access_token,
                                                              std::string user_id, fs::path data_dir, McpTilstand state) {
  // The id stands unescaped in every filter, the delete of every row among them: an id that could
  // change what a filter selects is never sent.
  if (!user_id.empty() && !is_plain_user_id(user_id)) co_return base::err(SynkFeil::server);

  // The delete that switching sync off left pending.
  const bool pending = !user_id.empty() && state.venter_sletting &&
                       (!state.venter_sletting_for || *state.venter_sletting_for == user_id);
  if (pending && !state.synk) {
    // Every row this folder sent: another computer of the account keeps its own. When what was
    // sent from here is no longer known, every row of the account goes, as nothing else is sure
    // to take this folder's.
    AccountSyncRecord record = read_account_sync_record(data_dir, user_id);
    SynkTilstand& sent_here = record.state;
    if (record.known) {
      std::vector<std::string> ours;
      for (const auto& entry : sent_here.rader) ours.push_back(entry.first);
      std::sort(ours.begin(), ours.end());
      auto deletes = delete_in_batches(env, access_token, user_id, ours);
      if (auto gone = co_await std::move(deletes); !gone) co_return base::err(gone.error());
    } else {
      auto every_row = delete_minutes_rows(env, access_token, user_id, std::nullopt);
      if (auto gone = co_await std::move(every_row); !gone) co_return base::err(gone.error());
    }
    clear_pending_delete(env, data_dir, state, false);
    // Nothing of this account's is up any more; the other accounts' rows stay remembered, and the
    // account stays named, known with no rows.
    sent_here.rader.clear();
    mark_sync_account_rebuilt(sent_here);
    select_sync_account(sent_here, "");
    (void)write_mcp_sync_state(data_dir, sent_here);
    base::log::info(kSynkLogTarget, "Minutes upload: off, every row deleted");
    co_return UploadCount{};
  }
  if (pending) clear_pending_delete(env, data_dir, state, true);
  if (!state.synk) co_return base::err(SynkFeil::innlogging);
  if (!is_plain_user_id(user_id)) co_return base::err(SynkFeil::server);

  // What the back end accepted before from this account, when the record knows it.
  AccountSyncRecord record = read_account_sync_record(data_dir, user_id);
  SynkTilstand& synced = record.state;

  // The local rows.
  if (!meeting_store_listable(data_dir)) co_return base::err(SynkFeil::server);
  std::vector<UploadRow> rows = build_upload_rows(data_dir, user_id, state.synk_transkript);
  std::unordered_set<std::string> local;
  for (const UploadRow& row : rows) local.insert(row.mote_id);
  // A meeting whose record no longer reads is damaged, not deleted: its row is neither sent nor
  // deleted, and what was sent of it stays remembered.
  for (std::string& id : mote::unreadable_meeting_ids(data_dir)) local.insert(std::move(id));

  // Every id the back end holds for the account, before anything changes.
  std::unordered_set<std::string> remote;
  for (std::size_t offset = 0;;) {
    const std::string query =
        fmt::format("select=mote_id&user_id=eq.{}&order=mote_id&limit={}&offset={}", user_id, kListingPage, offset);
    auto listing = send_backend_request(env, table_request(env, "GET", query), access_token);
    auto page = co_await std::move(listing);
    if (!page) co_return base::err(page.error());
    auto ids = listed_ids(*page);
    if (!ids) co_return base::err(SynkFeil::server);
    offset += ids->size();
    for (std::string& id : *ids) remote.insert(std::move(id));
    if (ids->size() < kListingPage) break;
    if (offset > kListingCeiling) co_return base::err(SynkFeil::server);
  }

  // What to send and what to delete.
  std::vector<const UploadRow*> to_send;
  for (const UploadRow& row : rows) {
    auto kept = synced.rader.find(row.mote_id);
    const bool unchanged = remote.contains(row.mote_id) && kept != synced.rader.end() && kept->second == row.fingerprint;
    if (!unchanged) to_send.push_back(&row);
  }
  // Only rows this folder uploaded itself: a row it never sent is another computer's meeting. With
  // its record lost, the account's rows as the back end listed them decide: every one without a
  // meeting here goes (another computer sends its own again at its next run), so a meeting deleted
  // meanwhile does not stay up for good.
  std::vector<std::string> to_delete;
  for (const std::string& id : remote)
    if (!local.contains(id) && (!record.known || synced.rader.contains(id))) to_delete.push_back(id);
  std::sort(to_delete.begin(), to_delete.end());

  // Deletes.
  auto deletes = delete_in_batches(env, access_token, user_id, to_delete);
  if (auto gone = co_await std::move(deletes); !gone) co_return base::err(gone.error());

  // Only what exists here is remembered; the account's rows are known again once the back end's
  // have decided what was deleted.
  std::erase_if(synced.rader, [&](const auto& entry) { return !local.contains(entry.first); });
  mark_sync_account_rebuilt(synced);
  (void)write_mcp_sync_state(data_dir, synced);

  // Upserts, the state written after every call so that nothing accepted is sent again.
  std::size_t refused = 0;
  for (std::size_t at = 0; at < to_send.size(); at += kUpsertBatch) {
    const std::span<const UploadRow* const> batch(to_send.data() + at, std::min(kUpsertBatch, to_send.size() - at));
    std::vector<base::json::Value> objects;
    for (const UploadRow* row : batch) objects.push_back(row->row_object);
    auto upsert = upsert_minutes_rows(env, access_token, std::move(objects));
    auto sent = co_await std::move(upsert);
    if (sent) {
      for (const UploadRow* row : batch) synced.rader[row->mote_id] = row->fingerprint;
      (void)write_mcp_sync_state(data_dir, synced);
      continue;
    }
    if (sent.error() != SynkFeil::server) co_return base::err(sent.error());
    // One row the back end refuses must not hold back the others of its call.
    for (const UploadRow* row : batch) {
      std::vector<base::json::Value> single{row->row_object};
      auto upsert_one = upsert_minutes_rows(env, access_token, std::move(single));
      auto one = co_await std::move(upsert_one);
      if (one) {
        synced.rader[row->mote_id] = row->fingerprint;
      } else if (one.error() == SynkFeil::server) {
        ++refused;
      } else {
        (void)write_mcp_sync_state(data_dir, synced);
        co_return base::err(one.error());
      }
    }
    (void)write_mcp_sync_state(data_dir, synced);
  }

  base::log::info(kSynkLogTarget, "Minutes upload: {} up, {} refused, {} deleted, {} here", to_send.size() - refused,
                  refused, to_delete.size(), rows.size());
  co_return UploadCount{static_cast<std::uint32_t>(rows.size() - refused), static_cast<std::uint32_t>(to_send.size()),
                        static_cast<std::uint32_t>(refused)};
}

}  // namespace

// Plain functions in front of the coroutines: g++ 12 destroys a prvalue argument of a coroutine's
// by-value parameter twice, so the arguments reach them as named values.
base::Task<base::Result<std::string, SynkFeil>> send_backend_request(const MinutesUploadEnv& env,
                                                                     vimse::net::HttpRequest request,
                                                                     std::string access_token) {
  return send_task(env, std::move(request), std::move(access_token));
}

base::Task<base::Result<void, SynkFeil>> delete_minutes_rows(const MinutesUploadEnv& env, std::string access_token,
                                                             std::string user_id,
                                                             std::optional<std::vector<std::string>> ids) {
  return delete_task(env, std::move(access_token), std::move(user_id), std::move(ids));
}

base::Task<base::Result<void, SynkFeil>> upsert_minutes_rows(const MinutesUploadEnv& env, std::string access_token,
                                                             std::vector<base::json::Value> rows) {
  return upsert_task(env, std::move(access_token), std::move(rows));
}

base::Task<base::Result<UploadCount, SynkFeil>> run_minutes_upload(MinutesUploadEnv env, std::string access_token,
                                                                     std::string user_id, fs::path data_dir,
                                                                     McpTilstand state) {
  return upload_task(std::move(env), std::move(access_token), std::move(user_id), std::move(data_dir),
                     std::move(state));
}

}  // namespace kvisl::mcp
