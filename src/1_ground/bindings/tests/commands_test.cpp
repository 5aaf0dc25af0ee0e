/*
 * Checks that a command's description follows from its C++ signature: describe_command turns the
 * result and argument types into the model, registers the records it meets in the shared
 * collection, and notation renders both sides as text for comparison. CommandList then gathers
 * such descriptions under unique names.
 */
#include "1_ground/bindings/commands.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "base/thread.hpp"

namespace vimse::bindings {
namespace {

TEST(Commands, DescriptionsFollowTheSignature) {
  TypeCollection c;
  struct Case {
    CommandDesc desc;
    bool asynchronous;
    std::string_view arguments;
    std::string_view result;
  };
  // All five descriptions go through one collection, so that types met by several commands can be
  // counted at the end. The names after the options pair with the parameter types by position:
  // `file_name` is the std::string, `id` the std::int64_t.
  const Case cases[] = {
      {describe_command<base::Result<fixture::Entry, std::string>(std::string, std::int64_t)>(
           c, {"change_entry", Execution::Immediate}, "file_name", "id"),
       false, "`file_name`: text; `id`: i64", "`HistoryEntry`, error text"},
      {describe_command<base::Result<void, std::string>(float)>(c, {"change_volume", Execution::Immediate}, "volume"),
       false, "`volume`: f32", "(), error text"},
      {describe_command<std::vector<fixture::Entry>()>(c, {"list_entries", Execution::Async}), true, "none",
       "[`HistoryEntry`]"},
      {describe_command<std::optional<fixture::TranscriptionJob>(std::vector<std::string>)>(
           c, {"find_job", Execution::Immediate}, "languages"),
       false, "`languages`: [text]", "`TranscriptionJob`?"},
      {describe_command<void(bool)>(c, {"set_flag", Execution::Immediate}, "enabled"), false, "`enabled`: bool", "—"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(k.desc.asynchronous, k.asynchronous) << k.desc.name;
    EXPECT_EQ(notation(k.desc.arguments), k.arguments) << k.desc.name;
    EXPECT_EQ(notation(k.desc.result), k.result) << k.desc.name;
    EXPECT_FALSE(k.desc.deprecation);
  }
  // HistoryEntry, TranscriptionJob and its status: each once, however many commands reach them.
  EXPECT_EQ(c.size(), 3u);
  // Both commands hold the same reference: the first as its whole success type, the third as the
  // element of its list.
  EXPECT_EQ(cases[0].desc.result.ok, cases[2].desc.result.ok->items[0]);
  EXPECT_EQ(cases[1].desc.result.kind, CommandResult::Kind::Fallible);
  EXPECT_EQ(cases[4].desc.result.kind, CommandResult::Kind::None);
  // A plain void result has no success type and is not fallible, unlike Result<void, std::string>
  // above.
  EXPECT_FALSE(cases[4].desc.result.ok);
}

TEST(Commands, DocumentationKeepsItsLinesAsWritten) {
  TypeCollection c;
  auto d = describe_command<void()>(c, {"start_key_recording", Execution::Immediate,
                                        " Start key recording mode\n Suspends the shortcuts meanwhile"});
  EXPECT_EQ(d.documentation, " Start key recording mode\n Suspends the shortcuts meanwhile");
  EXPECT_TRUE(d.arguments.empty());
}

TEST(Commands, ListKeepsRegistrationOrderAndRefusesADuplicateName) {
  TypeCollection c;
  CommandList list;
  list.add(describe_command<void()>(c, {"b_second"}));
  list.add(describe_command<void()>(c, {"a_first"}));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.commands()[0].name, "b_second");
  // The addresses are compared: find points at the list's own element, not at a copy.
  EXPECT_EQ(list.find("a_first"), &list.commands()[1]);
  EXPECT_THROW(list.add(describe_command<void()>(c, {"a_first"})), base::Panic);
  // The refused name leaves the list as it was.
  EXPECT_EQ(list.size(), 2u);
}

}  // namespace
}  // namespace vimse::bindings
