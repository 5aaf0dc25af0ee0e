#pragma once
// The meeting store: one folder per meeting under "moter" of the data folder, its meta.json with
// the record `MoteMeta`, the lock that serialises every read-change-write of a meta.json and every
// removal of a meeting folder, the list of all meetings, and the `kvisl-mote` event.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "2_tools/referat/name_list.hpp"
#include "base/json.hpp"
#include "base/once_cell.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

// The seven steps of a meeting's life, stored as an object tagged on `steg`.
struct TarOpp {};
struct IKo {};
struct Skriver {
  std::uint8_t prosent = 0;
  friend bool operator==(const Skriver&, const Skriver&) = default;
};
struct LagerReferat {};
struct Ferdig {};
struct Feilet {
  std::string feil;
  friend bool operator==(const Feilet&, const Feilet&) = default;
};
struct Venter {
  std::string grunn;
  friend bool operator==(const Venter&, const Venter&) = default;
};
inline bool operator==(TarOpp, TarOpp) { return true; }
inline bool operator==(IKo, IKo) { return true; }
inline bool operator==(LagerReferat, LagerReferat) { return true; }
inline bool operator==(Ferdig, Ferdig) { return true; }

using Status = std::variant<TarOpp, IKo, Skriver, LagerReferat, Ferdig, Feilet, Venter>;

// The status's `steg` code ("tar_opp", "i_ko", ...).
std::string_view steg_of(const Status& status);

// Work times of the processing.
struct Tider {
  double tale_s = 0.0;
  double referat_s = 0.0;
  std::string modell;
  friend bool operator==(const Tider&, const Tider&) = default;
};

// Where a processing step runs.
enum class Vei : std::uint8_t { lokal, sky };

// A meeting's metadata; never transcript text.
struct MoteMeta {
  std::string id;
  std::string tittel;
  std::int64_t startet = 0;  // Unix milliseconds
  double varighet_s = 0.0;
  Status status;
  std::string deltakere;
  bool systemlyd = false;
  bool behold_lyd = false;
  bool lyd_slettet = false;
  std::optional<Tider> tider;
  std::optional<std::string> mappe;
  Vei tale_vei = Vei::lokal;
  Vei referat_vei = Vei::lokal;
  bool nytt_forsok = false;
  friend bool operator==(const MoteMeta&, const MoteMeta&) = default;
};

inline constexpr std::string_view kMeetingsFolder = "moter";
inline constexpr std::string_view kMetaFile = "meta.json";
inline constexpr std::string_view kNotesFile = "notater.txt";
inline constexpr std::string_view kJobLogTarget = "vimse_app_lib::kvisl::mote::jobb";

// Guards no data: held for every read-change-write of a meta.json and every removal of a meeting
// folder. Not reentrant. Whoever also needs the recording slot takes that first. A poisoned lock
// is taken over.
struct MeetingsLockTag {};
base::PoisonMutex<MeetingsLockTag>& meetings_lock();

// A meeting id is 10 to 40 ASCII letters, digits and '-'; anything else could name a path.
bool is_meeting_id(std::string_view id);

// The meeting's folder, or none for an id that is not a meeting id. Looks at no file.
std::optional<std::filesystem::path> meeting_dir(const std::filesystem::path& data_dir, std::string_view id);

// The file form (pretty, no final line break) and the payload form (compact).
std::string meeting_meta_file_text(const MoteMeta& meta);
std::string meeting_meta_json(const MoteMeta& meta);

// The folder's meta.json, read whole, then parsed strictly.
base::Result<MoteMeta, std::string> read_meeting_meta(const std::filesystem::path& dir);
// Through write_file_atomically; takes no lock. Creates no folder, so a meeting deleted meanwhile
// stays deleted.
base::Result<void, std::error_code> write_meeting_meta(const std::filesystem::path& dir, const MoteMeta& meta);

// Stores a worker's record, keeping the title, participants and folder the user edited on disk,
// and tells the pages; quiet when the data folder, the id or the meeting folder is missing. False
// only when the disk refused the record.
bool set_meeting_status(shell::App& app, const MoteMeta& meta);

// `kvisl-mote` with the whole record, to every page and back-end listener, when the owner rule
// keeps the meeting for whoever is signed in now; nothing for another owner's.
void emit_meeting_changed(shell::App& app, const MoteMeta& meta);

// `kvisl-mote-vis` to the main window: the meeting id or error text, or null for the meeting that
// records. The caller drops the result.
base::Result<void, std::string> emit_show_meeting(shell::App& app, const std::optional<std::string>& text);

// Removes the folder with everything in it, under the meetings lock; a missing folder counts as
// removed.
base::Result<void, std::error_code> remove_meeting_dir(const std::filesystem::path& dir);

// The one way the participant text `deltakere` is read. Its lines: cut at every line feed (a
// carriage return ending a line belongs to the break), each through the one-line rule, so a lone
// carriage return is a space as any control character is, in an old record as in a typed one.
std::vector<std::string> participant_text_lines(std::string_view deltakere);
// The participants, the one reader of them for the minutes job, the export, the chat, the record
// and the page (its copy: frontend/src/moter/speakers.ts): a line each, characters that show nothing
// dropped, bullets and a list number before a name dropped. Every name the line holds is a
// participant: commas and semicolons part them, «og» joins them («Kari, Ola og Per»), a closing
// «m.fl.» goes. A role is what a colon, a dash or brackets set apart («Kari: referent», «Per -
// referent», «Ola (ekstern)»), or a piece after a name that reads as no name («Ada Berg,
// prosjektleder»).
std::vector<referat::Deltaker> read_participants(std::string_view deltakere);
// Their names, in order.
std::vector<std::string> participant_names(std::string_view deltakere);

// notater.txt, or empty text when it is absent, unreadable or not UTF-8.
std::string read_meeting_notes(const std::filesystem::path& dir);

// The folders directly under "moter" that are not links, in the listing's order.
std::vector<std::filesystem::path> meeting_folder_paths(const std::filesystem::path& data_dir);

// The one rule of what the store holds as a meeting, for every listing and for a meeting read by
// its id: a folder that is not a link, holding a record whose `id` is the folder's name. A record
// copied or restored into another meeting's folder names a meeting that is not the one there; read
// as that one, it would carry the other's id, owner and minutes.
bool is_plain_folder(const std::filesystem::path& folder);
bool record_is_folders(const std::filesystem::path& folder, const MoteMeta& meta);

// Every readable meeting, newest first; equal start times keep the listing's order.
std::vector<MoteMeta> scan_meetings(const std::filesystem::path& data_dir);
// The ids of the folders named as meetings whose record does not read as theirs (unreadable,
// damaged, or another meeting's): they are damaged meetings, not deleted ones.
std::vector<std::string> unreadable_meeting_ids(const std::filesystem::path& data_dir);

// Whether the owner rule keeps the meeting: the marker of the folder its id names equals `owner`,
// or with no owner given, that folder has no marker.
bool owner_keeps(const std::filesystem::path& data_dir, std::string_view id, const std::optional<std::string>& owner);

// The folder of a meeting that a page names, when the owner rule keeps it for whoever is signed in
// now; none for another owner's meeting, as for an id that names no meeting. Every command that
// takes a meeting's id goes through it.
std::optional<std::filesystem::path> owned_meeting_dir(const std::filesystem::path& data_dir, std::string_view id);

// The meetings of `owner` (their folder's owner marker equals it byte for byte), or with no owner
// given those without a marker; in scan_meetings' order.
std::vector<MoteMeta> meetings_of_owner(const std::filesystem::path& data_dir, const std::optional<std::string>& owner);

// The handle that stops a recording meeting when the application exits, stored once at start.
bool store_meeting_shutdown_handle(shell::App& app);
shell::App* meeting_shutdown_handle();

}  // namespace kvisl::mote

template <>
struct base::json::RecordDesc<kvisl::mote::TarOpp> {
  static constexpr std::string_view name = "TarOpp";
  static constexpr bool unit = true;
};
template <>
struct base::json::RecordDesc<kvisl::mote::IKo> {
  static constexpr std::string_view name = "IKo";
  static constexpr bool unit = true;
};
template <>
struct base::json::RecordDesc<kvisl::mote::Skriver> {
  using T = kvisl::mote::Skriver;
  static constexpr std::string_view name = "Skriver";
  static constexpr auto fields = field_list(field("prosent", &T::prosent));
};
template <>
struct base::json::RecordDesc<kvisl::mote::LagerReferat> {
  static constexpr std::string_view name = "LagerReferat";
  static constexpr bool unit = true;
};
template <>
struct base::json::RecordDesc<kvisl::mote::Ferdig> {
  static constexpr std::string_view name = "Ferdig";
  static constexpr bool unit = true;
};
template <>
struct base::json::RecordDesc<kvisl::mote::Feilet> {
  using T = kvisl::mote::Feilet;
  static constexpr std::string_view name = "Feilet";
  static constexpr auto fields = field_list(field("feil", &T::feil));
};
template <>
struct base::json::RecordDesc<kvisl::mote::Venter> {
  using T = kvisl::mote::Venter;
  static constexpr std::string_view name = "Venter";
  static constexpr auto fields = field_list(field("grunn", &T::grunn));
};
template <>
struct base::json::VariantDesc<kvisl::mote::Status> {
  static constexpr std::string_view name = "Status";
  static constexpr std::string_view location = "src/kvisl/mote/lagring:57:59";
  static constexpr std::string_view doc = " Where a meeting is.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("tar_opp", " Recording now."),
      vimse::bindings::member_doc("i_ko", " Waiting for the job."),
      vimse::bindings::member_doc("skriver", " Transcribing; `prosent` of the audio is done."),
      vimse::bindings::member_doc("lager_referat", " The language model is writing the notes."),
      vimse::bindings::member_doc("feilet", " `feil` is a short code for the UI: `ingen_modell`, `ingen_tale`,\n "
                                            "`ingen_lyd`, `tale_feil`, `referat_feil`, `avbrutt`."),
      vimse::bindings::member_doc("venter", " T111: Sky cannot go on yet; the audio and what is done stay, and the\n "
                                            "job runs again when it can. `grunn`: `nett` (no contact, the server\n is "
                                            "busy) or `konto` (signed out, or the sign-in was refused).")};
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "steg";
  static constexpr std::array<std::string_view, 7> names = {"tar_opp", "i_ko",    "skriver", "lager_referat",
                                                            "ferdig",  "feilet", "venter"};
};
template <>
struct base::json::RecordDesc<kvisl::mote::Tider> {
  using T = kvisl::mote::Tider;
  static constexpr std::string_view name = "Tider";
  static constexpr std::string_view location = "src/kvisl/mote/lagring:142:57";
  static constexpr auto fields =
      field_list(field("tale_s", &T::tale_s), field("referat_s", &T::referat_s), field("modell", &T::modell));
};
template <>
struct base::json::EnumDesc<kvisl::mote::Vei> {
  static constexpr std::string_view name = "Vei";
  static constexpr std::string_view location = "src/kvisl/mote/lagring:87:78";
  static constexpr std::string_view doc =
      " T111: where a step runs. `Lokal` is the Mac (today's path), `Sky` is\n Kvisla's server.";
  static constexpr std::array variants = {variant(kvisl::mote::Vei::lokal, "lokal"), variant(kvisl::mote::Vei::sky, "sky")};
};
template <>
struct base::json::RecordDesc<kvisl::mote::MoteMeta> {
  using T = kvisl::mote::MoteMeta;
  static constexpr std::string_view name = "MoteMeta";
  static constexpr std::string_view location = "src/kvisl/mote/lagring:96:48";
  static constexpr std::string_view doc = " A meeting's metadata (never transcript text).";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("startet", " Unix ms."),
      vimse::bindings::member_doc("deltakere", " Participants as the user typed them, one per line (optional)."),
      vimse::bindings::member_doc("systemlyd", " The system audio was recorded (false: microphone only)."),
      vimse::bindings::member_doc("behold_lyd", " The audio is kept after the notes (the setting at the time)."),
      vimse::bindings::member_doc("lyd_slettet", " The audio files are gone."),
      vimse::bindings::member_doc("tider", " Minutes of work per hour of meeting, for the log line and the doc."),
      vimse::bindings::member_doc("mappe", " T44: the folder's id (`mapper.json`), or none."),
      vimse::bindings::member_doc("tale_vei", " T111: where the transcript is made (decided at «Stopp» and at a\n "
                                              "retry)."),
      vimse::bindings::member_doc("referat_vei", " T111: where the notes are made."),
      vimse::bindings::member_doc("nytt_forsok", " Review 19.11 (M9): «Prøv igjen» was pressed after no speech or no\n "
                                                 "readable audio; the same end again lets the audio go.")};
  static constexpr auto fields = field_list(
      field("id", &T::id), field("tittel", &T::tittel), field("startet", &T::startet),
      field("varighet_s", &T::varighet_s), field("status", &T::status),
      field("deltakere", &T::deltakere, Presence::Default), field("systemlyd", &T::systemlyd, Presence::Default),
      field("behold_lyd", &T::behold_lyd, Presence::Default), field("lyd_slettet", &T::lyd_slettet, Presence::Default),
      field("tider", &T::tider, Presence::Default), field("mappe", &T::mappe, Presence::Default), field("tale_vei", &T::tale_vei, Presence::Default),
      field("referat_vei", &T::referat_vei, Presence::Default), field("nytt_forsok", &T::nytt_forsok, Presence::Default));
};
