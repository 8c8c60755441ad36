// Installation of a downloaded native launcher package into the bundle.
#include <algorithm>
#include <ios>
#include <string>

#include "entry/Settings.h"
#include "platform/PlatformOSX.h"
#include "platform/RuntimePrograms.h"
#include "tasks/Window.h"

namespace {

// What the package replaces, relative to the application directory.
const char* const kReplacedContent[] = {"runtime", "game", "launcher.jar", "Updater.app"};

// The bundle's programs, relative to the application directory. The updater
// is named both with and without the bundle suffix: packages carry it as
// "Fernwatch Updater.app", and extracted files have no permission bits.
const char* const kPrograms[] = {"MacOS/launcher", "MacOS/JavaApplicationStub",
                                 "Fernwatch Updater/Contents/MacOS/nativeUpdater",
                                 "Fernwatch Updater.app/Contents/MacOS/nativeUpdater"};

// Largest distance of the end-of-central-directory record from the end of
// a ZIP archive: the record (22 bytes) plus the longest comment.
const std::streamoff kEndRecordReach = 22 + 0xFFFF;

// True when file starts with a ZIP entry and ends with the archive's end
// record, so that it is a whole archive with something in it (not a
// missing, empty, truncated or foreign file).
bool isWholeZipArchive(File file) {
  file.openFile(std::ios::in | std::ios::binary);
  std::fstream& in = file.stream();
  std::string head(4, '\0');
  if (!in.read(head.data(), 4) || head != std::string("PK\x03\x04", 4)) return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  std::streamoff start = std::max<std::streamoff>(0, size - kEndRecordReach);
  std::string tail(static_cast<size_t>(size - start), '\0');
  in.seekg(start);
  if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size()))) return false;
  size_t record = tail.rfind(std::string("PK\x05\x06", 4));
  return record != std::string::npos && tail.size() - record >= 22;
}

void removeReplacedContent() {
  for (const char* path : kReplacedContent) {
    File entry(path);
    if (entry.exist()) entry.remove();
  }
}

// Makes every plain file directly in the runtime's "bin" directory, and its
// "lib/jspawnhelper" when present, executable.
void makeRuntimeExecutable(const File& javaHome, LogFile& log) {
  log << "Java bin dir: " << File(javaHome, "bin").getPath() << std::endl;
  makeRuntimeProgramsExecutable(javaHome);
}

}  // namespace

// Clears what the package replaces, extracts it over the bundle (the
// directory above the application directory) and makes its programs
// executable. A download that is not a whole ZIP archive changes nothing in
// the bundle, so the installation that runs now stays runnable.
void PlatformOSX::unpackUpdater(const File& download, Settings& settings, Window& window) {
  window.setProgress(100);
  window.setStatusText("Setting up application");
  window.setDetailText("");
  window.setIndeterminate(true);
  if (!isWholeZipArchive(download)) {
    mLog << "Not a complete package, the installation is kept: " << download.getPath() << std::endl;
    download.remove();
    return;
  }
  removeReplacedContent();
  File javaHome(getJavaDir(settings.useJdk, settings.x64, "."), settings.javaVersion);
  unpackZip(download.getPath(), settings.appDir + "/..");
  makeRuntimeExecutable(javaHome, mLog);
  download.remove();
  for (const char* program : kPrograms) File(File(settings.appDir), program).setExecutableFlag();
}
