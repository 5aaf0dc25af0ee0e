/*
 * Returns an empty team list whatever folder or owner is given.
 */
#include "kvisl/mcp/team.hpp"

namespace kvisl::mcp {

TeamListe read_team_list(const std::filesystem::path&, const std::optional<std::string>&) { return {}; }

}  // namespace kvisl::mcp
