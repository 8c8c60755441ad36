/*
 * Holds platform operations that need only paths and the log: naming runtime folders, finding an
 * installed runtime and logging the proxy settings.
 */
#include "platform/PlatformCommon.h"

#include "files/FindFilesPatternsOSX.h"
#include "files/StringUtilities.h"
#include "platform/ProxyInformationOSX.h"

PlatformCommon::PlatformCommon(LogFile& log) : mLog(log) {}

PlatformCommon::~PlatformCommon() = default;

File PlatformCommon::getJavaDir(bool jdk, bool x64, const std::string& base) {
  std::string kind = jdk ? "jdk-" : "jre-";
  std::string width = x64 ? "x64" : "x32";
  return File(base + "/runtime/" + kind + width);
}

std::string PlatformCommon::getLatestJava(bool jdk, bool x64, const std::string& /*base*/) {
  // Searches relative to the current directory and leaves base unused, so the result depends on
  // the directory set beforehand.
  File dir = getJavaDir(jdk, x64, ".");
  std::vector<File> list;
  dir.findFiles(File::Directories, FindFilesPatterns::mAllFiles, false, list);
  if (list.empty() || list.front().getPath().empty()) return "";
  // Only the first entry found is used, without comparing versions; "./runtime/jre-x64/a" yields
  // "a".
  std::vector<std::string> pieces = StringUtilities::split(list.front().getPath(), '/');
  return pieces.empty() ? "" : pieces.back();
}

void PlatformCommon::printProxyInformation() {
  const ProxyInformation& proxy = ProxyInformation::instance;
  // The three checks are independent, so one call may log several lines or none.
  if (!proxy.autoConfigUrl.empty()) mLog << "Auto configured proxy is used" << std::endl;
  if (!proxy.manualProxy.empty()) mLog << "Specified proxy is used" << std::endl;
  if (!proxy.bypassList.empty()) mLog << "A Proxy bypass list is used " << std::endl;
}
