#include "7_commands/commands/invoke.hpp"

#include "7_commands/commands/binding_order.hpp"
#include "1_ground/context/permissions/access_list.hpp"
#include "shell/runtime_authority.hpp"

namespace vimse::commands {

std::string camel_case(std::string_view snake) {
  std::string out;
  out.reserve(snake.size());
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = !out.empty();
      continue;
    }
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    upper = false;
    out += c;
  }
  return out;
}

bool is_secret_key(std::string_view key) { return key == "apiKey" || key == "password" || key == "code"; }

base::Result<const base::json::Value*, std::string> Payload::member(std::string_view key) {
  if (!parsed_) parsed_.emplace(base::json::parse(body_.bytes));
  if (!*parsed_) return base::err(parsed_->error().to_string());
  const base::json::Value& root = **parsed_;
  if (!root.is_object()) return nullptr;
  return root.find(key);
}

namespace detail {

bindings::CommandDesc describe_entry(const CommandEntry& entry, bindings::CommandDesc described) {
  using bindings::Primitive;
  using bindings::TypeExpr;
  for (std::size_t i = 0; i < described.arguments.size() && i < entry.page_kinds.size(); ++i) {
    const auto& kind = entry.page_kinds[i];
    if (!kind) continue;
    TypeExpr* type = &described.arguments[i].type;
    if (type->kind == TypeExpr::Kind::Nullable) type = &type->items.at(0);
    // Only the pointer-sized kind of the same width and sign may stand in.
    const bool fits = type->kind == TypeExpr::Kind::Primitive &&
                      ((type->primitive == Primitive::u64 && *kind == Primitive::usize) ||
                       (type->primitive == Primitive::i64 && *kind == Primitive::isize));
    if (!fits)
      base::panic(fmt::format("command `{}`: `{}` cannot be described as {}", entry.name, described.arguments[i].name,
                              bindings::primitive_name(*kind)));
    type->primitive = *kind;
  }
  described.time_limit_ms = entry.time_limit_ms;
  return described;
}

void reject_after_fault(shell::InvokeResolver resolver) {
  base::report_panic(std::current_exception());
  std::move(resolver).reject(base::json::quote(base::kTaskFailedText));
}

void spawn_detached(base::Runtime& runtime, base::Task<void> task) { (void)runtime.spawn(std::move(task)); }

}  // namespace detail

void CommandTable::add_entry(std::string_view name, bindings::Execution kind,
                             std::optional<std::uint64_t> time_limit_ms, std::string_view documentation,
                             std::span<const std::string_view> names,
                             std::span<const std::optional<bindings::Primitive>> kinds, std::span<const bool> picked,
                             std::span<const bool> payload, std::span<const bool> handle, Arm arm, Describe describe) {
  CommandEntry entry;
  std::size_t n = 0;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    if (handle[i]) continue;
    entry.keys.push_back(camel_case(names[n]));
    entry.picked.push_back(picked[n]);
    if (picked[n] && !payload[i]) base::panic(fmt::format("command `{}`: `{}` is not sent by the page", name, names[n]));
    if (payload[i]) {
      entry.page_names.emplace_back(names[n]);
      entry.page_kinds.push_back(kinds[n]);
    } else if (kinds[n]) {
      base::panic(fmt::format("command `{}`: `{}` is not sent by the page", name, names[n]));
    }
    ++n;
  }
  entry.documentation = std::string(documentation);
  entry.time_limit_ms = time_limit_ms;
  entry.describe = describe;
  insert(name, kind, std::move(entry), arm);
}

void CommandTable::insert(std::string_view name, bindings::Execution kind, CommandEntry entry, Arm arm) {
  if (!is_command_name(name)) base::panic(fmt::format("`{}` is not a page command's name", name));
  for (const auto& held : entries_) {
    if (held->name != name) continue;
    const bool declared = held->declared_only() || arm == nullptr;
    base::panic(fmt::format("command `{}` is {}", name, declared ? "registered and declared" : "registered twice"));
  }
  entry.name = std::string(name);
  entry.kind = kind;
  entry.arm = arm;
  entry.runtime = &runtime_;
  auto shared = std::make_shared<const CommandEntry>(std::move(entry));
  entries_.push_back(shared);
  // A declared command is described but never found.
  if (shared->declared_only()) return;
  by_length_[shared->name.size()].push_back(shared);
  ++count_;
}

std::vector<const CommandEntry*> CommandTable::in_binding_order() const {
  std::vector<const CommandEntry*> out;
  out.reserve(entries_.size());
  std::vector<bool> placed(entries_.size(), false);
  for (std::string_view name : binding_order()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (placed[i] || entries_[i]->name != name) continue;
      out.push_back(entries_[i].get());
      placed[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (!placed[i]) out.push_back(entries_[i].get());
  return out;
}

const std::shared_ptr<const CommandEntry>* CommandTable::lookup(std::string_view name) const noexcept {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const auto& entry : by_length_[name.size()])
    if (entry->name == name) return &entry;
  return nullptr;
}

const CommandEntry* CommandTable::find(std::string_view name) const noexcept {
  const auto* entry = lookup(name);
  return entry ? entry->get() : nullptr;
}

bool CommandTable::handle(shell::App& app, shell::InvokeRecord record) const {
  const auto* entry = lookup(record.message.command);
  if (entry == nullptr) return false;
  const std::shared_ptr<const CommandEntry> held = *entry;
  held->arm(held, app, std::move(record));
  return true;
}

bindings::CommandList CommandTable::describe(bindings::TypeCollection& types) const {
  bindings::CommandList list;
  for (const CommandEntry* entry : in_binding_order()) list.add(entry->describe(types, *entry));
  return list;
}

std::optional<std::string> judge_picked_path(const shell::App& app, std::string& text) {
  // The path as it is on the disk now, links and ".." resolved: a link into the data folder is
  // judged where it leads, and the body reads the place that was judged.
  auto canonical = shell::canonical_page_path(text);
  if (!canonical) return std::string(kPickedNotFound);
  const auto& folders = app.config().base_folders;
  const shell::ScopeValues data{context::data_folder_paths(), {}};
  if (shell::path_in_scope(*canonical, {&data}, folders)) return std::string(kPickedInDataFolder);
  const shell::ScopeValues program{context::program_folder_paths(), {}};
  if (shell::path_in_scope(*canonical, {&program}, folders)) return std::string(kPickedInProgramFolder);
  text = canonical->string();
  return std::nullopt;
}

}  // namespace vimse::commands
