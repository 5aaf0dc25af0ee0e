#pragma once
// What the user changes on a meeting: its title, participants, own notes and folder, also while it
// records. The meeting page and the tray's folder menu both come here.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "4_product/mcp/team/records/team_cache.hpp"
#include "4_product/mcp/state.hpp"
#include "4_product/mote/store.hpp"
#include "base/result.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

// Every field optional; absent or null leaves that part alone.
struct MoteEndring {
  std::optional<std::string> tittel;
  std::optional<std::string> deltakere;
  std::optional<std::string> notater;
  std::optional<std::string> mappe;  // a folder id, "team:..." or empty for none
};

inline constexpr std::size_t kTitleChars = 120;
inline constexpr std::size_t kParticipantsChars = 4000;

// Participants as stored: one per line, each name through the one-line rule of titles and
// speakers (a line separator, a direction override or a control character inside a name would
// break the line it is shown on, or turn the rest of it around), cut to kParticipantsChars.
std::string participant_lines(std::string_view typed);
inline constexpr std::size_t kNotesChars = 200'000;

// The title (trimmed; an empty result keeps the old one; 120 characters), the participants (4,000
// characters) and the folder (empty: none) of the change applied in memory; the notes are not.
void apply_mote_endring(MoteMeta& meta, const MoteEndring& change);

// What the change reads of team sharing; tests give their own.
struct TeamAccess {
  std::function<mcp::McpTilstand(const std::filesystem::path&)> read_mcp_tilstand = mcp::read_mcp_tilstand;
  std::function<mcp::TeamCache(const std::filesystem::path&, const std::optional<std::string>&)> read_team_list =
      mcp::read_team_list;
};

// Checks, writes the notes, changes the recording's copy and meta.json, tells the pages and, for a
// folder change, the tray and the minutes sync. Errors: "ingen_mappe", "ugyldig", "ingen_tilgang",
// "krever_synk", "lagre_feil".
base::Result<MoteMeta, std::string> apply_meeting_change(shell::App& app, std::string_view id, const MoteEndring& change,
                                                         const TeamAccess& team = {});

}  // namespace kvisl::mote

template <>
struct base::json::RecordDesc<kvisl::mote::MoteEndring> {
  using T = kvisl::mote::MoteEndring;
  static constexpr std::string_view name = "MoteEndring";
  static constexpr std::string_view location = "src/kvisl/mote/mod:1:1";
  static constexpr std::string_view doc =
      " What the meeting view changes while the meeting records, or after. A null\n"
      " field leaves that part of the meeting unchanged.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("tittel", " A new title; an empty one keeps the old."),
      vimse::bindings::member_doc("deltakere", " The participants, one per line or separated by commas."),
      vimse::bindings::member_doc("notater", " The user's own notes."),
      vimse::bindings::member_doc("mappe", " A folder id, or \"\" for no folder.")};
  static constexpr auto fields = field_list(field("tittel", &T::tittel), field("deltakere", &T::deltakere),
                                                 field("notater", &T::notater), field("mappe", &T::mappe));
};
