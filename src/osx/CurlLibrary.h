#pragma once

#include <curl/curl.h>

#include <string>
#include <thread>

namespace osx {

// libcurl, opened with the dynamic loader when the first transfer needs it
// instead of being linked: a linked libcurl loads itself and some 35
// libraries it depends on (TLS, Kerberos, LDAP, ...) before main, on every
// start, although most starts make one small request or none. Only the
// header's types and constants are used at build time.
//
// A library object holds the functions the transfers call, resolved by name,
// or, when that could not be done, the reason: failure names the file and
// what the loader said ("libcurl.so.4: cannot open shared object file: ...")
// or the function it lacks, and every function pointer is then null. The
// loaded library is never closed.
//
// Threads: current() and shared() may be called from any thread; the first
// call loads (curl_global_init included) while concurrent first calls wait,
// and the object then stays, unchanged, for the life of the process.
struct CurlLibrary {
  // The Debian package's library (libcurl4, soname libcurl.so.4).
  static constexpr const char* kSoname = "libcurl.so.4";

  // The library every transfer uses: shared() unless a ScopedCurlLibrary is
  // installed. The reference stays valid while the installed object lives.
  static const CurlLibrary& current();
  // kSoname, loaded once for the process.
  static const CurlLibrary& shared();
  // Opens name (a soname or a path, searched as the dynamic loader searches),
  // resolves every function and, when all are there, calls
  // curl_global_init (so for the library itself, call it while no other
  // thread may be starting a transfer: older libcurl releases do not make
  // that call thread-safe). The handle is not closed when the object ends.
  static CurlLibrary open(const std::string& name);

  bool loaded() const { return failure.empty(); }

  std::string failure;
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// Loads CurlLibrary::shared() on a thread of its own, so that a program that
// will make a transfer soon goes on with its start (its log, settings and
// files) while the library's some 35 libraries load. A transfer that begins
// meanwhile waits for the load like any concurrent first call. Nothing is
// loaded when no thread can be had (the first transfer loads then); a load
// that fails is reported by the transfers, as without a preload.
//
// Threads: made and destroyed by one thread; the destructor waits for the
// load, so that the process never ends inside the dynamic loader.
class CurlPreload {
 public:
  CurlPreload();
  ~CurlPreload();
  CurlPreload(const CurlPreload&) = delete;
  CurlPreload& operator=(const CurlPreload&) = delete;

 private:
  std::thread mThread;
};

// Makes library the current one for its own lifetime and puts the previous
// one back when it ends (tests: a library that could not be loaded). Install
// and remove it while no transfer exists; nest them like scopes. The library
// is borrowed and must outlive the scope and every transfer made in it.
class ScopedCurlLibrary {
 public:
  explicit ScopedCurlLibrary(const CurlLibrary& library);
  ~ScopedCurlLibrary();
  ScopedCurlLibrary(const ScopedCurlLibrary&) = delete;
  ScopedCurlLibrary& operator=(const ScopedCurlLibrary&) = delete;

 private:
  const CurlLibrary* mPrevious;
};

}  // namespace osx
