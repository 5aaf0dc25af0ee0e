/*
 * Chooses where a catalog document's text comes from: the embedded copy, or in KVISLA_TEST_DESKTOP
 * builds a file named by the environment.
 */
#include "catalog/embedded.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fmt/core.h>

#include "thread.hpp"

namespace vimse::catalog {

#ifdef KVISLA_TEST_DESKTOP
std::string document_text(std::string_view document, const char* variable) {
  const char* path = std::getenv(variable);
  // An empty variable counts as unset, so it gives the embedded text instead of a panic over an
  // empty path.
  if (path == nullptr || *path == '\0') return std::string(document);
  std::ifstream in(path, std::ios::binary);
  if (!in) base::panic(fmt::format("{} {} cannot be read", variable, path));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
#else
std::string document_text(std::string_view document, const char*) { return std::string(document); }
#endif

}  // namespace vimse::catalog
