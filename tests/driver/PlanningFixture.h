#pragma once

// Runs the update planning against a manifest served on loopback, with a
// FakePlatform, real settings on files in a temporary folder (the executable
// and the launcher jar are real files there) and a PlanningFactory.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PlanningFactory.h"
#include "entry/Settings.h"
#include "files/LogFile.h"
#include "files/SHA1.h"
#include "support/FakePlatform.h"
#include "support/LogLines.h"
#include "support/LoopbackServer.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"
#include "tasks/TaskRunner.h"

namespace fwtest {

inline std::string sha1Of(const std::string& content) {
  class SHA1 digest;  // "class": OpenSSL, through httplib, has a function of that name
  digest.update(content);
  return digest.final();
}

// A manifest naming the launcher with hash appHash, the jar with jarHash,
// the runtime runtimeVersion (omitted from the document when empty).
inline std::string manifestJson(const std::string& appHash, const std::string& jarHash,
                                const std::string& runtimeVersion = "") {
  std::string runtime = runtimeVersion.empty()
                            ? ""
                            : R"(,"64":{"jre":{"version":")" + runtimeVersion +
                                  R"(","url":"http://dl/jre.lzma","sha1":"jresha"}})";
  return R"({"java":{"sha1":")" + jarHash +
         R"(","lzma":{"sha1":"jarlzmasha","url":"http://dl/launcher.jar.lzma"}},)" +
         R"("osx":{"apphash":")" + appHash +
         R"(","applink":"http://dl/app.zip","downloadhash":"appzipsha")" + runtime + "}}";
}

struct PlanningFixture {
  // The installed state before the run: the executable's content, the jar's
  // ("" for none) and the installed runtime ("" for none).
  void install(bool isOSX, const std::string& exe, const std::string& jar,
               const std::string& java) {
    fake.osx = isOSX;
    fake.appDataFolder = dir.path();
    fake.appDir = dir.path();
    fake.executable = dir / "launcher";
    fake.latestJava = java;
    writeFile(fake.executable, exe);
    if (!jar.empty()) writeFile(jarPath(), jar);
    settings = std::make_unique<Settings>(&fake, args);
    log = std::make_unique<LogFile>(dir / "nativelog.txt", false, false);
    factory = std::make_unique<PlanningFactory>(*log);
  }

  // The launcher directory's jar: the data folder on macOS, game elsewhere.
  std::string jarPath() const { return launcherDir() + "/launcher.jar"; }
  std::string launcherDir() const { return fake.osx ? dir.path() : dir / "game"; }

  // Serves body (404 when replyStatus says so) and runs the planning task
  // and everything it queues; answers the journal of stand-in tasks.
  std::vector<std::string> plan(const std::string& body, int replyStatus = 200) {
    server.serve("/launcher.json", Reply::text(body, replyStatus));
    Platform* platform = &fake;
    TaskRunner runner(platform, window, *settings);
    runner.addTask(factory->createCheckConfigurationTask(), nullptr);
    runner.runTasks(nullptr);
    return factory->journal;
  }

  // Replaces "{D}" in each expected line with the temporary folder.
  std::vector<std::string> expand(std::vector<std::string> lines) const {
    for (std::string& line : lines) {
      for (size_t at; (at = line.find("{D}")) != std::string::npos;) {
        line.replace(at, 3, dir.path());
      }
    }
    return lines;
  }

  std::vector<std::string> logLines() const { return logLinesOf(dir / "nativelog.txt"); }

  int countLines(const std::string& wanted) const {
    int n = 0;
    for (const std::string& line : logLines()) n += line == wanted;
    return n;
  }

  TempDir dir;
  LoopbackServer server;
  FakePlatform fake;
  std::vector<std::string> args{dir / "launcher", "--manifestUrl", server.url("/launcher.json")};
  std::unique_ptr<Settings> settings;
  std::unique_ptr<LogFile> log;
  RecordingWindow window;
  std::unique_ptr<PlanningFactory> factory;
};

}  // namespace fwtest
