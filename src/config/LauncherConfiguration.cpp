#include "config/LauncherConfiguration.h"

#include "config/JsonParser.h"
#include "entry/Settings.h"
#include "files/LogFile.h"
#include "http/HTTPRequest.h"
#include "platform/Platform.h"

LauncherConfiguration::LauncherConfiguration(Platform* platform, Settings& settings, LogFile& log)
    : valid(false), log(log), settings(settings), platform(platform) {
  read(download());
}

LauncherConfiguration::LauncherConfiguration(Platform* platform, Settings& settings, LogFile& log,
                                             const std::string& manifestBody)
    : valid(false), log(log), settings(settings), platform(platform) {
  read(manifestBody);
}

std::string LauncherConfiguration::download() {
  int tries = settings.javaVersion.empty() ? 3 : 1;
  std::string url = settings.manifestUrl;
  log << "LauncherConfiguration from: " << url << std::endl;
  HTTPRequest request(url);
  request.setNumberOfDownloadTries(tries);
  request.send();
  return request.getResponse().getBody();
}

void LauncherConfiguration::read(const std::string& body) {
  if (body.empty()) {
    log << "Failed to download config file" << std::endl;
    return;
  }
  valid = JsonParser::parseLauncherConfiguration(body, *this, settings, *platform);
}

bool LauncherConfiguration::shouldUpdateNativeLauncher() {
  if (settings.applicationHash == appHash) {
    log << "Native launcher is current" << std::endl;
    return false;
  }
  log << "Native update needed" << std::endl;
  return true;
}

bool LauncherConfiguration::shouldUpdateJavaRuntime() {
  if (platform->isOSX()) return false;
  if (runtimeVersion.empty() || runtimeVersion == settings.javaVersion) return false;
  log << "We need to update the java runtime!" << std::endl;
  log << "Java version: \"" << runtimeVersion << "\"" << std::endl;
  log << "Current Java version: \"" << settings.javaVersion << "\"" << std::endl;
  return true;
}

bool LauncherConfiguration::shouldUpdateJavaLauncher() {
  if (!launcherHash.empty() && launcherHash != settings.javaLauncherHash) {
    log << "We need to update the java launcher!" << std::endl;
    return true;
  }
  log << "Java launcher is current: " << launcherHash << "(" << settings.javaLauncherHash << ")"
      << std::endl;
  return false;
}

bool LauncherConfiguration::canRunWithoutConfig() {
  return !settings.javaLauncherHash.empty() && !settings.javaVersion.empty();
}

bool LauncherConfiguration::needsUpdate() {
  if (!valid) return canRunWithoutConfig();
  if (shouldUpdateNativeLauncher()) return true;
  if (shouldUpdateJavaRuntime()) return true;
  return shouldUpdateJavaLauncher();
}
