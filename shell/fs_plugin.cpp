#include "shell/fs_plugin.hpp"

#include <sys/stat.h>

#include <chrono>

#include <fmt/core.h>

#include "base/ascii.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "shell/page_server.hpp"
#include "shell/services.hpp"
#include "base/unicode.hpp"

namespace shell {

namespace {

namespace fs = std::filesystem;
namespace json = base::json;

constexpr std::string_view kFsLogTarget = "shell::fs";

CommandReply refused_file_call(const InvokeMessage& message, std::string_view why) {
  std::string text = refusal_text(message.command, message.window, why);
  base::log::warn(kFsLogTarget, "{}", text);
  return CommandReply{false, json::quote(text)};
}

CommandReply failed(std::string_view what, const fs::path& path, std::string_view why) {
  return CommandReply{false, json::quote(fmt::format("{} {}: {}", what, path.string(), why))};
}

// The JSON argument record (empty for a raw body).
json::Value arguments(const InvokeMessage& message) {
  if (message.payload.kind != InvokeBody::Kind::Json) return json::Value::object();
  auto body = json::parse(message.payload.bytes);
  return body && body->is_object() ? std::move(*body) : json::Value::object();
}

std::optional<std::string> path_argument(const InvokeMessage& message, const json::Value& args) {
  if (const json::Value* p = args.find("path"); p != nullptr && p->is_string()) return p->as_string();
  for (const auto& [name, value] : message.headers)
    if (base::ascii_lower(name) == "path") return decode_query_component(value);
  return std::nullopt;
}

enum class PathTarget : std::uint8_t {
  Existing,  // the path, links and all, resolved
  MayBeNew,  // as Existing, or a new name in an existing folder
  Itself,    // the entry itself, a link not followed: its folder resolved
};

// The refusal of a path that does not exist, as the canonical form gives it.
std::string absent_text(std::string_view text) {
  return fmt::format("{} cannot be made canonical ({})", text,
                     std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// The canonical path of the call's `path`, within the plugin's scope; or the refusal. A path of
// another owner's (the application's owner rule) is refused as a missing one, unless `hidden` is
// given: then it is set and the path comes back.
base::Result<fs::path, CommandReply> scoped_path(App& app, const InvokeMessage& message, const json::Value& args,
                                                 PathTarget target, bool* hidden = nullptr) {
  auto text = path_argument(message, args);
  if (!text) return base::err(refused_file_call(message, "`path` must be a text"));
  base::Result<fs::path, std::string> real = base::err(std::string());
  if (target == PathTarget::Itself) {
    const fs::path given(*text);
    const fs::path name = given.filename();
    if (name.empty() || name == "." || name == "..") {
      real = canonical_page_path(*text);
    } else {
      real = canonical_page_path(given.parent_path().string());
      if (real) real = *real / name;
    }
  } else {
    real = canonical_page_path(*text, target == PathTarget::MayBeNew);
  }
  const std::vector<const ScopeValues*> scopes = scopes_of(message.scope);
  const auto outside = [&](const fs::path& path) {
    return refused_file_call(message, fmt::format("{} lies outside the folders the pages may reach", path.string()));
  };
  if (!real) {
    // A missing path outside the scope is refused as an existing one is: a page learns nothing
    // about what lies where it may not reach.
    const fs::path lexical = fs::path(*text).lexically_normal();
    if (lexical.is_absolute() && !path_in_scope(lexical, scopes, app.config().base_folders))
      return base::err(outside(lexical));
    return base::err(refused_file_call(message, real.error()));
  }
  if (!path_in_scope(*real, scopes, app.config().base_folders)) return base::err(outside(*real));
  if (app.path_hidden(*real)) {
    if (hidden != nullptr) {
      *hidden = true;
      return *real;
    }
    // As a missing path answers: the entry itself of a folder that is there is one that does not
    // exist; otherwise the first missing name ends the canonical form.
    if (target == PathTarget::Itself) {
      if (!app.path_hidden(real->parent_path())) return base::err(failed("cannot read", *real, "it does not exist"));
      return base::err(refused_file_call(message, absent_text(fs::path(*text).parent_path().string())));
    }
    return base::err(refused_file_call(message, absent_text(*text)));
  }
  return *real;
}

std::shared_ptr<FileSystemService> files_of(App& app) {
  auto files = service<FileSystemService>(app);
  return files ? files : std::make_shared<LocalFileSystem>();
}

std::uint64_t millis(fs::file_time_type t) {
  // The file clock's epoch is its own: carried over through the present moment of both clocks.
  const auto system = std::chrono::system_clock::now() + (t - fs::file_time_type::clock::now());
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count());
}

json::Value file_info(const fs::path& path, bool follow) {
  std::error_code ec;
  const fs::file_status status = follow ? fs::status(path, ec) : fs::symlink_status(path, ec);
  const fs::file_status linked = fs::symlink_status(path, ec);
  json::Value info = json::Value::object();
  info.set("isFile", json::Value(fs::is_regular_file(status)));
  info.set("isDirectory", json::Value(fs::is_directory(status)));
  info.set("isSymlink", json::Value(fs::is_symlink(linked)));
  const bool sized = fs::is_regular_file(status);
  info.set("size", json::Value(sized ? static_cast<std::uint64_t>(fs::file_size(path, ec)) : std::uint64_t{0}));
  const auto written = fs::last_write_time(path, ec);
  info.set("mtime", ec ? json::Value() : json::Value(millis(written)));
  info.set("readonly", json::Value((status.permissions() & fs::perms::owner_write) == fs::perms::none));
  return info;
}

using Handler = CommandReply (*)(App&, const InvokeMessage&, const json::Value&);

CommandReply exists(App& app, const InvokeMessage& m, const json::Value& args) {
  bool hidden = false;
  auto path = scoped_path(app, m, args, PathTarget::MayBeNew, &hidden);
  if (!path) return path.error();
  std::error_code ec;
  return CommandReply{true, !hidden && fs::exists(*path, ec) ? "true" : "false"};
}

CommandReply stat(App& app, const InvokeMessage& m, const json::Value& args) {
  auto path = scoped_path(app, m, args, PathTarget::Existing);
  if (!path) return path.error();
  return CommandReply{true, json::to_string(file_info(*path, true))};
}

CommandReply lstat(App& app, const InvokeMessage& m, const json::Value& args) {
  auto path = scoped_path(app, m, args, PathTarget::Itself);
  if (!path) return path.error();
  std::error_code ec;
  if (fs::symlink_status(*path, ec).type() == fs::file_type::not_found) return failed("cannot read", *path, "it does not exist");
  return CommandReply{true, json::to_string(file_info(*path, false))};
}

// A file read answers through the command bridge as one JSON text (a byte list takes up to four
// characters a byte): a model file in the data folder must not be read into memory whole.
constexpr std::size_t kPageReadLimit = 4u << 20;

// The file's bytes, when it is not larger than a page may read.
base::Result<std::string, CommandReply> bounded_read(App& app, const fs::path& path) {
  std::error_code ec;
  // A FIFO or a device would hold the reader (and every call behind it) or never end; the read
  // below refuses one put in place after this look too.
  if (const auto kind = fs::status(path, ec).type(); !ec && kind != fs::file_type::regular)
    return base::err(failed("cannot read", path, kind == fs::file_type::directory ? "it is a folder" : "it is not a regular file"));
  const auto size = fs::file_size(path, ec);
  if (!ec && size > kPageReadLimit)
    return base::err(failed("cannot read", path, fmt::format("it is larger than {} MiB, the most a page reads at once",
                                                              kPageReadLimit >> 20)));
  auto bytes = files_of(app)->read_file(path, kPageReadLimit);
  if (!bytes) return base::err(failed("cannot read", path, bytes.error()));
  return std::move(*bytes);
}

CommandReply read_file(App& app, const InvokeMessage& m, const json::Value& args) {
  auto path = scoped_path(app, m, args, PathTarget::Existing);
  if (!path) return path.error();
  auto bytes = bounded_read(app, *path);
  if (!bytes) return bytes.error();
  std::string out = "[";
  out.reserve(bytes->size() * 4 + 2);
  for (unsigned char c : *bytes) {
    if (out.size() > 1) out += ',';
    out += std::to_string(c);
  }
  return CommandReply{true, out + "]"};
}

CommandReply read_text_file(App& app, const InvokeMessage& m, const json::Value& args) {
  auto path = scoped_path(app, m, args, PathTarget::Existing);
  if (!path) return path.error();
  auto text = bounded_read(app, *path);
  if (!text) return text.error();
  if (!base::unicode::is_valid_utf8(*text)) return failed("cannot read", *path, "it is not UTF-8 text");
  return CommandReply{true, json::quote(*text)};
}

bool entry_in_scope(App& app, const InvokeMessage& m, const fs::path& entry) {
  std::error_code ec;
  const fs::path real = fs::canonical(entry, ec);
  return !ec && path_in_scope(real, scopes_of(m.scope), app.config().base_folders);
}

CommandReply read_dir(App& app, const InvokeMessage& m, const json::Value& args) {
  auto path = scoped_path(app, m, args, PathTarget::Existing);
  if (!path) return path.error();
  std::error_code ec;
  fs::directory_iterator it(*path, ec);
  if (ec) return failed("cannot list", *path, ec.message());
  json::Value list = json::Value::array();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return failed("cannot list", *path, ec.message());
    if (app.path_hidden(it->path())) continue;
    // An entry beyond the scope (a portable install's data folder inside the program folder, a
    // link that leads out) is not the pages' to see, not even by name.
    if (!entry_in_scope(app, m, it->path())) continue;
    json::Value entry = json::Value::object();
    std::error_code e;
    entry.set("name", json::Value(it->path().filename().string()));
    entry.set("isDirectory", json::Value(it->is_directory(e)));
    entry.set("isFile", json::Value(it->is_regular_file(e)));
    entry.set("isSymlink", json::Value(it->is_symlink(e)));
    list.as_array().push_back(std::move(entry));
  }
  return CommandReply{true, json::to_string(list)};
}

CommandReply write_file(App& app, const InvokeMessage& m, const json::Value& args) {
  std::string bytes;
  if (m.payload.kind == InvokeBody::Kind::Raw) {
    bytes = m.payload.bytes;
  } else {
    const json::Value* data = args.find("data");
    if (data == nullptr || !data->is_array()) return refused_file_call(m, "`data` must be a list of bytes");
    for (const json::Value& b : data->as_array()) {
      if (!b.is_integer() || b.as_u64() > 255) return refused_file_call(m, "`data` must be a list of bytes");
      bytes += static_cast<char>(b.as_u64());
    }
  }
  auto path = scoped_path(app, m, args, PathTarget::MayBeNew);
  if (!path) return path.error();
  std::error_code ec;
  if (fs::is_directory(*path, ec)) return failed("cannot write", *path, "it is a folder");
  // Written to the resolved path and swapped in whole: a link put in its place meanwhile is
  // replaced, never followed.
  auto written = files_of(app)->write_file(*path, std::move(bytes));
  if (!written) return failed("cannot write", *path, written.error());
  return CommandReply{};
}

struct FsCommand {
  std::string_view name;
  Handler handler;
};

constexpr FsCommand kFsCommands[] = {
    {"exists", exists}, {"stat", stat}, {"lstat", lstat}, {"read_file", read_file},
    {"read_text_file", read_text_file}, {"read_dir", read_dir}, {"write_file", write_file},
};

}  // namespace

void add_fs_commands(App& app) {
  for (const FsCommand& c : kFsCommands) {
    app.add_framework_command(std::string(kFsCommandPrefix) + std::string(c.name),
                              [handler = c.handler](App& a, const InvokeMessage& m) { return handler(a, m, arguments(m)); });
  }
}

}  // namespace shell
