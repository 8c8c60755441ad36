// The launch library of a runtime home. It answers the three JNI invocation
// functions by forwarding them to <home>/lib/server/libjvm.so, where <home>
// is found from this library's own location, <home>/lib/jli/libjli.dylib.
//
// The location is taken when the library is loaded, and made absolute
// against the current directory of that moment, so that a later change of
// directory does not lose the runtime. Symbolic links are not resolved: a
// runtime home may consist of links into another runtime.

#include <dlfcn.h>
#include <jni.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::string& vmLibraryPath() {
  static std::string path;
  return path;
}

std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof(cwd))) return path;
  return std::string(cwd) + "/" + path;
}

__attribute__((constructor)) void rememberRuntimeHome() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&rememberRuntimeHome), &info) == 0 || !info.dli_fname) return;
  std::string libDir = parentOf(parentOf(absolute(info.dli_fname)));
  vmLibraryPath() = libDir + "/server/libjvm.so";
}

// The virtual machine library's export name, or null (with the reason on
// standard error) when the library or the name cannot be found.
void* vmFunction(const char* name) {
  static std::once_flag once;
  static void* handle = nullptr;
  std::call_once(once, [] {
    handle = dlopen(vmLibraryPath().c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle)
      std::fprintf(stderr, "libjli: cannot load %s: %s\n", vmLibraryPath().c_str(), dlerror());
  });
  return handle ? dlsym(handle, name) : nullptr;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* args) {
  using Fn = jint(JNICALL*)(JavaVM**, void**, void*);
  auto fn = reinterpret_cast<Fn>(vmFunction("JNI_CreateJavaVM"));
  return fn ? fn(vm, env, args) : JNI_ERR;
}

JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* args) {
  using Fn = jint(JNICALL*)(void*);
  auto fn = reinterpret_cast<Fn>(vmFunction("JNI_GetDefaultJavaVMInitArgs"));
  return fn ? fn(args) : JNI_ERR;
}

JNIEXPORT jint JNICALL JNI_GetCreatedJavaVMs(JavaVM** vms, jsize size, jsize* count) {
  using Fn = jint(JNICALL*)(JavaVM**, jsize, jsize*);
  auto fn = reinterpret_cast<Fn>(vmFunction("JNI_GetCreatedJavaVMs"));
  return fn ? fn(vms, size, count) : JNI_ERR;
}

}  // extern "C"
