// A misbehaving engine worker for the supervisor's tests: this test executable, started by the
// supervisor as "the running executable" with KV_FAKE_WORKER set, plays one of the parts below
// before any test runs and never returns. Only plain system calls are used, since this runs while
// the program's other static objects may not exist yet.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool read_exactly(void* out, std::size_t n) {
  auto* p = static_cast<char*>(out);
  while (n > 0) {
    const ssize_t got = ::read(0, p, n);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

void write_text(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string le32(std::uint32_t v) {
  return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff), static_cast<char>((v >> 16) & 0xff),
          static_cast<char>((v >> 24) & 0xff)};
}

// Skips one request frame (whatever it holds); false at the end of the input.
bool skip_request() {
  for (int section = 0; section < 2; ++section) {
    unsigned char len[4];
    if (!read_exactly(len, 4)) return false;
    std::uint32_t n = len[0] | len[1] << 8 | len[2] << 16 | static_cast<std::uint32_t>(len[3]) << 24;
    std::string body(n, '\0');
    if (n && !read_exactly(body.data(), n)) return false;
  }
  return true;
}

void answer(std::string_view json) { write_text(1, le32(static_cast<std::uint32_t>(json.size())) + std::string(json) + le32(0)); }

void drain_input() {
  char buf[4096];
  while (::read(0, buf, sizeof buf) > 0) {
  }
}

[[noreturn]] void play(std::string_view part) {
  if (part == "lines-then-exit") {
    // 100 lines of native output, then four log records, and gone before any answer.
    for (int i = 1; i <= 100; ++i) write_text(2, "native line " + std::to_string(i) + "\n");
    for (int i = 1; i <= 4; ++i) write_text(2, "\x01INFO\tfake::target\tstructured " + std::to_string(i) + "\r\n");
    ::_exit(3);
  }
  if (part == "wrong-answer") {
    if (skip_request()) answer(R"("Ok")");
    drain_input();
    ::_exit(0);
  }
  if (part == "garbage") {
    // A frame whose JSON does not parse, and then alive and silent until the input closes.
    if (skip_request()) write_text(1, le32(5) + R"({"Ok")" + le32(0));
    drain_input();
    ::_exit(0);
  }
  if (part == "silent") {
    drain_input();
    ::_exit(0);
  }
  if (part == "greet-then-linger") {
    if (skip_request()) answer(R"({"Hello":{"devices":null}})");
    ::close(0);
    for (;;) ::pause();
  }
  ::_exit(99);
}

[[maybe_unused]] const bool kPlaysAWorker = [] {
  if (const char* part = std::getenv("KV_FAKE_WORKER")) play(part);
  return false;
}();

}  // namespace
