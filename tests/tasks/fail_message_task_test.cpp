/*
 * Checks which text a failure message puts in its box and that the run ends there. A table pairs
 * the task's own text with the message of its origin, and each row calls run directly. Separate
 * tests cover the fields and the log, then a real queue with an entry waiting behind.
 */
#include "tasks/FailMessageTask.h"

#include <gtest/gtest.h>

#include <string>

#include "RecordingTask.h"
#include "TaskEnvironment.h"

namespace fwtest {
namespace {

// originMessage counts only when hasOrigin is true; otherwise run gets a null origin.
struct TextCase {
  const char* own;
  bool hasOrigin;
  const char* originMessage;
  const char* shown;
};

// The rows fix the order of choice: a disk space message from the origin, then the task's own
// text, then the origin's message, then "Unknown error" when all are empty.
const TextCase kTextCases[] = {
    {"Unable to update", true, "Failed to download", "Unable to update"},
    {"", true, "Failed to download", "Failed to download"},
    {"", true, "Aborted", "Aborted"},
    {"", true, "", "Unknown error"},
    {"", false, "", "Unknown error"},
    {"Own text", false, "", "Own text"},
    // A full disk is named in place of the task's own text.
    {"Unable to update", true, "Not enough disk space: 45.80 MB needed, 8.35 MB free in /d",
     "Not enough disk space: 45.80 MB needed, 8.35 MB free in /d"},
};

class FailMessageText : public ::testing::TestWithParam<TextCase> {};

TEST_P(FailMessageText, ShowsTheChosenTextOnceAndStops) {
  const TextCase& c = GetParam();
  TaskEnvironment env;
  auto task = env.make<FailMessageTask>(c.own, true);
  std::shared_ptr<Task> origin;
  if (c.hasOrigin) origin = env.make<RecordingTask>(c.originMessage, true, env.journal);
  EXPECT_FALSE(task->run(env.runner, env.platform, env.window, env.settings, origin));
  EXPECT_EQ(env.fake.messageBoxes(), std::vector<std::string>{c.shown});
  EXPECT_TRUE(env.window.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, FailMessageText, ::testing::ValuesIn(kTextCases));

TEST(FailMessageTask, KeepsItsTextAndFatalFlagAndLogsNothing) {
  TaskEnvironment env;
  auto task = env.make<FailMessageTask>("Box text", false);
  EXPECT_EQ(task->message, "Box text");
  EXPECT_FALSE(task->fatal);
  // Kept for comparison, so anything logged during setup doesn't matter.
  std::string before = env.logText();
  task->run(env.runner, env.platform, env.window, env.settings, nullptr);
  EXPECT_EQ(env.logText(), before);
}

// A failure message queued before the restart task ends the chain.
TEST(FailMessageTask, NoEntryBehindItRuns) {
  TaskEnvironment env;
  auto download = env.make<RecordingTask>("Failed to download", true, env.journal);
  // addTaskNext puts the message ahead of the waiting restart entry, and passing the download as
  // origin lets the empty text fall back to "Failed to download".
  download->action = [&](TaskRunner& runner, RecordingTask& self) {
    runner.addTaskNext(env.make<FailMessageTask>("", true), self.shared_from_this());
  };
  env.runner.addTask(download, nullptr);
  env.runner.addTask(env.make<RecordingTask>("restart", true, env.journal), nullptr);
  env.runner.runTasks(nullptr);
  EXPECT_EQ(describe(env.journal), "Failed to download<-");
  EXPECT_EQ(env.fake.messageBoxes(), std::vector<std::string>{"Failed to download"});
}

}  // namespace
}  // namespace fwtest
