/*
 * Composes each HTTP reply as text, so that a script can make its parts disagree. The raw server
 * calls answer() for every request; it takes the next script and the file under the mutex, works
 * out the correct reply, applies the script's overrides and cuts the result into steps that each
 * wait for a gate. The test's thread fills the files and scripts under the same mutex.
 */
#include "fake_model_host.hpp"

#include <charconv>

namespace fakes {

namespace {

// Unlisted statuses get a placeholder phrase, so any scripted number still makes a complete status
// line.
std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// The whole text must be a number: "", "12a" and a value too big for 64 bits all give nullopt.
std::optional<std::uint64_t> number(std::string_view s) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// "bytes=N-" or "bytes=N-M": the first and last byte wanted.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> parse_model_host_range(std::string_view v) {
  if (!v.starts_with("bytes=")) return std::nullopt;
  v.remove_prefix(6);
  const auto dash = v.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  // A missing first number, as in "bytes=-5", gives nullopt, and answer() then sends the whole
  // file as if no Range had come.
  auto first = number(v.substr(0, dash));
  if (!first) return std::nullopt;
  const std::string_view rest = v.substr(dash + 1);
  if (rest.empty()) return std::make_pair(*first, std::optional<std::uint64_t>());
  auto last = number(rest);
  if (!last) return std::nullopt;
  return std::make_pair(*first, last);
}

}  // namespace

FakeModelHost::FakeModelHost() : server_([this](const RawRequest& r) { return answer(r); }) {}

// Stopped first, since the server's handler uses the other members through this.
FakeModelHost::~FakeModelHost() { server_.stop(); }

void FakeModelHost::add_file(std::string path, std::string bytes) {
  std::lock_guard lock(mutex_);
  files_.emplace_back(std::move(path), std::move(bytes));
}

void FakeModelHost::script(ModelReplyScript s) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(s));
}

void FakeModelHost::set_default_script(ModelReplyScript s) {
  std::lock_guard lock(mutex_);
  default_script_ = std::move(s);
}

std::vector<ModelRequest> FakeModelHost::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

RawReply FakeModelHost::answer(const RawRequest& request) {
  ModelReplyScript s;
  std::optional<std::string> file;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back({request.target, request.header("range"), request.header("authorization")});
    // The script is used up by whichever request comes next, even one whose path has no file.
    if (!scripts_.empty()) {
      s = std::move(scripts_.front());
      scripts_.pop_front();
    } else {
      s = default_script_;
    }
    // Searched from the back, so a file added again under the same path replaces the earlier one.
    for (auto it = files_.rbegin(); it != files_.rend(); ++it)
      if (it->first == request.target) {
        file = it->second;
        break;
      }
  }

  int status = 404;
  std::string body;
  std::optional<std::string> content_range;
  if (file) {
    status = 200;
    body = *file;
    const auto range = request.header("range");
    if (s.ranges && range) {
      if (auto r = parse_model_host_range(*range)) {
        const std::uint64_t size = file->size();
        // This also catches an empty file, so size - 1 below cannot wrap around.
        if (r->first >= size) {
          status = 416;
          body.clear();
          content_range = "bytes */" + std::to_string(size);
        } else {
          // For a size of 10, "bytes=4-99" gives last = 9, a body of 6 bytes and "bytes 4-9/10".
          const std::uint64_t last = std::min<std::uint64_t>(r->second.value_or(size - 1), size - 1);
          status = 206;
          body = file->substr(r->first, last - r->first + 1);
          content_range = "bytes " + std::to_string(r->first) + "-" + std::to_string(last) + "/" + std::to_string(size);
        }
      }
    }
  } else {
    body = "not found";
  }
  if (s.status) status = *s.status;
  if (s.content_range) content_range = s.content_range;
  // Comes last, so no_content_range wins over a scripted content_range.
  if (s.no_content_range) content_range.reset();

  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) + "\r\n";
  head += "Connection: close\r\n";
  if (content_range) head += "Content-Range: " + *content_range + "\r\n";
  // The default length covers neither extra nor close_after: a body of 10 with 3 extra bytes
  // declares 10 and sends 13, and with close_after 4 it declares 10 and sends 4.
  if (!s.no_content_length)
    head += "Content-Length: " + std::to_string(s.content_length.value_or(body.size())) + "\r\n";
  head += "\r\n";

  std::string full = body + s.extra;
  if (s.close_after && *s.close_after < full.size()) full.resize(*s.close_after);

  RawReply reply;
  reply.close = true;
  // Offsets count body bytes after the cut above. With 10 bytes, stall_after 4 and
  // stall_again_after 7, the steps carry the head with 4 bytes, then 3, then 3. A second pause
  // that is not strictly between the first and the end is ignored.
  if (s.stall_body && s.stall_after < full.size()) {
    reply.steps.push_back({s.hold_head, head + full.substr(0, s.stall_after)});
    if (s.stall_again && s.stall_again_after > s.stall_after && s.stall_again_after < full.size()) {
      reply.steps.push_back({s.stall_body, full.substr(s.stall_after, s.stall_again_after - s.stall_after)});
      reply.steps.push_back({s.stall_again, full.substr(s.stall_again_after)});
    } else {
      reply.steps.push_back({s.stall_body, full.substr(s.stall_after)});
    }
  } else {
    // A stall at or past the end lands here, so its gate is in no step and is not reached.
    reply.steps.push_back({s.hold_head, head + full});
  }
  return reply;
}

}  // namespace fakes
