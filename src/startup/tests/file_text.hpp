#pragma once
// A file's whole text for a test to compare; empty when the file is missing.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vimse::test {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vimse::test
