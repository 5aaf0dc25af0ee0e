/*
 * Answers a page's request for the application's version and its request for a native open dialog.
 * For the dialog, the call's `options` become an `OpenDialog`, the `DialogService` shows it, and
 * the chosen paths go back as JSON. Both commands run through the framework command table, so the
 * authority has judged the call before either handler starts.
 */
#include "shell/page_commands.hpp"

#include "shell/application.hpp"
#include "base/json.hpp"
#include "shell/services.hpp"

namespace shell {

namespace {

namespace json = base::json;

CommandReply failed_reply(std::string_view text) { return CommandReply{false, json::quote(text)}; }

// Options are optional: a body that is not JSON, or an absent or null `options`, gives the default
// dialog. A wrongly typed title or flag is skipped and keeps its default, but a wrong container
// (`options`, `filters` or a single filter) fails the call.
base::Result<OpenDialog, std::string> open_dialog_of(const InvokeMessage& message) {
  OpenDialog dialog;
  if (message.payload.kind != InvokeBody::Kind::Json) return dialog;
  auto body = json::parse(message.payload.bytes);
  if (!body || !body->is_object()) return base::err(std::string("the arguments are not an object"));
  const json::Value* options = body->find("options");
  if (options == nullptr || options->is_null()) return dialog;
  if (!options->is_object()) return base::err(std::string("`options` must be an object"));
  if (const json::Value* v = options->find("title"); v != nullptr && v->is_string()) dialog.title = v->as_string();
  if (const json::Value* v = options->find("multiple"); v != nullptr && v->is_bool()) dialog.multiple = v->as_bool();
  if (const json::Value* v = options->find("directory"); v != nullptr && v->is_bool()) dialog.directory = v->as_bool();
  if (const json::Value* filters = options->find("filters"); filters != nullptr && !filters->is_null()) {
    if (!filters->is_array()) return base::err(std::string("`filters` must be a list"));
    for (const json::Value& f : filters->as_array()) {
      if (!f.is_object()) return base::err(std::string("a filter must be an object"));
      SaveDialogFilter filter;
      if (const json::Value* name = f.find("name"); name != nullptr && name->is_string()) filter.name = name->as_string();
      // Entries that are not texts are dropped one by one; the filter is kept even if no extension
      // remains.
      if (const json::Value* ext = f.find("extensions"); ext != nullptr && ext->is_array())
        for (const json::Value& e : ext->as_array())
          if (e.is_string()) filter.extensions.push_back(e.as_string());
      dialog.filters.push_back(std::move(filter));
    }
  }
  return dialog;
}

CommandReply open_command(App& app, const InvokeMessage& message) {
  auto dialog = open_dialog_of(message);
  if (!dialog) return failed_reply(dialog.error());
  auto dialogs = service<DialogService>(app);
  if (!dialogs) return failed_reply("no native dialog can be shown on this system");
  // Runs on the thread working through the page's calls, so that page's later calls wait until
  // this returns.
  auto chosen = dialogs->choose_open_paths(*dialog);
  if (!chosen) return failed_reply(chosen.error());
  // An empty choice is a success with null, not an error.
  if (chosen->empty()) return CommandReply{true, "null"};
  // The shape follows the request, not the number chosen: one file picked with `multiple` set
  // still comes back as a list of one.
  if (!dialog->multiple) return CommandReply{true, json::quote(chosen->front().string())};
  json::Value list = json::Value::array();
  for (const auto& path : *chosen) list.as_array().push_back(json::Value(path.string()));
  return CommandReply{true, json::to_string(list)};
}

}  // namespace

void add_app_commands(App& app) {
  app.add_framework_command(std::string(kAppVersionCommand), [](App& a, const InvokeMessage&) {
    // An unset version is answered as an error, so the page never receives an empty text as a
    // version.
    if (a.config().version.empty()) return failed_reply("the application's version is not known");
    return CommandReply{true, json::quote(a.config().version)};
  });
}

void add_dialog_commands(App& app) { app.add_framework_command(std::string(kDialogOpenCommand), open_command); }

}  // namespace shell
