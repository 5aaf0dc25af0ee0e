/*
 * Checks that no startup task is found by default, and that the in-memory tasks, once installed
 * for the scope, follow their state rules and log each call.
 */
#include "platform/startup_task.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(StartupTasks, APlainProgramHasNoneAndMemoryTasksKeepTheirRules) {
  EXPECT_FALSE(startup_tasks()->get("KvislaStartup"));

  auto tasks = std::make_shared<MemoryStartupTasks>();
  ScopedStartupTasks scoped(tasks);
  tasks->put("T", StartupTaskState::DisabledByUser);
  auto task = startup_tasks()->get("T");
  ASSERT_TRUE(task);
  EXPECT_EQ(*(*task)->request_enable(), StartupTaskState::DisabledByUser) << "the user's no stands";
  // The task fetched earlier sees the new state: it reads through to the shared store.
  tasks->put("T", StartupTaskState::Disabled);
  EXPECT_EQ(*(*task)->request_enable(), StartupTaskState::Enabled);
  ASSERT_TRUE((*task)->disable());
  EXPECT_EQ(*(*task)->state(), StartupTaskState::Disabled);
  tasks->fail(MemoryStartupTasks::Op::State, "busy");
  EXPECT_EQ((*task)->state().error(), "busy");
  EXPECT_FALSE(startup_tasks()->get("missing"));
  // The failed state call and the lookup of a missing task are logged too.
  EXPECT_EQ(tasks->calls(), (std::vector<std::string>{"get T", "request_enable T", "request_enable T", "disable T",
                                                       "state T", "state T", "get missing"}));
}

}  // namespace
}  // namespace platform
