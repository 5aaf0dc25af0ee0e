#include "1_ground/env/app_kind.hpp"

#include <algorithm>
#include <array>

#include "platform/foreground.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"

namespace vimse {

// Generated at build time from resources/apps.json.
namespace embedded {
std::string_view apps_json();
}

namespace {

constexpr std::string_view kLogTarget = "vimse_app_lib::kvisl::app_context";

constexpr std::array<std::string_view, 6> kKindNames = {"ki_og_terminal", "epost",    "meldinger",
                                                        "jobbchat",       "dokument", "annet"};

// One member of "kinds"; a missing list is empty and other keys are skipped.
struct KindIds {
  std::vector<std::string> mac;
  std::vector<std::string> mac_prefix;
  std::vector<std::string> windows;
};

// The file's top level; "_comment" and "version" are skipped like any other key.
struct AppsFile {
  base::json::Value kinds;
};

}  // namespace
}  // namespace vimse

template <>
struct base::json::RecordDesc<vimse::KindIds> {
  static constexpr std::string_view name = "KindIds";
  static constexpr auto fields =
      field_list(field("mac", &vimse::KindIds::mac, Presence::Default),
                      field("mac_prefix", &vimse::KindIds::mac_prefix, Presence::Default),
                      field("windows", &vimse::KindIds::windows, Presence::Default));
};

template <>
struct base::json::RecordDesc<vimse::AppsFile> {
  static constexpr std::string_view name = "AppsFile";
  static constexpr auto fields = field_list(field("kinds", &vimse::AppsFile::kinds));
};

namespace vimse {

std::string_view app_kind_name(AppKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::optional<AppKind> app_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<AppKind>(i);
  }
  return std::nullopt;
}

namespace {

base::Result<void, std::string> insert_unique(std::unordered_map<std::string, AppKind>& map,
                                              const std::vector<std::string>& names, AppKind kind) {
  for (const std::string& name : names) {
    std::string key = base::unicode::to_lower(name);
    auto [it, inserted] = map.emplace(key, kind);
    if (!inserted) {
      return base::err(fmt::format("{} is listed as {} and {}", key, app_kind_name(it->second), app_kind_name(kind)));
    }
  }
  return {};
}

}  // namespace

base::Result<AppKindTable, std::string> parse_app_kind_table(std::string_view json_text) {
  namespace json = base::json;
  auto tree = json::parse(json_text);
  if (!tree) return base::err(tree.error().to_string());
  const json::Reader reader(json_text);
  auto file = json::read<AppsFile>(*tree, reader);
  if (!file) return base::err(file.error().to_string());
  if (!file->kinds.is_object()) return base::err(reader.invalid_type(file->kinds, "a map").to_string());

  // Every entry is read before any is used, so a value of the wrong type anywhere fails the
  // whole table the same way as a syntax error.
  std::vector<std::pair<std::string_view, KindIds>> entries;
  for (const json::Member& member : file->kinds.as_object()) {
    auto ids = json::read<KindIds>(member.value, reader);
    if (!ids) return base::err(ids.error().to_string());
    entries.emplace_back(member.key, std::move(*ids));
  }

  AppKindTable table;
  for (const auto& [name, ids] : entries) {
    std::optional<AppKind> kind = app_kind_from_name(name);
    if (!kind) return base::err(fmt::format("unknown kind {}", name));
    TRY_VOID(insert_unique(table.bundles, ids.mac, *kind));
    TRY_VOID(insert_unique(table.windows, ids.windows, *kind));
    for (const std::string& prefix : ids.mac_prefix) {
      table.bundle_prefixes.emplace_back(base::unicode::to_lower(prefix), *kind);
    }
  }
  std::stable_sort(table.bundle_prefixes.begin(), table.bundle_prefixes.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  return table;
}

AppKindTable load_app_kind_table(std::string_view json_text) {
  auto table = parse_app_kind_table(json_text);
  if (!table) {
    base::log::warn(kLogTarget, "apps.json did not load ({}); every app is Andre apper", table.error());
    return {};
  }
  return std::move(*table);
}

AppKind AppKindTable::kind_for(const AppIdentity& app) const {
  if (const auto* exe = std::get_if<WindowsExe>(&app)) {
    // Executable names match whole; there are no prefixes for them.
    auto it = windows.find(base::unicode::to_lower(exe->name));
    return it == windows.end() ? AppKind::Annet : it->second;
  }
  if (const auto* bundle = std::get_if<BundleId>(&app)) {
    std::string id = base::unicode::to_lower(bundle->id);
    if (auto it = bundles.find(id); it != bundles.end()) return it->second;
    for (const auto& [prefix, kind] : bundle_prefixes) {
      if (id.starts_with(prefix)) return kind;
    }
  }
  return AppKind::Annet;
}

std::string_view embedded_apps_json() { return embedded::apps_json(); }

const AppKindTable& app_kind_table() {
  // A function-local static blocks concurrent first users until the table is built.
  static const AppKindTable table = load_app_kind_table(embedded_apps_json());
  return table;
}

AppKind app_kind_for(const AppIdentity& app) { return app_kind_table().kind_for(app); }

AppKind app_kind_at_stop(const std::optional<platform::ForegroundApp>& foreground, bool password_field) {
  // Text for our own window or a password field gets no per-application treatment.
  if (!foreground || foreground->is_own_process() || password_field) return AppKind::Annet;
  return app_kind_for(WindowsExe{foreground->exe_name});
}

bool focused_field_is_password() {
  auto answer = platform::foreground_facts()->focused_field_is_password();
  return answer.has_value() && *answer;
}

void send_focused_field_is_password(base::Sender<bool> answer) {
  // The caller may have stopped waiting; a send to a closed channel is simply dropped.
  (void)answer.send(focused_field_is_password());
}

}  // namespace vimse
