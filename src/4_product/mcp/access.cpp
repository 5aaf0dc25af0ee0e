/*
 * Shows and changes how an assistant may reach the user's data: the local switch, the sync
 * switches and the entry in the desktop assistant's configuration file. Each action makes its
 * checks first, then writes, and returns either a newly built status or an error text for the
 * page. Switches are written through change_switches, while the rules for sync stand in
 * update_sync_switches, which touches no file. Folders, the signed-in user and the sync wake-up
 * come in through McpAccessEnv.
 */
#include "4_product/mcp/access.hpp"

#include "base/clock.hpp"
#include "1_ground/env/portable.hpp"
#include "2_tools/konto/account.hpp"
#include "4_product/mcp/sync_wake.hpp"
#include "2_tools/net_policy/hosts.hpp"
#include "base/log.hpp"

namespace kvisl::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAccessLogTarget = "vimse_app_lib::kvisl::mcp";

using Answer = base::Result<McpStatus, std::string>;

// The page's word, then what went wrong where there is more to say ("skrivefeil: <why>"): a write
// error or a refused link tells the user what to mend. The log keeps the same line.
std::string failure_text(const fs::path& file, const ConfigFailure& f) {
  std::string text(config_failure_word(f.kind));
  if (!f.detail.empty()) text += ": " + f.detail;
  base::log::warn(kAccessLogTarget, "mcp: could not write {}: {}", file.string(), text);
  return text;
}

// One read-change-write of the switch file under the state lock.
template <class Change>
base::Result<void, std::string> change_switches(const fs::path& data, Change change) {
  // The lock is held until the function returns. The change is applied to what the file holds now,
  // not to a copy the caller read earlier, so a switch set by another holder of the lock is not
  // lost.
  auto lock = mcp_state_lock().lock();
  McpTilstand state = read_mcp_tilstand(data);
  change(state);
  if (!write_mcp_tilstand(data, state)) return base::err(std::string("skrivefeil"));
  return {};
}

}  // namespace

std::string mcp_connector_url() { return "https://" + std::string(net_host_settings().mcp) + "/mcp"; }

// Works out the new switches from the old. Say u1 uploaded last and u2 is signed in: turning sync
// off leaves a delete pending for u1. If u2 then turns sync on, that delete stays; if u1 does, it
// is cancelled.
McpTilstand update_sync_switches(McpTilstand state, bool synk, bool transkript,
                                 const std::optional<std::string>& last_uploaded,
                                 const std::optional<std::string>& signed_in) {
  // An empty user id counts as unknown, and an unknown user cancels no pending delete.
  const bool signed_in_known = signed_in && !signed_in->empty();
  if (synk) {
    state.synk = true;
    state.synk_transkript = transkript;
    // The pending delete of this user's rows is no longer wanted; another user's still is.
    if (state.venter_sletting && signed_in_known &&
        (!state.venter_sletting_for || *state.venter_sletting_for == *signed_in)) {
      state.venter_sletting = false;
      state.venter_sletting_for.reset();
    }
  } else if (state.synk) {
    state.synk = false;
    state.synk_transkript = false;
    state.venter_sletting = true;
    // The rows to delete belong to whoever uploaded them, who may not be the one signed in now.
    // The signed-in user is only the fallback, and with neither known the delete is pending
    // without a name.
    state.venter_sletting_for = last_uploaded ? last_uploaded : signed_in;
  } else {
    // Sync was already off, so no new delete is asked for and a pending one stays as it is.
    // Transcripts cannot be on without sync.
    state.synk_transkript = false;
  }
  return state;
}

McpAccessEnv app_mcp_access_env() {
  return {
      .data_folder = vimse::app_data_dir,
      .signed_in_user = []() -> std::optional<std::string> {
        // The session must be loaded before current_account is asked, or a stored sign-in could
        // look like none.
        ensure_session_loaded(base::system_clock().wall());
        if (auto account = current_account()) return account->user_id;
        return std::nullopt;
      },
      .nudge_sync = nudge_mcp_sync,
      .assistants = process_assistant_config_env(),
  };
}

McpStatus build_mcp_status(const McpAccessEnv& env) {
  McpStatus status;
  // Without a data folder the switches keep their default values and the rest of the status is
  // still filled in.
  if (auto data = env.data_folder()) {
    const McpTilstand state = read_mcp_tilstand(*data);
    status.lokal = state.lokal;
    status.synk = state.synk;
    status.synk_transkript = state.synk_transkript;
  }
  status.claude_desktop = claude_desktop_state(env.assistants);
  status.claude_code = claude_code_command(env.assistants);
  status.url = mcp_connector_url();
  status.synk_info = mcp_sync_info();
  return status;
}

Answer set_mcp_lokal(const McpAccessEnv& env, bool pa) {
  auto data = env.data_folder();
  if (!data) return base::err(std::string("ingen_mappe"));
  if (auto changed = change_switches(*data, [&](McpTilstand& s) { s.lokal = pa; }); !changed)
    return base::err(std::move(changed).error());
  return build_mcp_status(env);
}

Answer set_mcp_synk(const McpAccessEnv& env, bool synk, bool transkript) {
  auto data = env.data_folder();
  if (!data) return base::err(std::string("ingen_mappe"));
  // This copy serves only the check below; the change itself works on a new read under the lock.
  const McpTilstand old = read_mcp_tilstand(*data);
  const std::optional<std::string> signed_in = env.signed_in_user();
  // Turning sync off, or keeping it on, works signed out; turning it on needs an account.
  if (!signed_in && synk && !old.synk) return base::err(std::string("ikke_innlogget"));
  const std::optional<std::string> last_uploaded = mcp_sync_user_id(*data);
  auto changed = change_switches(*data, [&](McpTilstand& s) {
    s = update_sync_switches(s, synk, transkript, last_uploaded, signed_in);
  });
  if (!changed) return base::err(std::move(changed).error());
  // Sync is woken only after the new switches are written, so it finds them when it reads the
  // file.
  env.nudge_sync();
  return build_mcp_status(env);
}

Answer connect_claude(const McpAccessEnv& env) {
  auto data = env.data_folder();
  if (!data) return base::err(std::string("ingen_mappe"));
  // The assistant is not pointed at a server that may not answer.
  if (!read_mcp_tilstand(*data).lokal) return base::err(std::string("av"));
  const auto file = claude_desktop_config_path();
  if (!file) return base::err(std::string("ingen_claude"));
  auto program = mcp_binary_path(env.assistants);
  if (!program) return base::err(std::move(program).error());
  const bool packaged = is_packaged();
  std::error_code ec;
  // The file itself may be missing, but its folder must exist: no folder is taken to mean the
  // assistant is not installed. The error code keeps is_directory from throwing, and a failed
  // lookup counts as no folder.
  if (!file->has_parent_path() || !fs::is_directory(file->parent_path(), ec)) return base::err(std::string("ingen_claude"));
  if (auto done = connect_claude_desktop(*file, kMcpEntryName, *program, packaged, env.assistants); !done)
    return base::err(failure_text(*file, done.error()));
  return build_mcp_status(env);
}

// Asks for neither the data folder nor the local switch, so the entry can be removed after local
// access has been turned off.
Answer disconnect_claude(const McpAccessEnv& env) {
  const auto file = claude_desktop_config_path();
  if (!file) return base::err(std::string("ingen_claude"));
  if (auto done = disconnect_claude_desktop(*file, kMcpEntryName, env.assistants); !done)
    return base::err(failure_text(*file, done.error()));
  return build_mcp_status(env);
}

}  // namespace kvisl::mcp
