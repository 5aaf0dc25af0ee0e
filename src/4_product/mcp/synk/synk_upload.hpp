#pragma once
// The minutes upload: one run makes the account's rows in the back end's table `mote_referat`
// equal to the rows of its local meetings. It sends new and changed rows, deletes rows whose
// meeting is gone, remembers in `mcp/synk.json` what the back end accepted, and carries out the
// delete of every row that switching sync off left pending. A task of a runtime; its requests run
// on that runtime's blocking pool.
//
//   auto count = co_await run_minutes_upload(env, token, user_id, data_dir, read_mcp_tilstand(data_dir));
//   if (count && count->avvist > 0) ... the back end refused rows: no clean run
//   if (!count) record_mcp_sync_failed(std::string(synk_feil_text(count.error())));
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "2_tools/konto/backend.hpp"
#include "4_product/mcp/state.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace vimse::net {
struct HttpRequest;
}

namespace kvisl::mcp {

inline constexpr std::string_view kSynkLogTarget = "vimse_app_lib::kvisl::mcp::synk";

// Why a run failed; its text is what the last-run record keeps.
enum class SynkFeil : std::uint8_t {
  nett,        // not sent or not read, or the network policy refused the address
  innlogging,  // 401 or 403; or sync off with a pending delete of another account
  server,      // any other answer, a listing that does not read or is too long, a bad address or id
};
std::string_view synk_feil_text(SynkFeil feil);

inline constexpr std::size_t kListingPage = 500;
inline constexpr std::size_t kListingCeiling = 99'999;
inline constexpr std::size_t kDeleteBatch = 50;
inline constexpr std::size_t kUpsertBatch = 10;

// What a run reaches besides its inputs.
struct MinutesUploadEnv {
  konto::BackendConfig backend;
  // Tests only: called after the run decided to clear the pending-delete flags and before it takes
  // mcp_state_lock, where a switch changed by the user can land.
  std::function<void()> before_state_lock;
};

// The build's back end, nothing else.
MinutesUploadEnv app_minutes_upload_env();

// A meeting id a delete may name: 10 to 40 ASCII letters, digits or "-".
bool is_deletable_meeting_id(std::string_view id);
// A user id that may stand unescaped in a filter: not empty, ASCII letters, digits or "-" only.
bool is_plain_user_id(std::string_view id);

// One request to the back end with a total limit of 30 s: the answer text of a 2xx answer.
base::Task<base::Result<std::string, SynkFeil>> send_backend_request(const MinutesUploadEnv& env,
                                                                     vimse::net::HttpRequest request,
                                                                     std::string access_token);
// Without a list every row of the account; with one the rows of its deletable ids (none: no request).
base::Task<base::Result<void, SynkFeil>> delete_minutes_rows(const MinutesUploadEnv& env, std::string access_token,
                                                             std::string user_id,
                                                             std::optional<std::vector<std::string>> ids);
// Inserts or replaces the rows in one request, merged on (user_id, mote_id).
base::Task<base::Result<void, SynkFeil>> upsert_minutes_rows(const MinutesUploadEnv& env, std::string access_token,
                                                             std::vector<base::json::Value> rows);

// What a run that went to its end did.
struct UploadCount {
  std::uint32_t antall = 0;  // local rows the back end holds, less those it refused
  std::uint32_t sendt = 0;   // rows offered to the back end this run
  std::uint32_t avvist = 0;  // of those, rows it refused for a reason of its own
  friend bool operator==(const UploadCount&, const UploadCount&) = default;
};

// One run. Rows are deleted from the back end only when this data folder uploaded them itself (its
// `mcp/synk.json` names them) and their meeting is gone here, or sync was switched off here:
// another computer of the same account keeps its rows.
base::Task<base::Result<UploadCount, SynkFeil>> run_minutes_upload(MinutesUploadEnv env, std::string access_token,
                                                                     std::string user_id,
                                                                     std::filesystem::path data_dir,
                                                                     McpTilstand state);

}  // namespace kvisl::mcp
