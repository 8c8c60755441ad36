/*
 * Creates the Java virtual machine on a second thread, ahead of the decision whether it will be
 * used. prepare() starts work(), which loads the library, makes the machine and then waits for a
 * verdict. run() posts the verdict Run and keeps the calling thread in its run loop while work()
 * calls the main method; abandon() posts the opposite and waits for the thread to end. The
 * verdict, what comes with it and the thread's progress are shared under mMutex, and the thread's
 * messages are held back until there is a log.
 */
#include "entry/JavaStart.h"

#include <jni.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "entry/Settings.h"
#include "entry/StartWarmUp.h"
#include "entry/loadJava.h"
#include "files/LogFile.h"
#include "osx/DynamicLoader.h"
#include "osx/FileManager.h"
#include "osx/ProcessInfo.h"
#include "osx/RunLoop.h"

namespace {

using CreateJavaVM = jint(JNICALL*)(JavaVM**, void**, void*);

// Where the second thread's lines go: kept until the verdict, then the log.
// Used by the second thread only.
class Lines {
 public:
  explicit Lines(std::vector<std::string>& kept) : mKept(kept) {}
  void add(const std::string& line) {
    if (mLog) {
      *mLog << line << std::endl;
    } else {
      mKept.push_back(line);
    }
  }
  // Writes the kept lines, in their order, and everything after them.
  void writeTo(LogFile& log) {
    // The kept lines go out before mLog is set, so the log has them in the order they were added.
    for (const std::string& line : mKept) log << line << std::endl;
    mKept.clear();
    mLog = &log;
  }

 private:
  std::vector<std::string>& mKept;
  LogFile* mLog = nullptr;
};

// Heap copies of the option texts, released when the thread ends (the
// virtual machine keeps copies of its own).
class OptionStrings {
 public:
  OptionStrings() = default;
  OptionStrings(const OptionStrings&) = delete;
  OptionStrings& operator=(const OptionStrings&) = delete;
  ~OptionStrings() {
    for (char* text : mTexts) std::free(text);
  }
  char* add(const std::string& text) {
    mTexts.push_back(strdup(text.c_str()));
    return mTexts.back();
  }

 private:
  std::vector<char*> mTexts;
};

// Null stands for both a library that does not open and a missing symbol, so the caller has one
// case to check.
CreateJavaVM findCreateJavaVM(const File& library, Lines& lines) {
  void* handle = osx::DynamicLoader::open(library.getPath());
  if (!handle) {
    lines.add("Failed to open library: " + library.getPath());
    return nullptr;
  }
  void* symbol = osx::DynamicLoader::symbol(handle, "JNI_CreateJavaVM");
  if (!symbol) lines.add(std::string("Failed to find JRELoadError: ") + "JLI_Launch not found");
  return reinterpret_cast<CreateJavaVM>(symbol);
}

// The class path and the two options the start has always passed; none of
// them makes the machine load a class of the jar while it is created.
JavaVM* createJavaVM(const File& javaHome, Settings& settings, CreateJavaVM create, JNIEnv** env,
                     Lines& lines) {
  std::string classPath = "-Djava.class.path=" + settings.launcherJar.getPath();
  lines.add("Java lib dir: -Djava.library.path=" + javaHome.getPath() + "/lib");
  lines.add("Java jar file: " + classPath);
  // Lives until this function returns, which keeps the option texts valid throughout create().
  OptionStrings copies;
  JavaVMOption options[3] = {};
  const std::string texts[3] = {classPath, classPath, "-XstartOnFirstThread"};
  for (int i = 0; i < 3; ++i) {
    options[i].optionString = copies.add(texts[i]);
    lines.add(std::string("Option string: ") + options[i].optionString);
  }
  // The count must match the array. JNI_TRUE lets the machine pass over -X options it does not
  // know instead of failing.
  JavaVMInitArgs args = {JNI_VERSION_1_8, 3, options, JNI_TRUE};
  // Done before creation, since the machine takes its working directory from the process. The
  // change holds for the whole process, so the other threads see it too, even while the verdict is
  // pending.
  osx::FileManager::defaultManager().changeCurrentDirectoryPath(settings.startDir.getPath());
  JavaVM* vm = nullptr;
  jint result = create(&vm, reinterpret_cast<void**>(env), &args);
  if (result == JNI_OK && vm) return vm;
  lines.add("JNI_CreateJavaVM failed: " + std::to_string(result));
  return nullptr;
}

jclass findMainClass(Settings& settings, JNIEnv* env, Lines& lines) {
  // JNI wants slashes in class names: "a.b.Main" is looked up as "a/b/Main".
  std::string name = Settings::replaceString(settings.mainClass, ".", "/");
  jclass mainClass = env->FindClass(name.c_str());
  if (mainClass && !env->ExceptionOccurred()) return mainClass;
  lines.add("Main class " + settings.mainClass + " not found");
  env->ExceptionDescribe();
  return nullptr;
}

// Does not return without a method: unlike a missing class, this ends the process, so the caller
// needs no null check.
jmethodID findMainMethod(JNIEnv* env, jclass mainClass, Lines& lines, osx::RunLoop* runLoop) {
  jmethodID main = env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V");
  if (main && !env->ExceptionOccurred()) return main;
  lines.add("Cant't find main() method");
  env->ExceptionDescribe();
  runLoop->stop();
  std::exit(-1);
}

// An empty list gives an array of length 0, not null, as a Java main method expects.
jobjectArray javaArguments(const std::vector<std::string>& arguments, JNIEnv* env,
                           jclass stringClass) {
  jsize count = static_cast<jsize>(arguments.size());
  jobjectArray array = env->NewObjectArray(count, stringClass, nullptr);
  for (jsize i = 0; i < count; ++i) {
    jstring text = env->NewStringUTF(arguments[i].c_str());
    env->SetObjectArrayElement(array, i, text);
  }
  return array;
}

// True when the main method has been called and has returned.
bool runMain(Settings& settings, JNIEnv* env, Lines& lines, osx::RunLoop* runLoop) {
  jclass stringClass = env->FindClass("java/lang/String");
  if (!stringClass) {
    lines.add("No java.lang.String in classpath!");
    return false;
  }
  jclass mainClass = findMainClass(settings, env, lines);
  if (!mainClass) return false;
  jmethodID main = findMainMethod(env, mainClass, lines, runLoop);
  std::vector<std::string> arguments = settings.getJavaArguments();
  env->CallStaticVoidMethod(mainClass, main, javaArguments(arguments, env, stringClass));
  lines.add("Java done!");
  return true;
}

// Detaching ends this thread's part in the machine; DestroyJavaVM then waits for the other
// non-daemon Java threads, so a program that goes on after its main method returns is not cut
// short.
void destroy(JavaVM* vm) {
  vm->DetachCurrentThread();
  vm->DestroyJavaVM();
}

}  // namespace

JavaStart::JavaStart(const File& library, const File& javaHome, Settings& settings)
    : mLibrary(library), mJavaHome(javaHome), mSettings(settings) {}

// A thread still waiting for its verdict would never end, and destroying the future of std::async
// would wait for it forever.
JavaStart::~JavaStart() {
  if (prepared()) abandon();
}

// The machine reads further options from these variables while it is created. Being set is enough
// to say no, even with an empty value.
bool JavaStart::mayPrepareEarly() {
  for (const char* name : {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS"}) {
    bool found = false;
    osx::ProcessInfo::environmentValue(name, found);
    if (found) return false;
  }
  return true;
}

void JavaStart::prepare() {
  if (prepared()) return;
  // The async policy is required: a deferred task would start at mTask.get(), which run() reaches
  // only after its run loop has been stopped by that very task.
  mTask = std::async(std::launch::async, [this] { work(); });
}

void JavaStart::run(LogFile& log, std::function<void()> beforeMain) {
  prepare();
  osx::RunLoop* runLoop = osx::RunLoop::current();
  post(Verdict::Run, &log, runLoop, std::move(beforeMain));
  osx::RunLoopSourceContext context;
  context.perform = &dummyCallback;
  std::shared_ptr<osx::RunLoopSource> source = osx::RunLoopSource::create(context);
  // A run loop with nothing to watch returns at once; this source does no work and just keeps it
  // going until work() stops it.
  runLoop->addSource(source, osx::RunLoop::CommonModes);
  runLoop->run();
  source.reset();
  // Waits for the thread to finish and passes on an exception that left work().
  mTask.get();
}

void JavaStart::abandon() {
  if (!prepared()) return;
  post(Verdict::Abandon, nullptr, nullptr);
  mTask.get();
}

void JavaStart::post(Verdict verdict, LogFile* log, osx::RunLoop* runLoop,
                     std::function<void()> beforeMain) {
  fw::MutexLock hold(mMutex);
  // The first verdict stands, and later ones are ignored along with their log and run loop.
  if (mVerdict != Verdict::Pending) return;
  mVerdict = verdict;
  mLog = log;
  mRunLoop = runLoop;
  mBeforeMain = std::move(beforeMain);
  mChanged.notifyAll();
}

// False may also mean "not yet": work() sets this and mMade together, once the attempt is over.
bool JavaStart::machineTried() {
  fw::MutexLock hold(mMutex);
  return mTried;
}

bool JavaStart::machineMade() {
  fw::MutexLock hold(mMutex);
  return mMade;
}

bool JavaStart::verdictIs(Verdict verdict) {
  fw::MutexLock hold(mMutex);
  return mVerdict == verdict;
}

void JavaStart::work() {
  Lines lines(mKept);
  JNIEnv* env = nullptr;
  JavaVM* vm = nullptr;
  bool tried = !verdictIs(Verdict::Abandon);
  if (tried) {
    CreateJavaVM create = findCreateJavaVM(mLibrary, lines);
    // Asked again after loading, so that an abandon posted meanwhile spares the creation of the
    // machine.
    if (create && !verdictIs(Verdict::Abandon)) {
      vm = createJavaVM(mJavaHome, mSettings, create, &env, lines);
    }
  }
  // While the verdict is still out, the machine is warmed up beside this
  // thread; it must be done before the machine is destroyed.
  StartWarmUp warmUp(vm);
  if (vm && verdictIs(Verdict::Pending)) warmUp.start();
  LogFile* log = nullptr;
  osx::RunLoop* runLoop = nullptr;
  std::function<void()> beforeMain;
  {
    fw::MutexLock hold(mMutex);
    // Set before the wait, so that machineTried() and machineMade() can answer while the verdict
    // is still out. The wait gives up the mutex, and the loop covers wake-ups without a verdict.
    mTried = tried;
    mMade = vm != nullptr;
    while (mVerdict == Verdict::Pending) mChanged.wait(mMutex);
    if (mVerdict == Verdict::Run) {
      log = mLog;
      runLoop = mRunLoop;
      // Moved out so that it is called below without the mutex held.
      beforeMain = std::move(mBeforeMain);
    }
  }
  // The verdict is in: the warm-up ends after the step it is in.
  warmUp.stop();
  // run() always posts a log and abandon() posts null, so no log means abandoned.
  if (!log) {
    warmUp.finish();
    if (vm) destroy(vm);
    return;
  }
  lines.writeTo(*log);
  if (vm && beforeMain) beforeMain();
  bool ran = vm && runMain(mSettings, env, lines, runLoop);
  warmUp.finish();
  // A machine whose main method was not run is not destroyed here.
  if (ran) destroy(vm);
  // Needed on failure as well, since run() stays in its loop until this call.
  runLoop->stop();
}
