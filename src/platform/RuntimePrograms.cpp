/*
 * Sets the executable flag on a runtime's programs.
 */
#include "platform/RuntimePrograms.h"

#include <vector>

#include "files/File.h"
#include "files/FindFilesPatternsOSX.h"

void makeRuntimeProgramsExecutable(const File& javaHome) {
  std::vector<File> programs;
  File(javaHome, "bin").findFiles(File::Files, FindFilesPatterns::mAllFiles, false, programs);
  for (File& program : programs) program.setExecutableFlag();
  // This helper lies outside "bin", so the search above does not find it.
  File spawnHelper(javaHome, "lib/jspawnhelper");
  if (spawnHelper.exist()) spawnHelper.setExecutableFlag();
}
