// The invoke handler through the in-process bridge: exact name matching that allocates nothing,
// decoding in declaration order with its texts, asynchronous commands answered after the handler
// returned, and the descriptions that the same registrations give.
#include <cstdlib>
#include <latch>
#include <memory>
#include <new>
#include <set>

#include "7_commands/commands/binding_order.hpp"
#include "commands_fixture.hpp"

namespace {
thread_local bool g_counting = false;
thread_local std::size_t g_allocations = 0;
}  // namespace

// Counts this thread's allocations while a test asks for it. (The replacement pair is matched; g++
// only sees the malloc and free inside it.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#include "base/testing/replaced_new.hpp"

namespace vimse::commands {
namespace {

using testing::CommandsFixture;
using Kind = shell::InvokeBody::Kind;

TEST(CommandNames, EveryDeclaredNameIsUniqueOfNineToFortyTwoBytes) {
  base::Runtime runtime{base::RuntimeOptions{.workers = 1}};
  const auto table = build_command_table(runtime);
  const auto entries = table->in_binding_order();
  ASSERT_FALSE(entries.empty());
  std::set<std::string_view> seen;
  for (const CommandEntry* c : entries) {
    EXPECT_TRUE(seen.insert(c->name).second) << c->name;
    EXPECT_GE(c->name.size(), 9u) << c->name;
    EXPECT_LE(c->name.size(), 42u) << c->name;
    EXPECT_NE(c->name.size(), 41u) << c->name;
    EXPECT_EQ(c->name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos) << c->name;
  }
  EXPECT_EQ(entries.front()->name, "change_binding");
}

TEST(CommandNames, CamelCaseKeys) {
  EXPECT_EQ(camel_case("provider_id"), "providerId");
  EXPECT_EQ(camel_case("sound_type"), "soundType");
  EXPECT_EQ(camel_case("model_manager"), "modelManager");
  EXPECT_EQ(camel_case("binding"), "binding");
}

class Invoke : public CommandsFixture {};

TEST_F(Invoke, OnlyTheExactNameMatchesAndLookupAllocatesNothing) {
  const std::string forty_one = "change_audio_feedback_volume_setting_keys";  // valid words, 41 bytes
  const std::string forty_three = "change_filler_word_removal_enabled_settings";
  ASSERT_EQ(forty_one.size(), 41u);
  ASSERT_EQ(forty_three.size(), 43u);
  const std::string refused[] = {"Change_binding", "change_binding ", "changebinding", forty_one,
                                 "is_lapto",       forty_three,       "",              "change_binding\n"};
  for (const std::string& name : refused) {
    EXPECT_EQ(call(name), rejected(fmt::format("Command {} not found", name))) << name;
  }
  EXPECT_TRUE(call("change_binding", R"({"id":"transcribe","binding":"ctrl+k"})").ok);

  const std::string_view lookups[] = {"change_binding", "is_laptop", "change_filler_word_removal_enabled_setting",
                                      "Change_binding", forty_one,   "kvisl_kanal_svar", "x"};
  g_allocations = 0;
  g_counting = true;
  std::size_t found = 0;
  for (int round = 0; round < 100; ++round)
    for (std::string_view name : lookups) found += table_->find(name) != nullptr ? 1 : 0;
  g_counting = false;
  EXPECT_EQ(g_allocations, 0u);
  EXPECT_EQ(found, 400u);  // change_binding, is_laptop, the longest setter and the last name are built
}

TEST_F(Invoke, ArgumentsDecodeInOrderAndTheFirstFailureIsTheAnswer) {
  struct Case {
    std::string name;
    std::string payload;
    Kind kind;
    shell::CommandReply reply;
    std::vector<std::string> shortcut_calls;
  };
  const std::vector<Case> cases = {
      {"binding alone missing", R"({"id":"transcribe"})", Kind::Json, rejected(missing("binding", "change_binding")), {}},
      {"a number under id", R"({"id":5,"binding":"x"})", Kind::Json,
       rejected(refused<std::string>("id", "change_binding", "5")), {}},
      {"both wrong: the first parameter's failure", R"({"id":5})", Kind::Json,
       rejected(refused<std::string>("id", "change_binding", "5")), {}},
      {"extra members are ignored", R"({"id":"transcribe","binding":"alt+k","extra":[1]})", Kind::Json,
       resolved(R"({"success":true,"binding":null,"error":null})"), {"change transcribe alt+k"}},
      {"keys are case-sensitive", R"({"ID":"transcribe","binding":"alt+k"})", Kind::Json,
       rejected(missing("id", "change_binding")), {}},
      {"not an object: no members", R"(["transcribe","alt+k"])", Kind::Json, rejected(missing("id", "change_binding")),
       {}},
      {"bytes payload", "\x01\x02", Kind::Raw,
       rejected("invalid args `id` for command `change_binding`: command change_binding expected a value for key id "
                "but the IPC call used a bytes payload"),
       {}},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(call("change_binding", k.payload, k.kind), k.reply) << k.name;
    EXPECT_EQ(shortcuts_->take(), k.shortcut_calls) << k.name;
  }
  // Without payload parameters, a bytes payload or one that is no JSON is no fault.
  EXPECT_EQ(call("suspend_all_bindings", "\xff", Kind::Raw), resolved("null"));
  EXPECT_EQ(call("is_laptop", "{nope"), resolved("false"));
  EXPECT_EQ(shortcuts_->take(), std::vector<std::string>{"suspend"});
  // With one, text that is no JSON is refused with the reader's words.
  auto broken = call("change_binding", "{nope");
  EXPECT_FALSE(broken.ok);
  EXPECT_TRUE(broken.json.starts_with("\"invalid args `id` for command `change_binding`: ")) << broken.json;
}

TEST_F(Invoke, AnOptionalParameterTakesAMissingMemberAsAbsent) {
  settings_->update([](AppSettings& s) {
    s.external_script_path = "/bin/sh";
    return true;
  });
  EXPECT_EQ(call("change_external_script_path_setting", "{}"), resolved("null"));
  EXPECT_EQ(stored("external_script_path"), "null");
  EXPECT_EQ(call("change_external_script_path_setting", "\"not an object\""), resolved("null"));
  EXPECT_EQ(call("change_external_script_path_setting", R"({"path":7})"),
            rejected(refused<std::optional<std::string>>("path", "change_external_script_path_setting", "7")));
}

TEST_F(Invoke, ASecretArgumentsRejectionNamesTheTypeNotTheValue) {
  for (std::string_view value : {"918273645", "[\"sk-918273645\"]", "{\"k\":\"sk-918273645\"}", "918273645.5"}) {
    auto r = call("change_post_process_api_key_setting", fmt::format(R"({{"providerId":"openai","apiKey":{}}})", value));
    EXPECT_EQ(r, rejected("invalid args `apiKey` for command `change_post_process_api_key_setting`: invalid type: "
                          "expected a string"))
        << value;
  }
}

TEST_F(Invoke, AManagedObjectThatIsNotThereIsNamedByItsKey) {
  EXPECT_EQ(call("get_model_load_status"),
            rejected("state for key `transcriptionManager` of command `get_model_load_status` is not managed"));
  // Asynchronous: the handler took the call; the rejection comes from the task.
  EXPECT_EQ(call("cancel_download", R"({"modelId":"small"})"),
            rejected("state for key `modelManager` of command `cancel_download` is not managed"));
}

TEST_F(Invoke, AnAsynchronousCommandIsPendingAndItsAnswerOrRejectionFollows) {
  // Both workers busy: no task can answer before the handler has returned. The tasks own their
  // latches: a worker woken by the release may look at its latch again after this test is done.
  auto running = std::make_shared<std::latch>(2);
  auto release = std::make_shared<std::latch>(1);
  for (int i = 0; i < 2; ++i) {
    (void)runtime_->spawn([running, release] {
      running->count_down();
      release->wait();
    });
  }
  running->wait();
  // The body's own answer (no such provider is stored) and a decoding failure.
  shell::InvokeOutcome ok = app_->invoke({"fetch_post_process_models", {Kind::Json, R"({"providerId":"openai"})"}, "main", {}});
  shell::InvokeOutcome bad = app_->invoke({"fetch_post_process_models", {Kind::Json, R"({"provider_id":"openai"})"}, "main", {}});
  EXPECT_FALSE(ok.reply);
  EXPECT_FALSE(bad.reply) << "handled: the rejection comes from the task";
  release->count_down();
  EXPECT_EQ(late_answer(ok.pending), rejected("Provider 'openai' not found"));
  EXPECT_EQ(late_answer(bad.pending), rejected(missing("providerId", "fetch_post_process_models")));
}

TEST_F(Invoke, TheDescriptionsComeFromTheSameRegistrations) {
  bindings::TypeCollection types;
  const bindings::CommandList list = table_->describe(types);
  // Every command is registered: none is only declared.
  EXPECT_EQ(list.size(), table_->size());
  // The commands of the binding order come first, in its order; the others follow in registration
  // order. Each description carries its declaration's kind.
  const auto entries = table_->in_binding_order();
  ASSERT_EQ(entries.size(), list.size());
  const auto order = binding_order();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const bindings::CommandDesc& d = list.commands()[i];
    if (i < order.size()) EXPECT_EQ(d.name, order[i]) << "position " << i + 1;
    EXPECT_EQ(d.name, entries[i]->name);
    EXPECT_EQ(d.asynchronous, entries[i]->kind == bindings::Execution::Async) << d.name;
  }
  struct Row {
    std::string_view name;
    std::string_view arguments;
    std::string_view result;
  };
  const Row rows[] = {
      {"change_binding", "`id`: text; `binding`: text", "`BindingResponse`, error text"},
      {"change_audio_feedback_volume_setting", "`volume`: f32", "(), error text"},
      {"change_external_script_path_setting", "`path`: text?", "(), error text"},
      {"change_post_process_api_format_setting", "`provider_id`: text; `api_format`: `PostProcessApiFormat`",
       "(), error text"},
      {"add_post_process_prompt", "`name`: text; `prompt`: text", "`LLMPrompt`, error text"},
      {"get_available_typing_tools", "none", "[text]"},
      {"get_retired_models", "none", "[`RetiredModel`]"},
      {"cancel_download", "`model_id`: text", "(), error text"},
      {"get_model_load_status", "none", "`ModelLoadStatus`, error text"},
      {"is_laptop", "none", "bool, error text"},
      {"get_windows_microphone_permission_status", "none", "`WindowsMicrophonePermissionStatus`"},
  };
  for (const auto& row : rows) {
    const bindings::CommandDesc* d = list.find(row.name);
    ASSERT_NE(d, nullptr) << row.name;
    EXPECT_EQ(bindings::notation(d->arguments), row.arguments) << row.name;
    EXPECT_EQ(bindings::notation(d->result), row.result) << row.name;
  }
  EXPECT_TRUE(list.find("cancel_download")->asynchronous);
  // BindingResponse once, for both binding commands.
  EXPECT_EQ(list.find("change_binding")->result.ok, list.find("reset_binding")->result.ok);
}

}  // namespace
}  // namespace vimse::commands
