/*
 * Drives a TaskRunner through small scripted task lists and compares the journal of runs with the
 * expected order. A Script turns a name into a RecordingTask whose action, fired during
 * runTasks(), asks the same Script for the tasks to queue and names the running task as their
 * origin. The table covers order and stopping; the single tests cover the index after a stop, the
 * arguments passed, null and repeated entries, and ownership. Journals read as name<origin, with
 * nothing behind the arrow when there is no origin.
 */
#include "tasks/TaskRunner.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RecordingTask.h"
#include "TaskEnvironment.h"

namespace fwtest {
namespace {

// What a named task does when it runs: its result and the tasks it queues,
// in call order, each a fresh task of that name with itself as origin.
struct Queue {
  bool next;  // addTaskNext, else addTask
  std::string name;
};
struct Behaviour {
  bool result = true;
  std::vector<Queue> queues;
};

struct OrderCase {
  const char* title;
  std::map<std::string, Behaviour> behaviours;  // names not listed: true, queue nothing
  std::vector<std::string> initial;             // queued before the run, without origin
  std::string expected;                         // describe() of the journal
};

// The tasks made here keep a pointer to their Script in the action, so it must outlive the run
// that executes them.
class Script {
 public:
  Script(TaskEnvironment& env, const std::map<std::string, Behaviour>& behaviours)
      : mEnv(env), mBehaviours(behaviours) {}

  std::shared_ptr<RecordingTask> make(const std::string& name) {
    Behaviour b = mBehaviours.count(name) ? mBehaviours.at(name) : Behaviour{};
    auto task = mEnv.make<RecordingTask>(name, b.result, mEnv.journal);
    // Successors are made when the action fires, not while the task is built, so a chain T, A, B
    // unfolds one level at a time as each task runs.
    task->action = [this, b](TaskRunner& runner, RecordingTask& self) {
      for (const Queue& q : b.queues) {
        auto queued = make(q.name);
        if (q.next) {
          runner.addTaskNext(queued, self.shared_from_this());
        } else {
          runner.addTask(queued, self.shared_from_this());
        }
      }
    };
    return task;
  }

 private:
  TaskEnvironment& mEnv;
  std::map<std::string, Behaviour> mBehaviours;
};

const Queue next(const std::string& n) { return Queue{true, n}; }
const Queue append(const std::string& n) { return Queue{false, n}; }

// The nested case step by step: T turns the list T D into T A D, then A inserts B and appends E,
// giving T A B D E.
const OrderCase kOrderCases[] = {
    {"a false first task stops although it queued successors",
     {{"T", {false, {next("A"), append("B")}}}},
     {"T", "C"},
     "T<-"},
    {"two addTaskNext calls run in reverse order directly behind the caller",
     {{"T", {true, {next("A"), next("B")}}}},
     {"T", "C"},
     "T<- B<T A<T C<-"},
    {"addTask appends behind the entries already queued",
     {{"T", {true, {append("A")}}}},
     {"T", "C", "D"},
     "T<- C<- D<- A<T"},
    {"a list whose tasks all answer true runs to its end", {}, {"A", "B", "C"}, "A<- B<- C<-"},
    {"a false result in the middle stops the entries behind it",
     {{"B", {false, {}}}},
     {"A", "B", "C"},
     "A<- B<-"},
    {"successors queue their own successors behind themselves",
     {{"T", {true, {next("A")}}}, {"A", {true, {next("B"), append("E")}}}},
     {"T", "D"},
     "T<- A<T B<A D<- E<A"},
    {"a successor queued before a false task's stop never runs",
     {{"T", {true, {next("F"), append("R")}}}, {"F", {false, {}}}},
     {"T"},
     "T<- F<T"},
};

class TaskRunnerOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(TaskRunnerOrder, RunsEntriesInOrder) {
  const OrderCase& c = GetParam();
  TaskEnvironment env;
  Script script(env, c.behaviours);
  for (const std::string& name : c.initial) env.runner.addTask(script.make(name), nullptr);
  env.runner.runTasks(nullptr);
  EXPECT_EQ(describe(env.journal), c.expected) << c.title;
}

INSTANTIATE_TEST_SUITE_P(Table, TaskRunnerOrder, ::testing::ValuesIn(kOrderCases));

TEST(TaskRunner, StopLeavesCurrentIndexAtTheStoppedEntry) {
  TaskEnvironment env;
  Script script(env, {{"B", {false, {}}}});
  for (const char* n : {"A", "B", "C"}) env.runner.addTask(script.make(n), nullptr);
  env.runner.runTasks(nullptr);
  // Indices count from 0 and the false result does not advance past B, so the index stays at 1.
  EXPECT_EQ(env.runner.getCurrentIndex(), 1u);
}

TEST(TaskRunner, PassesItsPlatformWindowSettingsAndTheEntrysOrigin) {
  TaskEnvironment env;
  Script script(env, {});
  auto origin = script.make("O");
  env.runner.addTask(script.make("A"), origin);
  env.runner.addTask(script.make("B"), nullptr);
  env.runner.runTasks(nullptr);
  // O was made but not queued, so it serves as an origin without a run of its own.
  ASSERT_EQ(env.journal.size(), 2u);
  EXPECT_EQ(env.journal[0].origin, origin);
  EXPECT_EQ(env.journal[1].origin, nullptr);
  for (const TaskRun& r : env.journal) {
    EXPECT_EQ(r.platform, &env.fake);
    EXPECT_EQ(r.window, &env.window);
    EXPECT_EQ(r.settings, &env.settings);
  }
}

// Hundreds of insertions from inside one run move the list's storage; the
// running task and the origin handed on must stay valid (ASan watches).
TEST(TaskRunner, ManyInsertionsDuringARunKeepOrderAndOrigins) {
  TaskEnvironment env;
  std::vector<Queue> queues;
  std::string expected = "T<-";
  for (int i = 0; i < 300; ++i) queues.push_back(next("X" + std::to_string(i)));
  // Each addTaskNext inserts directly behind T, so X299, queued last, runs first and X0 last; the
  // expected text therefore counts down.
  for (int i = 299; i >= 0; --i) expected += " X" + std::to_string(i) + "<T";
  Script script(env, {{"T", {true, queues}}});
  env.runner.addTask(script.make("T"), nullptr);
  env.runner.runTasks(nullptr);
  EXPECT_EQ(describe(env.journal), expected);
}

TEST(TaskRunner, TheSameTaskQueuedTwiceRunsTwice) {
  TaskEnvironment env;
  Script script(env, {});
  auto a = script.make("A");
  env.runner.addTask(a, nullptr);
  // Entries are not merged by task: the same pointer sits in the list twice and each entry gives a
  // run.
  env.runner.addTask(a, nullptr);
  env.runner.runTasks(nullptr);
  EXPECT_EQ(describe(env.journal), "A<- A<-");
}

TEST(TaskRunner, AnEntryWithoutATaskIsPassedOver) {
  TaskEnvironment env;
  Script script(env, {});
  // A null task does not count as a false result, so A behind it still runs.
  env.runner.addTask(nullptr, nullptr);
  env.runner.addTask(script.make("A"), nullptr);
  env.runner.runTasks(nullptr);
  EXPECT_EQ(describe(env.journal), "A<-");
}

TEST(TaskRunner, AddTaskNextOutsideARunAppends) {
  TaskEnvironment env;
  Script script(env, {});
  // Before a run there is no running entry to insert behind, so B lands after A; inside a run two
  // such calls come out reversed.
  env.runner.addTaskNext(script.make("A"), nullptr);
  env.runner.addTaskNext(script.make("B"), nullptr);
  env.runner.runTasks(nullptr);
  EXPECT_EQ(describe(env.journal), "A<- B<-");
}

TEST(TaskRunner, DestroyingTheRunnerReleasesEveryTask) {
  TaskEnvironment env;
  // A separate runner can be destroyed while env and script are still alive.
  auto runner = std::make_unique<TaskRunner>(env.platform, env.window, env.settings);
  Script script(env, {{"T", {true, {next("A"), append("B")}}}, {"S", {false, {}}}});
  for (const char* n : {"T", "S", "U"}) runner->addTask(script.make(n), nullptr);
  runner->runTasks(nullptr);
  env.journal.clear();  // the journal holds origins too
  std::vector<std::weak_ptr<Task>> watched;
  // Entries that already ran stay in the list, so T and A are still held here; weak pointers
  // observe that without becoming owners.
  for (const auto& entry : runner->getTasks()) watched.push_back(entry.first);
  ASSERT_EQ(watched.size(), 5u);  // T, A, S, U, B; the run stopped at S
  for (const auto& w : watched) EXPECT_FALSE(w.expired());
  runner.reset();
  for (const auto& w : watched) EXPECT_TRUE(w.expired());
}

}  // namespace
}  // namespace fwtest
