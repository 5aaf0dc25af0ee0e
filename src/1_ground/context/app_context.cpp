/*
 * Builds the application context once from fixed values and the embedded pages. create_app_context
 * moves its arguments into a builder, which build_on_context_thread runs on a thread with a larger
 * stack and waits for. The builder, generated_context, fills the configuration record first,
 * because the package name and version are read back out of it, then resolves the access list
 * against the permission catalogs it has just stored. The result comes back through a local shared
 * with the thread, which is read only after the join.
 */
#include "1_ground/context/app_context.hpp"

#include <charconv>

#include <fmt/core.h>

#include "1_ground/context/permissions/access_list.hpp"

namespace vimse::context {

namespace {

constexpr std::string_view kAuthors = "Kvisla-laget";
constexpr std::string_view kDescription = "Kvisla";
constexpr std::string_view kProgramName = "vimse";
constexpr std::string_view kContextThreadName = "generated-context";

// A lone "0" passes, while "01" is refused by the leading-zero test. from_chars takes no sign for
// an unsigned type, reports overflow through ec, and stops early at a stray character, so "1x"
// fails because end falls short of the text's end.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool valid_identifiers(std::string_view s) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    // For "rc.1" the first round gives "rc" and moves start to 3, and the second finds no dot and
    // takes "1". An empty part, as in "a..b" or "a.", fails.
    std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (char c : part) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  // The build part is cut off before the search for '-', because it may itself hold hyphens:
  // "1.2.3+a-b" has build "a-b" and no pre-release part.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(v.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (!valid_identifiers(v.pre)) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto major = parse_number(text.substr(0, first));
  auto minor = parse_number(text.substr(first + 1, second - first - 1));
  auto patch = parse_number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major, v.minor = *minor, v.patch = *patch;
  return v;
}

const std::span<const std::uint8_t>* PageContainer::find(std::string_view path) const {
  auto it = assets.find(path);
  return it == assets.end() ? nullptr : &it->second;
}

AppContext generated_context(PageContainer pages, Icon default_window_icon, const UpdaterBuildSettings& updater) {
  AppContext c;
  c.config = config_record(plugin_settings(updater));
  c.pages = std::make_unique<PageContainer>(std::move(pages));
  c.package.name = c.config.identity.product_name;
  auto version = parse_version(c.config.identity.version);
  if (!version) base::panic(fmt::format("the version text \"{}\" does not parse", c.config.identity.version));
  c.package.version = std::move(*version);
  c.package.authors = kAuthors;
  c.package.description = kDescription;
  c.package.program_name = kProgramName;
  c.default_window_icon = default_window_icon;
  c.pattern = Pattern::Direct;
  c.authority.catalogs = permission_catalogs();
  c.authority.access = resolve_access_list(c.authority.catalogs, page_capabilities());
  // The cache gets the same identifiers as the resolved command scopes, so this has to follow
  // resolve_access_list.
  for (const auto& [id, scope] : c.authority.access.command_scopes)
    c.authority.command_scope_cache.emplace(id, std::make_shared<ScopeStateContainer>());
  c.authority.global_scope_cache = std::make_shared<ScopeStateContainer>();
  return c;
}

AppContext build_on_context_thread(const std::function<AppContext()>& build, const ThreadSpawner& spawn) {
  std::optional<AppContext> context;
  bool panicked = false;
  // The lambda holds references to context, panicked and build, so the thread must be joined
  // before this function returns.
  auto thread = spawn(std::string(kContextThreadName), kContextStackSize, [&] {
    try {
      context.emplace(build());
    } catch (...) {
      panicked = true;
      throw;  // the thread's edge reports it through the panic hook
    }
  });
  if (!thread) base::fatal_startup("unable to create thread with 8MiB stack");
  thread->join();
  // The join makes both locals readable without a lock.
  if (panicked || !context) base::fatal_startup("the generated context panicked during creation");
  return std::move(*context);
}

AppContext create_app_context(PageContainer pages, Icon default_window_icon) {
  return build_on_context_thread(
      [&] { return generated_context(std::move(pages), default_window_icon); });
}

}  // namespace vimse::context
