#include "shell/runtime_authority.hpp"

#include <fmt/core.h>

#include "base/ascii.hpp"
#include "base/thread.hpp"
#include "base/unicode.hpp"

namespace shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool glob(std::string_view pattern, std::string_view text) {
  // The classic walk: remember the last star and retry one character further on a mismatch.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view text) {
  for (const auto& pattern : patterns)
    if (glob(pattern, text)) return true;
  return false;
}

bool entry_admits(const AccessEntry& entry, const Caller& caller) {
  const bool page_ok = entry.context.kind == ExecutionContext::Kind::Local
                           ? caller.own_page
                           : !caller.own_page && glob(entry.context.remote_pattern, caller.origin);
  if (!page_ok) return false;
  return (!caller.window.empty() && any_matches(entry.windows, caller.window)) ||
         (!caller.webview.empty() && any_matches(entry.webviews, caller.webview));
}

// "fs" of "plugin:fs|read_file".
std::string_view plugin_of(std::string_view key) {
  key.remove_prefix(kPluginPrefix.size());
  return key.substr(0, key.find('|'));
}

std::vector<std::string> split_parts(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    const std::size_t slash = text.find('/');
    std::string_view part = text.substr(0, slash);
    if (!part.empty()) parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  return parts;
}

bool match_parts(const std::vector<std::string>& parts, std::size_t i, const std::vector<std::string>& names,
                 std::size_t j) {
  if (i == parts.size()) return j == names.size();
  if (parts[i] == "**") {
    for (std::size_t k = j; k <= names.size(); ++k)
      if (match_parts(parts, i + 1, names, k)) return true;
    return false;
  }
  return j < names.size() && glob(parts[i], names[j]) && match_parts(parts, i + 1, names, j + 1);
}

std::vector<std::string> names_of(const fs::path& path) {
  std::vector<std::string> names;
  for (const auto& part : path.relative_path()) {
    if (!part.empty()) names.push_back(part.string());
  }
  return names;
}

bool path_matches(const base::json::Value& value, const fs::path& canonical, const BaseFolders& folders) {
  const base::json::Value* member = value.is_object() ? value.find("path") : nullptr;
  if (member == nullptr || !member->is_string()) return false;
  std::string_view pattern = member->as_string();
  fs::path root = "/";
  if (pattern.starts_with('$')) {
    const std::size_t slash = pattern.find('/');
    std::optional<fs::path> folder = folders ? folders(pattern.substr(0, slash)) : std::nullopt;
    if (!folder) return false;
    std::error_code ec;
    root = fs::canonical(*folder, ec);
    if (ec) return false;
    pattern = slash == std::string_view::npos ? std::string_view() : pattern.substr(slash);
  }
  // The path must lie at or beneath the root, name by name.
  const std::vector<std::string> root_names = names_of(root);
  std::vector<std::string> names = names_of(canonical);
  if (names.size() < root_names.size() || !std::equal(root_names.begin(), root_names.end(), names.begin())) return false;
  names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(root_names.size()));
  return match_parts(split_parts(pattern), 0, names, 0);
}

bool url_matches(const base::json::Value& value, std::string_view url) {
  const base::json::Value* member = value.is_object() ? value.find("url") : nullptr;
  return member != nullptr && member->is_string() && glob(member->as_string(), url);
}

}  // namespace

std::optional<bool> glob_match(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return std::nullopt;
  return glob(pattern, text);
}

std::string refusal_text(std::string_view command, std::string_view window, std::string_view why) {
  if (window.empty()) return fmt::format("{} was refused for a page that no window of the application opened: {}", command, why);
  return fmt::format("{} was refused for the window \"{}\": {}", command, window, why);
}

RuntimeAuthority::RuntimeAuthority(AccessList list) : list_(std::move(list)) {
  for (const auto* map : {&list_.allowed, &list_.denied})
    for (const auto& [key, entries] : *map)
      for (const auto& entry : entries)
        for (const auto* patterns : {&entry.windows, &entry.webviews})
          for (const auto& pattern : *patterns)
            if (!glob_match(pattern, "")) base::panic(fmt::format("the window pattern \"{}\" of {} does not compile", pattern, key));
}

std::vector<const AccessEntry*> RuntimeAuthority::admitting(std::string_view key, const Caller& caller) const {
  std::vector<const AccessEntry*> found;
  auto it = list_.allowed.find(std::string(key));
  if (it == list_.allowed.end()) return found;
  for (const auto& entry : it->second)
    if (entry_admits(entry, caller)) found.push_back(&entry);
  return found;
}

base::Result<CallScope, std::string> RuntimeAuthority::judge(std::string_view key, const Caller& caller) const {
  if (!key.starts_with(kPluginPrefix)) return CallScope{};  // the program's own command
  if (auto denied = list_.denied.find(std::string(key)); denied != list_.denied.end())
    for (const auto& entry : denied->second)
      if (entry_admits(entry, caller)) return base::err(refusal_text(key, caller.window, "the command is denied"));
  if (!list_.allowed.contains(std::string(key)))
    return base::err(refusal_text(key, caller.window, "no permission of the application grants this command"));
  const std::vector<const AccessEntry*> entries = admitting(key, caller);
  if (entries.empty()) {
    if (!caller.own_page)
      return base::err(refusal_text(key, caller.window, "the calling page is not one of the application's own"));
    return base::err(refusal_text(key, caller.window, "the command is not granted to this window"));
  }
  CallScope scope;
  for (const AccessEntry* entry : entries) {
    if (!entry->scope_id) continue;
    if (auto s = list_.command_scopes.find(*entry->scope_id); s != list_.command_scopes.end()) scope.command.push_back(s->second);
  }
  if (auto g = list_.global_scopes.find(std::string(plugin_of(key))); g != list_.global_scopes.end()) scope.global = g->second;
  return scope;
}

std::vector<const ScopeValues*> scopes_of(const CallScope& scope) {
  std::vector<const ScopeValues*> all;
  for (const auto& s : scope.command) all.push_back(&s);
  all.push_back(&scope.global);
  return all;
}

bool path_in_scope(const fs::path& canonical, const std::vector<const ScopeValues*>& scopes, const BaseFolders& folders) {
  for (const ScopeValues* s : scopes)
    for (const auto& value : s->deny)
      if (path_matches(value, canonical, folders)) return false;
  for (const ScopeValues* s : scopes)
    for (const auto& value : s->allow)
      if (path_matches(value, canonical, folders)) return true;
  return false;
}

bool url_in_scope(std::string_view url, const std::vector<const ScopeValues*>& scopes) {
  std::string normal(url);
  if (const std::size_t colon = normal.find(':'); colon != std::string::npos)
    normal = base::ascii_lower(normal.substr(0, colon)) + normal.substr(colon);
  for (const ScopeValues* s : scopes)
    for (const auto& value : s->deny)
      if (url_matches(value, normal)) return false;
  for (const ScopeValues* s : scopes)
    for (const auto& value : s->allow)
      if (url_matches(value, normal)) return true;
  return false;
}

base::Result<fs::path, std::string> canonical_page_path(std::string_view text, bool may_be_new) {
  if (text.empty()) return base::err(std::string("the path is empty"));
  if (base::unicode::has_control(text)) return base::err(std::string("the path holds a control character"));
  const fs::path path(text);
  if (!path.is_absolute()) return base::err(fmt::format("{} is not an absolute path", text));
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (!ec) return real;
  const std::error_code why = ec;
  // A file still to be written: its folder must be canonical and the name a plain one (no link,
  // not even a dangling one, and no "." or "..").
  if (may_be_new && why == std::errc::no_such_file_or_directory) {
    const fs::path name = path.filename();
    const bool plain = !name.empty() && name != "." && name != "..";
    if (plain && fs::symlink_status(path, ec).type() == fs::file_type::not_found) {
      fs::path folder = fs::canonical(path.parent_path(), ec);
      if (!ec && fs::is_directory(folder, ec)) return folder / name;
    }
  }
  return base::err(fmt::format("{} cannot be made canonical ({})", text, why.message()));
}

}  // namespace shell
