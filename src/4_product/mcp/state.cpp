#include "4_product/mcp/state.hpp"

#include <algorithm>

#include "base/fs.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace kvisl::mcp {

namespace fs = std::filesystem;

namespace {

// Reads a whole state file leniently: nothing when it is missing, unreadable or does not read as T.
template <class T>
std::optional<T> read_state_file_text(std::string_view text, bool object_only) {
  auto tree = base::json::parse(text, base::json::RepeatedKeys::Keep);
  if (!tree || (object_only && !tree->is_object())) return std::nullopt;
  auto record = base::json::read<T>(*tree, base::json::Reader(text));
  if (!record) return std::nullopt;
  return std::move(*record);
}

template <class T>
std::optional<T> read_state_file(const fs::path& path, bool object_only) {
  auto text = base::read_file(path);
  if (!text) return std::nullopt;
  return read_state_file_text<T>(*text, object_only);
}

// Before a state file that was read leniently is written over: a damaged one, which read as the
// defaults, is kept beside the new one.
template <class T, bool ObjectOnly>
base::Result<void, std::error_code> keep_unreadable(const fs::path& file, std::string_view what) {
  auto aside = base::keep_before_writing(
      file, [](std::string_view text) { return read_state_file_text<T>(text, ObjectOnly).has_value(); }, what,
      "vimse_app_lib::kvisl::mcp");
  if (!aside) return base::err(aside.error());
  return {};
}

base::PoisonMutex<std::optional<SynkInfo>>& sync_info_cell() {
  static base::PoisonMutex<std::optional<SynkInfo>> cell;
  return cell;
}

}  // namespace

base::Result<void, std::error_code> write_state_file(const fs::path& data_dir, std::string_view name, std::string text) {
  std::error_code ec;
  fs::create_directories(data_dir / kMcpFolder, ec);
  if (ec) return base::err(ec);
  return vimse::write_file_atomically(data_dir / kMcpFolder / name, std::move(text));
}

McpTilstand read_mcp_tilstand(const fs::path& data_dir) {
  return read_state_file<McpTilstand>(data_dir / kMcpFolder / kSwitchFile, true).value_or(McpTilstand{});
}

std::string mcp_tilstand_file_text(const McpTilstand& state) { return base::json::to_string_pretty(state); }

base::Result<void, std::error_code> write_mcp_tilstand(const fs::path& data_dir, const McpTilstand& state) {
  // The switches were read as off from a damaged file: that file is kept beside the new one.
  TRY_VOID((keep_unreadable<McpTilstand, true>(data_dir / kMcpFolder / kSwitchFile, "MCP switches")));
  return write_state_file(data_dir, kSwitchFile, mcp_tilstand_file_text(state));
}

base::PoisonMutex<McpStateLockTag>& mcp_state_lock() {
  static base::PoisonMutex<McpStateLockTag> lock;
  return lock;
}

SynkTilstand read_mcp_sync_state(const fs::path& data_dir) {
  return read_state_file<SynkTilstand>(data_dir / kMcpFolder / kSyncStateFile, false).value_or(SynkTilstand{});
}

std::optional<SynkTilstand> read_mcp_sync_record(const fs::path& data_dir) {
  auto text = base::read_file(data_dir / kMcpFolder / kSyncStateFile);
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) return SynkTilstand{};
    return std::nullopt;
  }
  return read_state_file_text<SynkTilstand>(*text, false);
}

base::Result<void, std::error_code> write_mcp_sync_state(const fs::path& data_dir, const SynkTilstand& state) {
  // The upload record was read as empty from a damaged file: that file is kept beside the new one.
  TRY_VOID((keep_unreadable<SynkTilstand, false>(data_dir / kMcpFolder / kSyncStateFile, "upload record")));
  return write_state_file(data_dir, kSyncStateFile, base::json::to_string_pretty(state));
}

void select_sync_account(SynkTilstand& state, const std::string& user_id) {
  if (state.user_id == user_id) return;
  // An account that ran here stays named, its rows none or many: a record knows only those it names.
  if (!state.user_id.empty()) state.kontoer[state.user_id] = std::move(state.rader);
  state.rader.clear();
  if (auto own = state.kontoer.find(user_id); own != state.kontoer.end()) {
    state.rader = std::move(own->second);
    state.kontoer.erase(own);
  }
  state.user_id = user_id;
}

AccountSyncRecord read_account_sync_record(const fs::path& data_dir, const std::string& user_id) {
  // Which accounts the record knows what this folder sent for, by the form it has:
  //   no file                       nothing was sent from here: every account
  //   `user_id` and `rader` alone   the account it names: before accounts were kept apart, another
  //                                 account's sign-in dropped the rows of the one before
  //   with `kontoer`                the accounts it names: `user_id` and those of `kontoer`
  //   with `gjenoppbygd_for`        a damaged record was replaced: those that list names
  //   unreadable                    none, and it starts again as the form above
  // Only the upload writes the file, and one run at a time: it is still missing when read.
  std::error_code ec;
  const bool no_file = fs::symlink_status(data_dir / kMcpFolder / kSyncStateFile, ec).type() == fs::file_type::not_found;
  std::optional<SynkTilstand> record = read_mcp_sync_record(data_dir);
  AccountSyncRecord out;
  if (!record) {
    out.state.gjenoppbygd_for.emplace();
    out.known = false;
  } else if (const auto& rebuilt = record->gjenoppbygd_for) {
    out.known = std::find(rebuilt->begin(), rebuilt->end(), user_id) != rebuilt->end();
  } else {
    out.known = no_file || record->user_id == user_id || record->kontoer.contains(user_id);
  }
  if (record) out.state = std::move(*record);
  select_sync_account(out.state, user_id);
  return out;
}

void mark_sync_account_rebuilt(SynkTilstand& state) {
  if (!state.gjenoppbygd_for) return;
  auto& rebuilt = *state.gjenoppbygd_for;
  if (std::find(rebuilt.begin(), rebuilt.end(), state.user_id) == rebuilt.end()) rebuilt.push_back(state.user_id);
  std::sort(rebuilt.begin(), rebuilt.end());
}

std::optional<std::string> mcp_sync_user_id(const fs::path& data_dir) {
  SynkTilstand state = read_mcp_sync_state(data_dir);
  if (state.user_id.empty()) return std::nullopt;
  return std::move(state.user_id);
}

SynkInfo mcp_sync_info() { return sync_info_cell().lock()->value_or(SynkInfo{}); }

void record_mcp_sync_done(std::int64_t now_ms, std::uint32_t antall) {
  auto held = sync_info_cell().lock();
  SynkInfo& info = held->has_value() ? **held : held->emplace();
  info.sist = now_ms;
  info.antall = antall;
  info.feil.reset();
}

void record_mcp_sync_failed(std::string feil) {
  auto held = sync_info_cell().lock();
  SynkInfo& info = held->has_value() ? **held : held->emplace();
  info.feil = std::move(feil);
}

std::optional<SynkInfo> mcp_sync_record_for_tests() { return *sync_info_cell().lock(); }

void restore_mcp_sync_record_for_tests(std::optional<SynkInfo> record) { *sync_info_cell().lock() = std::move(record); }

}  // namespace kvisl::mcp
