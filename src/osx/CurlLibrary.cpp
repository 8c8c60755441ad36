/*
 * Binds libcurl's functions by name at run time and hands out the resulting table. open() builds
 * either a complete table or a failure text; shared() keeps one such result for the process, and
 * current() puts an installed override ahead of it. CurlPreload merely calls shared() early from
 * another thread, while ScopedCurlLibrary swaps the override pointer.
 */
#include "osx/CurlLibrary.h"

#include <atomic>
#include <system_error>

#include "osx/DynamicLoader.h"

namespace osx {

namespace {

// Null means that no override is installed. As a function-local static it is ready even for
// callers that run during static initialisation.
std::atomic<const CurlLibrary*>& installed() {
  static std::atomic<const CurlLibrary*> library{nullptr};
  return library;
}

// Resolves name into function; the first name that is missing is kept.
template <class Function>
void resolve(void* handle, const char* name, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(DynamicLoader::symbol(handle, name));
  if (!function && missing.empty()) missing = name;
}

bool resolveAll(void* handle, CurlLibrary& lib, std::string& missing) {
  resolve(handle, "curl_global_init", lib.global_init, missing);
  resolve(handle, "curl_easy_init", lib.easy_init, missing);
  resolve(handle, "curl_easy_cleanup", lib.easy_cleanup, missing);
  resolve(handle, "curl_easy_setopt", lib.easy_setopt, missing);
  resolve(handle, "curl_easy_getinfo", lib.easy_getinfo, missing);
  resolve(handle, "curl_easy_strerror", lib.easy_strerror, missing);
  resolve(handle, "curl_multi_init", lib.multi_init, missing);
  resolve(handle, "curl_multi_cleanup", lib.multi_cleanup, missing);
  resolve(handle, "curl_multi_add_handle", lib.multi_add_handle, missing);
  resolve(handle, "curl_multi_remove_handle", lib.multi_remove_handle, missing);
  resolve(handle, "curl_multi_perform", lib.multi_perform, missing);
  resolve(handle, "curl_multi_poll", lib.multi_poll, missing);
  resolve(handle, "curl_multi_wakeup", lib.multi_wakeup, missing);
  resolve(handle, "curl_multi_info_read", lib.multi_info_read, missing);
  resolve(handle, "curl_slist_append", lib.slist_append, missing);
  resolve(handle, "curl_slist_free_all", lib.slist_free_all, missing);
  return missing.empty();
}

// Starts from a fresh object, so pointers already resolved into a partial table are dropped with
// it.
CurlLibrary failed(const std::string& why) {
  CurlLibrary library;
  library.failure = why;
  return library;
}

}  // namespace

const CurlLibrary& CurlLibrary::current() {
  const CurlLibrary* library = installed().load(std::memory_order_acquire);
  return library ? *library : shared();
}

const CurlLibrary& CurlLibrary::shared() {
  // A failed load is kept just like a good one, so later calls see the same failure and do not try
  // again.
  static const CurlLibrary library = open(kSoname);
  return library;
}

CurlPreload::CurlPreload() {
  try {
    mThread = std::thread([] { CurlLibrary::shared(); });
  } catch (const std::system_error&) {
    // no thread to be had: the first transfer loads the library
  }
}

CurlPreload::~CurlPreload() {
  // The thread is not joinable when the constructor could not start one, and join() would then
  // throw.
  if (mThread.joinable()) mThread.join();
}

CurlLibrary CurlLibrary::open(const std::string& name) {
  void* handle = DynamicLoader::open(name);
  if (!handle) {
    // Reading the loader's text also clears it, so it is fetched once and kept.
    std::string why = DynamicLoader::lastError();
    return failed(why.empty() ? name + ": cannot be loaded" : why);
  }
  CurlLibrary library;
  std::string missing;
  // Has to come before the next step, which calls through one of the resolved pointers.
  if (!resolveAll(handle, library, missing)) return failed(name + " has no " + missing);
  CURLcode init = library.global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) {
    return failed(name + ": curl_global_init failed with " + std::to_string(init));
  }
  return library;
}

ScopedCurlLibrary::ScopedCurlLibrary(const CurlLibrary& library)
    : mPrevious(installed().exchange(&library, std::memory_order_acq_rel)) {}

ScopedCurlLibrary::~ScopedCurlLibrary() { installed().store(mPrevious, std::memory_order_release); }

}  // namespace osx
