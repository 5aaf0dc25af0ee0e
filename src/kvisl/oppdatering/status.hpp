#pragma once
// The updater's state as the pages and the tray see it, and the one-line summary of release notes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json.hpp"

namespace kvisl::oppdatering {

enum class Tilstand : std::uint8_t { Ingen, Sjekker, Laster, Klar };

struct OppdateringStatus {
  bool aktiv = false;
  bool laast = false;
  std::string versjon;
  Tilstand tilstand = Tilstand::Ingen;
  std::optional<std::string> ny_versjon;
  std::optional<std::int64_t> sist_sjekket;
  bool siste_feil = false;
  std::optional<std::string> notater;
  bool uten_bygg = false;
  friend bool operator==(const OppdateringStatus&, const OppdateringStatus&) = default;
};

// How one check ended, for the periodic schedule.
enum class CheckOutcome : std::uint8_t { Done, Ready, Failed, Skipped };

// The first line of the notes with text, without heading marks and one list marker; cut to 160
// characters (at the last space from byte 81 on), with trailing punctuation dropped and "…".
std::optional<std::string> notat_linje(const std::optional<std::string>& notes);

}  // namespace kvisl::oppdatering

template <>
struct base::json::EnumDesc<kvisl::oppdatering::Tilstand> {
  using E = kvisl::oppdatering::Tilstand;
  static constexpr std::string_view name = "Tilstand";
  static constexpr std::string_view location = "src/kvisl/oppdatering/mod:24:1";
  static constexpr std::array variants = {variant(E::Ingen, "ingen"), variant(E::Sjekker, "sjekker"),
                                          variant(E::Laster, "laster"), variant(E::Klar, "klar")};
};

template <>
struct base::json::RecordDesc<kvisl::oppdatering::OppdateringStatus> {
  using T = kvisl::oppdatering::OppdateringStatus;
  static constexpr std::string_view name = "OppdateringStatus";
  static constexpr std::string_view location = "src/kvisl/oppdatering/mod:34:1";
  static constexpr auto fields =
      std::make_tuple(field("aktiv", &T::aktiv), field("laast", &T::laast), field("versjon", &T::versjon),
                      field("tilstand", &T::tilstand), field("ny_versjon", &T::ny_versjon),
                      field("sist_sjekket", &T::sist_sjekket), field("siste_feil", &T::siste_feil),
                      field("notater", &T::notater), field("uten_bygg", &T::uten_bygg));
};
