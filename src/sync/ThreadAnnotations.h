#pragma once

// Clang's thread-safety analysis (-Wthread-safety). The macros expand to
// nothing for other compilers, so GCC builds are unaffected. Use them on
// the Mutex of Mutex.h: a member GUARDED_BY(mLock) may be touched only with
// mLock held, a function REQUIRES(mLock) is called with it held, and one
// that EXCLUDES(mLock) takes it itself.

#if defined(__clang__)
#define FW_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define FW_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) FW_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY FW_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) FW_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) FW_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) FW_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) FW_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) FW_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) FW_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) FW_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) FW_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) FW_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) FW_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) FW_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS FW_THREAD_ANNOTATION(no_thread_safety_analysis)
