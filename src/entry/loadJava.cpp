#include "entry/loadJava.h"

#include <jni.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "entry/Settings.h"
#include "files/File.h"
#include "files/LogFile.h"
#include "osx/DynamicLoader.h"
#include "osx/FileManager.h"
#include "osx/RunLoop.h"

namespace {

using CreateJavaVM = jint(JNICALL*)(JavaVM**, void**, void*);

// What the Java start task works on; everything lives in loadJava's frame
// or beyond, and outlasts the task.
struct JavaStart {
  File& library;
  File& javaHome;
  LogFile& log;
  Settings& settings;
  osx::RunLoop* runLoop;
  std::vector<std::string>& arguments;
};

// Heap copies of the option texts, released when the task ends (the
// virtual machine keeps copies of its own).
class OptionStrings {
 public:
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

CreateJavaVM findCreateJavaVM(JavaStart& start) {
  void* handle = osx::DynamicLoader::open(start.library.getPath());
  if (!handle) {
    start.log << "Failed to open library: " << start.library.getPath() << std::endl;
    return nullptr;
  }
  void* symbol = osx::DynamicLoader::symbol(handle, "JNI_CreateJavaVM");
  if (!symbol)
    start.log << "Failed to find JRELoadError: "
              << "JLI_Launch not found" << std::endl;
  return reinterpret_cast<CreateJavaVM>(symbol);
}

JavaVM* createJavaVM(JavaStart& start, CreateJavaVM create, JNIEnv** env, OptionStrings& copies) {
  std::string classPath = "-Djava.class.path=" + start.settings.launcherJar.getPath();
  start.log << "Java lib dir: "
            << "-Djava.library.path=" << start.javaHome.getPath() << "/lib" << std::endl;
  start.log << "Java jar file: " << classPath << std::endl;
  JavaVMOption options[3] = {};
  const std::string texts[3] = {classPath, classPath, "-XstartOnFirstThread"};
  for (int i = 0; i < 3; ++i) {
    options[i].optionString = copies.add(texts[i]);
    start.log << "Option string: " << options[i].optionString << std::endl;
  }
  JavaVMInitArgs args = {JNI_VERSION_1_8, 3, options, JNI_TRUE};
  osx::FileManager::defaultManager().changeCurrentDirectoryPath(start.settings.startDir.getPath());
  JavaVM* vm = nullptr;
  jint result = create(&vm, reinterpret_cast<void**>(env), &args);
  if (result == JNI_OK && vm) return vm;
  start.log << "JNI_CreateJavaVM failed: " << result << std::endl;
  return nullptr;
}

jclass findMainClass(JavaStart& start, JNIEnv* env) {
  std::string name = Settings::replaceString(start.settings.mainClass, ".", "/");
  jclass mainClass = env->FindClass(name.c_str());
  if (mainClass && !env->ExceptionOccurred()) return mainClass;
  start.log << "Main class " << start.settings.mainClass << " not found" << std::endl;
  env->ExceptionDescribe();
  return nullptr;
}

jmethodID findMainMethod(JavaStart& start, JNIEnv* env, jclass mainClass) {
  jmethodID main = env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V");
  if (main && !env->ExceptionOccurred()) return main;
  start.log << "Cant't find main() method" << std::endl;
  env->ExceptionDescribe();
  start.runLoop->stop();
  std::exit(-1);
}

jobjectArray javaArguments(JavaStart& start, JNIEnv* env, jclass stringClass) {
  jsize count = static_cast<jsize>(start.arguments.size());
  jobjectArray array = env->NewObjectArray(count, stringClass, nullptr);
  for (jsize i = 0; i < count; ++i) {
    jstring text = env->NewStringUTF(start.arguments[i].c_str());
    env->SetObjectArrayElement(array, i, text);
  }
  return array;
}

// True when the main method has been called and has returned.
bool runMain(JavaStart& start, JNIEnv* env) {
  jclass stringClass = env->FindClass("java/lang/String");
  if (!stringClass) {
    start.log << "No java.lang.String in classpath!" << std::endl;
    return false;
  }
  jclass mainClass = findMainClass(start, env);
  if (!mainClass) return false;
  jmethodID main = findMainMethod(start, env, mainClass);
  env->CallStaticVoidMethod(mainClass, main, javaArguments(start, env, stringClass));
  start.log << "Java done!" << std::endl;
  return true;
}

void startJava(JavaStart& start) {
  CreateJavaVM create = findCreateJavaVM(start);
  if (!create) return;
  OptionStrings copies;
  JNIEnv* env = nullptr;
  JavaVM* vm = createJavaVM(start, create, &env, copies);
  if (!vm || !runMain(start, env)) return;
  vm->DetachCurrentThread();
  vm->DestroyJavaVM();
}

}  // namespace

void dummyCallback(void* /*info*/) {}

void loadJava(File& library, File& javaHome, LogFile& log, Settings& settings,
              Platform* /*platform*/) {
  std::vector<std::string> arguments = settings.getJavaArguments();
  osx::RunLoop* runLoop = osx::RunLoop::current();
  JavaStart start{library, javaHome, log, settings, runLoop, arguments};
  std::future<void> task = std::async(std::launch::async, [&start] {
    startJava(start);
    start.runLoop->stop();
  });
  osx::RunLoopSourceContext context;
  context.perform = &dummyCallback;
  std::shared_ptr<osx::RunLoopSource> source = osx::RunLoopSource::create(context);
  runLoop->addSource(source, osx::RunLoop::CommonModes);
  runLoop->run();
  source.reset();
  task.wait();
}
