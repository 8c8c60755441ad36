// The launcher jar unpacked while it downloads: the installed jar and the
// log end as after a whole-file install, nothing is swapped in unless every
// digest matches, and transfers, streams or records that cannot be trusted
// take the whole-file path.
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "InstallFixtures.h"
#include "install/LzmaStreamConsumer.h"
#include "install/Staging.h"
#include "support/LoopbackServer.h"
#include "tasks/DownloadFileTask.h"
#include "tasks/InstallLauncherTask.h"

namespace fwtest {
namespace {

// File computes its SHA-1 from a path, so the bytes are first written out to a temporary file.
std::string sha1Of(const std::string& content) {
  TempDir dir;
  writeFile(dir / "f", content);
  return File(dir / "f").getSHA1();
}

// The digest is raw bytes that may include zeros, so hex gets it with its explicit length instead
// of as a C string.
std::string sha256Of(const std::string& data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return hex(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

// A jar-sized real file: the start of this test program, then sample text.
std::string newJar() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The min matters for a program under 400 KiB: resize alone would pad it with zero bytes.
  bytes.resize(std::min<std::size_t>(bytes.size(), 400 * 1024));
  return bytes + sampleData(100 * 1024, 5);
}

// Ours packs with lzmaPublish and Xz with lzmaXz; the tests that need an end marker in the stream
// use Xz.
enum class Encoder { Ours, Xz };

// Lies 400 days back, so a file written during the test cannot have this time by chance. It is
// fixed once, which lets downloadAndInstall compare for equality.
const fs::file_time_type kStagedMark =
    fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);

std::string pack(const std::string& jar, Encoder encoder) {
  TempDir dir;
  writeFile(dir / "new.jar", jar);
  if (encoder == Encoder::Ours) {
    lzmaPublish(dir / "new.jar", dir / "new.jar.lzma");
  } else {
    lzmaXz(dir / "new.jar", dir / "new.jar.lzma");
  }
  return readFile(dir / "new.jar.lzma");
}

// What the manifest says: of the download and of the unpacked jar.
struct Manifest {
  // An empty digest or a size of 0 stands for a value the manifest does not give.
  std::string lzmaSha1, lzmaSha256;
  uint64_t lzmaSize = 0;
  std::string jarSha1, jarSha256;
  uint64_t jarSize = 0;
};

Manifest manifestFor(const std::string& packed, const std::string& jar) {
  // The values follow the field order of Manifest. All four digests are strings, so swapping two
  // of them would still compile.
  return Manifest{sha1Of(packed), sha256Of(packed), packed.size(),
                  sha1Of(jar),    sha256Of(jar),    jar.size()};
}

// An installation with the old jar, which downloads and installs a new one.
class Installation {
 public:
  // env is declared at the end of the class but is already constructed when this body runs, so
  // installedJar() can be used here.
  Installation() { writeFile(installedJar(), "old launcher"); }

  std::string base() const { return File(env.settings.launcherDir, "launcher").getPath(); }
  // The install task is given only base() and finds the download by itself, so this suffix has to
  // match the one the task appends.
  std::string packed() const { return base() + "tmp.jar.lzma"; }
  std::string installedJar() const { return env.settings.launcherJar.getPath(); }
  // Made anew on each call from the installed jar's path, so the consumer, the time mark and
  // leftovers() all refer to the same staged file.
  Staging staging() const { return Staging(installedJar()); }

  // Of the two recorders, "installed" runs after a successful install and "kept" after one that
  // left the old jar in place.
  std::shared_ptr<InstallLauncherTask> installTask(const Manifest& m) {
    auto install =
        env.make<InstallLauncherTask>(base(), env.recorder("installed"), env.recorder("kept"));
    install->setExpectedJar(m.jarSha1, m.jarSha256, m.jarSize);
    return install;
  }

  // Downloads url with the streaming consumer as the planner sets it up,
  // then installs for the download; beforeInstall runs between the two,
  // with the download task. streamed tells whether the install adopted the
  // jar the download staged; recorded whether anything of the hand-off was
  // on disk.
  std::vector<std::string> downloadAndInstall(const std::string& url, const Manifest& m, int tries,
                                              std::function<void(Task&)> beforeInstall = {}) {
    auto install = installTask(m);
    auto check = env.recorder("downloaded");
    // The jar staged by the download is marked with a time of its own: the
    // installed jar carries it only when the install adopted that file.
    check->action = [this, install, beforeInstall](TaskRunner& runner, Task&) {
      std::shared_ptr<Task> download = env.journal.back().origin;
      if (fs::is_regular_file(staging().stagedPath()))
        fs::last_write_time(staging().stagedPath(), kStagedMark);
      recorded = fs::exists(packed() + ".unpacked");
      if (beforeInstall) beforeInstall(*download);
      runner.addTaskNext(install, download);
    };
    auto task = env.make<DownloadFileTask>(url, packed(), "Downloading launcher", tries, m.lzmaSha1,
                                           check, env.recorder("failed"));
    if (m.lzmaSize) task->setExpectedSize(m.lzmaSize);
    if (!m.lzmaSha256.empty()) task->setExpectedSha256(m.lzmaSha256);
    UnpackLimits limits;
    if (m.jarSize) limits.maxOutput = m.jarSize;
    task->setConsumer(std::make_unique<LzmaStreamConsumer>(packed(), staging(), limits));
    std::vector<std::string> ran = env.runAlone(task);
    result = install->result();
    streamed =
        fs::is_regular_file(installedJar()) && fs::last_write_time(installedJar()) == kStagedMark;
    return ran;
  }

  // The log from the install's first line on, the installation's folder
  // written as "<dir>".
  std::string installLog() const {
    std::string log = env.logText();
    // The lines before this one belong to the download and may differ between the two paths, so
    // only the install's part is compared. An install that never began gives an empty string.
    std::size_t at = log.find("Installing java launcher");
    if (at == std::string::npos) return "";
    log = log.substr(at);
    const std::string dir = env.dir.path();
    // Each installation has a folder of its own, so logs could not be compared with the paths left
    // in. The search resumes at the replaced spot, and the loop ends because "<dir>" does not
    // contain the path.
    for (std::size_t p = log.find(dir); p != std::string::npos; p = log.find(dir, p))
      log.replace(p, dir.size(), "<dir>");
    return log;
  }

  // Covers the staged jar, the record beside the download, the download with its partial and
  // validator files, and the staging folder, which counts even when empty.
  bool leftovers() const {
    return fs::exists(staging().stagedPath()) || fs::exists(packed() + ".unpacked") ||
           fs::exists(packed()) || fs::exists(packed() + ".partial") ||
           fs::exists(packed() + ".validator") ||
           fs::exists(fs::path(staging().stagedPath()).parent_path());
  }

  InstallEnvironment env;
  bool streamed = false;
  bool recorded = false;
  InstallResult result = InstallResult::failed(InstallResult::Phase::Unpack, "not run", "");
};

// The jar and the install's log after the whole-file path on packed.
struct Installed {
  std::string jar;
  std::string log;
};

// Only the packed file is put in place, with no staged jar and no record, so the install has to
// unpack it itself. The result is the reference for the streamed runs.
Installed wholeFileInstall(const std::string& packed, const Manifest& m) {
  Installation installation;
  writeFile(installation.packed(), packed);
  EXPECT_EQ(installation.env.runAlone(installation.installTask(m)),
            (std::vector<std::string>{"installed", "next"}));
  return Installed{readFile(installation.installedJar()), installation.installLog()};
}

// Range support and the entity tag let a client continue a cut transfer. A cutAt of 0 sends the
// whole body.
Reply resumable(const std::string& body, std::size_t cutAt) {
  Reply reply;
  reply.body = body;
  reply.ranges = true;
  reply.etag = "\"j1\"";
  if (cutAt) reply.closeAfterBytes = cutAt;
  return reply;
}

TEST(StreamedJar, EndsAsTheWholeFileInstallDoes) {
  const std::string jar = newJar();
  struct Row {
    const char* name;
    Encoder encoder;
    bool cut;  // the first attempt is cut at half the body
    // What becomes of the hand-off before the install: kept, naming another
    // staged file, or gone (the install runs as a new start would).
    enum { Kept, OfAnotherFile, Gone } handOff;
    bool manifestSizes;  // the manifest gives SHA-256 and sizes
    bool streamed;
  };
  const Row rows[] = {
      {"known size", Encoder::Ours, false, Row::Kept, true, true},
      {"end marker", Encoder::Xz, false, Row::Kept, true, true},
      {"no SHA-256 or sizes in the manifest", Encoder::Ours, false, Row::Kept, false, true},
      {"cut and continued: unpacked after the download", Encoder::Ours, true, Row::Kept, true,
       false},
      {"hand-off of another file: unpacked after the download", Encoder::Ours, false,
       Row::OfAnotherFile, true, false},
      {"a later process: the staged jar is not trusted, unpacked again", Encoder::Ours, false,
       Row::Gone, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string packed = pack(jar, row.encoder);
    Manifest m = manifestFor(packed, jar);
    if (!row.manifestSizes) m.lzmaSha256 = m.jarSha256 = "", m.lzmaSize = m.jarSize = 0;
    Installed expected = wholeFileInstall(packed, m);
    ASSERT_TRUE(expected.jar == jar);

    Installation installation;
    LoopbackServer server;
    const std::size_t cut = row.cut ? packed.size() / 2 : 0;
    server.serve("/launcher.jar.lzma", [packed, cut](const SeenRequest&, int hit) {
      return resumable(packed, hit == 1 ? cut : 0);
    });
    std::function<void(Task&)> spoil;
    if (row.handOff == Row::OfAnotherFile) {
      spoil = [](Task& download) {
        ASSERT_TRUE(download.handedOn);
        download.handedOn->made += "x";
      };
    } else if (row.handOff == Row::Gone) {
      spoil = [](Task& download) { download.handedOn.reset(); };
    }
    std::vector<std::string> ran =
        installation.downloadAndInstall(server.url("/launcher.jar.lzma"), m, 2, spoil);

    EXPECT_EQ(ran, (std::vector<std::string>{"downloaded", "installed", "next"}));
    EXPECT_EQ(installation.streamed, row.streamed);
    EXPECT_FALSE(installation.recorded);
    EXPECT_EQ(installation.result.describe(), "done");
    EXPECT_TRUE(readFile(installation.installedJar()) == expected.jar);
    EXPECT_EQ(installation.installLog(), expected.log);
    EXPECT_FALSE(installation.leftovers());
    if (cut) {
      EXPECT_LT(server.bytesServed("/launcher.jar.lzma"), packed.size() + packed.size() / 4);
    }
  }
}

TEST(StreamedJar, AMismatchLeavesTheInstalledJarAndNoStaging) {
  const std::string jar = newJar();
  const std::string packed = pack(jar, Encoder::Ours);
  std::string changed = packed;
  changed[changed.size() / 2] ^= 0x20;
  struct Row {
    const char* name;
    std::string sent;
    std::function<void(Manifest&)> edit;
    const char* line;  // in the log
    bool downloaded;   // the download's digests matched
  };
  const Row rows[] = {
      {"bytes changed in transit", changed, [](Manifest&) {}, "Download failed: SHA-1 mismatch",
       false},
      {"download SHA-256 of another file", packed,
       [](Manifest& m) { m.lzmaSha256 = sha256Of("other"); }, "SHA-256 mismatch", false},
      {"download size of another file", packed, [](Manifest& m) { m.lzmaSize += 1; },
       "size mismatch", false},
      {"unpacked jar SHA-1 of another file", packed,
       [](Manifest& m) { m.jarSha1 = sha1Of("other"); }, "jar digest", true},
      {"unpacked jar SHA-256 of another file", packed,
       [](Manifest& m) { m.jarSha256 = sha256Of("other"); }, "jar SHA-256", true},
      {"unpacked jar larger than the manifest says", packed, [](Manifest& m) { m.jarSize -= 1; },
       "Unpacked size over the limit", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Manifest m = manifestFor(packed, jar);
    row.edit(m);
    Installation installation;
    LoopbackServer server;
    server.serve("/launcher.jar.lzma", Reply::text(row.sent));
    std::vector<std::string> ran =
        installation.downloadAndInstall(server.url("/launcher.jar.lzma"), m, 1);

    std::vector<std::string> expected{"failed", "next"};
    if (row.downloaded) expected = {"downloaded", "kept", "next"};
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(readFile(installation.installedJar()), "old launcher");
    EXPECT_FALSE(installation.leftovers());
    if (row.downloaded) {
      // The install stopped before the swap, saying why.
      EXPECT_NE(installation.result.step, InstallResult::Step::Swap);
      EXPECT_NE(installation.result.cause.find(row.line), std::string::npos)
          << installation.result.describe();
    } else {
      std::string log = installation.env.logText();
      EXPECT_NE(log.find(row.line), std::string::npos) << log;
    }
  }
}

TEST(StreamedJar, ADamagedStreamFailsCleanly) {
  const std::string jar = newJar();
  const std::string good = pack(jar, Encoder::Xz);
  std::string flipped = good;
  for (std::size_t i = good.size() / 3; i < good.size() / 3 + 64; ++i) flipped[i] ^= 0x5a;
  struct Row {
    const char* name;
    std::string packed;
  };
  const Row rows[] = {
      {"damaged in the middle", flipped},
      {"end marker missing", good.substr(0, good.size() - 6)},
      {"bytes after the end", good + "trailing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The manifest describes the damaged file: the download is accepted,
    // the unpack is not.
    Manifest m = manifestFor(row.packed, jar);
    Installation installation;
    LoopbackServer server;
    server.serve("/launcher.jar.lzma", Reply::text(row.packed));
    std::vector<std::string> ran =
        installation.downloadAndInstall(server.url("/launcher.jar.lzma"), m, 1);

    EXPECT_EQ(ran, (std::vector<std::string>{"downloaded", "kept", "next"}));
    EXPECT_FALSE(installation.streamed);
    EXPECT_EQ(installation.result.phase, InstallResult::Phase::Unpack)
        << installation.result.describe();
    EXPECT_EQ(installation.result.path, installation.staging().stagedPath());
    EXPECT_EQ(readFile(installation.installedJar()), "old launcher");
    EXPECT_FALSE(installation.leftovers());
    EXPECT_NE(installation.installLog().find("Unpack <dir>/launchertmp.jar.lzma\nData error\n"),
              std::string::npos)
        << installation.installLog();
  }
}

}  // namespace
}  // namespace fwtest
