// The catalogs' data: each plugin's commands and default set, from which the pair rule makes its
// permissions, and the few permissions outside that rule (the opener's address scope, the file
// system's groups, folders and sets).
#include "1_ground/context/permissions/catalog.hpp"

namespace vimse::context {

namespace {

using Names = std::vector<std::string_view>;

// Builds an object with a single member, so member "url" with pattern "tel:*" gives {"url":
// "tel:*"}. The member name must be the one the plugin's scope check reads: "path" for the file
// system, "url" for the opener.
ScopeValue scope_value(std::string_view member, std::string_view pattern) {
  ScopeValue v = ScopeValue::object();
  v.set(std::string(member), ScopeValue(pattern));
  return v;
}

// Fills in the identifier and allowed commands and leaves the rest at its defaults. Platforms
// therefore stay unset, which means the permission holds everywhere, and no scope is present.
// Called with an identifier alone, it yields a permission that allows no command.
Permission permission(std::string identifier, Names allowed = {}) {
  Permission p;
  p.identifier = std::move(identifier);
  p.allowed_commands.assign(allowed.begin(), allowed.end());
  return p;
}

// Makes a permission that carries patterns and no commands, one scope value for each pattern in
// the given order. The scope is set even for an empty list, so callers must pass at least one
// pattern to keep the rule that a present list is never empty.
Permission scope_permission(std::string identifier, std::string_view member, const std::vector<std::string>& patterns) {
  Permission p = permission(std::move(identifier));
  std::vector<ScopeValue> values;
  for (const auto& pattern : patterns) values.push_back(scope_value(member, pattern));
  p.allowed_scope = std::move(values);
  return p;
}

// Stores the permission under its own identifier, replacing any entry already there. The
// replacement matters: fs() first takes the pair rule's "allow-write-file" and then puts a wider
// one in its place, which a plain insert would silently ignore.
void add(PermissionCatalog& catalog, Permission p) {
  // The key is copied out first because the permission is moved into the map afterwards and must
  // still hold its identifier there.
  std::string id = p.identifier;
  catalog.permissions.insert_or_assign(std::move(id), std::move(p));
}

// Like add(), the last set stored under an identifier wins. Members are copied into strings here,
// so the views passed in need to live only until the call returns. The description stays empty.
void add_set(PermissionCatalog& catalog, std::string identifier, Names members) {
  PermissionSet s;
  s.identifier = identifier;
  s.members.assign(members.begin(), members.end());
  // Only here may the identifier be moved, since the set took its own copy above. Key and set then
  // carry the same text.
  catalog.sets.insert_or_assign(std::move(identifier), std::move(s));
}

// ---- the core modules and the plugins that follow the pair rule alone

PermissionCatalog autostart() {
  // Commands are written with underscores and default members as finished identifiers with
  // hyphens: "is_enabled" becomes "allow-is-enabled". The two lists must agree by hand, because a
  // member that names nothing grants nothing and raises no error.
  return pair_rule_catalog({"disable", "enable", "is_enabled"}, {"allow-enable", "allow-disable", "allow-is-enabled"});
}

// With no default members, the default set brings no command. Access has to be asked for by name,
// as with "allow-write-image".
PermissionCatalog clipboard_manager() {
  return pair_rule_catalog({"clear", "read_image", "read_text", "write_html", "write_image", "write_text"}, {});
}

// Has no commands of its own and only gathers the defaults of the nine core modules. Each member
// is qualified and splits at its last colon, so "core:path:default" leads to the catalog
// "core:path" and its default set. The part before that colon must match a key in
// permission_catalogs(), or the module drops out of the core default.
PermissionCatalog core() {
  return pair_rule_catalog({}, {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                                "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                                "core:tray:default"});
}

PermissionCatalog core_app() {
  // Member lists hold views, so the computed name needs a string that outlives the call. The pair
  // rule turns "framework_version" into "allow-framework-version", which keeps the member in step
  // with the command constant if that changes.
  static const std::string allow_framework_version = allow_identifier(kFrameworkVersionCommand);
  return pair_rule_catalog(
      {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
       kFrameworkVersionCommand, "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
       "set_app_theme", "set_dock_visibility", "supports_multiple_windows", "version"},
      {"allow-version", "allow-name", allow_framework_version, "allow-identifier", "allow-bundle-type",
       "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"});
}

PermissionCatalog core_event() {
  return pair_rule_catalog({"emit", "emit_to", "listen", "unlisten"},
                           {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"});
}

PermissionCatalog core_image() {
  return pair_rule_catalog({"from_bytes", "from_path", "new", "rgba", "size"},
                           {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"});
}

// Every command here is also in the default set, in a different order. Mind the near twins
// "set_as_window_menu" and "set_as_windows_menu_for_nsapp": they are separate commands with
// separate permissions.
PermissionCatalog core_menu() {
  return pair_rule_catalog(
      {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
       "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
       "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text"},
      {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at", "allow-items",
       "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu", "allow-set-as-window-menu",
       "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
       "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp", "allow-is-checked",
       "allow-set-checked", "allow-set-icon"});
}

PermissionCatalog core_path() {
  return pair_rule_catalog({"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                            "resolve_directory"},
                           {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
                            "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"});
}

PermissionCatalog core_resources() { return pair_rule_catalog({"close"}, {"allow-close"}); }

PermissionCatalog core_tray() {
  return pair_rule_catalog(
      {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
       "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
      {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu", "allow-set-tooltip",
       "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path", "allow-set-icon-as-template",
       "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"});
}

// The default takes in only the three queries and the devtools toggle. Creating, closing, moving
// or clearing a webview needs a permission named explicitly.
PermissionCatalog core_webview() {
  return pair_rule_catalog(
      {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
       "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
       "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
       "webview_hide", "webview_position", "webview_show", "webview_size"},
      {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"});
}

// The default holds the queries plus "allow-internal-toggle-maximize". Commands that change a
// window, such as "set_size", "show" or "start_dragging", are left out, so a page gets them only
// through a grant that names them. Adding one to the default widens the access of every capability
// that uses this default.
PermissionCatalog core_window() {
  return pair_rule_catalog(
      {"activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
       "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
       "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
       "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize",
       "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "request_user_attention",
       "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
       "set_badge_count", "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab",
       "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
       "set_focus", "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
       "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
       "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar",
       "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
       "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
      {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
       "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
       "allow-is-focused", "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable",
       "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
       "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors", "allow-cursor-position",
       "allow-theme", "allow-is-always-on-top", "allow-activity-name", "allow-scene-identifier",
       "allow-internal-toggle-maximize"});
}

PermissionCatalog dialog() {
  return pair_rule_catalog({"ask", "confirm", "message", "open", "save"},
                           {"allow-ask", "allow-confirm", "allow-message", "allow-save", "allow-open"});
}

// As with the clipboard, an empty default means that registering or querying a shortcut has to be
// granted by name.
PermissionCatalog global_shortcut() {
  return pair_rule_catalog({"is_registered", "register", "register_all", "unregister", "unregister_all"}, {});
}

PermissionCatalog log() { return pair_rule_catalog({"log"}, {"allow-log"}); }

// Each of the six system permissions has a check and a request command, and the default set allows
// all twelve.
PermissionCatalog macos_permissions() {
  return pair_rule_catalog(
      {"check_accessibility_permission", "check_camera_permission", "check_full_disk_access_permission",
       "check_input_monitoring_permission", "check_microphone_permission", "check_screen_recording_permission",
       "request_accessibility_permission", "request_camera_permission", "request_full_disk_access_permission",
       "request_input_monitoring_permission", "request_microphone_permission", "request_screen_recording_permission"},
      {"allow-check-accessibility-permission", "allow-request-accessibility-permission",
       "allow-check-full-disk-access-permission", "allow-request-full-disk-access-permission",
       "allow-check-screen-recording-permission", "allow-request-screen-recording-permission",
       "allow-check-microphone-permission", "allow-request-microphone-permission", "allow-check-camera-permission",
       "allow-request-camera-permission", "allow-check-input-monitoring-permission",
       "allow-request-input-monitoring-permission"});
}

// The default names "allow-default-urls", which no command produces through the pair rule, so it
// must be added by hand below. "allow-open-path" is left out of the default, because opening a
// file calls for a grant of its own.
PermissionCatalog opener() {
  PermissionCatalog c = pair_rule_catalog({"open_path", "open_url", "reveal_item_in_dir"},
                                          {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"});
  // Carries addresses and no command. Its four patterns bound what "open_url" may be given, since
  // "allow-open-url" brings no patterns itself.
  add(c, scope_permission("allow-default-urls", "url", {"mailto:*", "tel:*", "http://*", "https://*"}));
  return c;
}

// "hostname" is the one command that the default leaves out.
PermissionCatalog os() {
  return pair_rule_catalog({"arch", "exe_extension", "family", "hostname", "locale", "os_type", "platform", "version"},
                           {"allow-arch", "allow-exe-extension", "allow-family", "allow-locale", "allow-os-type",
                            "allow-platform", "allow-version"});
}

PermissionCatalog process() { return pair_rule_catalog({"exit", "restart"}, {"allow-exit", "allow-restart"}); }

PermissionCatalog store() {
  return pair_rule_catalog({"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload",
                            "reset", "save", "set", "values"},
                           {"allow-load", "allow-get-store", "allow-set", "allow-get", "allow-has", "allow-delete",
                            "allow-clear", "allow-reset", "allow-keys", "allow-values", "allow-entries",
                            "allow-length", "allow-reload", "allow-save"});
}

PermissionCatalog updater() {
  return pair_rule_catalog({"check", "download", "download_and_install", "install"},
                           {"allow-check", "allow-download", "allow-install", "allow-download-and-install"});
}

// ---- the file system

// The folder groups in the catalog's order; `app` stands for the application's own five folders.
struct FolderGroup {
  // Becomes the middle or end of the generated identifiers: "resource" gives "scope-resource" and
  // "allow-resource-read".
  std::string_view name;
  // Placeholders kept unresolved; the real folder is filled in when a path is checked. They are
  // views onto string literals, which live as long as the program.
  Names variables;
};

// Built once, on the first call, and handed out by reference. The result holds 25 groups: "app"
// first, then the 24 single folders.
const std::vector<FolderGroup>& folder_groups() {
  static const std::vector<FolderGroup> groups = [] {
    std::vector<FolderGroup> g{{"app", {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}}};
    // This list and the one below are parallel: position 19 is "resource" here and "$RESOURCE"
    // there. Add, remove or reorder an entry in both at once, otherwise every later name is tied
    // to the wrong folder.
    static const Names names = {"appcache", "appconfig", "appdata", "applocaldata", "applog", "audio",
                                "cache",    "config",    "data",    "desktop",      "document", "download",
                                "exe",      "font",      "home",    "localdata",    "log",      "picture",
                                "public",   "resource",  "runtime", "temp",         "template", "video"};
    static const Names variables = {"$APPCACHE", "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPLOG", "$AUDIO",
                                    "$CACHE",    "$CONFIG",    "$DATA",    "$DESKTOP",      "$DOCUMENT", "$DOWNLOAD",
                                    "$EXE",      "$FONT",      "$HOME",    "$LOCALDATA",    "$LOG",      "$PICTURE",
                                    "$PUBLIC",   "$RESOURCE",  "$RUNTIME", "$TEMP",         "$TEMPLATE", "$VIDEO"};
    // The loop is bounded by the names alone, so a shorter list of variables would be read past
    // its end.
    for (std::size_t i = 0; i < names.size(); ++i) g.push_back({names[i], {variables[i]}});
    return g;
  }();
  return groups;
}

std::vector<std::string> folder_patterns(const Names& variables, std::string_view suffix) {
  std::vector<std::string> patterns;
  for (std::string_view v : variables) {
    patterns.emplace_back(v);
    if (!suffix.empty()) patterns.push_back(std::string(v) + std::string(suffix));
  }
  return patterns;
}

// Works in layers whose order counts: the pair rule first makes an allow and a deny permission for
// each of the 25 commands, then the hand-written entries replace or extend them, and finally the
// folder groups add scopes and sets. Moving the pair rule last would discard the replacements.
PermissionCatalog fs() {
  static const Names commands = {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open",
                                 "read", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
                                 "read_text_file_lines_next", "remove", "rename", "seek", "size", "stat", "truncate",
                                 "unwatch", "watch", "write", "write_file", "write_text_file"};
  // None of these three members exists yet at this point. The default set stores names only and
  // they are looked up later, so it is enough that all three are added before the function
  // returns.
  PermissionCatalog c = pair_rule_catalog(commands, {"create-app-specific-dirs", "read-app-specific-dirs-recursive",
                                                     "deny-default"});
  // Replaces the pair rule's entry of the same name, so that one grant covers both starting to
  // read lines and fetching the next one. "allow-read-text-file-lines-next" still exists on its
  // own.
  add(c, permission("allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"}));
  // Also replaces a pair rule entry. Granting "allow-write-file" therefore opens "open" and
  // "write" too, and a scope tied to this grant lands on all three commands.
  add(c, permission("allow-write-file", {"write_file", "open", "write"}));
  add(c, permission("deny-webview-data-linux"));
  add(c, permission("deny-webview-data-windows"));
  // Holds everything in "read-files" plus "read_dir", "watch" and "unwatch". The "size" command is
  // in neither; of the hand-written groups only "read-meta" has it.
  add(c, permission("read-all", {"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
                                 "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "watch",
                                 "unwatch"}));
  add(c, permission("read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}));
  add(c, permission("read-files", {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
                                   "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"}));
  add(c, permission("read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}));
  // Differs from "write-files" only by "mkdir". Neither includes "open", unlike
  // "allow-write-file".
  add(c, permission("write-all", {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write",
                                  "write_file", "write_text_file"}));
  add(c, permission("write-files", {"create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write",
                                    "write_file", "write_text_file"}));
  // As the catalog stores them: each ends with the name of a scope permission in place of a
  // command, so neither brings a folder scope of its own.
  add(c, permission("create-app-specific-dirs", {"mkdir", "scope-app-index"}));
  add(c, permission("read-app-specific-dirs-recursive", {"read_dir", "read_file", "read_text_file",
                                                          "read_text_file_lines", "read_text_file_lines_next",
                                                          "exists", "scope-app-recursive"}));
  // Made without patterns, so its scope stays absent; scope_permission() with an empty list would
  // leave a present but empty one.
  add(c, permission("scope"));
  // Each group adds three scope permissions and six sets, which makes 75 permissions and 150 sets
  // over the 25 groups.
  for (const FolderGroup& group : folder_groups()) {
    const std::string scope = "scope-" + std::string(group.name);
    add(c, scope_permission(scope, "path", folder_patterns(group.variables, "/*")));
    add(c, scope_permission(scope + "-index", "path", folder_patterns(group.variables, "")));
    add(c, scope_permission(scope + "-recursive", "path", folder_patterns(group.variables, "/**")));
    const std::string allow = "allow-" + std::string(group.name);
    // A set joins a permission that has commands with one that has folders; either alone gives
    // only half of the access. The plain "-meta" set uses the "-index" scope, while plain "-read"
    // and "-write" use the one-level scope. The concatenated names are temporaries, which is fine
    // because add_set() copies them before the statement ends.
    add_set(c, allow + "-meta", {"read-meta", scope + "-index"});
    add_set(c, allow + "-meta-recursive", {"read-meta", scope + "-recursive"});
    add_set(c, allow + "-read", {"read-all", scope});
    add_set(c, allow + "-read-recursive", {"read-all", scope + "-recursive"});
    add_set(c, allow + "-write", {"write-all", scope});
    add_set(c, allow + "-write-recursive", {"write-all", scope + "-recursive"});
  }
  // Supplies the "deny-default" member that the default set named at the start of this function.
  add_set(c, "deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"});
  return c;
}

}  // namespace

// Builds a fresh map on each call and returns it by value. Lookups such as find_qualified() return
// pointers into the map, so the caller must keep it alive while using them. The keys are the
// prefixes of qualified identifiers and so use hyphens, as in "clipboard-manager", where the
// function names have underscores. "core" and "core:window" are separate entries, not parent and
// child. A repeated key would be ignored by emplace, keeping the first.
CatalogMap permission_catalogs() {
  CatalogMap map;
  map.emplace("autostart", autostart());
  map.emplace("clipboard-manager", clipboard_manager());
  map.emplace("core", core());
  map.emplace("core:app", core_app());
  map.emplace("core:event", core_event());
  map.emplace("core:image", core_image());
  map.emplace("core:menu", core_menu());
  map.emplace("core:path", core_path());
  map.emplace("core:resources", core_resources());
  map.emplace("core:tray", core_tray());
  map.emplace("core:webview", core_webview());
  map.emplace("core:window", core_window());
  map.emplace("dialog", dialog());
  map.emplace("fs", fs());
  map.emplace("global-shortcut", global_shortcut());
  map.emplace("log", log());
  map.emplace("macos-permissions", macos_permissions());
  map.emplace("opener", opener());
  map.emplace("os", os());
  map.emplace("process", process());
  map.emplace("store", store());
  map.emplace("updater", updater());
  return map;
}

}  // namespace vimse::context
