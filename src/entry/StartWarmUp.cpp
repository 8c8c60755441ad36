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

jclass defineWarmUpClass(JNIEnv* env) {
  jclass warmUp = env->DefineClass("net/fernwatch/nativestart/StartWarmUp", nullptr,
                                   reinterpret_cast<const jbyte*>(kStartWarmUpClass),
                                   static_cast<jsize>(sizeof(kStartWarmUpClass)));
  return threw(env) ? nullptr : warmUp;
}

// Answers whether the step ran to its end (the class answers a text); ended
// when the class has no such step (it answers null). The step's own
// references are released with its frame.
bool runStep(JNIEnv* env, jclass warmUp, jmethodID run, jstring entry, jint step, bool& ended) {
  if (env->PushLocalFrame(8) != JNI_OK) return false;
  jobject text = env->CallStaticObjectMethod(warmUp, run, step, entry, static_cast<jint>(1));
  const bool failed = threw(env);
  const bool answered = text != nullptr;
  env->PopLocalFrame(nullptr);
  ended = !failed && !answered;
  return !failed && answered;
}

}  // namespace

void StartWarmUp::start() {
  if (mThread.joinable() || !mVm) return;
  try {
    mThread = std::thread([this] { warmUp(); });
  } catch (const std::system_error&) {
    // no thread to be had: the start goes without the warm-up
  }
}

bool StartWarmUp::finish() {
  if (mThread.joinable()) mThread.join();
  return mRan;
}

void StartWarmUp::warmUp() {
  JNIEnv* env = nullptr;
  char name[] = "Fernwatch start warm-up";
  JavaVMAttachArgs args = {JNI_VERSION_1_8, name, nullptr};
  if (mVm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args) != JNI_OK || !env)
    return;
  if (env->PushLocalFrame(4) == JNI_OK) {
    // Each call is made only when the one before it succeeded (and so
    // left no exception pending); one check clears what the last one threw.
    jclass warmUp = defineWarmUpClass(env);
    jmethodID run =
        warmUp ? env->GetStaticMethodID(warmUp, "run", "(ILjava/lang/String;I)Ljava/lang/String;")
               : nullptr;
    jstring entry = run ? env->NewStringUTF("META-INF/MANIFEST.MF") : nullptr;
    if (!threw(env) && entry) {
      bool ended = false;
      while (!mStopped.load() && runStep(env, warmUp, run, entry, mSteps, ended)) ++mSteps;
      mRan = ended;
    }
    env->PopLocalFrame(nullptr);
  }
  mVm->DetachCurrentThread();
}
