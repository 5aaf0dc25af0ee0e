#include "shell/page_services.hpp"

#include <string>
#include <vector>

#include "base/encoding.hpp"
#include "base/json.hpp"
#include "shell/services.hpp"

namespace shell {

namespace json = base::json;
namespace fs = std::filesystem;

void ChosenFileGrant::grant(fs::path path) {
  std::lock_guard lock(mutex_);
  granted_ = std::move(path);
}

bool ChosenFileGrant::take(const fs::path& path) {
  std::lock_guard lock(mutex_);
  if (!granted_ || path.empty() || path.lexically_normal() != granted_->lexically_normal()) return false;
  granted_.reset();
  return true;
}

namespace {

constexpr std::string_view kSaveDialog = "dialog_save_file";
constexpr std::string_view kWriteChosen = "fs_write_chosen_file";
constexpr std::string_view kClipboardImage = "clipboard_write_image";

// The dialog plugin's; none without it (then nothing can be granted or written).
std::shared_ptr<ChosenFileGrant> grant_of(App& app) { return service<ChosenFileGrant>(app); }

void reject(InvokeRecord& record, std::string_view text) {
  std::move(record.resolver).reject(json::to_string(json::Value(text)));
}

const json::Value* string_field(const json::Value& args, std::string_view name) {
  const json::Value* v = args.find(name);
  return v != nullptr && v->is_string() ? v : nullptr;
}

void save_dialog(App& app, const json::Value& args, InvokeRecord& record) {
  auto dialogs = service<DialogService>(app);
  if (!dialogs) return reject(record, "no dialog service");
  SaveDialog dialog;
  if (const json::Value* d = string_field(args, "defaultPath")) dialog.default_path = d->as_string();
  if (const json::Value* filters = args.find("filters"); filters != nullptr && filters->is_array()) {
    for (const json::Value& f : filters->as_array()) {
      if (!f.is_object()) continue;
      SaveDialogFilter filter;
      if (const json::Value* n = string_field(f, "name")) filter.name = n->as_string();
      if (const json::Value* exts = f.find("extensions"); exts != nullptr && exts->is_array())
        for (const json::Value& e : exts->as_array())
          if (e.is_string()) filter.extensions.push_back(e.as_string());
      dialog.filters.push_back(std::move(filter));
    }
  }
  auto chosen = dialogs->choose_save_path(dialog);
  if (!chosen) return reject(record, chosen.error());
  if (!*chosen) return std::move(record.resolver).resolve("null");
  auto grant = grant_of(app);
  if (!grant) return reject(record, "no dialog service");
  grant->grant(**chosen);
  std::move(record.resolver).resolve(json::to_string(json::Value((*chosen)->string())));
}

void write_chosen(App& app, const json::Value& args, InvokeRecord& record) {
  const json::Value* path = string_field(args, "path");
  const json::Value* data = string_field(args, "data");
  if (path == nullptr || data == nullptr) return reject(record, "\"path\" and \"data\" must be texts");
  auto grant = grant_of(app);
  if (!grant || !grant->take(fs::path(path->as_string())))
    return reject(record, "the file was not chosen in the save dialog");
  auto bytes = base::base64_decode(data->as_string());
  if (!bytes) return reject(record, "\"data\" is not base64");
  auto files = service<FileSystemService>(app);
  if (!files) return reject(record, "no file service");
  auto written = files->write_file(fs::path(path->as_string()), std::move(*bytes));
  if (!written) return reject(record, written.error());
  std::move(record.resolver).resolve("null");
}

void clipboard_image(App& app, const json::Value& args, InvokeRecord& record) {
  const json::Value* png = string_field(args, "png");
  if (png == nullptr) return reject(record, "\"png\" must be a text");
  auto bytes = base::base64_decode(png->as_string());
  if (!bytes) return reject(record, "\"png\" is not base64");
  auto clipboard = service<ClipboardService>(app);
  if (!clipboard) return reject(record, "no clipboard service");
  auto written = clipboard->write_image(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
  if (!written) return reject(record, written.error());
  std::move(record.resolver).resolve("null");
}

}  // namespace

bool is_page_service_call(std::string_view command) {
  return command == kSaveDialog || command == kWriteChosen || command == kClipboardImage;
}

bool answer_page_service_call(App& app, InvokeRecord& record) {
  const std::string& command = record.message.command;
  if (!is_page_service_call(command)) return false;
  json::Value args = json::Value::object();
  if (record.message.payload.kind == InvokeBody::Kind::Json && !record.message.payload.bytes.empty()) {
    auto parsed = json::parse(record.message.payload.bytes);
    if (!parsed || !parsed.value().is_object()) {
      reject(record, "the arguments must be a JSON object");
      return true;
    }
    args = std::move(parsed.value());
  }
  if (command == kSaveDialog) save_dialog(app, args, record);
  else if (command == kWriteChosen) write_chosen(app, args, record);
  else clipboard_image(app, args, record);
  return true;
}

}  // namespace shell
