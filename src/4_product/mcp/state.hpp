#pragma once
// The state the MCP parts share through the data folder's `mcp` folder: the user's access
// switches (`tilgang.json`), what the minutes upload last sent (`synk.json`), and the sync
// thread's last-run record for the status card (in memory only). The wake-up of the sync thread
// lives in synk.hpp.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"

namespace kvisl::mcp {

inline constexpr std::string_view kMcpFolder = "mcp";
inline constexpr std::string_view kSwitchFile = "tilgang.json";
inline constexpr std::string_view kSyncStateFile = "synk.json";

struct McpTilstand {
  bool lokal = false;  // the local MCP server may answer
  bool synk = false;   // finished minutes are uploaded for the remote connector
  bool synk_transkript = false;
  bool venter_sletting = false;  // a delete of every uploaded row is pending
  std::optional<std::string> venter_sletting_for;  // for this user; none: whoever is signed in
  friend bool operator==(const McpTilstand&, const McpTilstand&) = default;
};

// Replaces the file `name` of the data folder's `mcp` folder whole, making the folder first.
base::Result<void, std::error_code> write_state_file(const std::filesystem::path& data_dir, std::string_view name,
                                                     std::string text);

// The switches of the data folder; every switch off when the file is missing or damaged (not one
// object, text after it, a member of the wrong type or given twice). Takes no lock: every writer
// replaces the file whole.
McpTilstand read_mcp_tilstand(const std::filesystem::path& data_dir);
// The five members in their order, one a line, no final line feed; makes the `mcp` folder.
base::Result<void, std::error_code> write_mcp_tilstand(const std::filesystem::path& data_dir, const McpTilstand& state);
// The file form on its own.
std::string mcp_tilstand_file_text(const McpTilstand& state);

// Held inside the application around every read-change-write of the switch file, never across a
// network request or while another lock is taken. A poisoned lock is used as it is.
struct McpStateLockTag {};
base::PoisonMutex<McpStateLockTag>& mcp_state_lock();

// What the minutes upload remembers, per account: for each meeting id the fingerprint of the row
// the back end accepted from this folder. `user_id` and `rader` are the account the upload last
// ran for; `kontoer` holds the rows of the other accounts that ran here, so that a sign-in of
// another account forgets none of them (a file of one account alone is read as that account's).
// A record knows what was sent for the accounts it names and no others: a file of the older form,
// one account alone, had dropped the rows of every other. `gjenoppbygd_for` is there once a
// damaged record was replaced: which accounts came through it cannot be told, so only those it
// names (each once its run rebuilt its rows from the back end's) are known.
using SynkRader = std::map<std::string, std::string>;
struct SynkTilstand {
  std::string user_id;
  SynkRader rader;
  std::map<std::string, SynkRader> kontoer;
  std::optional<std::vector<std::string>> gjenoppbygd_for;
  friend bool operator==(const SynkTilstand&, const SynkTilstand&) = default;
};

// Makes `user_id` the state's account: the rows of the account before go to `kontoer`, and that
// account's own rows (none the first time) come out of it.
void select_sync_account(SynkTilstand& state, const std::string& user_id);

// The record made `user_id`'s (select_sync_account), and whether it knows what this folder sent
// for that account. A record that cannot be read knows no account: it starts again empty, with
// every account to be rebuilt from the back end's rows, so the other accounts' runs do not take it
// for theirs.
struct AccountSyncRecord {
  SynkTilstand state;
  bool known = true;
};
AccountSyncRecord read_account_sync_record(const std::filesystem::path& data_dir, const std::string& user_id);
// The state's account is known again: its rows were rebuilt from the back end's.
void mark_sync_account_rebuilt(SynkTilstand& state);

// The empty state when the file is missing or damaged. Never fails.
SynkTilstand read_mcp_sync_state(const std::filesystem::path& data_dir);
// The record as the upload needs it: the empty state when there is no file (nothing was sent from
// here yet), none when there is one that cannot be read (what was sent from here is not known).
std::optional<SynkTilstand> read_mcp_sync_record(const std::filesystem::path& data_dir);
// Pretty, `user_id`, `rader`, then `kontoer`; makes the `mcp` folder. Errors are the caller's to ignore.
base::Result<void, std::error_code> write_mcp_sync_state(const std::filesystem::path& data_dir, const SynkTilstand& state);
// The state's `user_id`; none when it is empty.
std::optional<std::string> mcp_sync_user_id(const std::filesystem::path& data_dir);

// For the card: when the last run went through, and why the last failed.
struct SynkInfo {
  std::optional<std::int64_t> sist;  // Unix ms of the last run that went through
  std::uint32_t antall = 0;          // meetings in the back end after that run
  std::optional<std::string> feil;   // "ikke_innlogget", "nett", "innlogging" or "server"
  friend bool operator==(const SynkInfo&, const SynkInfo&) = default;
};

// A copy of the last-run record; the initial values before the sync thread first set it.
SynkInfo mcp_sync_info();
// The sync thread's updates: a run that went through with the count it returned, and a failed
// step (which keeps `sist` and `antall`).
void record_mcp_sync_done(std::int64_t now_ms, std::uint32_t antall);
void record_mcp_sync_failed(std::string feil);
// For tests that run cycles: the record as it stands (none before any run set it), and putting it
// back at their end, since the record lives as long as the process.
std::optional<SynkInfo> mcp_sync_record_for_tests();
void restore_mcp_sync_record_for_tests(std::optional<SynkInfo> record);

}  // namespace kvisl::mcp

template <>
struct base::json::RecordDesc<kvisl::mcp::McpTilstand> {
  using T = kvisl::mcp::McpTilstand;
  static constexpr std::string_view name = "McpTilstand";
  static constexpr auto fields = field_list(
      field("lokal", &T::lokal, Presence::Default), field("synk", &T::synk, Presence::Default),
      field("synk_transkript", &T::synk_transkript, Presence::Default),
      field("venter_sletting", &T::venter_sletting, Presence::Default),
      field("venter_sletting_for", &T::venter_sletting_for, Presence::Default));
};
template <>
struct base::json::RecordDesc<kvisl::mcp::SynkTilstand> {
  using T = kvisl::mcp::SynkTilstand;
  static constexpr std::string_view name = "SynkTilstand";
  static constexpr auto fields =
      field_list(field("user_id", &T::user_id, Presence::Default), field("rader", &T::rader, Presence::Default),
                      field("kontoer", &T::kontoer, Presence::Default),
                      field("gjenoppbygd_for", &T::gjenoppbygd_for, Presence::Default, Emit::SkipIfNone));
};
template <>
struct base::json::RecordDesc<kvisl::mcp::SynkInfo> {
  using T = kvisl::mcp::SynkInfo;
  static constexpr std::string_view name = "SynkInfo";
  static constexpr std::string_view location = "src/kvisl/mcp/synk:49:44";
  static constexpr std::string_view doc = " For the card: when the last run went through, and why the last failed.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("sist", " Unix ms of the last run that went through."),
      vimse::bindings::member_doc("antall", " Meetings in Supabase after that run."),
      vimse::bindings::member_doc("feil", " `ikke_innlogget`, `nett`, `server`, `innlogging` or null.")};
  static constexpr auto fields =
      field_list(field("sist", &T::sist), field("antall", &T::antall), field("feil", &T::feil));
};
