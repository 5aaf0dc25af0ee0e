#pragma once
// The kept team state as the rest of the program reads it: the team folders the account shares.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kvisl::mcp {

struct TeamMappe {
  std::string id;     // "team:" and a uuid
  std::string navn;
  std::string rolle;  // "skriv" may put meetings into the folder
  std::uint32_t antall = 0;
  std::string farge;
};

struct TeamListe {
  std::vector<TeamMappe> mapper;
};

// The kept team state of this owner; empty without an owner or for another owner's state. Team
// sharing is not in this program yet, so there are no team folders.
TeamListe read_team_list(const std::filesystem::path& data_dir, const std::optional<std::string>& owner);

}  // namespace kvisl::mcp
