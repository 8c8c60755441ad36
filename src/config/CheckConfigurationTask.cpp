#include "config/CheckConfigurationTask.h"

#include <string>

#include "config/CheckInstallationTask.h"
#include "config/LauncherConfiguration.h"
#include "config/UpdateFailures.h"
#include "entry/Settings.h"
#include "files/File.h"
#include "files/LogFile.h"
#include "files/UnpackLimits.h"
#include "install/LzmaStreamConsumer.h"
#include "install/Staging.h"
#include "install/StreamedUnpack.h"
#include "install/ZipStreamConsumer.h"
#include "platform/Platform.h"
#include "tasks/DownloadFileTask.h"
#include "tasks/InstallLauncherTask.h"
#include "tasks/PutOffUpdateTask.h"
#include "tasks/SideBySideDownloadsTask.h"
#include "tasks/TaskFactory.h"
#include "tasks/TaskRunner.h"

namespace {

const int kDownloadTries = 3;

// Hands the manifest's SHA-256 and size of a download ("" and 0 when the
// manifest has none) to the task the factory made, when it is a
// DownloadFileTask (a factory may make other tasks).
std::shared_ptr<Task> expecting(std::shared_ptr<Task> task, const std::string& sha256,
                                uint64_t size) {
  if (auto download = std::dynamic_pointer_cast<DownloadFileTask>(task)) {
    if (size) download->setExpectedSize(size);
    if (!sha256.empty()) download->setExpectedSha256(sha256);
  }
  return task;
}

// Tells a DownloadFileTask what its install will unpack below folder, for
// its check of the free space. The jar's unpacked size is the manifest's.
// A ZIP item (the package, the runtime's archive inside its LZMA file) is
// taken to unpack to its packed size: deflate makes no input larger than a
// few bytes per block, so the entries hold at least that, and a check with
// this floor never refuses an update that would fit; what an archive
// unpacks beyond it is bounded by the unpack's own check of the free space
// (see unpackBound) and by the writes, which end on a full disk.
std::shared_ptr<Task> unpackingInto(std::shared_ptr<Task> task, const std::string& folder,
                                    uint64_t bytes) {
  if (auto download = std::dynamic_pointer_cast<DownloadFileTask>(task))
    download->setUnpackedSpace(folder, bytes);
  return task;
}

// Lets a DownloadFileTask of the native launcher package unpack it into
// the package's staging place while it arrives (the install adopts it).
std::shared_ptr<Task> unpackingWhileArriving(std::shared_ptr<Task> task,
                                             const std::string& destination,
                                             const Settings& settings, uint64_t packedBytes) {
  if (auto download = std::dynamic_pointer_cast<DownloadFileTask>(task)) {
    download->setConsumer(std::make_unique<ZipStreamConsumer>(
        destination, streamedunpack::packageStaging(settings.appDir), packedBytes));
  }
  return task;
}

// Lets a DownloadFileTask of the launcher jar unpack it into the jar's
// staging place while it arrives, never past the release's size of the
// unpacked jar when it gives one, nor past 50 times the packed size (the
// install adopts it).
std::shared_ptr<Task> unpackingJarWhileArriving(std::shared_ptr<Task> task,
                                                const std::string& destination,
                                                const Settings& settings, uint64_t jarSize,
                                                uint64_t packedSize) {
  if (auto download = std::dynamic_pointer_cast<DownloadFileTask>(task)) {
    UnpackLimits limits;
    if (jarSize) limits.maxOutput = jarSize;
    download->setConsumer(std::make_unique<LzmaStreamConsumer>(
        destination, Staging(settings.launcherJar.getPath()), limits, packedSize));
  }
  return task;
}

}  // namespace

CheckConfigurationTask::CheckConfigurationTask(LogFile& log, TaskFactory& factory)
    : Task(log, factory) {}

CheckConfigurationTask::~CheckConfigurationTask() = default;

bool CheckConfigurationTask::run(TaskRunner& runner, Platform* platform, Window& /*window*/,
                                 Settings& settings, std::shared_ptr<Task> /*origin*/) {
  LauncherConfiguration config(platform, settings, log);
  if (config.valid) {
    config.handOn();
    planUpdate(config, runner, settings, platform);
  } else {
    planWithoutManifest(config, runner, settings);
  }
  return true;
}

void CheckConfigurationTask::planUpdate(LauncherConfiguration& config, TaskRunner& runner,
                                        Settings& settings, Platform* platform) {
  log << "Downloaded config" << std::endl;
  mPlanned.clear();
  // Before the runtime's planning changes the settings' version.
  const bool installed = config.canRunWithoutConfig();
  if (config.shouldUpdateNativeLauncher()) updateNativeLauncher(config, settings, platform);
  if (platform->isOSX() || !config.shouldUpdateNativeLauncher()) {
    if (config.shouldUpdateJavaRuntime()) updateJavaVersion(config, platform, settings);
    if (config.shouldUpdateJavaLauncher()) updateGameLauncher(config, platform, settings);
  }
  if (installed) letSlowDownloadsPutOff();
  bool planned = !mPlanned.empty();
  if (!planned && mEndWhenCurrent) {
    log << "The installation is current: the update that ran before this one starts the game"
        << std::endl;
    return;
  }
  queuePlanned(runner);
  log << "Check to see if we can run the launcher" << std::endl;
  if (platform->isOSX() || !config.shouldUpdateNativeLauncher()) {
    runJavaLauncher(runner, planned ? &config : nullptr);
  }
}

void CheckConfigurationTask::planWithoutManifest(LauncherConfiguration& config, TaskRunner& runner,
                                                 Settings& settings) {
  log << "Failed to download manifest" << std::endl;
  if (mEndWhenCurrent && config.canRunWithoutConfig()) {
    log << "The update that ran before this one starts the game" << std::endl;
  } else if (config.canRunWithoutConfig()) {
    runJavaLauncher(runner);
  } else {
    runner.addTaskNext(factory.createFailMessageTask(settings.downloadFailedMessage, true),
                       nullptr);
  }
}

void CheckConfigurationTask::updateNativeLauncher(LauncherConfiguration& config, Settings& settings,
                                                  Platform* platform) {
  log << "Native launcher outdated!" << std::endl;
  log << "Hash should be " << config.appHash << std::endl;
  std::string destination = settings.tmpDir.getPath() + "/tmpLauncher.tmp";
  auto update = factory.createUpdateLauncherTask(destination, nullptr);
  auto failure = nativeLauncherFailure(factory, settings);
  std::string text = platform->isOSX() ? "Downloading application" : "Downloading native launcher";
  auto download =
      expecting(factory.createDownloadFileTask(config.appLink, destination, text, kDownloadTries,
                                               config.downloadHash, update, failure),
                config.downloadSha256, config.downloadSize);
  if (platform->isOSX())
    download = unpackingWhileArriving(download, destination, settings, config.downloadSize);
  unpackingInto(download, streamedunpack::packageStaging(settings.appDir).stagedPath(),
                config.downloadSize);
  plan(download, shared_from_this());
}

void CheckConfigurationTask::updateJavaVersion(LauncherConfiguration& config, Platform* platform,
                                               Settings& settings) {
  log << "Update Java Version" << std::endl;
  File runtimeDir(platform->getJavaDir(settings.useJdk, settings.x64, "."), config.runtimeVersion);
  log << "Runtime outdated!" << std::endl;
  log << "Runtime version should be should be " << config.runtimeVersion << std::endl;
  auto failure = runtimeFailure(factory, settings);
  settings.javaVersion = config.runtimeVersion;
  std::string archive = File(settings.tmpDir, "/_tmpJava").getPath();
  auto install = factory.createInstallJavaTask(archive, runtimeDir, nullptr, nullptr);
  auto download = expecting(
      factory.createDownloadFileTask(config.runtimeUrl, archive + ".lzma", "Downloading runtime",
                                     kDownloadTries, config.runtimeHash, install, failure),
      config.runtimeSha256, config.runtimeSize);
  plan(unpackingInto(download, runtimeDir.getPath(), config.runtimeSize), shared_from_this());
}

void CheckConfigurationTask::updateGameLauncher(LauncherConfiguration& config,
                                                Platform* /*platform*/, Settings& settings) {
  log << "Game launcher outdated!" << std::endl;
  log << "Hash should be " << config.launcherHash << std::endl;
  if (!settings.launcherDir.exist()) settings.launcherDir.mkDirs();
  std::string base = File(settings.launcherDir, "launcher").getPath();
  auto failure = gameLauncherFailure(factory, settings);
  auto install = factory.createInstallLauncherTask(base, nullptr, nullptr);
  if (auto jar = std::dynamic_pointer_cast<InstallLauncherTask>(install))
    jar->setExpectedJar(config.launcherHash, config.launcherSha256, config.launcherSize);
  const std::string packed = base + "tmp.jar.lzma";
  auto download = expecting(
      factory.createDownloadFileTask(config.launcherUrl, packed, "Downloading launcher",
                                     kDownloadTries, config.launcherLzmaHash, install, failure),
      config.launcherLzmaSha256, config.launcherLzmaSize);
  unpackingInto(download, settings.launcherDir.getPath(), config.launcherSize);
  plan(unpackingJarWhileArriving(download, packed, settings, config.launcherSize,
                                 config.launcherLzmaSize),
       nullptr);
}

void CheckConfigurationTask::letSlowDownloadsPutOff() {
  for (const auto& [task, origin] : mPlanned) {
    if (auto download = std::dynamic_pointer_cast<DownloadFileTask>(task))
      download->putOffWith(std::make_shared<PutOffUpdateTask>(log, factory));
  }
}

void CheckConfigurationTask::plan(std::shared_ptr<Task> download, std::shared_ptr<Task> origin) {
  mPlanned.emplace_back(std::move(download), std::move(origin));
}

void CheckConfigurationTask::queuePlanned(TaskRunner& runner) {
  std::vector<std::shared_ptr<DownloadFileTask>> downloads;
  for (const auto& [task, origin] : mPlanned) {
    if (auto download = std::dynamic_pointer_cast<DownloadFileTask>(task)) {
      downloads.push_back(download);
    }
  }
  if (downloads.size() >= 2 && downloads.size() == mPlanned.size()) {
    runner.addTask(std::make_shared<SideBySideDownloadsTask>(std::move(downloads), log, factory),
                   shared_from_this());
  } else {
    for (const auto& [task, origin] : mPlanned) runner.addTask(task, origin);
  }
  mPlanned.clear();
}

void CheckConfigurationTask::runJavaLauncher(TaskRunner& runner,
                                             LauncherConfiguration* checkFirst) {
  log << "runJavaLauncher" << std::endl;
  if (!checkFirst) {
    runner.addTask(factory.createStartJarTask(), shared_from_this());
    return;
  }
  auto check = std::make_shared<CheckInstallationTask>(
      CheckInstallationTask::Expected{checkFirst->appHash, checkFirst->runtimeVersion,
                                      checkFirst->launcherHash},
      log, factory);
  runner.addTask(check, shared_from_this());
}
