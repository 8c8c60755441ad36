// The package index and the patches of real releases: two releases built
// with fernwatch-publish build from runtimes made with scripts/make-runtime
// (the second one a runtime of the next update: its virtual machine and
// module image changed here and there, one library more, another version
// name), checked with the public tools (unzip, zstd, curl), with verify
// against fernwatch-publish serve and a real nginx, and with the faults
// verify must name.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/PackageIndex.h"
#include "files/SHA256.h"
#include "files/ZstdPatch.h"
#include "support/Nginx.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using package_index::Entry;
using package_index::Index;

// Builds two releases into one folder, reads back the index, patches and manifest that build
// wrote, and compares them with what unzip, zlib, zstd and the source runtime give. The suite's
// fixture starts a server first, because its address goes into the manifests, then builds r1 and
// r2 once and keeps an untouched copy. Tests share that folder, so the one that damages it
// restores it before each fault and at its end. The last test stands apart and repeats the build
// behind nginx to check byte ranges.
const std::string kTool = fwtest::binDir() + "/fernwatch-publish";
const std::string kOldVersion = FERNWATCH_E2E_RUNTIME;
// The version is also the runtime's folder name inside the package, so the same library has a
// different path in r1 and r2.
const std::string kNewVersion = std::string(FERNWATCH_E2E_RUNTIME) + "-u1";

std::string sha256Of(const std::string& bytes) {
  SHA256 sha;
  sha.update(bytes);
  return sha.final();
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

fwtest::RunResult publish(const std::vector<std::string>& args) {
  // The program's path goes in as the first argument, as argv[0]. Both spellings of the proxy
  // variable are set because tools differ in which one they read; requests to the local servers
  // must not go through a proxy.
  std::vector<std::string> argv = {kTool};
  argv.insert(argv.end(), args.begin(), args.end());
  fwtest::RunOptions options;
  options.env = {{"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}};
  options.timeoutSeconds = 300;
  return fwtest::run(kTool, argv, options);
}

// Changes bytes of the file at path here and there, as a rebuild of the
// same source at the next update does (the rest stays as it was).
void touchUp(const std::string& path, unsigned seed) {
  std::string bytes = fwtest::readFile(path);
  std::mt19937 random(seed);
  // The first 4096 bytes stay as they are. Each changed run is 200 to 499 bytes long, as the limit
  // is drawn again at every step, and the next run starts 150000 to 249999 bytes further on. The
  // margin of 512 keeps a run inside the file, so its size never changes; a file of 4608 bytes or
  // fewer is left alone. The fixed seed gives the same bytes on every run.
  for (std::size_t at = 4096; at + 512 < bytes.size(); at += 150000 + random() % 100000)
    for (std::size_t i = 0; i < 200 + random() % 300; ++i) bytes[at + i] = char(random());
  fwtest::writeFile(path, bytes);
}

// The runtime of the next update beside the fixture runtime.
std::string nextRuntime(const std::string& dir) {
  const std::string next = dir + "/" + kNewVersion;
  // Works on a copy, so the fixture runtime that r1 is built from stays unchanged.
  fs::copy(std::string(FERNWATCH_E2E_FIXTURES) + "/runtimes/" + kOldVersion, next,
           fs::copy_options::recursive);
  touchUp(next + "/lib/server/libjvm.so", 1);
  touchUp(next + "/lib/modules", 2);
  std::string extra(300000, '\0');
  std::mt19937 random(3);
  // Only 16 different byte values, so the content is compressible but not trivially so.
  for (char& c : extra) c = char(random() % 16);
  fwtest::writeFile(next + "/lib/libfernwatch-extra.so", extra);
  fwtest::writeFile(next + "/release", fwtest::readFile(next + "/release") + "PATCH=\"1\"\n");
  return next;
}

// Builds r1 (the fixture runtime) and r2 (the next one) into dir, served
// at baseUrl; answers r2's build output.
std::string buildReleases(const std::string& dir, const std::string& baseUrl,
                          const std::string& nextRuntimeDir) {
  // The order matters: r2 is built into the folder that already holds r1, and r2's index then
  // names r1 as its previous release. Both use the same jar, launcher and updater inputs.
  for (const auto& [release, runtime, version] :
       {std::tuple{std::string("r1"),
                   std::string(FERNWATCH_E2E_FIXTURES) + "/runtimes/" + kOldVersion, kOldVersion},
        std::tuple{std::string("r2"), nextRuntimeDir, kNewVersion}}) {
    auto built =
        publish({"build", dir, "--jar", std::string(FERNWATCH_E2E_FIXTURES) + "/sample-r1.jar",
                 "--runtime", runtime, "--runtime-version", version, "--launcher",
                 fwtest::binDir() + "/launcher", "--updater", fwtest::binDir() + "/nativeUpdater",
                 "--base-url", baseUrl, "--release", release});
    // EXPECT rather than ASSERT, because ASSERT can only return from a function without a result.
    EXPECT_EQ(built.exitCode, 0) << built.out << built.err;
    if (release == "r2") return built.out;
  }
  return "";
}

Index readIndex(const std::string& path) {
  Index index;
  // read answers a problem text, and an empty one means the index was read.
  EXPECT_EQ(package_index::read(fwtest::readFile(path), index), "") << path;
  return index;
}

Json::Value manifestOf(const std::string& dir) {
  Json::Value root;
  Json::Reader().parse(fwtest::readFile(dir + "/launcher.json"), root);
  return root;
}

// The file name inside the package at path, with unzip.
std::string unzipped(const std::string& package, const std::string& name) {
  // With -p unzip writes only the file's bytes to standard output, so the output is the content
  // itself.
  auto result = fwtest::run("/usr/bin/unzip", {"unzip", "-p", package, name});
  EXPECT_EQ(result.exitCode, 0) << name << result.err;
  return result.out;
}

// Raw deflate data of a ZIP entry inflated with zlib.
std::string inflated(const std::string& data, std::size_t size) {
  std::string out(size, '\0');
  z_stream stream{};
  // Negative window bits tell zlib to expect bare deflate data without its header and checksum,
  // which is how a ZIP stores it.
  inflateInit2(&stream, -MAX_WBITS);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // The whole input and output are given at once, so the stream must end in this single call. A
  // size too small for the content does not reach Z_STREAM_END and fails here.
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  inflateEnd(&stream);
  return out;
}

// fernwatch-publish serve DIR on a free port, as its own process.
class Serve {
 public:
  explicit Serve(const std::string& dir) : mPortFile(mTmp / "port") {
    // The folder must exist before the server starts; the releases are built into it only later.
    fs::create_directories(dir);
    mPid = fork();
    if (mPid == 0) {
      // In a process group of its own the server does not get signals the terminal sends to the
      // test's group, such as Ctrl-C.
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a test that crashed
      // Port 0 leaves the choice to the system, and the port file is how the test learns which
      // port it was.
      execl(kTool.c_str(), "fernwatch-publish", "serve", dir.c_str(), "--port", "0", "--port-file",
            mPortFile.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails; _exit leaves without running the test program's exit
      // handlers or flushing its copied buffers.
      _exit(127);
    }
    // Waits up to 10 seconds (1000 times 10 ms) for the port. url() depends on it, since std::stoi
    // throws on empty text.
    for (int i = 0; i < 1000 && fwtest::readFile(mPortFile).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~Serve() {
    kill(mPid, SIGTERM);
    // Collects the child, so that it is gone before its folder is deleted.
    waitpid(mPid, nullptr, 0);
  }
  std::string url(const std::string& path) const {
    // Going through a number drops a line end after the digits in the port file.
    return "http://127.0.0.1:" + std::to_string(std::stoi(fwtest::readFile(mPortFile))) + path;
  }

 private:
  // Declared before mPortFile because members are initialised in this order and the path is made
  // from the folder.
  fwtest::TempDir mTmp;
  std::string mPortFile;
  pid_t mPid = -1;
};

// Two releases built once for the suite, served by serve from site/rel; a
// copy of them as built in pristine.
class ReleaseIndexTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp = new fwtest::TempDir;
    // Has to run before the build, which writes the server's address and port into the manifests
    // and indexes.
    serve = new Serve(site());
    runtimeDir = new std::string(nextRuntime(tmp->path()));
    buildOutput = new std::string(buildReleases(rel(), serve->url("/rel"), *runtimeDir));
    // Taken before any test runs, so restore() can undo whatever a test does to the release
    // folder.
    fs::copy(rel(), pristine(), fs::copy_options::recursive);
  }
  static void TearDownTestSuite() {
    // The server goes first, while the folder it serves from still exists.
    delete serve;
    delete buildOutput;
    delete runtimeDir;
    delete tmp;
  }
  void SetUp() override {
    if (HasFatalFailure()) GTEST_SKIP();
    // If the suite's build failed, each test stops here rather than failing later on missing
    // files.
    ASSERT_TRUE(fs::exists(rel() + "/fernwatch-osx-r2.index"));
  }

  static std::string site() { return tmp->path() + "/site"; }
  static std::string rel() { return site() + "/rel"; }
  // Lies beside the site folder, not in it, so the server never serves the copy.
  static std::string pristine() { return tmp->path() + "/pristine"; }
  static std::string package(const std::string& release) {
    return rel() + "/fernwatch-osx-" + release + ".zip";
  }
  // Puts the release folder back as built.
  static void restore() {
    // Emptying first removes files a test added, and fs::copy without an overwrite option reports
    // an error for files that are already there. The server keeps running, as it serves the parent
    // folder.
    fs::remove_all(rel());
    fs::copy(pristine(), rel(), fs::copy_options::recursive);
  }

  static fwtest::TempDir* tmp;
  static Serve* serve;
  static std::string* runtimeDir;
  static std::string* buildOutput;
};

fwtest::TempDir* ReleaseIndexTest::tmp = nullptr;
Serve* ReleaseIndexTest::serve = nullptr;
std::string* ReleaseIndexTest::runtimeDir = nullptr;
std::string* ReleaseIndexTest::buildOutput = nullptr;

TEST_F(ReleaseIndexTest, TheIndexDescribesEveryEntryAsUnzipSeesIt) {
  const std::string indexPath = rel() + "/fernwatch-osx-r2.index";
  const Index index = readIndex(indexPath);
  const Json::Value named = manifestOf(rel())["osx"]["index"];
  EXPECT_EQ(named["url"].asString(), serve->url("/rel/fernwatch-osx-r2.index"));
  EXPECT_EQ(named["size"].asUInt64(), fs::file_size(indexPath));
  EXPECT_EQ(named["sha256"].asString(), sha256Of(fwtest::readFile(indexPath)));
  EXPECT_EQ(index.packageName, "fernwatch-osx-r2.zip");
  EXPECT_EQ(index.packageSize, fs::file_size(package("r2")));

  auto listing = fwtest::run("/usr/bin/unzip", {"unzip", "-Z1", package("r2")});
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  std::set<std::string> listed, indexed;
  std::istringstream lines(listing.out);
  for (std::string name; std::getline(lines, name);) listed.insert(name);
  // unzip lists folders with a slash at the end, while the index keeps the bare path and a flag.
  for (const Entry& e : index.entries) indexed.insert(e.path + (e.isDirectory ? "/" : ""));
  EXPECT_EQ(indexed, listed);

  const std::string bytes = fwtest::readFile(package("r2"));
  const std::string runtimePrefix = "Contents/runtime/jre-x64/" + kNewVersion + "/";
  int fromTree = 0;
  for (const Entry& e : index.entries) {
    SCOPED_TRACE(e.path);
    const std::string range = bytes.substr(e.offset, e.length);
    // The range must begin at the entry's local file header. The length 4 is given explicitly to
    // compare exactly the signature's bytes.
    ASSERT_EQ(range.substr(0, 4), std::string("PK\x03\x04", 4));
    const std::string name = e.path + (e.isDirectory ? "/" : "");
    // A local file header has 30 fixed bytes, and the name follows directly.
    EXPECT_EQ(range.substr(30, name.size()), name);
    if (e.isDirectory) continue;
    const std::string content = unzipped(package("r2"), e.path);
    EXPECT_EQ(content.size(), e.size);
    EXPECT_EQ(sha256Of(content), e.sha256);
    // Each entry's data ends its range.
    EXPECT_EQ(inflated(range.substr(e.length - e.compressed), e.size), content);
    if (e.path.rfind(runtimePrefix, 0) == 0) {
      const std::string file = *runtimeDir + "/" + e.path.substr(runtimePrefix.size());
      // The mask leaves the nine permission bits, without set-id or sticky bits.
      EXPECT_EQ(e.mode, unsigned(fs::status(file).permissions()) & 0777u);
      EXPECT_EQ(sha256Of(fwtest::readFile(file)), e.sha256);
      ++fromTree;
    }
  }
  // Guards against a prefix that matches nothing, which would skip the comparison with the source
  // runtime without a failure.
  EXPECT_GT(fromTree, 20);
}

TEST_F(ReleaseIndexTest, EveryPatchGivesTheNewFileWithLibzstdAndTheZstdTool) {
  const Index index = readIndex(rel() + "/fernwatch-osx-r2.index");
  const Index previous = readIndex(rel() + "/fernwatch-osx-r1.index");
  EXPECT_EQ(index.previousRelease, "r1");
  EXPECT_EQ(index.previousUrl, serve->url("/rel/fernwatch-osx-r1.zip"));
  EXPECT_EQ(index.previousSha256, sha256Of(fwtest::readFile(package("r1"))));
  std::set<std::string> patched;
  fwtest::TempDir work;
  for (const package_index::Patch& patch : index.patches) {
    SCOPED_TRACE(patch.name);
    patched.insert(patch.toPath);
    const std::string patchFile = rel() + "/" + patch.name;
    const std::string bytes = fwtest::readFile(patchFile);
    EXPECT_EQ(bytes.size(), patch.size);
    EXPECT_EQ(sha256Of(bytes), patch.sha256);
    // Both sides come out of the packages, not the source folders, since a patch has to work on
    // the files as they were shipped.
    const std::string old = unzipped(package("r1"), patch.fromPath);
    ASSERT_NE(previous.file(patch.fromPath), nullptr);
    EXPECT_EQ(sha256Of(old), patch.fromSha256);
    const std::string wanted = unzipped(package("r2"), patch.toPath);
    EXPECT_EQ(sha256Of(wanted), patch.toSha256);
    // A patch has to save a good deal: less than a quarter of the bytes that fetching the entry
    // itself takes.
    EXPECT_LT(bytes.size(), index.file(patch.toPath)->length / 4);
    std::string made;
    EXPECT_EQ(zstd_patch::apply(old, bytes, wanted.size(), made), "");
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
    EXPECT_TRUE(made == wanted);
    fwtest::writeFile(work / "old", old);
    // The work folder is shared by all rounds, so -f is needed to overwrite the previous round's
    // output.
    auto result =
        fwtest::run("/usr/bin/zstd", {"zstd", "-q", "-f", "-d", "--patch-from=" + (work / "old"),
                                      patchFile, "-o", work / "new"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fwtest::readFile(work / "new") == wanted);
  }
  // The large files that changed have one, found across the runtime's new
  // folder name; the small library and the added one have none.
  const std::string oldRuntime = "Contents/runtime/jre-x64/" + kOldVersion + "/";
  const std::string newRuntime = "Contents/runtime/jre-x64/" + kNewVersion + "/";
  EXPECT_TRUE(patched.count(newRuntime + "lib/server/libjvm.so"));
  EXPECT_TRUE(patched.count(newRuntime + "lib/modules"));
  EXPECT_FALSE(patched.count(newRuntime + "lib/libfernwatch-extra.so"));
  for (const package_index::Patch& patch : index.patches)
    if (patch.toPath.rfind(newRuntime, 0) == 0)
      EXPECT_EQ(patch.fromPath, oldRuntime + patch.toPath.substr(newRuntime.size()));
  // Every file over 1 MB that changed and had a previous version has one.
  std::set<std::string> had;
  // Keyed by digest and not by path, so an unchanged file counts as present even though the
  // runtime's folder has a new name.
  for (const Entry& e : previous.entries) had.insert(e.sha256);
  for (const Entry& e : index.entries)
    if (!e.isDirectory && e.size > 1000000 && !had.count(e.sha256))
      EXPECT_TRUE(patched.count(e.path)) << e.path;
  EXPECT_EQ(index.patches.size(), 3u) << "libjvm.so, lib/modules and the stamped launcher";
}

// What build says an update from r1 downloads, against the indexes.
TEST_F(ReleaseIndexTest, BuildReportsWhatAnUpdateFromThePreviousReleaseDownloads) {
  const Index index = readIndex(rel() + "/fernwatch-osx-r2.index");
  const Index previous = readIndex(rel() + "/fernwatch-osx-r1.index");
  std::set<std::string> had;
  for (const Entry& e : previous.entries) had.insert(e.sha256);
  std::map<std::string, std::uint64_t> patchOf;
  for (const auto& p : index.patches) patchOf[p.toPath] = p.size;
  const std::uint64_t indexSize = fs::file_size(rel() + "/fernwatch-osx-r2.index");
  // Either way the index itself has to be downloaded, so both sums start with its size.
  std::uint64_t without = indexSize, with = indexSize;
  for (const Entry& e : index.entries) {
    // Content that r1 already has under any path costs nothing.
    if (e.isDirectory || had.count(e.sha256)) continue;
    without += e.length;
    // A patch takes the place of the entry's range; entries without a patch are counted in full in
    // both sums.
    with += patchOf.count(e.path) ? patchOf[e.path] : e.length;
  }
  auto grouped = [](std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      // A comma goes in where the digits left are a multiple of three: 1234567 gets one at
      // positions 1 and 4 and becomes 1,234,567. The test for i > 0 keeps 123456 from starting
      // with a comma.
      if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
      out += digits[i];
    }
    return out;
  };
  // The text after the number makes sure the whole number is compared, not only its first digits.
  const std::string line = "native update from r1: " + grouped(with) + " bytes with patches (";
  EXPECT_TRUE(has(*buildOutput, line)) << line << "\n" << *buildOutput;
  EXPECT_TRUE(has(*buildOutput, grouped(without) + " without (")) << *buildOutput;
  EXPECT_TRUE(has(*buildOutput, "the whole package " + grouped(index.packageSize) + " bytes"))
      << *buildOutput;
  EXPECT_LT(with, without / 4);
  EXPECT_LT(without, index.packageSize);
  // The files to upload name the index and the patches.
  EXPECT_TRUE(has(*buildOutput, "fernwatch-osx-r2.index")) << *buildOutput;
  for (const auto& p : index.patches) EXPECT_TRUE(has(*buildOutput, p.name + "  ")) << p.name;
}

TEST_F(ReleaseIndexTest, VerifyPassesTheReleaseAsServeServesIt) {
  auto result = publish({"verify", serve->url("/rel/launcher.json")});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_TRUE(
      has(result.out, "ok      package index: " + serve->url("/rel/fernwatch-osx-r2.index")))
      << result.out;
  EXPECT_TRUE(has(result.out, "ok      package ranges: the server serves ranges")) << result.out;
  EXPECT_TRUE(has(result.out, "ok      patches: 3 from r1")) << result.out;
}

// Rewrites the index of r2 with change applied, and the manifest's size and
// digest of it, so that only the index's content is wrong.
void rewriteIndex(const std::string& dir, const std::function<void(Index&)>& change) {
  const std::string path = dir + "/fernwatch-osx-r2.index";
  Index index;
  // A failed ASSERT returns from this function only; the calling test goes on with the files as
  // they are.
  ASSERT_EQ(package_index::read(fwtest::readFile(path), index), "");
  change(index);
  std::string problem;
  const std::string text = package_index::write(index, problem);
  ASSERT_EQ(problem, "");
  fwtest::writeFile(path, text);
  Json::Value root = manifestOf(dir);
  // Without the new size and digest verify would stop at the index not matching the manifest and
  // never reach the changed content.
  root["osx"]["index"]["size"] = Json::UInt64(text.size());
  root["osx"]["index"]["sha256"] = sha256Of(text);
  fwtest::writeFile(dir + "/launcher.json", Json::StyledWriter().write(root));
}

TEST_F(ReleaseIndexTest, VerifyNamesTheFirstFault) {
  const std::string indexUrl = serve->url("/rel/fernwatch-osx-r2.index");
  struct Row {
    const char* what;
    std::function<void()> breakIt;
    std::string line;
  };
  const Row rows[] = {
      {"an index other than the manifest's",
       [] {
         const std::string path = rel() + "/fernwatch-osx-r2.index";
         std::string text = fwtest::readFile(path);
         // Turns the first 0644 into 7644. The size stays the same and the manifest is not
         // updated, so the digest alone gives the change away.
         text[text.find("0644")] = '7';
         fwtest::writeFile(path, text);
       },
       "FAILED  package index: " + indexUrl + " has SHA-256 "},
      {"a tampered entry digest",
       [] {
         // The manifest matches the rewritten index, so the fault shows only when the entry's data
         // is inflated and hashed.
         rewriteIndex(rel(), [](Index& index) {
           for (Entry& e : index.entries)
             if (e.path == "Contents/Info.plist") e.sha256 = std::string(64, '0');
         });
       },
       "FAILED  package index: Contents/Info.plist: the data inflates to SHA-256 "},
      {"a wrong offset",
       [] { rewriteIndex(rel(), [](Index& index) { index.entries.back().offset += 1; }); },
       "FAILED  package index: " +
           readIndex(pristine() + "/fernwatch-osx-r2.index").entries.back().path + ": offset "},
      {"a patch that does not give the target",
       [] {
         // A patch of the right file made from another source.
         const Index index = readIndex(rel() + "/fernwatch-osx-r2.index");
         const auto& patch = index.patches.front();
         fwtest::TempDir work;
         fwtest::writeFile(work / "target", unzipped(package("r2"), patch.toPath));
         // A source with other content than the real old file: the result is a well-formed patch
         // that cannot rebuild the target from r1's file.
         fwtest::writeFile(work / "other", unzipped(package("r1"), "Contents/Info.plist") +
                                               std::string(100000, 'x'));
         auto made = fwtest::run("/usr/bin/zstd",
                                 {"zstd", "-q", "-f", "-19", "--patch-from=" + (work / "other"),
                                  work / "target", "-o", rel() + "/" + patch.name});
         ASSERT_EQ(made.exitCode, 0) << made.err;
         const std::string bytes = fwtest::readFile(rel() + "/" + patch.name);
         // Records the replaced patch's own size and digest, so that only applying it can fail.
         rewriteIndex(rel(), [&](Index& changed) {
           changed.patches.front().size = bytes.size();
           changed.patches.front().sha256 = sha256Of(bytes);
         });
       },
       "FAILED  patches: fernwatch-osx-r2-from-r1.1.zst on "},
      {"a patch missing from the server",
       [] { fs::remove(rel() + "/fernwatch-osx-r2-from-r1.2.zst"); },
       "FAILED  patches: " + serve->url("/rel/fernwatch-osx-r2-from-r1.2.zst") + " "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each fault starts from the release as built; otherwise the faults of earlier rows would add
    // up and the count below would be wrong.
    restore();
    row.breakIt();
    auto result = publish({"verify", serve->url("/rel/launcher.json")});
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_TRUE(has(result.out, row.line)) << row.line << "\n" << result.out;
    EXPECT_TRUE(has(result.out, "Release has problems")) << result.out;
    int failed = 0;
    // Moving on by one after each match keeps find from returning the same place again. One fault
    // must give exactly one FAILED line.
    for (std::size_t at = 0; (at = result.out.find("FAILED", at)) != std::string::npos; ++at)
      ++failed;
    EXPECT_EQ(failed, 1) << result.out;
  }
  // Leaves the folder as built, so the other tests pass in whatever order they run.
  restore();
}

// A real nginx serving the release folder: verify fetches one entry by
// Range, and curl's range of one entry inflates to the runtime's file.
TEST(ReleaseIndexNginx, RangesOfTheServedPackageGiveTheFiles) {
  fwtest::TempDir root;
  fwtest::Nginx nginx(root.path(), "");
  if (!nginx.running()) GTEST_SKIP() << nginx.problem();
  const std::string runtime = nextRuntime(root.path());
  buildReleases(root / "rel", nginx.url("/rel"), runtime);
  auto result = publish({"verify", nginx.url("/rel/launcher.json")});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_TRUE(has(result.out, "ok      package ranges: the server serves ranges")) << result.out;
  EXPECT_TRUE(has(result.out, "ok      patches: 3 from r1")) << result.out;
  bool rangeServed = false;
  // Status 206 is partial content, the proof that verify asked for a range and nginx answered with
  // one; a single such request is enough.
  for (const auto& r : nginx.requests("/rel/fernwatch-osx-r2.zip")) rangeServed |= r.status == 206;
  EXPECT_TRUE(rangeServed);

  const Index index = readIndex(root / "rel/fernwatch-osx-r2.index");
  const std::string path = "Contents/runtime/jre-x64/" + kNewVersion + "/lib/server/libjvm.so";
  const Entry* entry = index.file(path);
  ASSERT_NE(entry, nullptr);
  // Both ends of an HTTP range are included, hence the minus one: offset 100 with length 50 asks
  // for 100-149.
  const std::string range =
      std::to_string(entry->offset) + "-" + std::to_string(entry->offset + entry->length - 1);
  auto fetched = fwtest::run("/usr/bin/curl", {"curl", "-sS", "--fail", "-r", range,
                                               nginx.url("/rel/fernwatch-osx-r2.zip")});
  ASSERT_EQ(fetched.exitCode, 0) << fetched.err;
  // A server that ignores ranges answers with the whole package and status 200, which --fail
  // accepts, so the size has to be checked.
  ASSERT_EQ(fetched.out.size(), entry->length);
  EXPECT_EQ(fetched.out.substr(30, path.size()), path);
  // The header and name come first in the range, so the compressed data is its last
  // entry->compressed bytes.
  const std::string file =
      inflated(fetched.out.substr(entry->length - entry->compressed), entry->size);
  EXPECT_TRUE(file == fwtest::readFile(runtime + "/lib/server/libjvm.so"));
}

}  // namespace
