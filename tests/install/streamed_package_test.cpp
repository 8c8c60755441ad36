// The native launcher package unpacked while it downloads: the bundle ends
// as a whole-file install leaves it, nothing is installed from a download
// whose digests do not match, and archives or transfers that cannot be
// streamed take the whole-file path.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "InstallFixtures.h"
#include "install/StreamedUnpack.h"
#include "install/ZipStreamConsumer.h"
#include "support/LoopbackServer.h"
#include "tasks/DownloadFileTask.h"
#include "tasks/UpdateLauncherTask.h"

namespace fwtest {
namespace {

const std::map<std::string, std::string> kInstalled{
    {"runtime/jre-x64/v1/bin/java", "old java"},
    {"runtime/jre-x64/v1/lib/jli/libjli.dylib", "old library"},
    {"launcher.jar", "old launcher"},
    {"MacOS/launcher", "old native launcher"},
    {"Resources/icon.icns", "icon"},
};

// Large enough that the body arrives in many pieces.
std::string filler(size_t size, unsigned seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = char((i * 131 + seed) ^ (i >> 7));
  return text;
}

const std::map<std::string, std::string> kPackage{
    {"Contents/MacOS/launcher", "new native launcher"},
    {"Contents/MacOS/JavaApplicationStub", "stub"},
    {"Contents/Fernwatch Updater.app/Contents/MacOS/nativeUpdater", "new updater"},
    {"Contents/runtime/jre-x64/v1/bin/java", "new java"},
    {"Contents/runtime/jre-x64/v1/lib/modules", filler(3 << 20, 7)},
    {"Contents/runtime/jre-x64/v1/lib/jli/libjli.dylib", filler(300000, 3)},
    {"Contents/runtime/jre-x64/v1/lib/jspawnhelper", "spawn helper"},
    {"Contents/game/empty/", ""},
};

enum class Packing { Seekable, ThroughAPipe };

// The package as zip writes it to a file (sizes in every local header) or
// to a pipe (sizes in data descriptors after the data).
std::string package(const TempDir& dir, Packing packing) {
  std::string zip = dir / "package.zip";
  if (packing == Packing::Seekable) {
    zipTree(zip, kPackage);
  } else {
    TempDir stage;
    writeTree(stage.path(), kPackage);
    shell("zip -qr - . | cat > '" + zip + "'", stage.path());
  }
  return readFile(zip);
}

// Every file and folder below root with its mode; files with their content.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(entry.path(), root).string();
    std::string mode = std::to_string(modeOf(entry.path().string()));
    if (entry.is_directory()) {
      out[rel + "/"] = mode;
    } else if (entry.path().filename() != ".installed-sizes") {
      out[rel] = mode + " " + readFile(entry.path().string());
    }
  }
  return out;
}

// A bundle with the installed content, its application directory as the
// settings' and the current directory.
class Bundle {
 public:
  Bundle() {
    env.settings.appDir = contents;
    env.settings.x64 = true;
    env.settings.useJdk = false;
    env.settings.javaVersion = "v1";
    writeTree(contents, kInstalled);
  }

  InstallEnvironment env;
  std::string contents = env.dir / "Fernwatch.app/Contents";
  std::string download = env.dir / "tmpLauncher.tmp";
  bool made = fs::create_directories(contents);
  CurrentDir cwd{contents};
};

// The bundle after the package was installed from the file, as before.
std::map<std::string, std::string> wholeFileInstall(const std::string& zip) {
  Bundle bundle;
  writeFile(bundle.download, zip);
  InstallResult result = bundle.env.osx.unpackUpdater(
      File(bundle.download), packageTarget(bundle.env.settings), bundle.env.window);
  EXPECT_EQ(result.describe(), "done");
  return snapshot(bundle.contents);
}

// Downloads the package from url into the bundle with the streaming
// consumer, then runs the install as the planner queues it (for the
// download). streamed tells whether the download handed the install its
// unpack; recorded whether anything of the hand-off was on disk. With
// laterProcess the install runs as a new start would, without the hand-off,
// the staged unpack left on disk.
struct Outcome {
  std::vector<std::string> ran;
  bool streamed = false;
  bool recorded = false;
  InstallResult result = InstallResult::failed(InstallResult::Phase::Unpack, "not run", "");
};

Outcome downloadAndInstall(Bundle& bundle, const std::string& url, const std::string& sha1,
                           int tries, bool laterProcess = false) {
  Outcome outcome;
  InstallEnvironment& env = bundle.env;
  auto install = env.make<UpdateLauncherTask>(bundle.download, nullptr);
  auto check = env.recorder("downloaded");
  std::string record = bundle.download + ".unpacked";
  check->action = [&outcome, &env, install, record, laterProcess](TaskRunner& runner, Task&) {
    std::shared_ptr<Task> download = env.journal.back().origin;
    outcome.streamed = download->handedOn.has_value();
    outcome.recorded = fs::exists(record);
    if (laterProcess) {
      // What a crash left staged is not what a new start may install: a
      // file planted in it must not reach the bundle.
      download->handedOn.reset();
      writeFile(streamedunpack::packageStaging(env.settings.appDir).stagedPath() +
                    "/Contents/planted.txt",
                "planted");
    }
    runner.addTaskNext(install, download);
  };
  auto task = env.make<DownloadFileTask>(url, bundle.download, "Downloading application", tries,
                                         sha1, check, env.recorder("failed"));
  task->setConsumer(std::make_unique<ZipStreamConsumer>(
      bundle.download, streamedunpack::packageStaging(env.settings.appDir)));
  outcome.ran = env.runAlone(task);
  outcome.result = install->result();
  return outcome;
}

std::string sha1Of(const std::string& content) {
  TempDir dir;
  writeFile(dir / "f", content);
  return File(dir / "f").getSHA1();
}

bool stagingLeft(const Bundle& bundle) {
  return fs::exists(bundle.env.dir / "Fernwatch.app/.fernwatch-staging") ||
         fs::exists(bundle.download + ".unpacked");
}

TEST(StreamedPackage, EndsAsTheWholeFileInstallDoes) {
  struct Row {
    const char* name;
    Packing packing;
    bool cut;           // the first attempt is cut at half the body
    bool laterProcess;  // the install runs without the hand-off, as a new start would
    bool streamed;
  };
  const Row rows[] = {
      {"streamable archive", Packing::Seekable, false, false, true},
      {"data descriptors: unpacked after the download", Packing::ThroughAPipe, false, false, false},
      {"cut and continued: unpacked after the download", Packing::Seekable, true, false, false},
      {"a later process: the staged unpack is not trusted, unpacked again", Packing::Seekable,
       false, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir work;
    std::string zip = package(work, row.packing);
    std::map<std::string, std::string> expected = wholeFileInstall(zip);
    ASSERT_TRUE(expected.count("MacOS/launcher"));

    Bundle bundle;
    LoopbackServer server;
    size_t cut = row.cut ? zip.size() / 2 : 0;
    server.serve("/package.zip", [zip, cut](const SeenRequest&, int hit) {
      Reply reply;
      reply.body = zip;
      reply.ranges = true;
      reply.etag = "\"p1\"";
      if (hit == 1 && cut) reply.closeAfterBytes = cut;
      return reply;
    });
    Outcome outcome =
        downloadAndInstall(bundle, server.url("/package.zip"), sha1Of(zip), 2, row.laterProcess);

    EXPECT_EQ(outcome.ran, (std::vector<std::string>{"downloaded", "next"}));
    EXPECT_EQ(outcome.streamed, row.streamed);
    EXPECT_FALSE(outcome.recorded);
    EXPECT_EQ(outcome.result.describe(), "done");
    EXPECT_EQ(snapshot(bundle.contents), expected);
    EXPECT_FALSE(stagingLeft(bundle));
    EXPECT_FALSE(fs::exists(bundle.download));
    std::string log = bundle.env.logText();
    EXPECT_NE(log.find("Unpack " + bundle.download + "\nUnpack successful\n"), std::string::npos)
        << log;
    if (cut) {
      EXPECT_LT(server.bytesServed("/package.zip"), zip.size() + zip.size() / 4);
    }
  }
}

TEST(StreamedPackage, ADigestMismatchLeavesTheInstallationAndNoStaging) {
  struct Row {
    const char* name;
    bool corrupt;  // the server sends other bytes than the manifest's
  };
  const Row rows[] = {
      {"bytes changed in transit", true},
      {"a manifest digest of another file", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir work;
    std::string zip = package(work, Packing::Seekable);
    std::string sent = zip;
    if (row.corrupt) sent[sent.size() / 2] ^= 0x20;  // inside the runtime's data
    std::string sha1 = row.corrupt ? sha1Of(zip) : sha1Of(zip + "x");
    Bundle bundle;
    std::map<std::string, std::string> before = snapshot(bundle.contents);
    LoopbackServer server;
    server.serve("/package.zip", Reply::text(sent));
    Outcome outcome = downloadAndInstall(bundle, server.url("/package.zip"), sha1, 1);

    EXPECT_EQ(outcome.ran, (std::vector<std::string>{"failed", "next"}));
    EXPECT_EQ(snapshot(bundle.contents), before);
    EXPECT_FALSE(stagingLeft(bundle));
    EXPECT_NE(bundle.env.logText().find("Download failed: SHA-1 mismatch"), std::string::npos);
  }
}

}  // namespace
}  // namespace fwtest
