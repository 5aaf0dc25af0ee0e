/*
 * Builds the block by appending sections that each start with their own line break, so an empty
 * one is skipped without a gap.
 */
#include "2_tools/referat/name_list.hpp"

namespace kvisl::referat {

namespace {

// For example, Oslo and Bergen under «Steder» give "Steder: Oslo; Bergen" on a line of its own.
void add_joined_line(std::string& out, std::string_view label, const std::vector<std::string>& items) {
  if (items.empty()) return;
  out += '\n';
  out += label;
  out += ": ";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += "; ";
    out += items[i];
  }
}

}  // namespace

std::string name_list_text(const Navneliste& names) {
  std::string out = "Møte: " + names.mote;
  if (!names.deltakere.empty()) {
    out += "\nDeltakere (fra innkallingen):";
    for (const Deltaker& d : names.deltakere) out += "\n- " + d.navn + ": " + d.rolle;
  }
  add_joined_line(out, "Steder", names.steder);
  add_joined_line(out, "Organisasjoner", names.organisasjoner);
  add_joined_line(out, "Saker", names.saker);
  return out;
}

}  // namespace kvisl::referat
