// The runtime report written to the native log at every start.
#include "download/DownloadLimits.h"
#include "entry/Settings.h"
#include "files/LogFile.h"
#include "osx/CertificateAuthorities.h"
#include "platform/Platform.h"
#include "signing/TrustedKeys.h"

// Needs fully constructed settings: both hashes and the Java version are read as the constructor
// left them, so nothing is hashed again here and a file replaced since then still shows its
// earlier digest.
void printRuntimeInfo(Platform* platform, LogFile& log, Settings& settings) {
  log << "Native Launcher Version: " << settings.nativeLauncherVersion << std::endl;
  log << "Operating System: " << platform->getOSFriendlyName() << std::endl;
  log << "Application Hash: " << settings.applicationHash << std::endl;
  log << "Application Data directory: " << platform->getAppDataFolder() << std::endl;
  log << "Executable Path: " << settings.executablePath.getPath() << std::endl;
  log << "App Directory dir: " << settings.appDir << std::endl;
  log << "Start dir: " << settings.startDir.getPath() << std::endl;
  log << "Launcher dir: " << settings.launcherDir.getPath() << std::endl;
  log << "TmpDir dir: " << settings.tmpDir.getPath() << std::endl;
  log << "Java Launcher hash: " << settings.javaLauncherHash << std::endl;
  log << "Java Version: " << settings.javaVersion << std::endl;
  log << "x64: " << (settings.x64 ? 1 : 0) << std::endl;
  // The unsigned-on-purpose flag matters only when the key list is empty. With one key compiled
  // in, the last branch reports "1 trusted key(s)" whatever the flag says.
  if (signing::compiledTrustedKeys().empty() && signing::compiledUnsignedOnPurpose()) {
    log << "Manifest signatures: not checked (built unsigned on purpose, FERNWATCH_ALLOW_UNSIGNED)"
        << std::endl;
  } else if (signing::compiledTrustedKeys().empty()) {
    log << "Manifest signatures: not checked (no trusted key compiled in)" << std::endl;
  } else {
    log << "Manifest signatures: checked against " << signing::compiledTrustedKeys().size()
        << " trusted key(s)" << std::endl;
  }
  // Read from the environment at this call, so the line shows the limits as set for this process,
  // not fixed defaults.
  download::DownloadLimits slow = download::DownloadLimits::fromEnvironment();
  log << "Slow downloads: an update with a game installed is put off beyond " << slow.bound.count()
      << " s left (estimated after " << slow.estimateAfter.count() << " s)" << std::endl;
  // Written only when authorities are compiled in; a build with none logs no TLS line.
  if (!osx::CertificateAuthorities::compiledIn().empty())
    log << "TLS: a staging build, trusting the certificate authorities compiled in besides the "
           "system's"
        << std::endl;
  // Comes last and is not given the log; the platform does its own reporting.
  platform->printProxyInformation();
}
