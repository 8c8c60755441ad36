// Makes one virtual machine in this process and warms it up, for the
// warm-up tests:
//   start_warm_up_probe JAVA_HOME CLASS_PATH START_DIR [stop]
// The machine is made as the Java start makes it (the class path, the start
// directory as current directory); then StartWarmUp runs to its end (with
// "stop": is stopped right after it was started) and the probe prints what
// the test looks at, one fact a line:
//   "warm-up ran: yes" or "warm-up ran: no" (every step, or not)
//   "steps run: " and how many
//   "class path open: yes" or "... no" (a descriptor of the process holds it)
//   "jar classes loaded: " and the classes of the marker jar the application
//     class loader has loaded, or "none"
// Exit code 0 when all of that could be found out.
#include <jni.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "entry/StartWarmUp.h"
#include "osx/DynamicLoader.h"

// The virtual machine handles its own faults (null checks, safepoints) with
// signals; sanitizer builds must leave those signals to it.
extern "C" const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0";
}

namespace {

namespace fs = std::filesystem;
using CreateJavaVM = jint(JNICALL*)(JavaVM**, void**, void*);

bool descriptorHolds(const std::string& path) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code readError;
    if (fs::read_symlink(entry.path(), readError) == path && !readError) return true;
  }
  return false;
}

// The marker jar's classes that the application class loader has loaded
// (ClassLoader.findLoadedClass, which JNI may call although it is protected).
std::string loadedJarClasses(JNIEnv* env) {
  jclass loaderClass = env->FindClass("java/lang/ClassLoader");
  jmethodID system =
      env->GetStaticMethodID(loaderClass, "getSystemClassLoader", "()Ljava/lang/ClassLoader;");
  jmethodID findLoaded =
      env->GetMethodID(loaderClass, "findLoadedClass", "(Ljava/lang/String;)Ljava/lang/Class;");
  jobject loader = env->CallStaticObjectMethod(loaderClass, system);
  if (!loader || !findLoaded) return "(cannot ask)";
  std::string loaded;
  for (const char* name : {"net.fernwatch.launcher.Main", "net.fernwatch.launcher.Marks",
                           "net.fernwatch.launcher.Agent"}) {
    jobject found = env->CallObjectMethod(loader, findLoaded, env->NewStringUTF(name));
    if (env->ExceptionCheck()) return "(cannot ask)";
    if (found) loaded += std::string(loaded.empty() ? "" : " ") + name;
  }
  return loaded.empty() ? "none" : loaded;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "stop")) return 2;
  const std::string home = argv[1], classPath = argv[2], startDir = argv[3];
  const bool stopAtOnce = argc == 5;
  void* library = osx::DynamicLoader::open(home + "/lib/jli/libjli.dylib");
  if (!library) return 3;
  auto create =
      reinterpret_cast<CreateJavaVM>(osx::DynamicLoader::symbol(library, "JNI_CreateJavaVM"));
  if (!create || chdir(startDir.c_str()) != 0) return 3;
  std::string option = "-Djava.class.path=" + classPath;
  JavaVMOption options[1] = {};
  options[0].optionString = option.data();
  JavaVMInitArgs args = {JNI_VERSION_1_8, 1, options, JNI_TRUE};
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (create(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) return 4;
  bool ran = false;
  int steps = 0;
  {
    StartWarmUp warmUp(vm);
    warmUp.start();
    if (stopAtOnce) warmUp.stop();
    ran = warmUp.finish();
    steps = warmUp.stepsRun();
  }
  std::printf("warm-up ran: %s\n", ran ? "yes" : "no");
  std::printf("steps run: %d\n", steps);
  std::printf("class path open: %s\n", descriptorHolds(classPath) ? "yes" : "no");
  std::printf("jar classes loaded: %s\n", loadedJarClasses(env).c_str());
  std::fflush(stdout);
  vm->DestroyJavaVM();
  return 0;
}
