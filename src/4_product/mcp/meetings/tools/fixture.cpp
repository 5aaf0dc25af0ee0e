/*
 * Turns plain descriptions of meetings, folders, owner and access switch into files under a data
 * folder, mostly by filling the store's own record types and handing them to its writers.
 * store_from_json gives a Store from text, and write_store passes its parts to the single writers
 * in turn. Errors travel back as text, and the first one ends the work, leaving in place what was
 * written before it.
 */
#include "4_product/mcp/meetings/tools/fixture.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "2_tools/dict_store/owner_data.hpp"
#include "4_product/mcp/meetings/meeting_data.hpp"
#include "4_product/mcp/state.hpp"
#include "4_product/mote/folders.hpp"
#include "2_tools/referat/record.hpp"
#include "4_product/mote/store.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace kvisl::mcp::fixture {

namespace fs = std::filesystem;

namespace {

// Joins the action, the path and the system's message, as in "cannot create <path>: <message>".
base::Result<void, std::string> failed(std::string_view what, const fs::path& path, const std::error_code& ec) {
  return base::err(fmt::format("{} {}: {}", what, path.string(), ec.message()));
}

// A description carries only the step's code, so the progress of 50 and the texts are fixed
// fillers. An unknown code gives none, which write_meeting reports as an error instead of choosing
// a default.
std::optional<mote::Status> status_of(std::string_view steg) {
  if (steg == "tar_opp") return mote::TarOpp{};
  if (steg == "i_ko") return mote::IKo{};
  if (steg == "skriver") return mote::Skriver{50};
  if (steg == "lager_referat") return mote::LagerReferat{};
  if (steg == "ferdig") return mote::Ferdig{};
  if (steg == "feilet") return mote::Feilet{"feil"};
  if (steg == "venter") return mote::Venter{"venter"};
  return std::nullopt;
}

// A Point has no type of its own; the list it stands in decides it, so the caller must pass the
// type that matches the list.
std::vector<referat::Punkt> points(const std::vector<Point>& given, referat::Typ type) {
  std::vector<referat::Punkt> out;
  for (const Point& p : given) {
    referat::Punkt point;
    point.type = type;
    point.tekst = p.tekst;
    point.hvem = p.hvem;
    point.frist = p.frist;
    point.sitat = p.sitat;
    point.tid = p.tid;
    out.push_back(std::move(point));
  }
  return out;
}

}  // namespace

// The id and the status are checked before anything is created, so a bad description leaves no
// folder behind.
base::Result<void, std::string> write_meeting(const fs::path& data_dir, const Meeting& meeting) {
  const auto dir = mote::meeting_dir(data_dir, meeting.id);
  if (!dir) return base::err("not a meeting id: " + meeting.id);
  const auto status = status_of(meeting.status);
  if (!status) return base::err("not a status: " + meeting.status);
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return failed("cannot create", *dir, ec);
  mote::MoteMeta meta;
  meta.id = meeting.id;
  meta.tittel = meeting.tittel;
  meta.startet = meeting.startet;
  meta.varighet_s = meeting.varighet_s;
  meta.status = *status;
  meta.deltakere = meeting.deltakere;
  meta.mappe = meeting.mappe;
  if (auto w = mote::write_meeting_meta(*dir, meta); !w) return failed("cannot write", *dir / mote::kMetaFile, w.error());
  // Without an eier no marker is written, and the meeting then shows only when no owner is active.
  if (meeting.eier)
    if (auto w = write_owner_marker(*dir, *meeting.eier); !w) return failed("cannot write", *dir / kOwnerMarkerFile, w.error());
  // Leaving out referat writes no minutes at all, which differs from giving an empty one:
  // has_notes depends on whether minutes can be read.
  if (meeting.referat) {
    referat::Referat minutes;
    minutes.sammendrag = meeting.referat->sammendrag;
    minutes.beslutninger = points(meeting.referat->beslutninger, referat::Typ::beslutning);
    minutes.oppgaver = points(meeting.referat->oppgaver, referat::Typ::oppgave);
    minutes.poeng = points(meeting.referat->poeng, referat::Typ::poeng);
    // Taken from the referat code rather than written as a number here, so the fixtures follow
    // when the layout changes.
    minutes.oppsett = referat::kCurrentLayout;
    if (auto w = referat::write_minutes(*dir, minutes); !w)
      return failed("cannot write", *dir / referat::kMinutesFile, w.error());
  }
  // The bytes go out as given, under the same file name constant the readers use.
  if (meeting.transkript)
    if (auto w = vimse::write_file_atomically(*dir / kTranscriptFile, *meeting.transkript); !w)
      return failed("cannot write", *dir / kTranscriptFile, w.error());
  return {};
}

base::Result<void, std::string> write_folders(const fs::path& data_dir, const std::vector<Folder>& folders) {
  std::vector<mote::Mappe> list;
  // The size is read before the push, so the folders get 1700000000000, 1700000000001 and so on:
  // distinct, rising in list order and the same on every run.
  for (const Folder& f : folders) list.push_back(mote::Mappe{f.id, f.navn, 1700000000000 + static_cast<std::int64_t>(list.size())});
  if (auto w = mote::write_folders(data_dir, list); !w)
    return failed("cannot write", data_dir / mote::kMeetingsFolder / mote::kFoldersFile, w.error());
  return {};
}

base::Result<void, std::string> write_active_owner(const fs::path& data_dir, const std::optional<std::string>& owner) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return failed("cannot create", data_dir, ec);
  const fs::path path = data_dir / kOwnerStateFile;
  // No owner is expressed by the file being absent, so an earlier one is removed; removing a file
  // that does not exist is not an error.
  if (!owner) {
    fs::remove(path, ec);
    return {};
  }
  if (auto w = vimse::write_file_atomically(path, base::json::to_string(eier::State{owner, true})); !w)
    return failed("cannot write", path, w.error());
  return {};
}

base::Result<void, std::string> write_access(const fs::path& data_dir, bool lokal) {
  // Only lokal is set; any other member of the switch record keeps its default.
  if (auto w = write_mcp_tilstand(data_dir, McpTilstand{.lokal = lokal}); !w)
    return failed("cannot write", data_dir / kMcpFolder / kSwitchFile, w.error());
  return {};
}

base::Result<void, std::string> write_store(const fs::path& data_dir, const Store& store) {
  if (auto w = write_active_owner(data_dir, store.aktiv); !w) return w;
  if (auto w = write_access(data_dir, store.lokal); !w) return w;
  // An absent mapper writes no folder list, while an empty one still goes through the writer.
  if (store.mapper)
    if (auto w = write_folders(data_dir, *store.mapper); !w) return w;
  for (const Meeting& m : store.moter)
    if (auto w = write_meeting(data_dir, m); !w) return w;
  return {};
}

// Only decodes: ids and status codes are not checked until write_meeting sees them, and nothing
// touches the disk here.
base::Result<Store, std::string> store_from_json(std::string_view text) {
  auto store = base::json::from_str<Store>(text);
  if (!store) return base::err(store.error().to_string());
  return std::move(*store);
}

}  // namespace kvisl::mcp::fixture
