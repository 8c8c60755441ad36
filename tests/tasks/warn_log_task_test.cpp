/*
 * Checks which text a WarnLogTask logs and that the tasks after it still run. The table test calls
 * run directly with and without an origin task, while the last test lets the runner reach the task
 * through addTaskNext. Both build their tasks from a TaskEnvironment and read its log text
 * afterwards.
 */
#include "tasks/WarnLogTask.h"

#include <gtest/gtest.h>

#include <string>

#include "RecordingTask.h"
#include "TaskEnvironment.h"

namespace fwtest {
namespace {

struct WarnCase {
  const char* own;
  bool hasOrigin;
  const char* originMessage;
  const char* logged;
};

// The rows show the order of choice: the task's own text, then the origin's message, then the
// fixed fallback, which also covers a missing origin.
const WarnCase kWarnCases[] = {
    {"Disk nearly full", true, "Failed to download", "Disk nearly full"},
    {"", true, "Failed to download", "Failed to download"},
    {"", true, "", "Unknown error"},
    {"", false, "", "Unknown error"},
};

class WarnLogText : public ::testing::TestWithParam<WarnCase> {};

TEST_P(WarnLogText, LogsTheChosenTextAsOneLineAndGoesOn) {
  const WarnCase& c = GetParam();
  TaskEnvironment env;
  auto task = env.make<WarnLogTask>(c.own);
  std::shared_ptr<Task> origin;
  if (c.hasOrigin) origin = env.make<RecordingTask>(c.originMessage, true, env.journal);
  // Comparing with the earlier text plus one line makes a second logged line fail too.
  std::string before = env.logText();
  EXPECT_TRUE(task->run(env.runner, env.platform, env.window, env.settings, origin));
  EXPECT_EQ(env.logText(), before + c.logged + "\n");
  EXPECT_TRUE(env.fake.messageBoxes().empty());
  EXPECT_TRUE(env.window.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, WarnLogText, ::testing::ValuesIn(kWarnCases));

TEST(WarnLogTask, TheNextEntryRunsAfterIt) {
  TaskEnvironment env;
  auto origin = env.make<RecordingTask>("", true, env.journal);
  origin->action = [&](TaskRunner& runner, RecordingTask& self) {
    runner.addTaskNext(env.make<WarnLogTask>(""), self.shared_from_this());
  };
  env.runner.addTask(origin, nullptr);
  env.runner.addTask(env.make<RecordingTask>("next", true, env.journal), nullptr);
  env.runner.runTasks(nullptr);
  // The warning task gets no journal, so its run shows in the log text checked below.
  EXPECT_EQ(describe(env.journal), "<- next<-");
  EXPECT_NE(env.logText().find("Unknown error\n"), std::string::npos);
}

}  // namespace
}  // namespace fwtest
