#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/LogLines.h"
#include "support/TempDir.h"

namespace fwtest {

// The JDK the tests run Java with, and the fixture jars built from
// tests/launch/java ("recorder", "nomain", "other", "throws", "marker").
inline std::string testJdk() { return FERNWATCH_TEST_JDK; }
inline std::string fixtureJar(const std::string& name) {
  return std::string(FERNWATCH_TEST_JARS) + "/" + name + ".jar";
}

// What a runtime home for this system holds: the build's launch library at
// lib/jli/libjli.dylib and the JDK's virtual machine folder linked at
// lib/server; bin holds two plain files and a sub-folder, lib/jspawnhelper
// is a plain file, all without execute permission.
struct RuntimeParts {
  bool library = true;
  bool server = true;
};

inline void makeRuntimeHome(const std::string& home, RuntimeParts parts = {}) {
  namespace fs = std::filesystem;
  fs::create_directories(home + "/lib/jli");
  if (parts.library) {
    fs::copy_file(std::string(FERNWATCH_LIB_DIR) + "/libjli.dylib", home + "/lib/jli/libjli.dylib",
                  fs::copy_options::overwrite_existing);
  }
  if (parts.server) fs::create_directory_symlink(testJdk() + "/lib/server", home + "/lib/server");
  for (const char* file : {"bin/java", "bin/keytool", "bin/sub/inner", "lib/jspawnhelper"}) {
    writeFile(home + "/" + file, "#!/bin/sh\n");
    fs::permissions(home + "/" + file, fs::perms(0644));
  }
}

inline unsigned permissionsOf(const std::string& path) {
  return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777u;
}

}  // namespace fwtest
