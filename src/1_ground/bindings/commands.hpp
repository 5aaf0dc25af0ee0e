#pragma once
// Command descriptions: one per page command, in registration order, built from the command's C++
// signature (the arguments the page sends, and its result), so a description states exactly what
// the dispatcher accepts and returns.
//
//   list.add(describe_command<base::Result<BindingResponse, std::string>(std::string, std::string)>(
//       types, {"change_binding", Execution::Immediate, ""}, "id", "binding"));
//
// Arguments the back end supplies itself (the application handle, managed state, the window) are
// not part of the signature given here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/core.h>

#include "1_ground/bindings/describe.hpp"
#include "1_ground/bindings/type_model.hpp"
#include "base/result.hpp"
#include "base/thread.hpp"

namespace vimse::bindings {

enum class Execution : bool { Immediate = false, Async = true };

struct Argument {
  std::string name;  // the declared snake-case name
  TypeExpr type;
  friend bool operator==(const Argument&, const Argument&) = default;
};

struct CommandResult {
  enum class Kind : std::uint8_t { None, Value, Fallible };
  Kind kind = Kind::None;
  std::optional<TypeExpr> ok;     // Value, Fallible
  std::optional<TypeExpr> error;  // Fallible
  friend bool operator==(const CommandResult&, const CommandResult&) = default;
};

struct CommandDesc {
  std::string name;
  bool asynchronous = false;
  std::vector<Argument> arguments;
  CommandResult result;
  std::string documentation;
  std::optional<Deprecation> deprecation;
  // How long a page waits for the answer; none: the pages' default.
  std::optional<std::uint64_t> time_limit_ms;
  friend bool operator==(const CommandDesc&, const CommandDesc&) = default;
};

struct CommandInfo {
  std::string_view name;
  Execution execution = Execution::Immediate;
  std::string_view documentation;  // lines joined by "\n", each keeping its leading blank
};

namespace detail {

// What describing a command's result needs: its kind and the functions that describe its value
// and its error (a fallible result without a value has no value function and is described as the
// empty tuple).
struct ResultInfo {
  CommandResult::Kind kind = CommandResult::Kind::None;
  Describer ok = nullptr;     // Value, Fallible
  Describer error = nullptr;  // Fallible
};

template <class R>
struct is_result : std::false_type {};
template <class T, class E>
struct is_result<tl::expected<T, E>> : std::true_type {};

template <class R>
constexpr ResultInfo result_info() {
  if constexpr (std::is_void_v<R>) {
    return {};
  } else if constexpr (is_result<R>::value) {
    using Ok = typename R::value_type;
    Describer ok = nullptr;
    if constexpr (!std::is_void_v<Ok>) ok = &describe<Ok>;
    return {CommandResult::Kind::Fallible, ok, &describe<typename R::error_type>};
  } else {
    return {CommandResult::Kind::Value, &describe<R>, nullptr};
  }
}

// A signature's tables: one describing function per argument, and the result's.
template <class Sig>
struct CommandSignature;
template <class R, class... Args>
struct CommandSignature<R(Args...)> {
  using result = R;
  static constexpr std::size_t arity = sizeof...(Args);
  static constexpr std::array<Describer, arity> arguments = {&describe<std::decay_t<Args>>...};
  static constexpr ResultInfo result_described = result_info<R>();
};

// The description from the tables (commands.cpp): arguments left to right, then the result.
CommandDesc describe_signature(TypeCollection& c, CommandInfo info, std::span<const std::string_view> argument_names,
                               std::span<const Describer> arguments, const ResultInfo& result);

}  // namespace detail

// The description of one command of signature Sig (page-visible arguments only), with one name per
// argument. Arguments are described before the result, left to right.
template <class Sig>
CommandDesc describe_command(TypeCollection& c, CommandInfo info, std::span<const std::string_view> argument_names) {
  using S = detail::CommandSignature<Sig>;
  return detail::describe_signature(c, info, argument_names, S::arguments, S::result_described);
}

template <class Sig, class... Names>
CommandDesc describe_command(TypeCollection& c, CommandInfo info, Names... argument_names) {
  static_assert(sizeof...(Names) == detail::CommandSignature<Sig>::arity, "one name per page-visible argument");
  const std::array<std::string_view, sizeof...(Names)> names = {std::string_view(argument_names)...};
  return describe_command<Sig>(c, info, std::span<const std::string_view>(names.data(), names.size()));
}

// The descriptions in registration order; a name is unique.
class CommandList {
 public:
  // A second command of one name is a wiring fault and panics.
  void add(CommandDesc command);
  const std::vector<CommandDesc>& commands() const { return commands_; }
  const CommandDesc* find(std::string_view name) const;
  std::size_t size() const { return commands_.size(); }

 private:
  std::vector<CommandDesc> commands_;
};

// The catalogue's notation of a result: "—" for none, the type for a value, and
// "`BindingResponse`, error text" for a fallible result.
std::string notation(const CommandResult& result);
// "`id`: text; `binding`: text", or "none" without arguments.
std::string notation(const std::vector<Argument>& arguments);
// The description as one row of the catalogue: name, kind ("async" or "immediate"), arguments and
// result, separated by tabs.
std::string notation(const CommandDesc& command);

}  // namespace vimse::bindings
