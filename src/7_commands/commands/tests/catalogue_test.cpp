// The page commands against the committed catalogue (catalogue.tsv, written with the bindings from
// the declarations): each description's row, the name rules, which commands are registered and which
// only declared, the argument keys, and the form of the documentation texts.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/bindings/commands.hpp"
#include "7_commands/commands/binding_order.hpp"
#include "7_commands/commands/command_table.hpp"
#include "commands_fixture.hpp"

namespace vimse::commands {
namespace {

bool bindings_probe() { return false; }

struct Row {
  std::string name;
  std::string kind;
  std::string arguments;
  std::string result;
  std::string notation() const { return name + '\t' + kind + '\t' + arguments + '\t' + result; }
};

std::vector<Row> read_catalogue() {
  std::ifstream in(std::string(KV_SOURCE_DIR) + "/src/7_commands/commands/tests/catalogue.tsv");
  EXPECT_TRUE(in) << "catalogue.tsv";
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> fields;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    EXPECT_EQ(fields.size(), 4u) << line;
    if (fields.size() != 4) continue;
    rows.push_back({fields[0], fields[1], fields[2], fields[3]});
  }
  return rows;
}

// Asynchronous: each reads files or the network, which must not hold the one thread that takes the
// pages' requests.
const std::set<std::string_view> kAsyncToKeepTheRequestThreadFree = {
    "get_kvisl_company_dictionary", "kvisl_mote_list", "kvisl_mote_get", "kvisl_mote_sok", "kvisl_mapper_list"};

class Catalogue : public ::testing::Test {
 protected:
  Catalogue() : table_(build_command_table(runtime_)), descriptions_(table_->describe(types_)) {}

  base::Runtime runtime_{base::RuntimeOptions{.workers = 1}};
  std::shared_ptr<CommandTable> table_;
  bindings::TypeCollection types_;
  bindings::CommandList descriptions_;
  std::vector<Row> rows_ = read_catalogue();
};

TEST_F(Catalogue, EveryDescriptionIsItsRowInTheBindingsOrder) {
  ASSERT_EQ(descriptions_.size(), rows_.size());
  std::set<std::string> seen;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = rows_[i];
    const bindings::CommandDesc& d = descriptions_.commands()[i];
    EXPECT_EQ(bindings::notation(d), row.notation()) << "position " << i + 1;
    EXPECT_TRUE(seen.insert(row.name).second) << row.name;
    EXPECT_GE(row.name.size(), CommandTable::kShortestName) << row.name;
    EXPECT_LE(row.name.size(), CommandTable::kLongestName) << row.name;
    EXPECT_TRUE(row.kind == "async" || row.kind == "immediate") << row.name;
  }
  for (std::string_view name : kAsyncToKeepTheRequestThreadFree) {
    const bindings::CommandDesc* d = descriptions_.find(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_TRUE(d->asynchronous) << name;
  }
}

TEST_F(Catalogue, EveryCommandIsRegisteredOrDeclaredNeverBoth) {
  std::vector<std::string_view> declared;
  for (const CommandEntry* entry : table_->in_binding_order()) {
    // A declared command is described but never found by the dispatcher.
    EXPECT_EQ(table_->find(entry->name) == nullptr, entry->declared_only()) << entry->name;
    if (entry->declared_only()) declared.push_back(entry->name);
  }
  EXPECT_TRUE(declared.empty()) << declared.front();
  EXPECT_EQ(table_->size(), descriptions_.size());

  using bindings::Execution;
  CommandTable table(runtime_);
  table.immediate<&bindings_probe>("is_laptop", "");
  EXPECT_THROW(table.declare<bool()>(Execution::Immediate, "is_laptop", ""), base::Panic);
  table.declare<bool()>(Execution::Immediate, "is_portable", "");
  EXPECT_THROW(table.immediate<&bindings_probe>("is_portable", ""), base::Panic);
  EXPECT_THROW(table.declare<bool()>(Execution::Immediate, "is_portable", ""), base::Panic);
  EXPECT_THROW(table.async<&bindings_probe>("is_laptop", ""), base::Panic);
  for (std::string_view malformed : {"is_short", "Is_laptop_now", "is-laptop-now", "_is_laptop_", "is_laptop_now_"})
    EXPECT_THROW(table.immediate<&bindings_probe>(malformed, ""), base::Panic) << malformed;
}

TEST_F(Catalogue, TheBindingOrderNamesOnlyDeclaredCommandsEachOnce) {
  std::set<std::string_view> seen;
  for (std::string_view name : binding_order()) {
    EXPECT_TRUE(seen.insert(name).second) << name;
    EXPECT_NE(descriptions_.find(name), nullptr) << name << " is in the binding order but declared by no group";
  }
}

TEST_F(Catalogue, ArgumentsTravelUnderTheCamelCaseOfTheirNames) {
  const std::map<std::string_view, std::vector<std::string>> keys = {
      {"change_post_process_base_url_setting", {"providerId", "baseUrl"}},
      {"change_post_process_api_format_setting", {"providerId", "apiFormat"}},
      {"change_post_process_api_key_setting", {"providerId", "apiKey"}},
      {"start_vimse_keys_recording", {"bindingId"}},
      {"change_hold_threshold_ms_setting", {"ms"}},
      {"change_audio_feedback_setting", {"enabled"}},
      {"play_test_sound", {"soundType"}},
  };
  for (const auto& [name, expected] : keys) {
    const CommandEntry* entry = table_->find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->keys, expected) << name;
  }
  // The one optional argument of a two-word name, as its page binding sends it.
  const bindings::CommandDesc* diagnostic = descriptions_.find("run_keyboard_diagnostic");
  ASSERT_NE(diagnostic, nullptr);
  ASSERT_EQ(diagnostic->arguments.size(), 1u);
  EXPECT_EQ(camel_case(diagnostic->arguments[0].name), "durationSecs");
}

TEST_F(Catalogue, DocumentationKeepsEachLinesBlankAndNothingIsDeprecated) {
  const std::set<std::string_view> without = {"kvisl_fn_key_status", "get_kvisl_settings"};
  std::size_t several = 0;
  for (const auto& d : descriptions_.commands()) {
    EXPECT_FALSE(d.deprecation) << d.name;
    if (without.count(d.name) != 0) {
      EXPECT_EQ(d.documentation, "") << d.name;
      continue;
    }
    ASSERT_FALSE(d.documentation.empty()) << d.name;
    EXPECT_NE(d.documentation.back(), '\n') << d.name;
    std::stringstream lines(d.documentation);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      ASSERT_GE(line.size(), 2u) << d.name;
      EXPECT_EQ(line[0], ' ') << d.name << ": " << line;
      EXPECT_NE(line[1], ' ') << d.name << ": " << line;
    }
    several += count > 1 ? 1 : 0;
  }
  EXPECT_GT(several, 0u);
}

TEST_F(Catalogue, ACommandWithOnlyInjectedArgumentsHasNone) {
  // The history manager, the transcription manager and the application handle never travel.
  for (std::string_view name : {"kvisl_history_clear", "unload_model_manually", "get_available_accelerators",
                                "kvisl_mcp_koble_claude"}) {
    const bindings::CommandDesc* d = descriptions_.find(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_TRUE(d->arguments.empty()) << name;
    EXPECT_EQ(bindings::notation(d->arguments), "none") << name;
  }
}

class KeyboardDiagnosticCommand : public testing::CommandsFixture {};

TEST_F(KeyboardDiagnosticCommand, FailsWithTheUnsupportedTextWhateverTheDuration) {
  for (const char* args : {R"({"durationSecs":5})", R"({"durationSecs":null})", "{}"})
    EXPECT_EQ(call("run_keyboard_diagnostic", args), rejected("The keyboard diagnostic is only supported on macOS"))
        << args;
}

}  // namespace
}  // namespace vimse::commands
