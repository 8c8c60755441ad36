// Runs loadJava once in this process, for the Java start tests:
//   java_start_probe LOG JAVA_HOME LAUNCHER_JAR START_DIR [ARG...]
// The settings are built from this program's path followed by the ARGs, so
// the Java arguments are those of the settings' own rule. Exit code 0 when
// loadJava returned.
#include <string>
#include <vector>

#include "entry/Settings.h"
#include "entry/loadJava.h"
#include "files/File.h"
#include "files/LogFile.h"
#include "support/FakePlatform.h"

// The virtual machine handles its own faults (null checks, safepoints) with
// signals; sanitizer builds must leave those signals to it.
extern "C" const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0";
}

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  LogFile log(argv[1], false, false);
  fwtest::FakePlatform platform;
  platform.appDataFolder = argv[4];
  platform.appDir = argv[4];
  platform.executable = argv[0];
  std::vector<std::string> arguments{argv[0]};
  for (int i = 5; i < argc; ++i) arguments.push_back(argv[i]);
  Settings settings(&platform, arguments);
  settings.launcherJar = File(argv[3]);
  settings.startDir = File(argv[4]);
  File javaHome(argv[2]);
  File library(javaHome, "lib/jli/libjli.dylib");
  loadJava(library, javaHome, log, settings, &platform);
  return 0;
}
