/*
 * Cuts the block the kernel keeps at its NULs; an empty argument between two NULs stays as an
 * empty string, and a last argument lacking its NUL is taken too.
 */
#include "base/process.hpp"

#include <fstream>
#include <iterator>

namespace base {

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each argument ends with a NUL.
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace base
