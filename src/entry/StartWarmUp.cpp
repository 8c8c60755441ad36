#include "entry/StartWarmUp.h"

#include <jni.h>

#include <system_error>

#include "entry/StartWarmUpClass.h"

namespace {

// Ends a step that threw: the warm-up stops, with the exception cleared so
// that it never reaches the machine's other threads or its log.
bool threw(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionClear();
  return true;
}

bool runWarmUpClass(JNIEnv* env) {
  jclass warmUp = env->DefineClass("net/fernwatch/nativestart/StartWarmUp", nullptr,
                                   reinterpret_cast<const jbyte*>(kStartWarmUpClass),
                                   static_cast<jsize>(sizeof(kStartWarmUpClass)));
  if (threw(env) || !warmUp) return false;
  jmethodID run = env->GetStaticMethodID(warmUp, "run", "(Ljava/lang/String;I)Ljava/lang/String;");
  if (threw(env) || !run) return false;
  jstring entry = env->NewStringUTF("META-INF/MANIFEST.MF");
  if (threw(env) || !entry) return false;
  jobject text = env->CallStaticObjectMethod(warmUp, run, entry, static_cast<jint>(1));
  return !threw(env) && text;
}

}  // namespace

void StartWarmUp::start() {
  if (mThread.joinable() || !mVm) return;
  try {
    mThread = std::thread([this] { mRan = warmUp(mVm); });
  } catch (const std::system_error&) {
    // no thread to be had: the start goes without the warm-up
  }
}

bool StartWarmUp::finish() {
  if (mThread.joinable()) mThread.join();
  return mRan;
}

bool StartWarmUp::warmUp(JavaVM_* vm) {
  JNIEnv* env = nullptr;
  char name[] = "Fernwatch start warm-up";
  JavaVMAttachArgs args = {JNI_VERSION_1_8, name, nullptr};
  if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args) != JNI_OK || !env)
    return false;
  bool ran = false;
  if (env->PushLocalFrame(16) == JNI_OK) {
    ran = runWarmUpClass(env);
    env->PopLocalFrame(nullptr);
  }
  vm->DetachCurrentThread();
  return ran;
}
