#pragma once
// The records of team sharing and the kept file `mcp/team.json`: the account's team folders, its
// role in each and colleagues' minutes in them, as the last refresh fetched them. The file counts
// only for the account it names; every reader gets the empty cache otherwise.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "base/poison.hpp"

namespace kvisl::mcp {

inline constexpr std::string_view kTeamFile = "team.json";

// One team folder as this device sees it.
struct TeamMappe {
  std::string id;  // "team:" and the folder's uuid
  std::string navn;
  std::optional<std::string> rolle;  // "les" or "skriv"; none: an administrator without access
  std::uint32_t antall = 0;          // everyone's minutes in the folder
  friend bool operator==(const TeamMappe&, const TeamMappe&) = default;
};

// One decision, task or main point of a colleague's minutes.
struct TeamPunkt {
  std::string tekst;
  std::string hvem;
  std::string frist;
  friend bool operator==(const TeamPunkt&, const TeamPunkt&) = default;
};

// A colleague's minutes in a team folder, read-only here.
struct TeamReferat {
  std::string id;     // "team:" author id ":" meeting id
  std::string mappe;  // the folder, "team:" and its uuid
  std::string forfatter;
  std::string tittel;
  std::int64_t startet = 0;  // Unix ms
  std::uint32_t varighet_min = 0;
  std::vector<std::string> deltakere;
  std::string sammendrag;
  std::vector<TeamPunkt> beslutninger;
  std::vector<TeamPunkt> oppgaver;
  std::vector<TeamPunkt> hovedpunkter;
  friend bool operator==(const TeamReferat&, const TeamReferat&) = default;
};

// What the team page gets.
struct TeamListe {
  std::vector<TeamMappe> mapper;
  std::vector<TeamReferat> referater;
  bool synk = false;  // «Synk referater» is on: filing a meeting in a team folder works only then
  bool admin = false;
  friend bool operator==(const TeamListe&, const TeamListe&) = default;
};

// The content of `mcp/team.json`.
struct TeamCache {
  std::string user_id;     // the account it was fetched for
  std::int64_t hentet = 0; // Unix ms at which that refresh began
  bool stotter = false;    // the back end offers team folders
  bool admin = false;      // the account administers its company's team folders
  std::vector<TeamMappe> mapper;
  std::vector<TeamReferat> referater;
  friend bool operator==(const TeamCache&, const TeamCache&) = default;
};

// Held around every read, write and removal of `mcp/team.json`. A poisoned lock is used as it is.
struct TeamFileLockTag {};
base::PoisonMutex<TeamFileLockTag>& team_file_lock();

// The kept team state when it belongs to `owner` (the signed-in account's user id); the empty
// cache without an owner, for another owner, or for a missing or damaged file. Never fails.
TeamCache read_team_list(const std::filesystem::path& data_dir, const std::optional<std::string>& owner);

// The file's text: compact, keys in the records' order, an absent role as null.
std::string team_cache_text(const TeamCache& cache);
// Replaces the file whole, making the `mcp` folder; a failure keeps the old file and is ignored.
void write_team_cache(const std::filesystem::path& data_dir, const TeamCache& cache);
// Deletes the file; a failure is ignored.
void remove_team_cache(const std::filesystem::path& data_dir);

}  // namespace kvisl::mcp

template <>
struct base::json::RecordDesc<kvisl::mcp::TeamMappe> {
  using T = kvisl::mcp::TeamMappe;
  static constexpr std::string_view name = "TeamMappe";
  static constexpr std::string_view location = "src/kvisl/mcp/team:41:57";
  static constexpr std::string_view doc = " One team folder as this Mac sees it.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("id", " `team:<uuid>`."),
      vimse::bindings::member_doc("rolle", " The account's own role: `les`, `skriv`, or none (an admin without\n access manages it on /konto but reads nothing here)."),
      vimse::bindings::member_doc("antall", " Summaries the server says are in it (everyone's).")};
  static constexpr auto fields = field_list(field("id", &T::id), field("navn", &T::navn),
                                                 field("rolle", &T::rolle), field("antall", &T::antall));
};
template <>
struct base::json::RecordDesc<kvisl::mcp::TeamPunkt> {
  using T = kvisl::mcp::TeamPunkt;
  static constexpr std::string_view name = "TeamPunkt";
  static constexpr std::string_view location = "src/kvisl/mcp/team:61:57";
  static constexpr std::string_view doc = " One decision, task or main point of a colleague's summary.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("hvem", " Who (tasks), or \"\"."),
      vimse::bindings::member_doc("frist", " When (tasks), or \"\".")};
  static constexpr auto fields =
      field_list(field("tekst", &T::tekst), field("hvem", &T::hvem), field("frist", &T::frist));
};
template <>
struct base::json::RecordDesc<kvisl::mcp::TeamReferat> {
  using T = kvisl::mcp::TeamReferat;
  static constexpr std::string_view name = "TeamReferat";
  static constexpr std::string_view location = "src/kvisl/mcp/team:71:57";
  static constexpr std::string_view doc = " A colleague's summary in a team folder, read-only here.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("id", " `team:<author id>:<meeting id>`."),
      vimse::bindings::member_doc("mappe", " The folder: `team:<uuid>`."),
      vimse::bindings::member_doc("forfatter", " The author's name as the server gives it."),
      vimse::bindings::member_doc("startet", " Unix ms.")};
  static constexpr auto fields = field_list(
      field("id", &T::id), field("mappe", &T::mappe), field("forfatter", &T::forfatter), field("tittel", &T::tittel),
      field("startet", &T::startet), field("varighet_min", &T::varighet_min), field("deltakere", &T::deltakere),
      field("sammendrag", &T::sammendrag), field("beslutninger", &T::beslutninger), field("oppgaver", &T::oppgaver),
      field("hovedpunkter", &T::hovedpunkter));
};
template <>
struct base::json::RecordDesc<kvisl::mcp::TeamListe> {
  using T = kvisl::mcp::TeamListe;
  static constexpr std::string_view name = "TeamListe";
  static constexpr std::string_view location = "src/kvisl/mcp/team:107:44";
  static constexpr std::string_view doc = " What the page gets.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("synk", " «Synk referater» is on: filing in a team folder works.")};
  static constexpr auto fields = field_list(field("mapper", &T::mapper), field("referater", &T::referater),
                                                 field("synk", &T::synk), field("admin", &T::admin));
};
template <>
struct base::json::RecordDesc<kvisl::mcp::TeamCache> {
  using T = kvisl::mcp::TeamCache;
  static constexpr std::string_view name = "TeamCache";
  static constexpr std::string_view location = "src/kvisl/mcp/team_cache:61:1";
  static constexpr auto fields = field_list(
      field("user_id", &T::user_id, Presence::Default), field("hentet", &T::hentet, Presence::Default),
      field("stotter", &T::stotter, Presence::Default), field("admin", &T::admin, Presence::Default),
      field("mapper", &T::mapper, Presence::Default), field("referater", &T::referater, Presence::Default));
};
