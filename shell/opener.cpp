/*
 * Carries a page's address or file to the registered `Opener` service. Each command takes one text
 * out of the JSON body, tests it against the scope that the authority's judgement left in
 * `message.scope`, and calls the service after every test has passed. Addresses go through
 * `check_page_address` as well, while paths are made canonical before the scope test. The plugin's
 * set-up stores the service and registers both commands, which look it up again on each call.
 */
#include "shell/opener.hpp"

#include <fmt/core.h>

#include "base/ascii.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "shell/services.hpp"
#include "base/unicode.hpp"

namespace shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOpenerLogTarget = "shell::opener";

bool is_scheme_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// A body that is not JSON, does not parse or is not an object gives the same "is missing" error as
// an absent name; a value of another type gets its own message. An empty text passes here and is
// left to the later checks.
base::Result<std::string, std::string> string_argument(const InvokeMessage& message, std::string_view name) {
  if (message.payload.kind != InvokeBody::Kind::Json) return base::err(fmt::format("`{}` is missing", name));
  auto body = base::json::parse(message.payload.bytes);
  if (!body || !body->is_object()) return base::err(fmt::format("`{}` is missing", name));
  const base::json::Value* value = body->find(name);
  if (value == nullptr) return base::err(fmt::format("`{}` is missing", name));
  if (!value->is_string()) return base::err(fmt::format("`{}` must be a text", name));
  return value->as_string();
}

// For calls turned down by their arguments, scope or address form: these are logged as warnings. A
// missing service or a failed open is answered without this log line.
CommandReply refused_open_call(const InvokeMessage& message, std::string_view why) {
  std::string text = refusal_text(message.command, message.window, why);
  base::log::warn(kOpenerLogTarget, "{}", text);
  return CommandReply{false, base::json::quote(text)};
}

CommandReply open_url_command(App& app, const InvokeMessage& message) {
  auto url = string_argument(message, "url");
  if (!url) return refused_open_call(message, url.error());
  if (!url_in_scope(*url, scopes_of(message.scope)))
    return refused_open_call(message, fmt::format("{} is not an address the pages may open", base::json::quote(*url)));
  // Matching the scope is not enough: the form is checked too, so a wide scope pattern still
  // cannot let another scheme through.
  if (auto ok = check_page_address(*url); !ok) return refused_open_call(message, ok.error());
  auto opener = service<Opener>(app);
  if (!opener) return CommandReply{false, base::json::quote("no opener is available")};
  if (auto opened = opener->open_url(*url); !opened) return CommandReply{false, base::json::quote(opened.error())};
  return CommandReply{};
}

CommandReply open_path_command(App& app, const InvokeMessage& message) {
  auto path = string_argument(message, "path");
  if (!path) return refused_open_call(message, path.error());
  auto real = canonical_page_path(*path);
  if (!real) return refused_open_call(message, real.error());
  if (!path_in_scope(*real, scopes_of(message.scope), app.config().base_folders))
    return refused_open_call(message, fmt::format("{} is not a file the pages may open", real->string()));
  auto opener = service<Opener>(app);
  if (!opener) return CommandReply{false, base::json::quote("no opener is available")};
  // Hands over the resolved path that passed the scope test, not the page's text, which could name
  // a link.
  if (auto opened = opener->open_path(*real); !opened) return CommandReply{false, base::json::quote(opened.error())};
  return CommandReply{};
}

}  // namespace

base::Result<void, std::string> check_page_address(std::string_view url) {
  if (base::unicode::has_control(url)) return base::err(std::string("the address holds a control character"));
  // Stops at the first character a scheme cannot hold, which must be the colon. "1a:x" stops at 0
  // and "a/b:c" at the slash, so both count as having no scheme.
  std::size_t colon = 0;
  while (colon < url.size() && is_scheme_char(url[colon], colon == 0)) ++colon;
  if (colon == 0 || colon == url.size() || url[colon] != ':')
    return base::err(std::string("the address has no scheme; only http, https, mailto and tel addresses are opened"));
  const std::string scheme = base::ascii_lower(url.substr(0, colon));
  const std::string_view rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") {
    if (!rest.starts_with("//")) return base::err(std::string("the address is not absolute"));
    // With no "/", "?" or "#" after the slashes, the search gives `npos`; the count is then still
    // huge and `substr` cuts it to the end of the text.
    std::string_view host = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (host.empty() || host.front() == ':') return base::err(std::string("the address has no host"));
    return {};
  }
  if (scheme == "mailto" || scheme == "tel") {
    if (rest.empty()) return base::err(fmt::format("the {} address is empty", scheme));
    return {};
  }
  return base::err(fmt::format("{} addresses are not opened; only http, https, mailto and tel", scheme));
}

namespace plugins {

Plugin opener(std::shared_ptr<Opener> s) {
  Plugin p;
  p.name = "opener";
  // A null `s` falls back to the system's opener.
  p.setup = [service = s ? std::move(s) : std::make_shared<SystemOpener>()](App& app) -> base::Result<void, std::string> {
    app.manage<std::shared_ptr<Opener>>(service);
    app.add_framework_command(std::string(kOpenUrlCommand), open_url_command);
    app.add_framework_command(std::string(kOpenPathCommand), open_path_command);
    return {};
  };
  return p;
}

}  // namespace plugins

}  // namespace shell
