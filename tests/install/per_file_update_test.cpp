// Per-file native updates between real releases built by fernwatch-publish
// build: the installed bundle is the first release's package unpacked (with
// its index kept), the update stages the second release from it and from
// Range requests on the second package served by a real nginx, and the
// staged tree is compared with the second package unpacked by unzip. The
// fall-backs to the whole package are driven by the faults that call for
// them: a server that ignores Range, a tampered entry, a damaged installed
// file, a missing, tampered or unreadable index, too much changed.
#include "install/PerFileUpdate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files/LogFile.h"
#include "files/PackageIndex.h"
#include "files/SHA256.h"
#include "files/UnpackLimits.h"
#include "install/ItemUnpack.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/LoopbackServer.h"
#include "support/Nginx.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using package_index::Index;

const std::string kTool = fwtest::binDir() + "/fernwatch-publish";
const std::string kRuntime =
    std::string(FERNWATCH_E2E_FIXTURES) + "/runtimes/" + FERNWATCH_E2E_RUNTIME;

std::string sha256Of(const std::string& bytes) {
  class SHA256 sha;
  sha.update(bytes);
  return sha.final();
}

fwtest::RunResult run(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  fwtest::RunOptions options;
  options.env = {{"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}};
  options.timeoutSeconds = 300;
  return fwtest::run(program, argv, options);
}

// Builds release name into dir (served at baseUrl) from runtime and the
// launcher program launcher.
void build(const std::string& dir, const std::string& baseUrl, const std::string& name,
           const std::string& runtime, const std::string& launcher) {
  auto built =
      run(kTool, {"build", dir, "--jar", std::string(FERNWATCH_E2E_FIXTURES) + "/sample-r1.jar",
                  "--runtime", runtime, "--runtime-version", FERNWATCH_E2E_RUNTIME, "--launcher",
                  launcher, "--updater", fwtest::binDir() + "/nativeUpdater", "--base-url", baseUrl,
                  "--release", name});
  ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
}

void unzipTo(const std::string& package, const std::string& dir) {
  fs::create_directories(dir);
  auto unzipped = run("/usr/bin/unzip", {"-q", package, "-d", dir});
  ASSERT_EQ(unzipped.exitCode, 0) << unzipped.err;
}

// Every path below root (relative), with "/" after a folder's and the
// content of a file.
std::map<std::string, std::string> treeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(item.path(), root).string();
    if (item.is_symlink()) {
      tree[relative] = "link";
    } else if (item.is_directory()) {
      tree[relative + "/"] = "";
    } else {
      tree[relative] = fwtest::readFile(item.path().string());
    }
  }
  return tree;
}

Index readIndex(const std::string& path) {
  Index index;
  EXPECT_EQ(package_index::read(fwtest::readFile(path), index), "") << path;
  return index;
}

// Releases built once for the whole suite, below one folder served by nginx
// at "/rel": r1 (the fixture runtime), r2 (r1 with another launcher
// program), r3 (r1's runtime with one library more).
class PerFileUpdate : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    sRoot = new fwtest::TempDir();
    sNginx = new fwtest::Nginx(sRoot->path(), "");
    if (!sNginx->running()) return;
    const std::string rel = *sRoot / "rel";
    const std::string base = sNginx->url("/rel");
    build(rel, base, "r1", kRuntime, fwtest::binDir() + "/launcher");
    const std::string launcher = *sRoot / "launcher-rebuilt";
    fwtest::writeFile(launcher,
                      fwtest::readFile(fwtest::binDir() + "/launcher") + std::string(4096, '\x5a'));
    ::chmod(launcher.c_str(), 0755);
    build(rel, base, "r2", kRuntime, launcher);
    const std::string runtime = *sRoot / "runtime-more";
    fs::copy(kRuntime, runtime, fs::copy_options::recursive);
    std::string library(300000, '\0');
    for (std::size_t i = 0; i < library.size(); ++i) library[i] = char((i * 7919) % 251);
    fwtest::writeFile(runtime + "/lib/libfernwatch-extra.so", library);
    build(rel, base, "r3", runtime, fwtest::binDir() + "/launcher");
  }
  static void TearDownTestSuite() {
    delete sNginx;
    delete sRoot;
  }

  void SetUp() override {
    if (!sNginx->running()) GTEST_SKIP() << sNginx->problem();
    installed = work / "installed";
    unzipTo(package("r1"), installed);
    kept = work / "installedPackage.index";
    fs::copy_file(index("r1"), kept);
    sNginx->clearRequests();
  }

  static std::string rel() { return *sRoot / "rel"; }
  static std::string package(const std::string& release) {
    return rel() + "/fernwatch-osx-" + release + ".zip";
  }
  static std::string index(const std::string& release) {
    return rel() + "/fernwatch-osx-" + release + ".index";
  }

  // The request of release's update from the installed bundle, with the
  // package and index at the addresses given (nginx's by default).
  perfile::Request requestFor(const std::string& release, std::string packageUrl = "",
                              std::string indexUrl = "") const {
    const std::string text = fwtest::readFile(index(release));
    perfile::Request request;
    request.packageUrl =
        packageUrl.empty() ? sNginx->url("/rel/fernwatch-osx-" + release + ".zip") : packageUrl;
    request.indexUrl =
        indexUrl.empty() ? sNginx->url("/rel/fernwatch-osx-" + release + ".index") : indexUrl;
    request.indexSize = text.size();
    request.indexSha256 = sha256Of(text);
    request.installedApp = installed;
    request.keptIndex = kept;
    request.staged = work / "package.new";
    return request;
  }

  // The installation and the work folder as SetUp leaves them, for the
  // next row of a table.
  void freshInstallation() {
    TearDown();
    fs::remove_all(work.path());
    fs::create_directories(work.path());
    SetUp();
  }

  // The staged tree is the package unpacked (by unzip), and every entry has
  // the mode the install's own unpacking of the whole package gives it.
  void expectStagedIsPackage(const std::string& release, const std::string& staged) const {
    const std::string expected = work / ("expected-" + release);
    unzipTo(package(release), expected);
    EXPECT_EQ(treeOf(staged), treeOf(expected));
    const std::string whole = work / ("whole-" + release);
    LogFile log(work / ("whole-" + release + ".txt"), false, false);
    ASSERT_TRUE(itemunpack::zip(package(release), whole, UnpackLimits{}, log).ok());
    for (const package_index::Entry& entry : readIndex(index(release)).entries) {
      struct stat st {
      }, want{};
      ASSERT_EQ(::lstat((staged + "/" + entry.path).c_str(), &st), 0) << entry.path;
      ASSERT_EQ(::lstat((whole + "/" + entry.path).c_str(), &want), 0) << entry.path;
      EXPECT_EQ(st.st_mode & 07777, want.st_mode & 07777) << entry.path;
    }
  }

  // The patch of index that makes path; nullptr when there is none.
  static const package_index::Patch* patchOf(const Index& index, const std::string& path) {
    for (const package_index::Patch& patch : index.patches)
      if (patch.toPath == path) return &patch;
    return nullptr;
  }

  // The body bytes nginx sent of release's package.
  std::uint64_t packageBytesServed(const std::string& release) const {
    std::uint64_t bytes = 0;
    for (const auto& r : sNginx->requests("/rel/fernwatch-osx-" + release + ".zip"))
      bytes += r.bodyBytes;
    return bytes;
  }

  static fwtest::TempDir* sRoot;
  static fwtest::Nginx* sNginx;
  fwtest::TempDir work;
  std::string installed;
  std::string kept;
};

fwtest::TempDir* PerFileUpdate::sRoot = nullptr;
fwtest::Nginx* PerFileUpdate::sNginx = nullptr;

// Only the launcher program changed: without patches only its entry is
// fetched (and the release's sequence, which every release changes), the
// bytes nginx sent of the package are those entries', the rest is linked
// from the installed bundle, and the staged tree is the new package's.
TEST_F(PerFileUpdate, ALauncherRebuiltFetchesOnlyItsEntry) {
  perfile::Request request = requestFor("r2");
  request.applyPatches = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reported;
  request.progress = [&reported](std::uint64_t received, std::uint64_t total) {
    reported.emplace_back(received, total);
  };
  const perfile::Outcome outcome = perfile::stage(request);
  ASSERT_TRUE(outcome.staged) << outcome.fallback;
  const Index r2 = readIndex(index("r2"));
  const package_index::Entry* launcher = r2.file("Contents/MacOS/launcher");
  const package_index::Entry* sequence = r2.file("Contents/Resources/releaseSequence.txt");
  ASSERT_NE(launcher, nullptr);
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(outcome.fetchedFiles, 2u);
  EXPECT_EQ(outcome.fetchedBytes, launcher->length + sequence->length);
  EXPECT_EQ(packageBytesServed("r2"), outcome.fetchedBytes);
  // The progress rose to every byte fetched, never past it.
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), std::make_pair(outcome.fetchedBytes, outcome.fetchedBytes));
  for (std::size_t i = 1; i < reported.size(); ++i)
    EXPECT_LE(reported[i - 1].first, reported[i].first);
  EXPECT_EQ(outcome.indexText, fwtest::readFile(index("r2")));
  expectStagedIsPackage("r2", request.staged);
  // An unchanged file is a second name of the installed one.
  const std::string runtimeRelease = "Contents/runtime/jre-x64/" FERNWATCH_E2E_RUNTIME "/release";
  ASSERT_NE(r2.file(runtimeRelease), nullptr);
  {
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat((installed + "/" + runtimeRelease).c_str(), &a), 0);
    ASSERT_EQ(::stat((request.staged + "/" + runtimeRelease).c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
  }
}

// Stopped (the player's Cancel) while its ranges arrive: the stage ends
// stopped, nothing staged is left, and the installation is untouched.
TEST_F(PerFileUpdate, AStopEndsTheStageWithNothingStaged) {
  perfile::Request request = requestFor("r2");
  request.applyPatches = false;
  std::atomic<bool> stop{false};
  request.stop = &stop;
  request.progress = [&stop](std::uint64_t, std::uint64_t) { stop = true; };
  const perfile::Outcome outcome = perfile::stage(request);
  EXPECT_TRUE(outcome.stopped);
  EXPECT_FALSE(outcome.staged);
  EXPECT_FALSE(fs::exists(request.staged));
  // No transfer began after the stop: the first range alone was asked.
  EXPECT_EQ(sNginx->requests("/rel/fernwatch-osx-r2.zip").size(), 1u);
}

// A runtime that gains a file: the new file's entry (and what else changed
// with it) is fetched, far less than the package, and the tree is the new
// package's.
TEST_F(PerFileUpdate, ARuntimeFileAddedIsFetchedAlone) {
  const perfile::Request request = requestFor("r3");
  const perfile::Outcome outcome = perfile::stage(request);
  ASSERT_TRUE(outcome.staged) << outcome.fallback;
  const Index r3 = readIndex(index("r3"));
  EXPECT_GE(outcome.fetchedFiles, 1u);
  EXPECT_EQ(packageBytesServed("r3"), outcome.fetchedBytes);
  EXPECT_LT(outcome.fetchedBytes * 2, r3.packageSize);
  expectStagedIsPackage("r3", request.staged);
}

// Where the file system makes no hard link, the unchanged files are copied:
// the same tree.
TEST_F(PerFileUpdate, WithoutHardLinksTheUnchangedFilesAreCopied) {
  FaultInjectingFileSystem faults;
  faults.failAll(osx::FsOp::HardLink, EXDEV);
  osx::ScopedFileSystem scoped(faults);
  const perfile::Request request = requestFor("r2");
  const perfile::Outcome outcome = perfile::stage(request);
  ASSERT_TRUE(outcome.staged) << outcome.fallback;
  EXPECT_GT(faults.calls(osx::FsOp::HardLink), 0);
  expectStagedIsPackage("r2", request.staged);
}

// The launcher rebuilt, with its patch in the index: the launcher is made
// from the installed one and the patch, so nginx sends the patch and not
// the launcher's entry (the package's bytes are only the other changed
// entries'), and the staged tree is still exactly the new package's.
TEST_F(PerFileUpdate, AChangedFileWithAPatchIsMadeFromTheInstalledOne) {
  const Index r2 = readIndex(index("r2"));
  const package_index::Entry* launcher = r2.file("Contents/MacOS/launcher");
  const package_index::Patch* patch = patchOf(r2, "Contents/MacOS/launcher");
  ASSERT_NE(launcher, nullptr);
  ASSERT_NE(patch, nullptr) << "the publisher made no patch of the launcher";
  const perfile::Request request = requestFor("r2");
  const perfile::Outcome outcome = perfile::stage(request);
  ASSERT_TRUE(outcome.staged) << outcome.fallback;
  EXPECT_EQ(outcome.patchedFiles, r2.patches.size());
  EXPECT_TRUE(outcome.patchesRefused.empty()) << outcome.patchesRefused.front();
  std::uint64_t patchBytes = 0;
  for (const package_index::Patch& p : r2.patches) patchBytes += p.size;
  EXPECT_EQ(outcome.patchBytes, patchBytes);
  const auto served = sNginx->requests("/rel/" + patch->name);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].status, 200);
  EXPECT_EQ(served[0].bodyBytes, patch->size);
  EXPECT_EQ(packageBytesServed("r2"), outcome.fetchedBytes);
  const package_index::Entry* sequence = r2.file("Contents/Resources/releaseSequence.txt");
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(outcome.fetchedBytes, sequence->length);
  EXPECT_LT(outcome.fetchedBytes + outcome.patchBytes, launcher->length);
  expectStagedIsPackage("r2", request.staged);
  // No temporary file is left beside the staged bundle.
  for (const auto& item : fs::directory_iterator(request.staged))
    EXPECT_EQ(item.path().filename(), "Contents");
}

// Each fault of a patch or of the file it starts from: the patch is refused
// with its reason, the file's entry is fetched from the package instead,
// and the staged tree is still exactly the new package's.
TEST_F(PerFileUpdate, ARefusedPatchFetchesTheEntryInstead) {
  const Index r2 = readIndex(index("r2"));
  const package_index::Entry* launcher = r2.file("Contents/MacOS/launcher");
  const package_index::Patch* patch = patchOf(r2, "Contents/MacOS/launcher");
  ASSERT_NE(launcher, nullptr);
  ASSERT_NE(patch, nullptr);
  const std::string bytes = fwtest::readFile(rel() + "/" + patch->name);
  // Folders served beside the package, each with r2's index and a patch
  // that is not the one the index names (or none).
  auto folder = [&](const std::string& name, const std::string* served) {
    const std::string dir = *sRoot / name;
    fs::create_directories(dir);
    fwtest::writeFile(dir + "/fernwatch-osx-r2.index", fwtest::readFile(index("r2")));
    if (served) fwtest::writeFile(dir + "/" + patch->name, *served);
  };
  folder("nopatch", nullptr);
  const std::string longer = bytes + "x";
  folder("longpatch", &longer);
  const std::string shorter = bytes.substr(0, bytes.size() - 1);
  folder("shortpatch", &shorter);
  std::string flipped = bytes;
  flipped[flipped.size() / 2] ^= 0x10;
  folder("flippedpatch", &flipped);
  // A damaged frame the index vouches for: its size and digest in the
  // patch record, so that only decoding finds the fault.
  {
    std::string corrupt = bytes;
    for (std::size_t i = 20; i < corrupt.size() && i < 60; ++i) corrupt[i] ^= 0x5a;
    Index changed = r2;
    for (package_index::Patch& p : changed.patches)
      if (p.name == patch->name) {
        p.size = corrupt.size();
        p.sha256 = sha256Of(corrupt);
      }
    std::string problem;
    const std::string text = package_index::write(changed, problem);
    ASSERT_EQ(problem, "");
    fs::create_directories(*sRoot / "corrupt");
    fwtest::writeFile(std::string(*sRoot / "corrupt") + "/fernwatch-osx-r2.index", text);
    fwtest::writeFile(std::string(*sRoot / "corrupt") + "/" + patch->name, corrupt);
  }
  auto from = [&](const char* dir) {
    return [dir](PerFileUpdate& t) {
      perfile::Request request =
          t.requestFor("r2", "", sNginx->url(std::string("/") + dir + "/fernwatch-osx-r2.index"));
      const std::string text =
          fwtest::readFile(std::string(*sRoot / dir) + "/fernwatch-osx-r2.index");
      request.indexSize = text.size();
      request.indexSha256 = sha256Of(text);
      return request;
    };
  };
  // The installed launcher changed as the kept record cannot tell (its
  // size kept), cut longer, or gone.
  auto installedLauncher = [](PerFileUpdate& t, const std::function<void(std::string&)>& change) {
    const std::string path = t.installed + "/Contents/MacOS/launcher";
    std::string content = fwtest::readFile(path);
    change(content);
    fwtest::writeFile(path, content);
    ::chmod(path.c_str(), 0755);
    return t.requestFor("r2");
  };
  struct Row {
    const char* name;
    std::function<perfile::Request(PerFileUpdate&)> prepare;
    const char* reason;
  };
  const Row rows[] = {
      {"patch_not_served", from("nopatch"), "HTTP 404"},
      {"patch_served_longer", from("longpatch"), "body longer than"},
      {"patch_served_shorter", from("shortpatch"), "another size"},
      {"patch_of_another_digest", from("flippedpatch"), "another SHA-256"},
      {"patch_frame_damaged", from("corrupt"), "does not apply"},
      {"installed_source_changed_same_size",
       [&](PerFileUpdate& t) {
         return installedLauncher(t, [](std::string& c) { c[c.size() / 3] ^= 0x01; });
       },
       "does not apply"},
      {"installed_source_changed_size",
       [&](PerFileUpdate& t) { return installedLauncher(t, [](std::string& c) { c += "z"; }); },
       "is not the file it starts from"},
      {"installed_source_missing",
       [&](PerFileUpdate& t) {
         fs::remove(t.installed + "/Contents/MacOS/launcher");
         return t.requestFor("r2");
       },
       "is not the file it starts from"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshInstallation();
    const perfile::Request request = row.prepare(*this);
    const perfile::Outcome outcome = perfile::stage(request);
    ASSERT_TRUE(outcome.staged) << outcome.fallback;
    ASSERT_EQ(outcome.patchesRefused.size(), 1u);
    EXPECT_EQ(outcome.patchesRefused[0].rfind(patch->name + ": ", 0), 0u)
        << outcome.patchesRefused[0];
    EXPECT_NE(outcome.patchesRefused[0].find(row.reason), std::string::npos)
        << outcome.patchesRefused[0];
    EXPECT_EQ(outcome.patchedFiles, r2.patches.size() - 1);
    // The launcher's entry came from the package instead.
    EXPECT_EQ(packageBytesServed("r2"), outcome.fetchedBytes);
    EXPECT_GE(outcome.fetchedBytes, launcher->length);
    expectStagedIsPackage("r2", request.staged);
  }
}

// Ranges answered by a server of our own: the first answer breaks in the
// middle of its body and the transport asks again; the entries written from
// the broken answer are removed and the second answer unpacked whole (the
// same tree). A server that answers another Content-Range than the one
// asked is refused before its body: the whole package is fetched then.
TEST_F(PerFileUpdate, ARangeBrokenMidBodyIsUnpackedAgainFromItsStart) {
  const std::string bytes = fwtest::readFile(package("r2"));
  auto serveRanges = [&](fwtest::LoopbackServer& server, bool shift) {
    server.serveDirectory("/rel", rel());
    server.serve("/cut/fernwatch-osx-r2.zip",
                 [&bytes, shift](const fwtest::SeenRequest& seen, int hit) {
                   const std::string range = seen.header("Range");
                   const std::size_t dash = range.find('-');
                   std::uint64_t first = std::stoull(range.substr(6, dash - 6));
                   std::uint64_t last = std::stoull(range.substr(dash + 1));
                   if (shift) ++first, ++last;
                   fwtest::Reply reply;
                   reply.status = 206;
                   reply.body = bytes.substr(first, last - first + 1);
                   reply.headers = {{"Content-Range", "bytes " + std::to_string(first) + "-" +
                                                          std::to_string(last) + "/" +
                                                          std::to_string(bytes.size())}};
                   if (hit == 1) reply.closeAfterBytes = reply.body.size() / 2;
                   return reply;
                 });
  };
  {
    fwtest::LoopbackServer server;
    serveRanges(server, false);
    perfile::Request request = requestFor("r2", server.url("/cut/fernwatch-osx-r2.zip"),
                                          server.url("/rel/fernwatch-osx-r2.index"));
    request.applyPatches = false;  // the launcher's entry is the range cut
    const perfile::Outcome outcome = perfile::stage(request);
    ASSERT_TRUE(outcome.staged) << outcome.fallback;
    const auto asked = server.requests("/cut/fernwatch-osx-r2.zip");
    ASSERT_EQ(asked.size(), outcome.ranges + 1);
    EXPECT_EQ(asked[0].header("Range"), asked[1].header("Range"));
    expectStagedIsPackage("r2", request.staged);
  }
  fs::remove_all(work / "package.new");
  {
    fwtest::LoopbackServer server;
    serveRanges(server, true);
    perfile::Request request = requestFor("r2", server.url("/cut/fernwatch-osx-r2.zip"),
                                          server.url("/rel/fernwatch-osx-r2.index"));
    const perfile::Outcome outcome = perfile::stage(request);
    EXPECT_FALSE(outcome.staged);
    EXPECT_NE(outcome.fallback.find("a range of the package did not come"), std::string::npos)
        << outcome.fallback;
    EXPECT_FALSE(fs::exists(request.staged));
  }
}

// Each fault that makes the per-file way unsafe: nothing staged, one reason
// given, and the whole package is what the caller downloads then.
TEST_F(PerFileUpdate, FallsBackToTheWholePackageWithItsReason) {
  struct Row {
    const char* name;
    std::function<perfile::Request(PerFileUpdate&)> prepare;
    const char* reason;
  };
  // A package served without Range by the loopback server.
  fwtest::LoopbackServer plain;
  plain.serveDirectory("/rel", rel());
  // A copy of r2 whose launcher entry has one byte changed.
  const std::string tampered = *sRoot / "tampered";
  if (!fs::exists(tampered)) {
    fs::create_directories(tampered);
    std::string bytes = fwtest::readFile(package("r2"));
    const Index r2 = readIndex(index("r2"));
    for (const auto& entry : r2.entries)
      if (!entry.isDirectory && entry.path.find("MacOS/launcher") != std::string::npos)
        bytes[entry.offset + entry.length - 10] ^= 0x40;
    fwtest::writeFile(tampered + "/fernwatch-osx-r2.zip", bytes);
    fwtest::writeFile(tampered + "/garbage.index", "not an index\n");
  }
  const Row rows[] = {
      {"server_ignores_range",
       [&](PerFileUpdate& t) { return t.requestFor("r2", plain.url("/rel/fernwatch-osx-r2.zip")); },
       "the server does not answer ranges"},
      {"tampered_entry",
       [&](PerFileUpdate& t) {
         perfile::Request request =
             t.requestFor("r2", sNginx->url("/tampered/fernwatch-osx-r2.zip"));
         request.applyPatches = false;  // the launcher would come by its patch
         return request;
       },
       "MacOS/launcher"},
      {"damaged_installed_file_same_size",
       [&](PerFileUpdate& t) {
         const std::string path =
             t.installed + "/Contents/runtime/jre-x64/" FERNWATCH_E2E_RUNTIME "/release";
         std::string bytes = fwtest::readFile(path);
         bytes[0] ^= 1;
         fwtest::writeFile(path, bytes);
         return t.requestFor("r2");
       },
       "does not match the index"},
      {"damaged_installed_file_cut_short",
       [&](PerFileUpdate& t) {
         const std::string path =
             t.installed + "/Contents/runtime/jre-x64/" FERNWATCH_E2E_RUNTIME "/release";
         fwtest::writeFile(path, "short");
         return t.requestFor("r2");
       },
       "does not match its record"},
      {"index_missing",
       [&](PerFileUpdate& t) {
         return t.requestFor("r2", "", sNginx->url("/rel/fernwatch-osx-missing.index"));
       },
       "the package index did not come (HTTP 404)"},
      {"index_fails_its_digest",
       [&](PerFileUpdate& t) {
         perfile::Request request = t.requestFor("r2");
         request.indexSha256 = std::string(64, '0');
         return request;
       },
       "the package index does not have the manifest's size and SHA-256"},
      {"index_does_not_parse",
       [&](PerFileUpdate& t) {
         perfile::Request request = t.requestFor("r2", "", sNginx->url("/tampered/garbage.index"));
         request.indexSize = 13;
         request.indexSha256 = sha256Of("not an index\n");
         return request;
       },
       "the package index does not read: "},
      {"more_than_half_changed",
       [&](PerFileUpdate& t) {
         fs::remove_all(t.installed);
         fs::create_directories(t.installed);
         fs::remove(t.kept);
         return t.requestFor("r2");
       },
       "the changed files are more than half the package"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshInstallation();
    const perfile::Request request = row.prepare(*this);
    const perfile::Outcome outcome = perfile::stage(request);
    EXPECT_FALSE(outcome.staged);
    EXPECT_NE(outcome.fallback.find(row.reason), std::string::npos) << outcome.fallback;
    EXPECT_FALSE(fs::exists(request.staged));
  }
}

}  // namespace

namespace {

// The sanitizers keep memory of their own that grows with what the program
// touches (the address sanitizer's quarantine of freed blocks, the thread
// sanitizer's shadow): a bound on resident memory holds only without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The process's peak resident memory (VmHWM) in bytes, and a new start of
// it at the memory in use now.
std::uint64_t peakResident() {
  std::istringstream status(fwtest::readFile("/proc/self/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}
bool restartPeakResident() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.close();
  return out.good();
}

// Two releases of a package of about 190 MB: r1 with two incompressible
// files of 80 MB (kept) and 64 MB, r2 with the 64 MB one replaced by another
// of the same size under a new name (no patch): a per-file update fetches
// one entry of 64 MB. Made with head -c and sha256sum in children, so that
// this process never holds them.
class PerFileLargeEntry : public ::testing::Test {
 public:
  static constexpr std::uint64_t kEntryBytes = 64u << 20;

  static void SetUpTestSuite() {
    sRoot = new fwtest::TempDir();
    sNginx = new fwtest::Nginx(sRoot->path(), "");
    if (!sNginx->running()) return;
    const std::string runtime = *sRoot / "runtime";
    fs::copy(kRuntime, runtime, fs::copy_options::recursive);
    auto random = [](const std::string& path, std::uint64_t bytes) {
      auto made = run(
          "/bin/sh", {"-c", "head -c " + std::to_string(bytes) + " /dev/urandom > '" + path + "'"});
      ASSERT_EQ(made.exitCode, 0) << made.err;
    };
    random(runtime + "/lib/kept.bin", 80u << 20);
    random(runtime + "/lib/large-r1.bin", kEntryBytes);
    const std::string rel = *sRoot / "rel";
    build(rel, sNginx->url("/rel"), "r1", runtime, fwtest::binDir() + "/launcher");
    fs::remove(runtime + "/lib/large-r1.bin");
    random(runtime + "/lib/large-r2.bin", kEntryBytes);
    auto digest = run("/usr/bin/sha256sum", {runtime + "/lib/large-r2.bin"});
    ASSERT_EQ(digest.exitCode, 0) << digest.err;
    sLargeSha256 = new std::string(digest.out.substr(0, 64));
    build(rel, sNginx->url("/rel"), "r2", runtime, fwtest::binDir() + "/launcher");
  }
  static void TearDownTestSuite() {
    delete sNginx;
    delete sRoot;
    delete sLargeSha256;
  }
  void SetUp() override {
    if (!sNginx->running()) GTEST_SKIP() << sNginx->problem();
  }

  static fwtest::TempDir* sRoot;
  static fwtest::Nginx* sNginx;
  static std::string* sLargeSha256;
  fwtest::TempDir work;
};

fwtest::TempDir* PerFileLargeEntry::sRoot = nullptr;
fwtest::Nginx* PerFileLargeEntry::sNginx = nullptr;
std::string* PerFileLargeEntry::sLargeSha256 = nullptr;

// The 64 MB entry is unpacked as its range arrives: the stage's peak memory
// grows by far less than the entry (a quarter of it is the bound; holding
// the range's body would take all of it), and the file is the new one.
TEST_F(PerFileLargeEntry, AChangedLargeFileIsStagedInBoundedMemory) {
  const std::string rel = *sRoot / "rel";
  const std::string installed = work / "installed";
  unzipTo(rel + "/fernwatch-osx-r1.zip", installed);
  const std::string text = fwtest::readFile(rel + "/fernwatch-osx-r2.index");
  Index r2;
  ASSERT_EQ(package_index::read(text, r2), "");
  const std::string large = "Contents/runtime/jre-x64/" FERNWATCH_E2E_RUNTIME "/lib/large-r2.bin";
  const package_index::Entry* entry = r2.file(large);
  ASSERT_NE(entry, nullptr);
  ASSERT_GE(entry->length, kEntryBytes);
  perfile::Request request;
  request.packageUrl = sNginx->url("/rel/fernwatch-osx-r2.zip");
  request.indexUrl = sNginx->url("/rel/fernwatch-osx-r2.index");
  request.indexSize = text.size();
  request.indexSha256 = sha256Of(text);
  request.installedApp = installed;
  request.keptIndex = rel + "/fernwatch-osx-r1.index";
  request.staged = work / "package.new";
  // The launcher's patch would map the launcher (pages of its files, but
  // counted as resident): this measures the ranges alone.
  request.applyPatches = false;

  ASSERT_TRUE(restartPeakResident());
  const std::uint64_t before = peakResident();
  const perfile::Outcome outcome = perfile::stage(request);
  const std::uint64_t peak = peakResident();
  ASSERT_TRUE(outcome.staged) << outcome.fallback;
  EXPECT_GE(outcome.fetchedBytes, entry->length);
  // Under a sanitizer (the address sanitizer's quarantine keeps every
  // file's 1 MiB digest buffer resident) the bound is not the stage's.
  if (!kSanitized)
    EXPECT_LT(peak - before, entry->length / 4)
        << "peak resident memory grew by " << (peak - before) << " bytes for an entry of "
        << entry->length;
  auto digest = run("/usr/bin/sha256sum", {request.staged + "/" + large});
  ASSERT_EQ(digest.exitCode, 0) << digest.err;
  EXPECT_EQ(digest.out.substr(0, 64), *sLargeSha256);
  EXPECT_FALSE(fs::exists(request.staged + "/" +
                          "Contents/runtime/jre-x64/" FERNWATCH_E2E_RUNTIME "/lib/large-r1.bin"));
}

}  // namespace

namespace {

// Two releases whose one large file (incompressible, larger than the rest of
// the package) changed in a few bytes: its entry is more than half the
// package, its patch far less. Made in children, as above.
class PerFilePatchedLargeFile : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    sRoot = new fwtest::TempDir();
    sNginx = new fwtest::Nginx(sRoot->path(), "");
    if (!sNginx->running()) return;
    const std::string runtime = *sRoot / "runtime";
    fs::copy(kRuntime, runtime, fs::copy_options::recursive);
    const std::string large = runtime + "/lib/large.bin";
    auto shell = [](const std::string& command) {
      auto done = run("/bin/sh", {"-c", command});
      ASSERT_EQ(done.exitCode, 0) << command << ": " << done.err;
    };
    // Larger than the rest of the package (the programs and the runtime),
    // however large this build's programs are, and at least 40 MB.
    std::uint64_t rest = fs::file_size(fwtest::binDir() + "/launcher") +
                         fs::file_size(fwtest::binDir() + "/nativeUpdater");
    for (const auto& e : fs::recursive_directory_iterator(runtime))
      if (e.is_regular_file()) rest += e.file_size();
    const std::uint64_t size = std::max<std::uint64_t>(41943040, rest + 4194304);
    shell("head -c " + std::to_string(size) + " /dev/urandom > '" + large + "'");
    const std::string rel = *sRoot / "rel";
    build(rel, sNginx->url("/rel"), "r1", runtime, fwtest::binDir() + "/launcher");
    shell("printf rebuilt | dd of='" + large + "' bs=1 seek=3000000 conv=notrunc 2>/dev/null");
    build(rel, sNginx->url("/rel"), "r2", runtime, fwtest::binDir() + "/launcher");
  }
  static void TearDownTestSuite() {
    delete sNginx;
    delete sRoot;
  }
  void SetUp() override {
    if (!sNginx->running()) GTEST_SKIP() << sNginx->problem();
  }

  perfile::Request requestFor(const std::string& installed, bool patches) const {
    const std::string rel = *sRoot / "rel";
    const std::string text = fwtest::readFile(rel + "/fernwatch-osx-r2.index");
    perfile::Request request;
    request.packageUrl = sNginx->url("/rel/fernwatch-osx-r2.zip");
    request.indexUrl = sNginx->url("/rel/fernwatch-osx-r2.index");
    request.indexSize = text.size();
    request.indexSha256 = sha256Of(text);
    request.installedApp = installed;
    request.keptIndex = rel + "/fernwatch-osx-r1.index";
    request.staged = work / "package.new";
    request.applyPatches = patches;
    return request;
  }

  static fwtest::TempDir* sRoot;
  static fwtest::Nginx* sNginx;
  fwtest::TempDir work;
};

fwtest::TempDir* PerFilePatchedLargeFile::sRoot = nullptr;
fwtest::Nginx* PerFilePatchedLargeFile::sNginx = nullptr;

// "More than half the package" counts what comes over the wire: the changed
// entries are, so without patches the whole package is fetched; with them
// the update is staged from the patches, and the tree is the package's.
TEST_F(PerFilePatchedLargeFile, TheHalfOfThePackageCountsThePatchesNotTheirEntries) {
  const std::string rel = *sRoot / "rel";
  const std::string installed = work / "installed";
  unzipTo(rel + "/fernwatch-osx-r1.zip", installed);
  Index r2;
  ASSERT_EQ(package_index::read(fwtest::readFile(rel + "/fernwatch-osx-r2.index"), r2), "");
  const std::string large = "Contents/runtime/jre-x64/" FERNWATCH_E2E_RUNTIME "/lib/large.bin";
  const package_index::Entry* entry = r2.file(large);
  ASSERT_NE(entry, nullptr);
  ASSERT_GT(entry->length * 2, r2.packageSize);

  const perfile::Outcome whole = perfile::stage(requestFor(installed, false));
  EXPECT_FALSE(whole.staged);
  EXPECT_EQ(whole.fallback, "the changed files are more than half the package");

  const perfile::Request request = requestFor(installed, true);
  const perfile::Outcome outcome = perfile::stage(request);
  ASSERT_TRUE(outcome.staged) << outcome.fallback;
  EXPECT_EQ(outcome.patchedFiles, r2.patches.size());
  EXPECT_LT((outcome.patchBytes + outcome.fetchedBytes) * 2, r2.packageSize);
  const std::string expected = work / "expected";
  unzipTo(rel + "/fernwatch-osx-r2.zip", expected);
  auto diff = run("/usr/bin/diff", {"-r", "--no-dereference", request.staged, expected});
  EXPECT_EQ(diff.exitCode, 0) << diff.out << diff.err;
}

}  // namespace
