#pragma once
// The meeting's name list from the invitation, and the text block that tells the minutes models
// what the meeting is about.
#include <string>
#include <vector>

#include "base/json.hpp"

namespace kvisl::referat {

struct Deltaker {
  std::string navn;
  std::string rolle;
  friend bool operator==(const Deltaker&, const Deltaker&) = default;
};

struct Navneliste {
  std::string mote;
  std::vector<Deltaker> deltakere;
  std::vector<std::string> steder;
  std::vector<std::string> organisasjoner;
  std::vector<std::string> saker;
  // Names written the right way; the block leaves them out.
  std::vector<std::string> rettenavn;
  friend bool operator==(const Navneliste&, const Navneliste&) = default;
};

// "Møte: …", the participants with their roles, then places, organisations and matters, each
// line only when it has entries; joined by "\n" with none after the last.
std::string name_list_text(const Navneliste& names);

}  // namespace kvisl::referat

template <>
struct base::json::RecordDesc<kvisl::referat::Deltaker> {
  using T = kvisl::referat::Deltaker;
  static constexpr std::string_view name = "Deltaker";
  static constexpr auto fields = field_list(field("navn", &T::navn), field("rolle", &T::rolle, Presence::Default));
};

template <>
struct base::json::RecordDesc<kvisl::referat::Navneliste> {
  using T = kvisl::referat::Navneliste;
  static constexpr std::string_view name = "Navneliste";
  static constexpr bool default_all = true;
  static constexpr auto fields = field_list(
      field("mote", &T::mote), field("deltakere", &T::deltakere), field("steder", &T::steder),
      field("organisasjoner", &T::organisasjoner), field("saker", &T::saker), field("rettenavn", &T::rettenavn));
};
