#pragma once

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "files/File.h"
#include "sync/Mutex.h"

class LogFile;
class Settings;

namespace osx {
class RunLoop;
}

// The in-process start of the Java launcher in two steps, so that the slow
// part, making the virtual machine, can overlap the manifest download:
//
//   prepare()  starts the second thread, which loads the runtime's launch
//              library, changes the process's current directory to the start
//              directory and creates the Java virtual machine with the
//              launcher jar as class path; then it waits for the verdict;
//              While it waits, a third thread warms the machine up
//              (StartWarmUp) with nothing of the jar;
//   run()      the verdict "run": the second thread writes what it would have
//              logged so far, looks up the main class and calls its static
//              main(String[]) with the settings' Java arguments, and destroys
//              the machine, while the calling (first) thread runs its run loop
//              until the second thread stops it;
//   abandon()  the verdict "do not run": the second thread destroys the
//              machine without having looked up any class of the jar and logs
//              nothing; the call returns when the thread has ended.
//
// Nothing of the jar runs before run(): creating a machine with the jar on
// its class path loads no class from it (the application class loader opens
// the jar at the first class it is asked for), and the options given here
// name no agent, no system class loader and no other hook that would. The
// machine also reads options from the environment (JAVA_TOOL_OPTIONS,
// _JAVA_OPTIONS), which can name an agent in the jar; so the caller asks
// mayPrepareEarly() before preparing ahead of the verdict.
//
// Log lines are those of the in-process start ("Java lib dir: ", "Java jar
// file: ", "Option string: ", the failures, "Java done!") in their order;
// the second thread keeps the early ones until the verdict and writes to the
// log only after run() was called, while the first thread waits in its run
// loop, so the log is never written by two threads at once.
//
// Threads: prepare(), run() and abandon() are called on the first thread,
// once each at most, and after prepare() exactly one of run() and abandon()
// is called (the destructor abandons otherwise). run() without prepare()
// prepares first. Between prepare() and the end of run() or abandon() the
// process's current directory may change at any moment (to the start
// directory): the first thread must not use relative paths in that time.
// The settings are read by both threads (they are read-only) and must
// outlive this object; the log must outlive run().
//
// Failures are written to the log (after run()) and end the second thread;
// a main class without a static main(String[]) ends the process with -1.
class JavaStart {
 public:
  JavaStart(const File& library, const File& javaHome, Settings& settings);
  ~JavaStart();

  JavaStart(const JavaStart&) = delete;
  JavaStart& operator=(const JavaStart&) = delete;

  // Whether the machine may be made before the verdict: false when the
  // environment gives the machine options of its own, which could load code
  // from the jar while it is made.
  static bool mayPrepareEarly();

  void prepare();
  // beforeMain, when given, is called on the second thread once the machine
  // is made, just before the main class is looked up (not when the machine
  // could not be made).
  void run(LogFile& log, std::function<void()> beforeMain = nullptr);
  void abandon();
  bool prepared() const { return mTask.valid(); }
  // After run() or abandon(): whether making the virtual machine was tried,
  // and whether it was made (false when the launch library did not load,
  // lacked JNI_CreateJavaVM or the machine could not be created).
  bool machineTried() EXCLUDES(mMutex);
  bool machineMade() EXCLUDES(mMutex);

 private:
  enum class Verdict { Pending, Run, Abandon };

  // The second thread: makes the machine, waits for the verdict, then runs
  // the jar's main class or destroys the machine.
  void work() EXCLUDES(mMutex);
  bool verdictIs(Verdict verdict) EXCLUDES(mMutex);
  // The first verdict counts; later ones are ignored.
  void post(Verdict verdict, LogFile* log, osx::RunLoop* runLoop,
            std::function<void()> beforeMain = nullptr) EXCLUDES(mMutex);

  File mLibrary;
  File mJavaHome;
  Settings& mSettings;
  // Lines logged before the verdict; used by the second thread only.
  std::vector<std::string> mKept;
  std::future<void> mTask;

  fw::Mutex mMutex;
  fw::CondVar mChanged;
  Verdict mVerdict GUARDED_BY(mMutex) = Verdict::Pending;
  LogFile* mLog GUARDED_BY(mMutex) = nullptr;
  osx::RunLoop* mRunLoop GUARDED_BY(mMutex) = nullptr;
  std::function<void()> mBeforeMain GUARDED_BY(mMutex);
  bool mTried GUARDED_BY(mMutex) = false;
  bool mMade GUARDED_BY(mMutex) = false;
};
