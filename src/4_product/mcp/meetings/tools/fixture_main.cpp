// kvisl-mcp-fixture DATA_DIR < store.json: writes the described meeting store into DATA_DIR, for
// the Node tests of the MCP server.
#include <iostream>
#include <iterator>
#include <string>

#include "4_product/mcp/meetings/tools/fixture.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kvisl-mcp-fixture DATA_DIR < store.json\n";
    return 2;
  }
  const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto store = kvisl::mcp::fixture::store_from_json(text);
  if (!store) {
    std::cerr << "kvisl-mcp-fixture: " << store.error() << "\n";
    return 1;
  }
  if (auto written = kvisl::mcp::fixture::write_store(argv[1], *store); !written) {
    std::cerr << "kvisl-mcp-fixture: " << written.error() << "\n";
    return 1;
  }
  return 0;
}
