#pragma once
// The invoke handler: the table of registered commands, the exact-name lookup, and the arms built
// from each command's C++ signature, which decode the arguments and answer the call.
//
// One declaration per command, beside its body, gives its name, its kind, its documentation, its
// argument keys and so its arm and its description:
//
//   base::Result<BindingResponse, std::string> change_binding(shell::App& app, std::string id,
//                                                             std::string binding);
//   table.immediate<&change_binding>("change_binding", " Gives ...", "id", "binding");
//
// A command is `immediate` (answered on the thread that takes the pages' requests) or `async` (a
// task on the runtime); a body that returns `base::Task<R>` declared immediate does not compile.
//
// Parameters are decoded in declaration order: `shell::App&` is the application handle;
// `Managed<T>` is the managed `std::shared_ptr<T>`; any other type is the payload member under the
// camelCase of its name ("provider_id" -> "providerId"), read with the JSON reader; a
// `std::optional` parameter takes a missing member as absent. The first failure rejects the call
// and the body does not run. A body's result answers the call: void and an empty success resolve
// with null, a value with its JSON, a failure rejects with its JSON (a text as a JSON string).
// An asynchronous command's arm runs all of this as one task on the runtime; its body may return
// `base::Task<R>`, which the task awaits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "1_ground/bindings/commands.hpp"
#include "7_commands/commands/binding_order.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"
#include "base/unique_fd.hpp"
#include "base/thread.hpp"

namespace vimse::commands {

// The decoders' texts.
inline constexpr std::string_view kInvalidArgs = "invalid args `{}` for command `{}`: {}";
inline constexpr std::string_view kMissingKey = "command {} missing required key {}";
inline constexpr std::string_view kBytesPayload =
    "command {} expected a value for key {} but the IPC call used a bytes payload";
inline constexpr std::string_view kNotManaged = "state for key `{}` of command `{}` is not managed";
// In place of the reader's description, which would quote the value, for a secret's key.
inline constexpr std::string_view kSecretMismatch = "invalid type: expected {}";

inline constexpr std::string_view kCommandsTarget = "vimse_app_lib::commands";

// "provider_id" -> "providerId", "model_manager" -> "modelManager"; a one-word name is unchanged.
std::string camel_case(std::string_view snake);
// The keys whose values are secrets: a rejection names the expected type, never the value.
bool is_secret_key(std::string_view key);

// A managed object, looked up by type in the application's managed state.
template <class T>
class Managed {
 public:
  explicit Managed(std::shared_ptr<T> object) : object_(std::move(object)) {}
  T& operator*() const { return *object_; }
  T* operator->() const { return object_.get(); }
  const std::shared_ptr<T>& shared() const { return object_; }

 private:
  std::shared_ptr<T> object_;
};

class CommandTable;
struct CommandEntry;

using Arm = void (*)(const std::shared_ptr<const CommandEntry>& entry, shell::App& app, shell::InvokeRecord record);
using Describe = bindings::CommandDesc (*)(bindings::TypeCollection& types, const CommandEntry& entry);

struct CommandEntry {
  std::string name;
  bindings::Execution kind = bindings::Execution::Immediate;  // as declared
  std::vector<std::string> keys;        // one per decoded parameter but the handle, in order
  std::vector<std::string> page_names;  // the snake-case names of the payload parameters
  // Per page name: the integer kind it is described as where the C++ type cannot tell (usize).
  std::vector<std::optional<bindings::Primitive>> page_kinds;
  // Per key: a path the user picked on the disk, judged before the body runs (picked_path).
  std::vector<bool> picked;
  std::string documentation;
  Arm arm = nullptr;  // null: declared only, answered as unknown
  Describe describe = nullptr;
  base::Runtime* runtime = nullptr;  // asynchronous commands' tasks run here
  std::optional<std::uint64_t> time_limit_ms;  // none: the pages' default wait

  bool declared_only() const { return arm == nullptr; }
};

// A parameter name with the integer kind its description carries where the C++ type is shared
// (usize and u64, isize and i64): `described_as("limit", bindings::Primitive::usize)`.
struct DescribedAs {
  std::string_view name;
  bindings::Primitive kind;
};
constexpr DescribedAs described_as(std::string_view name, bindings::Primitive kind) { return {name, kind}; }

// A parameter that names a file the user picked on the disk: `picked_path("path")`, of the type
// PickedFile (a file to read) or PickedProgram (a program to run; optional, an absent or empty one
// clears). The decoder opens the path once and judges what it opened: a regular file, not in the
// system's own folders (/proc, /sys, /dev), not in the data folder (nor a hard link to a file
// there), and for a file to read not in the program folder; a program must be executable. A
// refusal is in the user's words, before the body runs. Every page command that takes a path of
// the disk declares it so.
struct PickedPath {
  std::string_view name;
};
constexpr PickedPath picked_path(std::string_view name) { return {name}; }

// A file to read, open: the body reads it through `fd` only, never again by its name.
struct PickedFile {
  std::shared_ptr<base::UniqueFd> fd;
  std::string named;  // the path as the user gave it
};
// A program to run, judged: kept by the path as the user named it (the setting outlives the
// program's own process, so no path of one process is taken for it).
struct PickedProgram {
  std::string named;
};

}  // namespace vimse::commands

// The page sends a picked path as text.
template <>
struct vimse::bindings::CustomDescription<vimse::commands::PickedFile> {
  static TypeExpr describe(TypeCollection&) { return TypeExpr::of(Primitive::String); }
};
template <>
struct vimse::bindings::CustomDescription<vimse::commands::PickedProgram> {
  static TypeExpr describe(TypeCollection&) { return TypeExpr::of(Primitive::String); }
};

namespace vimse::commands {

// The judgements, or the refusal in the user's words.
base::Result<PickedFile, std::string> judge_picked_file(const shell::App& app, std::string_view text);
base::Result<PickedProgram, std::string> judge_picked_program(const shell::App& app, std::string_view text);
// The refusals' texts.
inline constexpr std::string_view kPickedInDataFolder =
    "Kvisla henter ikke filer fra sin egen datamappe: der ligger opptakene, møtene og historikken til alle kontoene "
    "på denne maskinen. Velg en fil som ligger et annet sted.";
inline constexpr std::string_view kPickedInProgramFolder =
    "Kvisla henter ikke filer fra sin egen programmappe. Velg en fil som ligger et annet sted.";
inline constexpr std::string_view kPickedNotFound = "Kvisla finner ikke filen, eller stien til den er ikke fullstendig.";
inline constexpr std::string_view kPickedNotAFile =
    "Det du valgte er ikke en vanlig fil, men en mappe, en enhet eller en kanal. Velg en fil.";
inline constexpr std::string_view kPickedSystemFile =
    "Kvisla bruker ikke filer fra systemets egne mapper (/proc, /sys og /dev). Velg en fil som ligger et annet sted.";
inline constexpr std::string_view kPickedNoAccess = "Kvisla har ikke lov til å åpne filen. Velg en fil du har tilgang til.";
inline constexpr std::string_view kPickedNotExecutable =
    "Filen kan ikke kjøres som et skript: den mangler kjørerett. Gi den kjørerett (for eksempel med chmod +x), eller "
    "velg en annen fil.";

// How long a page waits for a command's answer where the pages' default of minutes is too short:
// a command that runs as long as its work takes (a download, a transcription, a model load, a wait
// for the user in the browser). Given first in the declaration:
// `t.async<&download_model>(kRunsForHours, "download_model", ...)`.
struct TimeLimit {
  std::uint64_t ms;
};
inline constexpr TimeLimit kRunsForHours{6ull * 60 * 60 * 1000};

// The call's payload, parsed once on first use.
class Payload {
 public:
  explicit Payload(const shell::InvokeBody& body) : body_(body) {}
  bool is_raw() const { return body_.kind == shell::InvokeBody::Kind::Raw; }
  // The member named by the key; null when it is missing or the payload is not an object. Fails
  // with the reader's text when the payload is not JSON.
  base::Result<const base::json::Value*, std::string> member(std::string_view key);

 private:
  const shell::InvokeBody& body_;
  std::optional<base::Result<base::json::Value, base::json::Error>> parsed_;
};

namespace detail {

template <class T>
struct is_managed : std::false_type {};
template <class T>
struct is_managed<Managed<T>> : std::true_type {
  using type = T;
};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {
  using type = T;
};

template <class P>
inline constexpr bool is_handle = std::is_same_v<std::remove_cvref_t<P>, shell::App>;
template <class P>
inline constexpr bool is_payload = !is_handle<P> && !is_managed<std::remove_cvref_t<P>>::value;

// What a decoded parameter is held as until the body is called.
template <class P>
using Slot = std::conditional_t<is_handle<P>, std::reference_wrapper<shell::App>, std::remove_cvref_t<P>>;

template <class F>
struct FnTraits;
template <class R, class... Ps>
struct FnTraits<R (*)(Ps...)> {
  using result = R;
  using params = std::tuple<Ps...>;
  static constexpr std::size_t arity = sizeof...(Ps);
};
template <class R, class... Ps>
struct FnTraits<R (*)(Ps...) noexcept> : FnTraits<R (*)(Ps...)> {};

// Index of parameter I among the named (non-handle) parameters.
template <class... Ps>
constexpr std::array<std::size_t, sizeof...(Ps)> name_indices() {
  std::array<std::size_t, sizeof...(Ps)> out{};
  constexpr bool handle[] = {is_handle<Ps>..., false};
  std::size_t n = 0;
  for (std::size_t i = 0; i < sizeof...(Ps); ++i) {
    out[i] = n;
    if (!handle[i]) ++n;
  }
  return out;
}

template <class... Ps>
constexpr std::size_t named_count() {
  return (std::size_t{0} + ... + (is_handle<Ps> ? 0 : 1));
}

template <class T>
std::string_view expecting_of() {
  if constexpr (is_optional<T>::value) return base::json::Codec<typename is_optional<T>::type>::expecting;
  else return base::json::Codec<T>::expecting;
}

template <class P>
base::Result<Slot<P>, std::string> decode_one(shell::App& app, Payload& payload, std::string_view command,
                                              std::string_view key) {
  using T = std::remove_cvref_t<P>;
  if constexpr (is_handle<P>) {
    return std::ref(app);
  } else if constexpr (is_managed<T>::value) {
    using M = typename is_managed<T>::type;
    auto slot = app.try_state<std::shared_ptr<M>>();
    if (!slot || !*slot) return base::err(fmt::format(fmt::runtime(kNotManaged), key, command));
    return T(*slot);
  } else if constexpr (std::is_same_v<T, PickedFile>) {
    auto text = TRY(decode_one<std::string>(app, payload, command, key));
    return judge_picked_file(app, text);
  } else if constexpr (std::is_same_v<T, std::optional<PickedProgram>>) {
    auto text = TRY(decode_one<std::optional<std::string>>(app, payload, command, key));
    // Absent or empty: nothing picked (a setting cleared).
    if (!text || text->empty()) return T{};
    return T(TRY(judge_picked_program(app, *text)));
  } else {
    const auto wrap = [&](std::string reason) {
      return base::err(fmt::format(fmt::runtime(kInvalidArgs), key, command, reason));
    };
    if (payload.is_raw()) return wrap(fmt::format(fmt::runtime(kBytesPayload), command, key));
    auto member = payload.member(key);
    if (!member) return wrap(std::move(member).error());
    if (*member == nullptr) {
      if constexpr (is_optional<T>::value) return T{};
      else return wrap(fmt::format(fmt::runtime(kMissingKey), command, key));
    }
    auto value = base::json::read<T>(**member);
    if (!value) {
      if (is_secret_key(key)) return wrap(fmt::format(fmt::runtime(kSecretMismatch), expecting_of<T>()));
      return wrap(value.error().to_string());
    }
    return std::move(*value);
  }
}

// Decodes the parameters in order; stops at the first failure.
template <class... Ps, std::size_t... I>
base::Result<std::tuple<Slot<Ps>...>, std::string> decode_all(shell::App& app, Payload& payload,
                                                               const CommandEntry& entry, std::index_sequence<I...>) {
  [[maybe_unused]] constexpr auto names = name_indices<Ps...>();
  std::tuple<std::optional<Slot<Ps>>...> slots;
  std::optional<std::string> failure;
  (
      [&] {
        if (failure) return;
        using P = std::tuple_element_t<I, std::tuple<Ps...>>;
        std::string_view key = is_handle<P> ? std::string_view() : std::string_view(entry.keys[names[I]]);
        auto decoded = decode_one<P>(app, payload, entry.name, key);
        if (!decoded) {
          failure = std::move(decoded).error();
          return;
        }
        constexpr bool picked_type = std::is_same_v<Slot<P>, PickedFile> || std::is_same_v<Slot<P>, std::optional<PickedProgram>>;
        if (!is_handle<P> && (names[I] < entry.picked.size() && entry.picked[names[I]]) != picked_type)
          base::panic(fmt::format("command `{}`: `{}` is a picked path exactly when it is a PickedFile or a PickedProgram",
                                  entry.name, key));
        std::get<I>(slots).emplace(std::move(*decoded));
      }(),
      ...);
  if (failure) return base::err(std::move(*failure));
  return std::tuple<Slot<Ps>...>(std::move(*std::get<I>(slots))...);
}

inline std::string_view name_of(std::string_view name) { return name; }
inline std::string_view name_of(const DescribedAs& name) { return name.name; }
inline std::optional<bindings::Primitive> kind_of(std::string_view) { return std::nullopt; }
inline std::optional<bindings::Primitive> kind_of(const DescribedAs& name) { return name.kind; }
inline std::string_view name_of(const PickedPath& name) { return name.name; }
inline std::optional<bindings::Primitive> kind_of(const PickedPath&) { return std::nullopt; }
inline bool is_picked(std::string_view) { return false; }
inline bool is_picked(const DescribedAs&) { return false; }
inline bool is_picked(const PickedPath&) { return true; }

// The description built from the page signature, with the argument names and kinds of the entry.
bindings::CommandDesc describe_entry(const CommandEntry& entry, bindings::CommandDesc described);

template <class T>
std::string to_json(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) return base::json::quote(value);
  else return base::json::to_string(base::json::write(value));
}

template <class R>
struct is_result : std::false_type {};
template <class T, class E>
struct is_result<tl::expected<T, E>> : std::true_type {};

// Answers with what the body gave.
template <class R>
void answer_with(shell::InvokeResolver resolver, R&& outcome) {
  using V = std::remove_cvref_t<R>;
  if constexpr (is_result<V>::value) {
    if (!outcome) {
      std::move(resolver).reject(to_json(outcome.error()));
    } else if constexpr (std::is_void_v<typename V::value_type>) {
      std::move(resolver).resolve("null");
    } else {
      std::move(resolver).resolve(to_json(*outcome));
    }
  } else {
    std::move(resolver).resolve(to_json(outcome));
  }
}

// Starts an asynchronous command's task; nobody waits for it, so its handle is dropped at once.
// One compiled spawn serves every command (invoke.cpp): each arm gives only its task.
void spawn_detached(base::Runtime& runtime, base::Task<void> task);

// A body that threw: the crash hook sees it (its message withheld) and the call is rejected with
// the runtime's fixed text.
void reject_after_fault(shell::InvokeResolver resolver);

// R(payload parameters...): the signature the pages see.
template <class Head, class Sig>
struct Prepend;
template <class Head, class R, class... Ps>
struct Prepend<Head, R(Ps...)> {
  using type = R(Head, Ps...);
};
template <class R, class... Ps>
struct PageSignature {
  using type = R();
};
template <class R, class P, class... Rest>
struct PageSignature<R, P, Rest...> {
  using tail = typename PageSignature<R, Rest...>::type;
  using type = std::conditional_t<is_payload<P>, typename Prepend<std::remove_cvref_t<P>, tail>::type, tail>;
};

// The description of a page signature R(payload parameters...).
template <class Sig>
struct DeclaredOf {
  static bindings::CommandDesc describe(bindings::TypeCollection& types, const CommandEntry& entry) {
    std::vector<std::string_view> names(entry.page_names.begin(), entry.page_names.end());
    const std::span<const std::string_view> argument_names(names.data(), names.size());
    return describe_entry(
        entry, bindings::describe_command<Sig>(types, {entry.name, entry.kind, entry.documentation}, argument_names));
  }
};

template <auto Fn>
struct ArmOf {
  using Traits = FnTraits<decltype(Fn)>;
  using R = typename Traits::result;
  using Value = typename base::detail::task_value<R>::type;

  template <std::size_t... I>
  static auto decode(shell::App& app, Payload& payload, const CommandEntry& entry, std::index_sequence<I...> seq) {
    return decode_all<std::tuple_element_t<I, typename Traits::params>...>(app, payload, entry, seq);
  }
  static auto decode(shell::App& app, Payload& payload, const CommandEntry& entry) {
    return decode(app, payload, entry, std::make_index_sequence<Traits::arity>());
  }

  static void run_sync(const std::shared_ptr<const CommandEntry>& entry, shell::App& app, shell::InvokeRecord record) {
    Payload payload(record.message.payload);
    auto args = decode(app, payload, *entry);
    if (!args) {
      std::move(record.resolver).reject(base::json::quote(args.error()));
      return;
    }
    try {
      if constexpr (std::is_void_v<R>) {
        std::apply(Fn, std::move(*args));
        std::move(record.resolver).resolve("null");
      } else {
        R outcome = std::apply(Fn, std::move(*args));
        answer_with(std::move(record.resolver), std::move(outcome));
      }
    } catch (...) {
      if (record.resolver) reject_after_fault(std::move(record.resolver));
    }
  }

  static base::Task<void> task(std::shared_ptr<const CommandEntry> entry, shell::App& app, shell::InvokeRecord record) {
    // The handler returns within microseconds of the spawn; waiting for it keeps every answer of
    // an asynchronous command on the stream, whichever thread is quicker.
    record.resolver.wait_for_handler();
    Payload payload(record.message.payload);
    auto args = decode(app, payload, *entry);
    if (!args) {
      std::move(record.resolver).reject(base::json::quote(args.error()));
      co_return;
    }
    bool faulted = false;
    try {
      if constexpr (base::detail::is_task<R>::value) {
        if constexpr (std::is_void_v<Value>) {
          co_await std::apply(Fn, std::move(*args));
          std::move(record.resolver).resolve("null");
        } else {
          Value outcome = co_await std::apply(Fn, std::move(*args));
          answer_with(std::move(record.resolver), std::move(outcome));
        }
      } else if constexpr (std::is_void_v<R>) {
        std::apply(Fn, std::move(*args));
        std::move(record.resolver).resolve("null");
      } else {
        R outcome = std::apply(Fn, std::move(*args));
        answer_with(std::move(record.resolver), std::move(outcome));
      }
    } catch (const base::TaskAborted&) {
      throw;  // the runtime ends the task; the dropped resolver answers
    } catch (...) {
      base::report_panic(std::current_exception());
      faulted = true;
    }
    if (faulted && record.resolver) std::move(record.resolver).reject(base::json::quote(base::kTaskFailedText));
  }

  static void run_async(const std::shared_ptr<const CommandEntry>& entry, shell::App& app, shell::InvokeRecord record) {
    spawn_detached(*entry->runtime, task(entry, app, std::move(record)));
  }

  template <std::size_t... I>
  static bindings::CommandDesc describe(bindings::TypeCollection& types, const CommandEntry& entry,
                                        std::index_sequence<I...>) {
    using Sig = typename PageSignature<Value, std::tuple_element_t<I, typename Traits::params>...>::type;
    return DeclaredOf<Sig>::describe(types, entry);
  }
  static bindings::CommandDesc describe(bindings::TypeCollection& types, const CommandEntry& entry) {
    return describe(types, entry, std::make_index_sequence<Traits::arity>());
  }
};

}  // namespace detail

class CommandTable {
 public:
  explicit CommandTable(base::Runtime& runtime) : runtime_(runtime) {}
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  // The declaration of a command: its body Fn, its name (lower-case words joined by "_", 9 to 42
  // bytes), its documentation and one snake-case name per parameter other than the handle. An
  // immediate command answers on the thread that takes the pages' requests, so its body must not
  // await; an asynchronous one runs as a task on the runtime. A malformed name or one registered
  // twice is a wiring fault and panics.
  template <auto Fn, class... Names>
  void immediate(std::string_view name, std::string_view documentation, Names... parameter_names) {
    constexpr bool awaits = base::detail::is_task<typename detail::FnTraits<decltype(Fn)>::result>::value;
    static_assert(!awaits, "this command's body awaits: declare it with `async`");
    // Only the assertion speaks for a body that awaits.
    if constexpr (!awaits)
      add_declared<Fn, bindings::Execution::Immediate>(std::nullopt, name, documentation, parameter_names...);
  }
  template <auto Fn, class... Names>
  void async(std::string_view name, std::string_view documentation, Names... parameter_names) {
    add_declared<Fn, bindings::Execution::Async>(std::nullopt, name, documentation, parameter_names...);
  }
  // The same, with the time a page waits for the answer.
  template <auto Fn, class... Names>
  void immediate(TimeLimit limit, std::string_view name, std::string_view documentation, Names... parameter_names) {
    constexpr bool awaits = base::detail::is_task<typename detail::FnTraits<decltype(Fn)>::result>::value;
    static_assert(!awaits, "this command's body awaits: declare it with `async`");
    if constexpr (!awaits)
      add_declared<Fn, bindings::Execution::Immediate>(limit.ms, name, documentation, parameter_names...);
  }
  template <auto Fn, class... Names>
  void async(TimeLimit limit, std::string_view name, std::string_view documentation, Names... parameter_names) {
    add_declared<Fn, bindings::Execution::Async>(limit.ms, name, documentation, parameter_names...);
  }

  // Declares a command whose subsystem is not built: its page signature Sig (the result and the
  // arguments the page sends), documentation and argument names give its description, and a call
  // answers as for an unknown name. A name both declared and registered is a wiring fault and
  // panics, so the subsystem that registers the command removes its declaration.
  template <class Sig, class... Names>
  void declare(bindings::Execution kind, std::string_view name, std::string_view documentation,
               Names... argument_names) {
    static_assert(sizeof...(Names) == bindings::detail::CommandSignature<Sig>::arity, "one name per page argument");
    CommandEntry entry;
    ((entry.page_names.emplace_back(detail::name_of(argument_names)),
      entry.page_kinds.push_back(detail::kind_of(argument_names))),
     ...);
    entry.documentation = std::string(documentation);
    entry.describe = &detail::DeclaredOf<Sig>::describe;
    insert(name, kind, std::move(entry), nullptr);
  }

  // The entry registered under exactly this name (bytes, case and length), or null. Allocates
  // nothing; a name outside 9 to 42 bytes costs one length test.
  const CommandEntry* find(std::string_view name) const noexcept;

  // The invoke handler: true when the name is registered and the arm has taken the call (a
  // synchronous command has answered; an asynchronous one's task is spawned), false otherwise.
  bool handle(shell::App& app, shell::InvokeRecord record) const;

  // The descriptions of the registered and the declared commands, in the bindings' order.
  bindings::CommandList describe(bindings::TypeCollection& types) const;
  // The registered and the declared commands in the order their descriptions come in.
  std::vector<const CommandEntry*> in_binding_order() const;

  // Registered commands only.
  std::size_t size() const { return count_; }

  static constexpr std::size_t kShortestName = kShortestCommandName;
  static constexpr std::size_t kLongestName = kLongestCommandName;

 private:
  // Only the arm of the declared kind is instantiated.
  template <auto Fn, bindings::Execution Kind, class... Names>
  void add_declared(std::optional<std::uint64_t> time_limit_ms, std::string_view name, std::string_view documentation,
                    Names... parameter_names) {
    using Arm = detail::ArmOf<Fn>;
    using Traits = typename Arm::Traits;
    static_assert(sizeof...(Names) == []<std::size_t... I>(std::index_sequence<I...>) {
      return detail::named_count<std::tuple_element_t<I, typename Traits::params>...>();
    }(std::make_index_sequence<Traits::arity>()), "one name per parameter other than the application handle");
    const std::array<std::string_view, sizeof...(Names)> names = {detail::name_of(parameter_names)...};
    const std::array<std::optional<bindings::Primitive>, sizeof...(Names)> kinds = {
        detail::kind_of(parameter_names)...};
    const std::array<bool, sizeof...(Names) + 1> picked = {detail::is_picked(parameter_names)..., false};
    const std::array<bool, Traits::arity + 1> payload = []<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<bool, Traits::arity + 1>{detail::is_payload<std::tuple_element_t<I, typename Traits::params>>...,
                                                  false};
    }(std::make_index_sequence<Traits::arity>());
    const std::array<bool, Traits::arity + 1> handle = []<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<bool, Traits::arity + 1>{detail::is_handle<std::tuple_element_t<I, typename Traits::params>>...,
                                                  false};
    }(std::make_index_sequence<Traits::arity>());

    commands::Arm arm = nullptr;
    if constexpr (Kind == bindings::Execution::Async) arm = &Arm::run_async;
    else arm = &Arm::run_sync;
    add_entry(name, Kind, time_limit_ms, documentation, names, kinds, std::span(picked.data(), sizeof...(Names)),
              std::span(payload.data(), Traits::arity),
              std::span(handle.data(), Traits::arity), arm, &Arm::describe);
  }

  // What add_declared builds from a body's signature, compiled once for every command: the
  // parameters' keys and page names in order, then the entry in the table.
  void add_entry(std::string_view name, bindings::Execution kind, std::optional<std::uint64_t> time_limit_ms,
                 std::string_view documentation, std::span<const std::string_view> names,
                 std::span<const std::optional<bindings::Primitive>> kinds, std::span<const bool> picked,
                 std::span<const bool> payload, std::span<const bool> handle, Arm arm, Describe describe);
  void insert(std::string_view name, bindings::Execution kind, CommandEntry entry, Arm arm);
  const std::shared_ptr<const CommandEntry>* lookup(std::string_view name) const noexcept;

  base::Runtime& runtime_;
  // Registered and declared, in registration order.
  std::vector<std::shared_ptr<const CommandEntry>> entries_;
  // By name length, for the lookup. Tasks hold their entry, so it outlives a dropped table.
  std::array<std::vector<std::shared_ptr<const CommandEntry>>, kLongestName + 1> by_length_;
  std::size_t count_ = 0;
};

}  // namespace vimse::commands
