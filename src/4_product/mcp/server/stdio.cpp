#include "4_product/mcp/server/stdio.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

#include "1_ground/env/portable.hpp"
#include "1_ground/env/variables.hpp"
#include "4_product/mcp/server/messages.hpp"
#include "4_product/mcp/state.hpp"
#include "base/unicode.hpp"

namespace kvisl::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoDataFolder = "kvisla: no data folder\n";
constexpr std::string_view kAccessOff = "kvisla: «Claude på denne maskinen» is off in Kvisla\n";
constexpr std::size_t kReadChunk = 64 * 1024;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool access_on(const fs::path& data_dir) { return read_mcp_tilstand(data_dir).lokal; }

// Lines of standard input, at most kMaxLineBytes each; the rest of a longer line is skipped as it
// arrives, so the buffer never holds much more than one line's limit.
class LineReader {
 public:
  enum class Got { Line, TooLong, End, Error };

  explicit LineReader(int fd) : fd_(fd) {}

  Got next(std::string& line) {
    std::size_t scanned = 0;  // bytes of the current line already looked at
    for (;;) {
      const std::size_t have = buf_.size() - pos_;
      const std::size_t window = std::min(have, kMaxLineBytes);
      if (const void* nl = std::memchr(buf_.data() + pos_ + scanned, '\n', window - scanned)) {
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.data()) + 1;
        line.assign(buf_, pos_, end - pos_);
        pos_ = end;
        return Got::Line;
      }
      scanned = window;
      if (have >= kMaxLineBytes) return skip_rest();
      if (eof_) {
        if (have == 0) return Got::End;
        line.assign(buf_, pos_, have);
        pos_ = buf_.size();
        return Got::Line;
      }
      if (!fill()) return Got::Error;
    }
  }

 private:
  // Drops the over-long line through its line feed (or to the end of input).
  Got skip_rest() {
    std::size_t from = pos_ + kMaxLineBytes;
    for (;;) {
      if (const void* nl = std::memchr(buf_.data() + from, '\n', buf_.size() - from)) {
        pos_ = static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.data()) + 1;
        return Got::TooLong;
      }
      buf_.clear();
      pos_ = from = 0;
      if (eof_) return Got::TooLong;
      if (!fill()) return Got::Error;
    }
  }

  // Reads one chunk after the buffered bytes; false on a read error.
  bool fill() {
    if (pos_ > 0) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    const std::size_t old = buf_.size();
    buf_.resize(old + kReadChunk);
    for (;;) {
      const ssize_t n = ::read(fd_, buf_.data() + old, kReadChunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EBADF) return false;
      buf_.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
      if (n <= 0) eof_ = true;  // a closed standard input counts as its end
      return true;
    }
  }

  int fd_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool eof_ = false;
};

// A stream that keeps what it is told: the portable-mode check reports on a stream, and standard
// error must carry only the server's own two lines.
class NullStream : public std::ostream {
 public:
  NullStream() : std::ostream(nullptr) {}
};

}  // namespace

std::optional<fs::path> mcp_data_folder(const std::optional<fs::path>& given) {
  if (given) return given;
  NullStream quiet;
  vimse::init_portable_mode(quiet);
  if (auto portable = vimse::portable_data_dir()) return portable;
  if (auto appdata = vimse::env::text(vimse::env::kAppData)) return fs::path(*appdata) / std::string(vimse::kAppIdentifier);
  // Where the stand-in has no APPDATA, the desktop's own folder, so both read one switch file.
  if (!vimse::env::is_set(vimse::env::kHome)) return std::nullopt;
  auto own = vimse::app_data_dir();
  if (!own) return std::nullopt;
  return *own;
}

int serve_mcp_stdio(std::optional<fs::path> given) {
  // A closed output must be a write error, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  const std::optional<fs::path> data_dir = mcp_data_folder(given);
  if (!data_dir) {
    write_all(STDERR_FILENO, kNoDataFolder);
    return 1;
  }
  if (!access_on(*data_dir)) write_all(STDERR_FILENO, kAccessOff);
  if (!access_on(*data_dir)) return 0;

  LineReader reader(STDIN_FILENO);
  std::string raw;
  for (;;) {
    const LineReader::Got got = reader.next(raw);
    if (got == LineReader::Got::End) return 0;
    if (got == LineReader::Got::Error) return 1;
    std::optional<std::string> answer;
    if (got == LineReader::Got::TooLong) {
      if (!access_on(*data_dir)) return 0;
      answer = error_line(-32600, "request too large");
    } else {
      const std::string text = base::unicode::from_utf8_lossy(raw);
      if (!access_on(*data_dir)) return 0;
      const std::string_view trimmed = base::unicode::trim(text);
      if (trimmed.empty()) continue;
      answer = answer_line(*data_dir, trimmed);
    }
    if (answer && !write_all(STDOUT_FILENO, *answer + "\n")) return 1;
  }
}

}  // namespace kvisl::mcp
