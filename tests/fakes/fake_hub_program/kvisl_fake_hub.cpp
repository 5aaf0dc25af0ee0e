// kvisl-fake-hub: a loopback model hub for tests of whole programs (the browser tests point a
// kvisla at it through HF_ENDPOINT).
//
//   kvisl-fake-hub [--stall-after BYTES] REPO@REVISION/FILENAME=PATH ...
//
// Serves each PATH's bytes as FILENAME of REPO at REVISION (also its commit), prints its address
// ("http://127.0.0.1:PORT") as its first line, and runs until its standard input ends. With
// --stall-after every download stops after that many bytes until a line "go" arrives on
// standard input, so that a test can look at a download in the middle.
#include <openssl/sha.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fake_hub.hpp"
#include "gate.hpp"

namespace {

int usage(const std::string& why) {
  std::fprintf(stderr, "kvisl-fake-hub: %s\nusage: kvisl-fake-hub [--stall-after BYTES] REPO@REVISION/FILENAME=PATH ...\n",
               why.c_str());
  return 2;
}

std::string hex_sha256(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : digest) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fakes::HubFile> files;
  std::uint64_t stall_after = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--stall-after") {
      if (++i == argc) return usage("--stall-after needs a byte count");
      try {
        stall_after = std::stoull(argv[i]);
      } catch (...) {
        return usage(std::string("not a byte count: ") + argv[i]);
      }
      continue;
    }
    const auto eq = arg.rfind('=');
    const auto at = arg.find('@');
    const auto slash = at == std::string::npos ? std::string::npos : arg.find('/', at);
    if (eq == std::string::npos || at == std::string::npos || slash == std::string::npos || slash > eq)
      return usage("not REPO@REVISION/FILENAME=PATH: " + arg);
    fakes::HubFile file;
    file.repo = arg.substr(0, at);
    file.revision = arg.substr(at + 1, slash - at - 1);
    file.commit = file.revision;
    file.filename = arg.substr(slash + 1, eq - slash - 1);
    const std::string path = arg.substr(eq + 1);
    std::ifstream in(path, std::ios::binary);
    if (!in) return usage("cannot read " + path);
    file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    file.tag = hex_sha256(file.bytes);
    files.push_back(std::move(file));
  }
  if (files.empty()) return usage("no files to serve");

  fakes::FakeHub hub;
  for (auto& f : files) hub.add_file(std::move(f));
  auto stall = std::make_shared<fakes::Gate>();
  if (stall_after > 0) {
    // Every attempt the downloads can make waits at the same gate: attempt 0 holds the GETs of a
    // direct download, each metadata request opens the next.
    for (std::size_t attempt = 0; attempt <= 64; ++attempt)
      hub.script_attempt(attempt, {.stall = stall, .stall_after = stall_after});
  }
  std::cout << hub.endpoint() << std::endl;

  std::string line;
  while (std::getline(std::cin, line))
    if (line == "go") stall->open();
  hub.stop();
  return 0;
}
