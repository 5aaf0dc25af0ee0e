#include "shell/app_path_commands.hpp"

#include <fmt/core.h>

#include "base/json.hpp"

namespace shell {

namespace {

namespace fs = std::filesystem;
namespace json = base::json;

CommandReply failure(std::string_view text) { return CommandReply{false, json::quote(std::string(text))}; }

CommandReply resolve_directory_command(App& app, const InvokeMessage& message) {
  if (message.payload.kind != InvokeBody::Kind::Json) return failure("`directory` is missing");
  auto args = json::parse(message.payload.bytes);
  if (!args || !args->is_object()) return failure("`directory` is missing");
  const json::Value* directory = args->find("directory");
  if (directory == nullptr || !directory->is_number()) return failure("`directory` must be a number");
  const json::Value* path = args->find("path");
  std::string relative = (path != nullptr && path->is_string()) ? path->as_string() : std::string();

  const double number = directory->as_f64();
  std::string_view variable;
  if (number == kResourceDirectory) variable = "$RESOURCE";
  else if (number == kAppDataDirectory) variable = "$APPDATA";
  else return failure(fmt::format("directory {} is not known here", number));
  const auto& folders = app.config().base_folders;
  std::optional<fs::path> base = folders ? folders(variable) : std::nullopt;
  if (!base) return failure(fmt::format("{} has no folder on this system", variable));

  const fs::path part(relative);
  if (part.is_absolute() || part.has_root_name() || part.has_root_directory()) return failure("the path must be relative");
  for (const auto& name : part)
    if (name == "..") return failure("the path must not leave its folder");
  fs::path resolved = relative.empty() ? *base : (*base / part).lexically_normal();
  return CommandReply{true, json::quote(resolved.string())};
}

}  // namespace

void add_path_commands(App& app) {
  app.add_framework_command("plugin:path|resolve_directory", resolve_directory_command);
}

}  // namespace shell
