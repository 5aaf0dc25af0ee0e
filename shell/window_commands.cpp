#include "shell/window_commands.hpp"

#include <fmt/core.h>

#include "base/json.hpp"

namespace shell {

namespace {

namespace json = base::json;

constexpr std::string_view kPrefix = "plugin:window|";

base::Result<std::shared_ptr<Window>, CommandReply> target_window(App& app, const InvokeMessage& m) {
  std::string label = m.window;
  if (m.payload.kind == InvokeBody::Kind::Json) {
    auto args = json::parse(m.payload.bytes);
    if (args && args->is_object())
      if (const json::Value* l = args->find("label"); l != nullptr && l->is_string()) label = l->as_string();
  }
  auto w = app.window(label);
  if (!w) return base::err(CommandReply{false, json::quote(fmt::format("window not found: {}", label))});
  return w;
}

CommandReply boolean(base::Result<bool, std::string> value) {
  if (!value) return CommandReply{false, json::quote(value.error())};
  return CommandReply{true, *value ? "true" : "false"};
}

using Reading = CommandReply (*)(const Window&);

struct Command {
  std::string_view name;
  Reading read;
};

constexpr Command kCommands[] = {
    {"title", [](const Window& w) { return CommandReply{true, json::quote(w.config().title)}; }},
    {"is_visible", [](const Window& w) { return boolean(w.is_visible()); }},
    {"is_minimized", [](const Window& w) { return boolean(w.is_minimized()); }},
    {"is_focused", [](const Window& w) { return boolean(w.is_focused()); }},
    {"start_dragging", [](const Window&) { return CommandReply{}; }},
};

}  // namespace

void add_window_commands(App& app) {
  for (const Command& c : kCommands) {
    app.add_framework_command(std::string(kPrefix) + std::string(c.name), [read = c.read](App& a, const InvokeMessage& m) {
      auto w = target_window(a, m);
      if (!w) return w.error();
      return read(**w);
    });
  }
}

}  // namespace shell
