/*
 * Carries the updater's status to the pages as JSON. OppdateringStatus is a plain value, and the
 * EnumDesc and RecordDesc specializations below tell base::json which text stands for each state
 * and which key for each field. A member that is added or renamed therefore has to be changed in
 * the struct and in its description together.
 */
#pragma once
// The updater's state as the pages and the tray see it, and the one-line summary of release notes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"

namespace kvisl::oppdatering {

// An update that succeeds passes through these in order. A check that finds nothing newer and a
// check that fails both end in Ingen, so the state alone does not tell them apart; siste_feil and
// uten_bygg do.
enum class Tilstand : std::uint8_t { Ingen, Sjekker, Laster, Klar };

struct OppdateringStatus {
  bool aktiv = false;
  bool laast = false;
  std::string versjon;
  Tilstand tilstand = Tilstand::Ingen;
  // Empty again after a download that was refused, together with notater, so the pages never name
  // a version that is not coming.
  std::optional<std::string> ny_versjon;
  std::optional<std::int64_t> sist_sjekket;
  bool siste_feil = false;
  std::optional<std::string> notater;
  bool uten_bygg = false;
  // Defaulted, so a field added above takes part in the comparison without more code.
  friend bool operator==(const OppdateringStatus&, const OppdateringStatus&) = default;
};

// How one check ended, for the periodic schedule.
enum class CheckOutcome : std::uint8_t { Done, Ready, Failed, Skipped };

// The first line of the notes with text, without heading marks and one list marker; cut to 160
// characters (at the last space from byte 81 on), with trailing punctuation dropped and "…".
std::optional<std::string> notat_linje(const std::optional<std::string>& notes);

}  // namespace kvisl::oppdatering

// Has to be declared before the first use that would instantiate the description of Tilstand,
// which is why it stands in the header beside the enum.
template <>
struct base::json::EnumDesc<kvisl::oppdatering::Tilstand> {
  using E = kvisl::oppdatering::Tilstand;
  static constexpr std::string_view name = "Tilstand";
  static constexpr std::string_view location = "src/kvisl/oppdatering:145:56";
  static constexpr std::string_view doc = " Where the background check stands.";
  // Entries are keyed by the wire name and not by position, so a state without a text of its own
  // is simply left out.
  static constexpr std::array docs = {
      vimse::bindings::member_doc("ingen", " Nothing to report (up to date, or not checked yet)."),
      vimse::bindings::member_doc("laster", " Downloading and installing a newer version."),
      vimse::bindings::member_doc("klar", " A newer version is installed on disk; it runs from the next start.")};
  // The lower-case text is what the pages compare with: Klar travels as "klar". A new state needs
  // its pair here.
  static constexpr std::array variants = {variant(E::Ingen, "ingen"), variant(E::Sjekker, "sjekker"),
                                          variant(E::Laster, "laster"), variant(E::Klar, "klar")};
};

template <>
struct base::json::RecordDesc<kvisl::oppdatering::OppdateringStatus> {
  using T = kvisl::oppdatering::OppdateringStatus;
  static constexpr std::string_view name = "OppdateringStatus";
  static constexpr std::string_view location = "src/kvisl/oppdatering:158:50";
  static constexpr std::string_view doc = " What `kvisl_oppdatering_status` returns.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("aktiv", " Checks run (the setting is on and nothing forces it off)."),
      vimse::bindings::member_doc("laast", " Forced off: not Kvisla's own config, `VIMSE_DISABLE_UPDATER`, or\n not running from an app bundle. The toggle is hidden then."),
      vimse::bindings::member_doc("versjon", " The running version."),
      vimse::bindings::member_doc("ny_versjon", " The version that is ready (or downloading)."),
      vimse::bindings::member_doc("sist_sjekket", " Unix seconds of the last finished check."),
      vimse::bindings::member_doc("siste_feil", " The last finished check failed (offline, server error, a download\n that did not install). `tilstand` is then `ingen` too, so without\n this the UI would read a failure as «up to date»."),
      vimse::bindings::member_doc("notater", " Review 18.11 (L7): what is new in [`Self::ny_versjon`], one line\n from `notes` in `latest.json` ([`notat_linje`])."),
      vimse::bindings::member_doc("uten_bygg", " 22.11 (P3-2): the last check found no build for this PC in the\n manifest. `tilstand` is `ingen`, but «newest» is not known.")};
  // The keys are written in this order, and an empty optional is written as null: a fresh status
  // has "ny_versjon":null and does not drop the key.
  static constexpr auto fields =
      field_list(field("aktiv", &T::aktiv), field("laast", &T::laast), field("versjon", &T::versjon),
                      field("tilstand", &T::tilstand), field("ny_versjon", &T::ny_versjon),
                      field("sist_sjekket", &T::sist_sjekket), field("siste_feil", &T::siste_feil),
                      field("notater", &T::notater), field("uten_bygg", &T::uten_bygg));
};
