#pragma once

#include <string>

namespace install {

// Where one installation lives, as the install stage needs it: every path
// absolute and clean, made once at start-up from the settings and the
// platform (entry/InstallPlaces), so that nothing below depends on the
// process's current directory. A value; copy it freely.
struct Places {
  // The folder the application starts from: the bundle's "Contents" folder
  // (or a test's folder given with --nativeStartupPath).
  std::string appDir;
  // The per-user data folder that holds the jar, the records and the lock.
  std::string dataDir;
  // Where downloads are written (--tmpDir; the data folder by default).
  std::string downloadDir;
  // The folder of the installed runtimes of this kind and width
  // ("<appDir>/runtime/jre-x64").
  std::string runtimes;
  // The kind and width of runtimes (the platform's getJavaDir arguments).
  bool useJdk = false;
  bool x64 = true;
  // The installed runtime's folder name in runtimes; empty when none.
  std::string runtimeVersion;
  // Path, relative to a runtime's home, of the library that starts the VM.
  std::string launchLibrary;
  // The running native launcher.
  std::string executable;
  // Whether a launcher jar is installed (its digest was found).
  bool jarInstalled = false;
  // The manifest's address (the failure records are kept per address).
  std::string manifestUrl;

  // The installed runtime's home; empty when none is installed.
  std::string runtimeHome() const {
    return runtimeVersion.empty() ? std::string() : runtimes + "/" + runtimeVersion;
  }
};

}  // namespace install
