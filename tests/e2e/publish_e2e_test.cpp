// fernwatch-publish build, serve and verify on real releases: a good one,
// broken ones, and bad input.
#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "E2eFixture.h"
#include "support/TestContent.h"

namespace e2e {
namespace {

using PublishTest = EndToEndTest;

// Starts the built tool as a process, so the exit code and the printed lines checked here are what
// a publisher would see. The list holds the program's own name first, then the arguments. No key
// is passed, so tests of signatures call the tool themselves with --key.
fwtest::RunResult verify(const std::string& url) {
  return fwtest::run(publishTool(), {"fernwatch-publish", "verify", url});
}

std::string readManifest(const std::string& dir) {
  return fwtest::readFile(dir + "/launcher.json");
}

// Reads the file again at each call, so a value taken before a build and one taken after it can be
// compared. The parser's result is not looked at here; a test about the manifest being valid JSON
// has to assert on the parser itself, as the first test does. It may also be called before a
// manifest exists, as the first signed publishing step does.
Json::Value manifestOf(const std::string& dir) {
  Json::Value root;
  Json::Reader().parse(readManifest(dir), root);
  return root;
}

// Takes the digest from the system's own program, so the expected value does not come from the
// code under test. That program prints 64 hexadecimal digits (32 bytes, two digits each) and then
// the file name, which the cut drops. If it printed nothing, the result is empty and the
// comparison fails.
std::string sha256sum(const std::string& path) {
  auto result = fwtest::run("/usr/bin/sha256sum", {"sha256sum", path});
  return result.out.substr(0, 64);
}

// An empty JAVA_HOME counts as unset, and the pointer is tested before it is read because getenv
// gives null for a missing variable. The same path serves to compile jars and to predict which
// jdeps build will name.
std::string javaHome() {
  const char* home = std::getenv("JAVA_HOME");
  return home && *home ? home : "/usr/lib/jvm/java-17-openjdk-amd64";
}

// Compiles net.fernwatch.launcher.Main with body as its main method's body
// into dir/name.jar, with the JDK's javac and jar.
std::string compileJar(const std::string& dir, const std::string& name, const std::string& body) {
  // The folders must follow the package name and the file must be named after its public class, or
  // javac refuses it. The name in front keeps the sources of several jars in one folder apart.
  const std::string src = dir + "/" + name + "-src/net/fernwatch/launcher/Main.java";
  fwtest::writeFile(src,
                    "package net.fernwatch.launcher;\npublic class Main {\n"
                    "  public static void main(String[] args) throws Exception {\n" +
                        body + "\n  }\n}\n");
  const std::string classes = dir + "/" + name + "-classes";
  // With --release 17 the class files and the usable library stay at Java 17 even when JAVA_HOME
  // holds a newer JDK, so the jar can be judged against the test runtime.
  auto compiled =
      fwtest::run(javaHome() + "/bin/javac", {"javac", "--release", "17", "-d", classes, src});
  // EXPECT and not ASSERT, because an ASSERT returns without a value and this function must return
  // a path. After a failed compile the test therefore goes on, already marked as failed.
  EXPECT_EQ(compiled.exitCode, 0) << compiled.err;
  const std::string jar = dir + "/" + name + ".jar";
  // The -C option enters the classes folder before adding ".", so entries start at net/ as a class
  // path needs, and not with the path of the temporary folder.
  auto packed =
      fwtest::run(javaHome() + "/bin/jar", {"jar", "--create", "--file", jar, "--main-class",
                                            "net.fernwatch.launcher.Main", "-C", classes, "."});
  EXPECT_EQ(packed.exitCode, 0) << packed.err;
  return jar;
}

// Every file of dir with its content, to tell that a refusal changed nothing.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  // The map goes from full path to SHA-1, or to "dir" for anything that is not a regular file.
  // Comparing two maps thus shows a file added, removed or rewritten, and a new empty folder too.
  // Times and permissions are not part of it, so two snapshots can be equal although a file was
  // rewritten with the same bytes.
  std::map<std::string, std::string> files;
  // With an error code given, a folder that does not exist yields an empty map instead of an
  // exception. The signed publishing steps take a snapshot before the first release is built.
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(dir, ec))
    files[e.path().string()] = e.is_regular_file() ? File(e.path().string()).getSHA1() : "dir";
  return files;
}

// Counts line ends, not lines of text: "a\n" gives 1 and "a" gives 0. A refusal that must count 1
// therefore has to end its line as well as keep to one.
int lineCount(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

TEST_F(PublishTest, BuildWritesTheManifestTheLauncherReads) {
  publishOrFail(ReleaseRecipe{});
  Json::Value root;
  ASSERT_TRUE(Json::Reader().parse(readManifest(releaseDir()), root));
  // The members directly under "java" describe the unpacked jar, so they are compared with the jar
  // given to build. Those under "lzma" describe the download, so they are compared with the packed
  // file in the release folder. Mixing the two up would still give well-formed digests, which is
  // why both are checked.
  EXPECT_EQ(root["java"]["sha1"].asString(), File(sampleJar("r1")).getSHA1());
  EXPECT_EQ(root["java"]["lzma"]["url"].asString(), server.url("/release/" + jarFile("r1")));
  EXPECT_EQ(root["java"]["lzma"]["sha1"].asString(),
            File(releaseDir() + "/" + jarFile("r1")).getSHA1());
  const Json::Value& osx = root["osx"];
  EXPECT_EQ(osx["applink"].asString(), server.url("/release/" + packageFile("r1")));
  EXPECT_EQ(osx["downloadhash"].asString(), File(releaseDir() + "/" + packageFile("r1")).getSHA1());
  EXPECT_EQ(osx["64"]["jre"]["version"].asString(), runtimeVersion());
  // SHA-256s and sizes as sha256sum and the files say.
  const std::string jar = releaseDir() + "/" + jarFile("r1");
  const std::string package = releaseDir() + "/" + packageFile("r1");
  EXPECT_EQ(root["java"]["sha256"].asString(), sha256sum(sampleJar("r1")));
  EXPECT_EQ(root["java"]["size"].asUInt64(), fs::file_size(sampleJar("r1")));
  EXPECT_EQ(root["java"]["lzma"]["sha256"].asString(), sha256sum(jar));
  EXPECT_EQ(root["java"]["lzma"]["size"].asUInt64(), fs::file_size(jar));
  EXPECT_EQ(osx["downloadsha256"].asString(), sha256sum(package));
  EXPECT_EQ(osx["downloadsize"].asUInt64(), fs::file_size(package));
  EXPECT_FALSE(osx["64"]["jre"].isMember("sha256")) << "the runtime names no download";
  // A folder without an earlier release starts at 1, and an unsigned release gets no expiry unless
  // one is asked for. Later tests count on from this number.
  EXPECT_EQ(root["sequence"].asInt64(), 1);
  EXPECT_FALSE(root.isMember("expires"));
  // The package's launcher is stamped: it differs from the build's.
  EXPECT_NE(osx["apphash"].asString(), File(fwtest::binDir() + "/launcher").getSHA1());
  // The package index beside the package, named with its size and digest.
  const std::string index = releaseDir() + "/fernwatch-osx-r1.index";
  EXPECT_EQ(osx["index"]["url"].asString(), server.url("/release/fernwatch-osx-r1.index"));
  EXPECT_EQ(osx["index"]["sha256"].asString(), sha256sum(index));
  EXPECT_EQ(osx["index"]["size"].asUInt64(), fs::file_size(index));
  // Nothing but the release is left in the folder.
  std::set<std::string> names;
  // The whole set of names is compared, not just the presence of the expected ones, so a temporary
  // file left behind by build fails the test.
  for (auto& e : fs::directory_iterator(releaseDir())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{jarFile("r1"), packageFile("r1"),
                                          "fernwatch-osx-r1.index", "launcher.json"}));
}

TEST_F(PublishTest, PackageHoldsADirectoryEntryBeforeEveryFile) {
  publishOrFail(ReleaseRecipe{});
  // The -Z1 option prints bare names, one a line, in the order the archive stores them. That order
  // is what the test is about, so the listing must not be sorted.
  auto listing =
      fwtest::run("/usr/bin/unzip", {"unzip", "-Z1", releaseDir() + "/" + packageFile("r1")});
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  std::set<std::string> seen;
  std::istringstream lines(listing.out);
  std::string name;
  int files = 0;
  while (std::getline(lines, name)) {
    // Finds the folder an entry lies in. A folder entry first loses its final slash, then
    // everything after the last slash is cut. "Contents/MacOS/launcher" gives "Contents/MacOS/",
    // "Contents/MacOS/" gives "Contents/", and "Contents/" gives "", because rfind returns npos
    // and npos + 1 is 0. An empty parent needs no entry before it.
    std::string parent = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    parent = parent.substr(0, parent.rfind('/') + 1);
    if (!parent.empty()) {
      EXPECT_TRUE(seen.count(parent)) << name << " comes before " << parent;
    }
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(name.rfind("Contents/", 0), 0u) << name;
    if (name.back() != '/') ++files;
    seen.insert(name);
  }
  for (const std::string& expected : std::vector<std::string>{
           "Contents/MacOS/launcher", "Contents/Info.plist",
           "Contents/Fernwatch Updater.app/Contents/MacOS/nativeUpdater",
           "Contents/Fernwatch Updater.app/Contents/Info.plist",
           "Contents/runtime/jre-x64/" + runtimeVersion() + "/lib/jli/libjli.dylib",
           "Contents/runtime/jre-x64/" + runtimeVersion() + "/bin/java"})
    EXPECT_TRUE(seen.count(expected)) << expected;
  // A lower bound well above the six names looked for, so a package that held little more than
  // those would not pass. Folder entries are not counted.
  EXPECT_GT(files, 20);
}

TEST_F(PublishTest, VerifyPassesAGoodRelease) {
  publishOrFail(ReleaseRecipe{});
  // The exit code and the text are checked separately: a release that ended in success while one
  // of its items printed FAILED would be caught by the last line.
  auto result = verify(manifestUrl());
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_TRUE(has(result.out, "Release is good")) << result.out;
  EXPECT_FALSE(has(result.out, "FAILED")) << result.out;
}

// Rewrites the manifest with one member changed.
void setManifestMember(const std::string& dir, const std::string& section, const std::string& key,
                       const std::string& value) {
  Json::Value root;
  Json::Reader().parse(fwtest::readFile(dir + "/launcher.json"), root);
  // The value is stored as a JSON string, which suits digests. Sizes must be JSON numbers and go
  // through setManifestValue or a rewrite of their own. Missing members are created, and the whole
  // file is written out again in the writer's own layout.
  root[section][key] = value;
  fwtest::writeFile(dir + "/launcher.json", Json::StyledWriter().write(root));
}

// Replaces Contents/Info.plist in the package with one naming program, and
// publishes the package's new digest, so that only the content is wrong.
void renameProgramInPackage(const std::string& dir, const std::string& program) {
  fwtest::TempDir work;
  fwtest::writeFile(work / "Contents/Info.plist",
                    "<plist><dict><key>CFBundleExecutable</key><string>" + program +
                        "</string></dict></plist>\n");
  fwtest::RunOptions options;
  // zip stores the names as they are given to it, so it has to run inside the work folder for the
  // entry to be called Contents/Info.plist. With an archive that already exists, it replaces the
  // entry of that name and keeps the others.
  options.cwd = work.path();
  auto zipped = fwtest::run(
      "/usr/bin/zip", {"zip", "-q", dir + "/" + packageFile("r1"), "Contents/Info.plist"}, options);
  ASSERT_EQ(zipped.exitCode, 0) << zipped.err;
  const std::string package = dir + "/" + packageFile("r1");
  // The digests and the size are taken after zip has rewritten the package. Were one of them left
  // as it was, verify would find the download itself wrong, and the case would not show that the
  // content is looked at.
  setManifestMember(dir, "osx", "downloadhash", File(package).getSHA1());
  setManifestMember(dir, "osx", "downloadsha256", sha256sum(package));
  // The manifest is read again after the two digests were stored. A copy read earlier would put
  // the old digests back when it is written. The size is set here because setManifestMember writes
  // strings.
  Json::Value root = manifestOf(dir);
  root["osx"]["downloadsize"] = Json::UInt64(fs::file_size(package));
  fwtest::writeFile(dir + "/launcher.json", Json::StyledWriter().write(root));
}

// One way to damage a release. The function gets the release folder and changes files in it, the
// first text names the case in a failure message, and the last is a part of verify's output that
// must appear.
struct Breakage {
  const char* what;
  std::function<void(const std::string& dir)> breakIt;
  const char* failedItem;
};

// Sets a member of the manifest to a JSON value.
void setManifestValue(const std::string& dir, const std::vector<std::string>& path,
                      const Json::Value& value) {
  Json::Value root = manifestOf(dir);
  Json::Value* at = &root;
  // Steps down one key at a time with a pointer, since assigning to a reference would overwrite
  // the value instead of moving on. For {"java", "lzma", "size"} it ends at that number inside
  // root, so the assignment below changes root itself. A key that is missing is created on the
  // way.
  for (auto& key : path) at = &(*at)[key];
  *at = value;
  fwtest::writeFile(dir + "/launcher.json", Json::StyledWriter().write(root));
}

TEST_F(PublishTest, VerifyNamesWhatIsBrokenInARelease) {
  // A jar that needs java.logging, which the runtime lacks, published with
  // every digest right: only the module check can find it.
  const std::string loggingJar = compileJar(
      root + "/inputs", "logging", "java.util.logging.Logger.getLogger(\"x\").info(\"hi\");");
  // Packs the jar with the tool's own lzma command over the published file, then describes both
  // forms in the manifest. The packed file must be in place before its digests are taken. The
  // jar's path is captured by reference, so this function must be called while the test is still
  // running, as the loop below does.
  auto swapInLoggingJar = [&](const std::string& dir) {
    const std::string packed = dir + "/" + jarFile("r1");
    auto made = fwtest::run(publishTool(), {"fernwatch-publish", "lzma", loggingJar, packed});
    // Inside a lambda an ASSERT leaves just the lambda. The loop would still run verify on the
    // half-changed release, with the test already marked as failed.
    ASSERT_EQ(made.exitCode, 0) << made.err;
    setManifestValue(dir, {"java", "sha1"}, File(loggingJar).getSHA1());
    setManifestValue(dir, {"java", "sha256"}, sha256sum(loggingJar));
    setManifestValue(dir, {"java", "size"}, Json::UInt64(fs::file_size(loggingJar)));
    setManifestValue(dir, {"java", "lzma", "sha1"}, File(packed).getSHA1());
    setManifestValue(dir, {"java", "lzma", "sha256"}, sha256sum(packed));
    setManifestValue(dir, {"java", "lzma", "size"}, Json::UInt64(fs::file_size(packed)));
  };
  const std::vector<Breakage> cases = {
      {"a package size that is not the file's",
       [](const std::string& dir) {
         setManifestValue(dir, {"osx", "downloadsize"}, 12345);
       },
       "FAILED  native launcher package: "},
      {"a package SHA-256 that is not the file's",
       [](const std::string& dir) {
         setManifestValue(dir, {"osx", "downloadsha256"}, std::string(64, '0'));
       },
       "FAILED  native launcher package: "},
      {"a packed jar SHA-256 that is not the file's",
       [](const std::string& dir) {
         // 64 digits is the right length for a SHA-256 in hexadecimal, so the manifest stays well
         // formed and the refusal has to come from comparing it with the download.
         setManifestValue(dir, {"java", "lzma", "sha256"}, std::string(64, 'f'));
       },
       "FAILED  launcher jar download: "},
      {"an unpacked jar size that is not the jar's",
       [](const std::string& dir) {
         // The digests stay right here, so the download passes and the mismatch shows after
         // unpacking, which is why the expected text speaks of what the jar unpacks to.
         setManifestValue(dir, {"java", "size"}, 1);
       },
       "FAILED  launcher jar: unpacks to "},
      {"a jar that needs a module the runtime lacks", swapInLoggingJar,
       "FAILED  modules: the runtime lacks modules the jar needs: java.logging"},
      {"altered jar download",
       [](const std::string& dir) { fwtest::writeFile(dir + "/" + jarFile("r1"), "garbage"); },
       "FAILED  launcher jar download"},
      {"missing package", [](const std::string& dir) { fs::remove(dir + "/" + packageFile("r1")); },
       "FAILED  native launcher package: HTTP 404"},
      {"manifest that is not JSON",
       [](const std::string& dir) { fwtest::writeFile(dir + "/launcher.json", "<html>"); },
       "FAILED  manifest"},
      {"apphash of another launcher",
       [](const std::string& dir) {
         // 40 digits is the length of a SHA-1. The package and its own digests are untouched, so
         // verify has to open the package and hash the launcher inside to notice this.
         setManifestMember(dir, "osx", "apphash", std::string(40, 'a'));
       },
       "FAILED  native launcher: Contents/MacOS/launcher has sha1"},
      {"jar digest in upper case",
       [](const std::string& dir) {
         // The same digest in another spelling: digits stay and a to f become A to F. The download
         // is intact, so the expected failure shows that verify does not accept upper case, even
         // for the right value.
         std::string sha1 = File(dir + "/" + jarFile("r1")).getSHA1();
         for (auto& c : sha1) c = static_cast<char>(toupper(c));
         Json::Value root;
         Json::Reader().parse(fwtest::readFile(dir + "/launcher.json"), root);
         root["java"]["lzma"]["sha1"] = sha1;
         fwtest::writeFile(dir + "/launcher.json", Json::StyledWriter().write(root));
       },
       "FAILED  launcher jar download"},
      {"a hand-edited manifest whose java part is a list",
       [](const std::string& dir) {
         // Wraps the correct "java" object in a list of one element. Its members are all still
         // there, one level deeper, so verify must report the type it found and not a missing
         // member or a crash.
         Json::Value list(Json::arrayValue);
         list.append(manifestOf(dir)["java"]);
         setManifestValue(dir, {"java"}, list);
       },
       "FAILED  manifest: \"java\" is an array, not an object"},
      {"Info.plist naming another program",
       [](const std::string& dir) { renameProgramInPackage(dir, "Fernwatch"); },
       "Contents/Info.plist names "},
  };
  // One release, published once; each case breaks a fresh copy of it.
  publishOrFail(ReleaseRecipe{});
  // The copy lies beside the release folder, not in it, so it is not served as part of the release
  // and removing the release folder leaves it alone.
  const std::string pristine = root + "/pristine-release";
  fs::copy(releaseDir(), pristine, fs::copy_options::recursive);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is emptied before the copy, so nothing a former case wrote or removed carries
    // over. The cases can be reordered or extended freely because of this.
    fs::remove_all(releaseDir());
    fs::copy(pristine, releaseDir(), fs::copy_options::recursive);
    c.breakIt(releaseDir());
    auto result = verify(manifestUrl());
    // Exit code 1 stands for a release with problems; 2 is kept for mistakes in the command line,
    // as the test of command lines shows. The summary line is required as well as the line for the
    // item.
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_TRUE(has(result.out, c.failedItem)) << result.out;
    EXPECT_TRUE(has(result.out, "Release has problems")) << result.out;
  }
}

TEST_F(PublishTest, VerifyReportsAnUnreachableServer) {
  std::string gone;
  {
    // The server lives just for this inner scope. Its address is real and could be bound a moment
    // ago, but nothing of this test listens there once verify runs.
    fwtest::LoopbackServer closed;
    gone = closed.url("/launcher.json");
  }
  auto result = verify(gone);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(has(result.out, "FAILED  manifest: no answer from " + gone)) << result.out;
  // An address whose scheme verify cannot use must fail too. Only success is ruled out, since this
  // may end as a usage error or as a failed check.
  EXPECT_NE(verify("ftp://example/launcher.json").exitCode, 0);
}

// Each refusal is one line naming the problem, exit code 1, and the output
// folder exactly as it was (not even made when it was not there).
TEST_F(PublishTest, BuildRefusesAReleaseThatCannotRunAndLeavesTheFolderAlone) {
  // A good r1 has to be there first: it gives the folder content that must survive, and it is the
  // previous release that the row for the kept package compares with.
  publishOrFail(ReleaseRecipe{});
  const auto before = snapshot(releaseDir());
  const std::string work = root + "/inputs";
  fwtest::writeFile(work + "/notes.txt", "not a jar at all\n");
  // These are the four bytes a Java class file begins with. The jar made from it is a proper ZIP
  // archive, so the refusal must be about the missing main class and not about the format.
  fwtest::writeFile(work + "/other/Other.class", "\xca\xfe\xba\xbe");
  fwtest::RunOptions inOther;
  inOther.cwd = work + "/other";
  auto zipped =
      fwtest::run("/usr/bin/zip", {"zip", "-q", work + "/other.jar", "Other.class"}, inOther);
  ASSERT_EQ(zipped.exitCode, 0) << zipped.err;
  const std::string loggingJar =
      compileJar(work, "logging", "java.util.logging.Logger.getLogger(\"x\").info(\"hi\");");
  // Enough of a runtime to look like one, with a release file and a library but without the launch
  // library, so that the one missing part is what build has to name.
  fwtest::writeFile(work + "/no-jli/release", "MODULES=\"java.base\"\n");
  fwtest::writeFile(work + "/no-jli/lib/libjava.so", "");

  struct Row {
    const char* what;
    std::string jar;      // "" is the sample
    std::string runtime;  // "" is the fixture's
    std::string out;      // "" is the release folder
    std::vector<std::string> args;
    std::string message;
  };
  // This folder is not made by the test. It is checked after each row, so a refused build that
  // created its output folder before finding the problem would be noticed.
  const std::string fresh = root + "/fresh-out";
  const std::vector<Row> rows = {
      {"a file that is not a jar", work + "/notes.txt", "", "", {}, "not a jar (no ZIP archive)"},
      {"a jar without the main class",
       work + "/other.jar",
       "",
       "",
       {},
       "the jar has no main class net.fernwatch.launcher.Main"},
      {"a missing jar", work + "/missing.jar", "", "", {}, "launcher jar not found"},
      {"a runtime without its launch library",
       "",
       work + "/no-jli",
       "",
       {},
       "not a runtime home (no launch library lib/jli/libjli.dylib)"},
      {"a missing runtime", "", root + "/nowhere", "", {}, "runtime not found"},
      {"a runtime that lacks a module the jar needs",
       loggingJar,
       "",
       "",
       {},
       "the runtime lacks modules the jar needs: java.logging"},
      {"a release name with a path in it",
       "",
       "",
       "",
       {"--release", "r2/../x"},
       "release name must be"},
      {"a signing key that is no key", "", "", "", {"--sign", work + "/notes.txt"}, "--sign: "},
      {"--keep-native with a jar the kept package's runtime cannot run",
       loggingJar,
       "",
       "",
       {"--keep-native"},
       "--keep-native: r1's package: the runtime lacks modules the jar needs: java.logging"},
      {"--keep-native with no previous release",
       "",
       "",
       fresh,
       {"--keep-native"},
       "--keep-native needs a previous release"},
      {"--previous naming a folder without a release",
       "",
       "",
       "",
       {"--previous", work},
       "no previous release in " + work},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ReleaseRecipe recipe;
    // The recipe is used just for its default runtime folder. The command line below is written
    // out in full because a row may replace the jar, the runtime or the output folder.
    if (!row.runtime.empty()) recipe.runtimeDir = row.runtime;
    std::vector<std::string> args = {"fernwatch-publish",
                                     "build",
                                     row.out.empty() ? releaseDir() : row.out,
                                     "--jar",
                                     row.jar.empty() ? sampleJar("r2") : row.jar,
                                     "--runtime",
                                     recipe.runtimeDir,
                                     "--launcher",
                                     fwtest::binDir() + "/launcher",
                                     "--updater",
                                     fwtest::binDir() + "/nativeUpdater",
                                     "--base-url",
                                     server.url("/release")};
    // The row about release names brings its own --release, and giving the option twice would test
    // something else. The other rows get r2, which differs from the r1 already in the folder.
    if (std::find(row.args.begin(), row.args.end(), "--release") == row.args.end())
      args.insert(args.end(), {"--release", "r2"});
    args.insert(args.end(), row.args.begin(), row.args.end());
    auto result = fwtest::run(publishTool(), args);
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_EQ(lineCount(result.err), 1) << result.err;
    EXPECT_TRUE(has(result.err, row.message)) << result.err;
    EXPECT_EQ(snapshot(releaseDir()), before);
    EXPECT_FALSE(fs::exists(fresh));
  }
}

TEST_F(PublishTest, BuildRefusesLowerSequencesAndWritesExpiry) {
  publishOrFail(ReleaseRecipe{});
  ReleaseRecipe next;
  next.name = "r2";
  next.jarRelease = "r2";
  // The numbers through this test are: 1 for r1, 2 for r2 by counting on, 10 for r3 because it is
  // given, 9 refused, and then 11 for r4 by counting on from 10. A gap is allowed, a step back is
  // not.
  publishOrFail(next);
  EXPECT_EQ(manifestOf(releaseDir())["sequence"].asInt64(), 2);
  next.name = "r3";
  next.extraArgs = {"--sequence", "10"};
  publishOrFail(next);
  EXPECT_EQ(manifestOf(releaseDir())["sequence"].asInt64(), 10);
  const auto before = snapshot(releaseDir());
  next.name = "r4";
  next.extraArgs = {"--sequence", "9"};
  auto lower = publish(next);
  EXPECT_EQ(lower.exitCode, 1);
  EXPECT_TRUE(has(lower.err, "sequence 9 is lower than the previous 10")) << lower.err;
  EXPECT_EQ(snapshot(releaseDir()), before);
  // Replaces the refused --sequence 9 as well as adding the expiry, so this build chooses its own
  // number. The name r4 can be used again because the refused build left nothing behind.
  next.extraArgs = {"--expires-in", "30"};
  publishOrFail(next);
  Json::Value manifest = manifestOf(releaseDir());
  EXPECT_EQ(manifest["sequence"].asInt64(), 11);
  std::tm when{};
  const std::string expires = manifest["expires"].asString();
  ASSERT_NE(strptime(expires.c_str(), "%Y-%m-%dT%H:%M:%SZ", &when), nullptr) << expires;
  // timegm reads the parsed time as UTC, as the Z in the text says; mktime would shift it by the
  // local time zone. A day has 86400 seconds. The bounds below allow 0.1 days, or 2.4 hours, on
  // either side of 30, far more than the build takes.
  const double days = std::difftime(timegm(&when), std::time(nullptr)) / 86400;
  EXPECT_GT(days, 29.9) << expires;
  EXPECT_LT(days, 30.1) << expires;
}

// The rollout build writes: from the build's time or the start given, none
// by default; a start that is no UTC time and hours out of range are
// refused, and nothing is written.
TEST_F(PublishTest, BuildWritesTheRolloutAskedForAndRefusesABadOne) {
  ReleaseRecipe first;
  first.extraArgs = {"--rollout-hours", "24"};
  publishOrFail(first);
  Json::Value rollout = manifestOf(releaseDir())["rollout"];
  EXPECT_EQ(rollout["hours"].asInt(), 24);
  std::tm when{};
  const std::string start = rollout["start"].asString();
  ASSERT_NE(strptime(start.c_str(), "%Y-%m-%dT%H:%M:%SZ", &when), nullptr) << start;
  // Without --rollout-start the rollout begins when build runs. Two minutes either way leave room
  // for a slow build between writing the time and reading it here.
  EXPECT_LT(std::abs(std::difftime(timegm(&when), std::time(nullptr))), 120) << start;

  ReleaseRecipe next;
  next.name = "r2";
  next.jarRelease = "r2";
  next.extraArgs = {"--rollout-hours", "6", "--rollout-start", "2027-01-03T12:00:00Z"};
  publishOrFail(next);
  rollout = manifestOf(releaseDir())["rollout"];
  // A start that is given is written as it was typed, not converted, so it can be compared as
  // text.
  EXPECT_EQ(rollout["start"].asString(), "2027-01-03T12:00:00Z");
  EXPECT_EQ(rollout["hours"].asInt(), 6);

  const auto before = snapshot(releaseDir());
  next.name = "r3";
  // The hours are tried one beyond each end of the range: 87841 is one above 87840 and -1 is one
  // below 0. The start is tried with a word that is no time, together with hours that are in
  // range.
  struct Refused {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"--rollout-hours", "6", "--rollout-start", "tomorrow"},
       "--rollout-start must be a UTC time like 2027-01-03T12:00:00Z: \"tomorrow\""},
      {{"--rollout-hours", "87841"}, "--rollout-hours must be from 0 to 87840"},
      {{"--rollout-hours", "-1"}, "--rollout-hours"},
  };
  for (const Refused& row : refused) {
    SCOPED_TRACE(row.args.back());
    next.extraArgs = row.args;
    auto result = publish(next);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(has(result.err, row.err)) << result.err;
    EXPECT_EQ(snapshot(releaseDir()), before);
  }
  // The release before this one had a rollout. Its absence here shows that a rollout is not
  // carried over from release to release, unlike the days to expiry of a signed manifest.
  next.extraArgs = {};
  publishOrFail(next);
  EXPECT_FALSE(manifestOf(releaseDir()).isMember("rollout"));
}

// A channel's release: its manifest in the channel's folder, its files in
// the release folder where the addresses name them, one sequence for all
// channels, and the channel's own previous release compared with.
TEST_F(PublishTest, BuildWritesAChannelsManifestIntoItsFolder) {
  publishOrFail(ReleaseRecipe{});
  ReleaseRecipe beta;
  beta.name = "r2";
  beta.jarRelease = "r2";
  beta.extraArgs = {"--channel", "beta"};
  // Calls publish and not publishOrFail because the printed text is examined below.
  auto built = publish(beta);
  ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
  const Json::Value channelManifest = manifestOf(releaseDir() + "/beta");
  EXPECT_EQ(channelManifest["release"].asString(), "r2");
  // The beta folder had no manifest yet, but the number is 2 and not 1: it counts on from the
  // default channel's r1. The default manifest must still name r1 afterwards.
  EXPECT_EQ(channelManifest["sequence"].asInt64(), 2);
  EXPECT_EQ(channelManifest["java"]["lzma"]["url"].asString(),
            server.url("/release/" + jarFile("r2")));
  EXPECT_TRUE(fs::is_regular_file(releaseDir() + "/" + jarFile("r2")));
  EXPECT_FALSE(fs::exists(releaseDir() + "/beta/" + jarFile("r2")));
  EXPECT_EQ(manifestOf(releaseDir())["release"].asString(), "r1");
  EXPECT_TRUE(has(built.out, "Manifest URL: " + server.url("/release/beta/launcher.json")))
      << built.out;
  EXPECT_TRUE(has(built.out, "beta/launcher.json\n")) << built.out;
  EXPECT_TRUE(has(built.out, "previous release: r1")) << built.out;

  // The next beta release compares with the beta one; the next default
  // release is numbered above both.
  beta.name = "r3";
  // Only the name has changed since the last beta build; the jar is still that of r2. The previous
  // release named must now come from the channel's own folder, not from the default manifest.
  built = publish(beta);
  ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
  EXPECT_TRUE(has(built.out, "previous release: r2")) << built.out;
  EXPECT_EQ(manifestOf(releaseDir() + "/beta")["sequence"].asInt64(), 3);
  ReleaseRecipe next;
  next.name = "r4";
  publishOrFail(next);
  // The default channel's last number was 1 and beta's was 3, so 4 shows that build looks at the
  // channels too. Counting within the channel would give 2.
  EXPECT_EQ(manifestOf(releaseDir())["sequence"].asInt64(), 4);

  const auto before = snapshot(releaseDir());
  // The names break the rule in turn by an upper case letter, by dots and a slash, by a slash
  // alone, and by being empty. The second would lead out of the release folder if it were used as
  // a path.
  for (const char* name : {"Beta", "../beta", "a/b", ""}) {
    SCOPED_TRACE(name);
    beta.name = "r5";
    beta.extraArgs = {"--channel", name};
    auto refused = publish(beta);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(has(refused.err, "channel name must be 1 to 32 of a-z, 0-9 and '-'"))
        << refused.err;
    EXPECT_EQ(snapshot(releaseDir()), before);
  }
}

// build names the jdeps it asked: the runtime's own, JAVA_HOME's, PATH's,
// or says that it had none and did not check the modules.
TEST_F(PublishTest, BuildSaysWhichJdepsItAskedOrThatThereWasNone) {
  const std::string withJdeps = root + "/runtimes/17-own-jdeps";
  fs::create_directories(withJdeps + "/bin");
  // The other parts of the runtime are links to the fixture's, so this runtime differs from it by
  // having a jdeps in its bin folder. The bin folder is a real one, or the link to jdeps would end
  // up in the fixture's runtime.
  for (const char* part : {"lib", "conf", "release"})
    fs::create_symlink(fs::path(runtime()) / part, fs::path(withJdeps) / part);
  fs::create_symlink(javaHome() + "/bin/jdeps", withJdeps + "/bin/jdeps");
  struct Row {
    const char* what;
    std::string runtimeDir;
    std::map<std::string, std::string> env;
    std::string note;
  };
  // A folder that is not created, so a search through a PATH made of it finds no jdeps.
  const std::string nowhere = root + "/no-programs-here";
  // Each row offers jdeps in one place at most and closes the others: PATH leads nowhere or
  // JAVA_HOME is empty. The rows thus show that each place is tried, not which one wins when
  // several have it.
  for (const Row& row : std::vector<Row>{
           {"the runtime's own",
            withJdeps,
            {{"PATH", nowhere}, {"JAVA_HOME", ""}},
            "asked the runtime's own jdeps " + withJdeps + "/bin/jdeps"},
           {"JAVA_HOME's",
            runtime(),
            {{"PATH", nowhere}, {"JAVA_HOME", javaHome()}},
            "asked JAVA_HOME's jdeps " + javaHome() + "/bin/jdeps"},
           {"PATH's",
            runtime(),
            {{"PATH", javaHome() + "/bin"}, {"JAVA_HOME", ""}},
            "asked PATH's jdeps " + javaHome() + "/bin/jdeps"},
           {"none",
            runtime(),
            {{"PATH", nowhere}, {"JAVA_HOME", ""}},
            "modules: modules not checked: no jdeps (not in the runtime, JAVA_HOME or PATH)"}}) {
    SCOPED_TRACE(row.what);
    // Without this the second row would find the first row's release and build on it. Level 0
    // stores the package's files without compressing them, as its content does not matter here.
    fs::remove_all(releaseDir());
    fwtest::RunOptions options;
    options.env = row.env;
    auto built =
        fwtest::run(publishTool(),
                    {"fernwatch-publish", "build", releaseDir(), "--jar", sampleJar("r1"),
                     "--runtime", row.runtimeDir, "--launcher", fwtest::binDir() + "/launcher",
                     "--updater", fwtest::binDir() + "/nativeUpdater", "--base-url",
                     server.url("/release"), "--release", "r1", "--zip-level", "0"},
                    options);
    // Having no jdeps is no reason to refuse: build succeeds in the last row too, and says that
    // the modules were not checked.
    EXPECT_EQ(built.exitCode, 0) << built.out << built.err;
    EXPECT_TRUE(has(built.out, row.note)) << built.out;
  }
}

// A previous release in another folder: what is reused is copied into the
// new folder, listed as new there, with the new folder's addresses.
TEST_F(PublishTest, BuildCopiesWhatItReusesFromAnotherFolder) {
  publishOrFail(ReleaseRecipe{});
  const std::string next = root + "/next";
  // The addresses are under .invalid, a domain reserved so that it does not resolve. Build can
  // write them into the manifest but could not fetch from them, so what it reuses has to come from
  // the folder named by --previous.
  auto built =
      fwtest::run(publishTool(),
                  {"fernwatch-publish", "build", next, "--previous", releaseDir(), "--jar",
                   sampleJar("r2"), "--runtime", runtime(), "--launcher",
                   fwtest::binDir() + "/launcher", "--updater", fwtest::binDir() + "/nativeUpdater",
                   "--base-url", "http://cdn.invalid/next", "--release", "r2"});
  ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
  EXPECT_TRUE(has(built.out, "native package: unchanged, reused from r1")) << built.out;
  EXPECT_TRUE(has(built.out, "package index: fernwatch-osx-r1.index, reused from r1\n"))
      << built.out;
  EXPECT_TRUE(has(built.out, "native update from r1: none, the package is unchanged")) << built.out;
  // The package and its index keep the names of r1 but are listed as new, because the new folder
  // did not have them. In a build into the same folder a reused package is not listed, as the
  // release pipeline test shows.
  EXPECT_TRUE(
      has(built.out, "New in the folder (upload these, launcher.json last): " + jarFile("r2") +
                         " " + packageFile("r1") + " fernwatch-osx-r1.index launcher.json"))
      << built.out;
  EXPECT_EQ(File(next + "/" + packageFile("r1")).getSHA1(),
            File(releaseDir() + "/" + packageFile("r1")).getSHA1());
  Json::Value previous = manifestOf(releaseDir()), manifest = manifestOf(next);
  EXPECT_EQ(manifest["osx"]["applink"].asString(), "http://cdn.invalid/next/" + packageFile("r1"));
  EXPECT_EQ(manifest["osx"]["index"]["url"].asString(),
            "http://cdn.invalid/next/fernwatch-osx-r1.index");
  // What describes the content stays equal to the previous manifest, while the addresses checked
  // above are made anew from --base-url. An address copied along with the digests would send
  // installations to the old place.
  EXPECT_EQ(manifest["osx"]["index"]["sha256"], previous["osx"]["index"]["sha256"]);
  for (const char* member : {"apphash", "downloadhash", "downloadsha256", "downloadsize"}) {
    SCOPED_TRACE(member);
    EXPECT_EQ(manifest["osx"][member], previous["osx"][member]);
  }
  // The number counts on from the release named by --previous, although the output folder itself
  // was empty.
  EXPECT_EQ(manifest["sequence"].asInt64(), 2);
}

// The runtime made again from the same JDK: its class data sharing archive
// is not byte for byte the same as before (a new dump), every other file is.
// The previous package is reused, and build says why; a runtime that lost
// its archive, or changed another file, is a changed runtime.
TEST_F(PublishTest, ARuntimeWithANewDumpOfItsArchiveKeepsThePackage) {
  publishOrFail(ReleaseRecipe{});
  const struct {
    const char* name;
    const char* change;
    const char* note;
  } cases[] = {
      {
          "the archive dumped again",
          "dump",
          "native package: unchanged, reused from r1",
      },
      {
          "the archive removed",
          "remove",
          "native package: changed, the runtime (lib/server/classes.jsa) differs from r1's",
      },
      {
          "another file changed too",
          "dump and release",
          "native package: changed, the runtime (release) differs from r1's",
      },
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round gets a folder of its own, and inside it the runtime keeps its usual folder name.
    // The copies then differ from the published runtime by content, not by name.
    const std::string copy = root + "/remade-" + std::to_string(++round) + "/" + runtimeVersion();
    // The copy below creates the last folder of its target but not the ones above it, so the
    // parent is made first.
    fs::create_directories(fs::path(copy).parent_path());
    fs::copy(runtime(), copy, fs::copy_options::recursive);
    const std::string archive = copy + "/lib/server/classes.jsa";
    const std::string change = c.change;
    if (change == "remove") {
      fs::remove(archive);
    } else {
      const std::string before = File(archive).getSHA1();
      // The copy's own java is run, because this option writes the archive into the runtime that
      // the program belongs to. With another java the fixture's runtime, or the JDK, would be
      // changed instead.
      auto dumped = fwtest::run(copy + "/bin/java", {"java", "-Xshare:dump"});
      ASSERT_EQ(dumped.exitCode, 0) << dumped.out << dumped.err;
      // A condition for the case to mean anything: with an identical archive the package would be
      // reused anyway, and the tolerance for a new dump would go untested.
      ASSERT_NE(File(archive).getSHA1(), before) << "the dump came out the same";
    }
    // One more line end changes the file's bytes but not what it says, which is enough to count as
    // a change. The stream is a temporary that closes at the end of this statement, so the text is
    // on disk before build reads it.
    if (change == "dump and release") std::ofstream(copy + "/release", std::ios::app) << "\n";
    const std::string next = root + "/next-" + std::to_string(round);
    auto built =
        fwtest::run(publishTool(), {"fernwatch-publish", "build", next, "--previous", releaseDir(),
                                    "--jar", sampleJar("r1"), "--runtime", copy, "--launcher",
                                    fwtest::binDir() + "/launcher", "--updater",
                                    fwtest::binDir() + "/nativeUpdater", "--base-url",
                                    "http://cdn.invalid/next", "--release", "r2"});
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
    EXPECT_TRUE(has(built.out, c.note)) << built.out;
    // Reuse is expected for the new dump alone. In the third case the archive also differs only as
    // a dump, but the other change decides, so the explanation must be absent and the package must
    // be made again.
    const bool reused = change == "dump";
    EXPECT_EQ(has(built.out, "lib/server/classes.jsa differs only as a new dump"), reused)
        << built.out;
    EXPECT_EQ(fs::exists(next + "/" + packageFile("r1")), reused) << built.out;
  }
}

// Programs with debug information go into the package as they are, and
// build says how much of it every installation would download; a package
// it reuses was made and noted before.
TEST_F(PublishTest, BuildSaysHowMuchDebugInformationThePackageCarries) {
  const std::string programs = root + "/programs";
  fs::create_directories(programs);
  // 2 << 20 is 2,097,152 bytes, which in millions of bytes rounds to the 2.10 MB in the notes
  // below. Changing the size here means changing both notes.
  fwtest::writeFile(programs + "/section", fwtest::patternedBody(2 << 20, 5));
  // Debug information from the build itself is stripped first, so the amount does not depend on
  // how the programs were compiled. With debug set, a section of known size is then added under
  // the name that debuggers use.
  auto copy = [&](const std::string& program, const std::string& to, bool debug) {
    std::vector<std::string> args{"objcopy", "--strip-debug"};
    if (debug) args.insert(args.end(), {"--add-section", ".debug_info=" + programs + "/section"});
    args.insert(args.end(), {fwtest::binDir() + "/" + program, programs + "/" + to});
    auto done = fwtest::run("/usr/bin/objcopy", args);
    EXPECT_EQ(done.exitCode, 0) << done.err;
    return programs + "/" + to;
  };
  const std::string launcher = copy("launcher", "launcher", false);
  const std::string updater = copy("nativeUpdater", "nativeUpdater", false);
  const std::string debugLauncher = copy("launcher", "launcher-debug", true);
  const std::string debugUpdater = copy("nativeUpdater", "nativeUpdater-debug", true);
  const std::string launcherNote =
      "the launcher carries 2.10 MB of debug information, which "
      "every fresh install and native update downloads";
  const std::string updaterNote = "the updater carries 2.10 MB of debug information";
  // The order of the cases matters: "previous" names the output folder of an earlier case. The
  // third builds on the first and the fourth on the third; the first two have no previous release.
  const struct {
    const char* name;
    std::string out;
    std::string previous;
    std::string launcher;
    std::string updater;
    const char* packageNote;
    bool launcherNoted;
    bool updaterNoted;
  } cases[] = {
      {
          "both stripped",
          "stripped",
          "",
          launcher,
          updater,
          "native package: new",
          false,
          false,
      },
      {
          "the launcher with debug information",
          "launcher-debug",
          "",
          debugLauncher,
          updater,
          "native package: new",
          true,
          false,
      },
      {
          "the updater changed to one with debug information",
          "updater-debug",
          "stripped",
          launcher,
          debugUpdater,
          "native package: changed, the updater program differs from r1's",
          false,
          true,
      },
      {
          "the same programs again",
          "again",
          "updater-debug",
          launcher,
          debugUpdater,
          "native package: unchanged, reused from r1",
          false,
          false,
      },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"fernwatch-publish", "build", root + "/" + c.out};
    args.insert(args.end(), {"--jar", sampleJar("r1"), "--runtime", runtime(), "--zip-level", "0"});
    args.insert(args.end(), {"--launcher", c.launcher, "--updater", c.updater});
    args.insert(args.end(), {"--base-url", "http://cdn.invalid/r1", "--release", "r1"});
    // Left out when there is no previous release, since an empty name would point at the test's
    // root folder and not mean "none".
    if (!c.previous.empty()) args.insert(args.end(), {"--previous", root + "/" + c.previous});
    auto built = fwtest::run(publishTool(), args);
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
    EXPECT_TRUE(has(built.out, c.packageNote)) << built.out;
    // Compared with the expected flag in both directions, so a note that appears without cause
    // fails as well. In the last case the updater still carries the section, but its package is
    // reused, so nothing is said.
    EXPECT_EQ(has(built.out, launcherNote), c.launcherNoted) << built.out;
    EXPECT_EQ(has(built.out, updaterNote), c.updaterNoted) << built.out;
  }
}

// build --sign writes launcher.json.minisig beside the manifest; minisign
// and verify --key accept it; a changed manifest, another key and an
// unsigned rebuild are told apart.
TEST_F(PublishTest, SignedReleaseVerifiesWithItsKeyOnly) {
  const std::string keys = root + "/keys", other = root + "/other-keys";
  for (const std::string& dir : {keys, other}) {
    fs::create_directories(dir);
    // The key file is made without a password, so the later builds can sign without asking for
    // one.
    auto made = fwtest::run(publishTool(), {"fernwatch-publish", "keygen", dir, "--unencrypted"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  ReleaseRecipe signedRecipe;
  signedRecipe.extraArgs = {"--sign", keys + "/fernwatch.key", "--expires-in", "7"};
  publishOrFail(signedRecipe);
  const std::string signature = releaseDir() + "/launcher.json.minisig";
  ASSERT_TRUE(fs::exists(signature));
  // The check with the independent program runs where it is installed and is passed over
  // elsewhere. Where it runs, it shows that the signature follows the common format, and that the
  // signed comment holds the release and the sequence, separated by a tab.
  if (access("/usr/bin/minisign", X_OK) == 0) {
    auto checked = fwtest::run(
        "/usr/bin/minisign",
        {"minisign", "-V", "-m", releaseDir() + "/launcher.json", "-p", keys + "/fernwatch.pub"});
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    EXPECT_TRUE(has(checked.out, "release:r1\tsequence:1")) << checked.out;
  }
  const std::string publicKey = keys + "/fernwatch.pub";
  auto good = fwtest::run(publishTool(),
                          {"fernwatch-publish", "verify", manifestUrl(), "--key", publicKey});
  EXPECT_EQ(good.exitCode, 0) << good.out;
  EXPECT_TRUE(has(good.out, "ok      signature: key ")) << good.out;
  EXPECT_TRUE(has(good.out, "ok      sequence: 1")) << good.out;
  EXPECT_TRUE(has(good.out, "ok      expires: ")) << good.out;
  // The key named as the publisher types it, from the folder above keys/.
  fwtest::RunOptions inRoot;
  inRoot.cwd = root;
  auto relative = fwtest::run(
      publishTool(), {"fernwatch-publish", "verify", manifestUrl(), "--key", "keys/fernwatch.pub"},
      inRoot);
  EXPECT_EQ(relative.exitCode, 0) << relative.out << relative.err;
  EXPECT_TRUE(has(relative.out, "ok      signature: key ")) << relative.out;

  struct Row {
    const char* what;
    std::function<void()> change;
    std::string key;
    const char* failed;
  };
  // Read once before the rows, so the second row can write the signed text plus one space. JSON
  // ignores that space, but the signature covers bytes and must no longer match.
  const std::string manifest = fwtest::readFile(releaseDir() + "/launcher.json");
  // The rows run in order on one folder and nothing is put back between them. The last row
  // therefore has no signature and an altered manifest, and still expects the line about the
  // expiry: verify goes on to the other checks after the signature has failed. A new row must
  // allow for what the earlier ones left.
  const std::vector<Row> rows = {
      {"another key", [] {}, other + "/fernwatch.pub",
       "FAILED  signature: not signed by a trusted key"},
      {"a manifest changed after signing",
       [&] { fwtest::writeFile(releaseDir() + "/launcher.json", manifest + " "); }, publicKey,
       "FAILED  signature: does not match the manifest"},
      {"no signature file", [&] { fs::remove(signature); }, publicKey,
       "FAILED  signature: HTTP 404"},
      {"an expired manifest",
       [&] { setManifestValue(releaseDir(), {"expires"}, "2020-01-01T00:00:00Z"); }, "",
       "FAILED  expires: 2020-01-01T00:00:00Z, already past"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.change();
    std::vector<std::string> args = {"fernwatch-publish", "verify", manifestUrl(), "--key",
                                     row.key.empty() ? publicKey : row.key};
    auto result = fwtest::run(publishTool(), args);
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_TRUE(has(result.out, row.failed)) << result.out;
  }

  // An unsigned build on purpose leaves no signature of another manifest
  // behind, and says that the server's must go too.
  publishOrFail(signedRecipe);
  // The signed build just before has put back the signature that the rows had removed. Without it
  // this build would have nothing to delete, and the checks below would prove nothing.
  ReleaseRecipe unsignedRecipe;
  unsignedRecipe.name = "r2";
  unsignedRecipe.extraArgs = {"--unsigned"};
  auto built = publish(unsignedRecipe);
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_FALSE(fs::exists(signature));
  EXPECT_TRUE(has(built.out, "removed launcher.json.minisig")) << built.out;
  EXPECT_TRUE(has(built.out, "Delete from the server: launcher.json.minisig")) << built.out;
}

// Days from now until the manifest's "expires"; -1 when it has none.
double daysToExpiry(const Json::Value& manifest) {
  // The two failures have their own values: -1 for no expiry and -2 for a text that is no UTC
  // time. The steps below ask for exactly -1, so an unreadable date cannot pass as a manifest that
  // does not expire.
  if (!manifest.isMember("expires")) return -1;
  std::tm when{};
  const std::string expires = manifest["expires"].asString();
  if (!strptime(expires.c_str(), "%Y-%m-%dT%H:%M:%SZ", &when)) return -2;
  return std::difftime(timegm(&when), std::time(nullptr)) / 86400;
}

// One release folder through the publishing mistakes build catches and the
// expiry it writes: each step builds into it and states the outcome.
TEST_F(PublishTest, SignedPublishingStepsAndTheMistakesCaught) {
  const std::string keys = root + "/keys";
  fs::create_directories(keys);
  auto made = fwtest::run(publishTool(), {"fernwatch-publish", "keygen", keys, "--unencrypted"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string key = keys + "/fernwatch.key";
  struct Step {
    const char* name;
    std::string release;  // "" for a renewal (build OUT --renew ...)
    const char* args;     // further options of build, separated by spaces; KEY is the key
    const char* error;    // "" when the build succeeds
    int sequence;         // the manifest's sequence afterwards
    int expiryDays;       // -1: no "expires"
    const char* output;   // "" or a part of standard output
  };
  // A refused step repeats the sequence and days of the step before, since it must change nothing.
  // The successful ones count 1 to 7. The setting of 7 days passes from r2 to r3 and to the
  // renewal; --no-expiry drops it, so the next renewal falls back to 30. Moving or removing a step
  // changes the numbers of those after it.
  const std::vector<Step> steps{
      {"signed_first_release_expires_by_default", "r1", "--sign KEY", "", 1, 30,
       "(in 30 days, the default for a signed manifest"},
      {"unsigned_over_signed_refused", "r2", "", "pass --unsigned to publish it unsigned", 1, 30,
       ""},
      {"same_sequence_refused", "r2", "--sign KEY --sequence 1",
       "sequence 1 is the previous release's", 1, 30, ""},
      {"expires_in_days", "r2", "--sign KEY --expires-in 7", "", 2, 7, "--expires-in"},
      {"setting_carried_over", "r3", "--sign KEY", "", 3, 7, "as r2's"},
      {"renew_without_key_refused", "", "", "--renew needs --sign KEY", 3, 7, ""},
      {"renew_with_new_inputs_refused", "", "--sign KEY --jar other.jar",
       "--renew republishes the release in OUT as it is; leave out --jar", 3, 7, ""},
      {"renewal", "", "--sign KEY", "", 4, 7,
       "New in the folder (upload these, launcher.json last): launcher.json.minisig "
       "launcher.json"},
      {"no_expiry", "r4", "--sign KEY --no-expiry", "", 5, -1, "expires: never"},
      {"renewal_of_a_manifest_without_setting", "", "--sign KEY", "", 6, 30,
       "the default for a signed manifest"},
      {"unsigned_on_purpose", "r5", "--unsigned", "", 7, -1,
       "Delete from the server: launcher.json.minisig"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::vector<std::string> options;
    std::istringstream words(step.args);
    // KEY is replaced after the text has been split at spaces, so a key path with a space in it
    // stays one argument.
    for (std::string word; words >> word;) options.push_back(word == "KEY" ? key : word);
    const auto before = snapshot(releaseDir());
    const Json::Value previous = manifestOf(releaseDir());
    fwtest::RunResult result;
    if (step.release.empty()) {
      std::vector<std::string> args{"fernwatch-publish", "build", releaseDir(), "--renew"};
      args.insert(args.end(), options.begin(), options.end());
      result = fwtest::run(publishTool(), args);
    } else {
      ReleaseRecipe recipe;
      // The last character of the name chooses the jar: '3' has code 51, which is odd, so r3 takes
      // the jar of r1, and r4 takes that of r2. Neighbouring releases thus have different jars.
      recipe.name = step.release;
      // The fixtures hold the jars of r1 and r2: the releases take turns.
      recipe.jarRelease = step.release.back() % 2 ? "r1" : "r2";
      recipe.extraArgs = options;
      result = publish(recipe);
    }
    const Json::Value manifest = manifestOf(releaseDir());
    if (*step.error) {
      EXPECT_NE(result.exitCode, 0);
      EXPECT_TRUE(has(result.err, step.error)) << result.err;
      EXPECT_EQ(snapshot(releaseDir()), before);
    } else {
      // ASSERT, because the later steps build on the release this one should have made. A refused
      // step, in the other branch, leaves the folder as it was, so the test can go on after a
      // failed check there.
      ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
      EXPECT_TRUE(has(result.out, step.output)) << result.out;
    }
    // Read from the folder after the step, so a refusal is checked against what the last
    // successful step left there.
    EXPECT_EQ(manifest["sequence"].asInt(), step.sequence);
    const double days = daysToExpiry(manifest);
    if (step.expiryDays < 0) {
      EXPECT_EQ(days, -1);
      EXPECT_FALSE(manifest.isMember("expiresInDays"));
    } else {
      // 0.01 days is a little over 14 minutes. After a refused step the expiry is that of an
      // earlier build, so the time spent since then has to fit into this too.
      EXPECT_NEAR(days, step.expiryDays, 0.01) << manifest["expires"].asString();
      EXPECT_EQ(manifest["expiresInDays"].asInt(), step.expiryDays);
    }
    EXPECT_EQ(fs::exists(releaseDir() + "/launcher.json.minisig"), step.release != "r5")
        << "a signature must stand beside every signed manifest";
    if (step.release.empty() && !*step.error) {
      // A renewal names the very same items under the same release, and
      // no manifest address it was not given.
      EXPECT_FALSE(has(result.out, "Manifest URL: /")) << result.out;
      // The rest may change: a renewal brings a new sequence, a new expiry and a new signature,
      // which verify then checks with the public key.
      for (const char* member : {"java", "osx", "release"})
        EXPECT_EQ(manifest[member], previous[member]) << member;
      auto verified = fwtest::run(publishTool(), {"fernwatch-publish", "verify", manifestUrl(),
                                                  "--key", keys + "/fernwatch.pub"});
      EXPECT_EQ(verified.exitCode, 0) << verified.out;
    }
  }
  // The highest sequence build writes has no successor, and one beyond it
  // is no sequence build reads; build says so instead of wrapping around.
  struct Highest {
    // Unsigned, because the second value, 2^64 - 1, does not fit a signed 64-bit number, where the
    // same bits would read as -1. The first is 2^63 - 1, the largest signed value, and adding one
    // to it would overflow.
    Json::UInt64 sequence;
    const char* says;
  } highestRows[] = {
      {9223372036854775807u, "the previous sequence is the highest build can write"},
      {18446744073709551615u, "is 18446744073709551615, larger than 9223372036854775807"},
  };
  for (const Highest& row : highestRows) {
    SCOPED_TRACE(row.says);
    // Puts the number straight into the manifest, as build takes the previous sequence from there.
    // The refusals leave the file alone, so the second row simply replaces the value of the first.
    setManifestValue(releaseDir(), {"sequence"}, row.sequence);
    auto highest = fwtest::run(
        publishTool(), {"fernwatch-publish", "build", releaseDir(), "--renew", "--sign", key});
    EXPECT_EQ(highest.exitCode, 1);
    EXPECT_TRUE(has(highest.err, row.says)) << highest.err;
  }
  // The package carries the sequence of the release that made it.
  auto listed =
      fwtest::run("/usr/bin/unzip", {"unzip", "-p", releaseDir() + "/" + packageFile("r1"),
                                     "Contents/Resources/releaseSequence.txt"});
  // The native programs and the runtime stayed the same through the steps, so the package is still
  // the one r1 made. The sequence inside it is therefore 1, although the manifest has gone on to
  // higher ones.
  EXPECT_EQ(listed.out, "1\n");
}

// Usage errors exit 2 with the usage line on standard error; --version and
// every --help answer on standard output, with the defaults shown.
TEST_F(PublishTest, CommandLinesAreConventional) {
  auto version = fwtest::run(publishTool(), {"fernwatch-publish", "--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(has(version.out, "fernwatch-publish 300-dev")) << version.out;
  auto help = fwtest::run(publishTool(), {"fernwatch-publish", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(has(help.out, "native launcher 300-dev")) << help.out;

  struct Usage {
    std::vector<std::string> args;
    const char* problem;
    const char* usage;
  };
  // The addresses in these rows are never meant to answer: the mistake has to be found while the
  // arguments are read, before a connection is tried. A failed connection would end with another
  // text and exit code 1.
  for (const Usage& row : std::vector<Usage>{
           {{"frobnicate"}, "unknown command \"frobnicate\"", "Usage: fernwatch-publish"},
           {{"--bogus"},
            "fernwatch-publish: unknown option \"--bogus\"\n",
            "Usage: fernwatch-publish"},
           {{"build", "--bogus", "x"},
            "fernwatch-publish: unknown option \"--bogus\"\n",
            "Usage: fernwatch-publish build"},
           {{"hash", "--bogus=1", "file"},
            "fernwatch-publish: unknown option \"--bogus\"\n",
            "Usage: fernwatch-publish hash"},
           {{}, "A subcommand is required", "Usage: fernwatch-publish"},
           {{"build", releaseDir()}, "--jar is required", "Usage: fernwatch-publish build"},
           {{"fetch", "http://127.0.0.1:1/x", "out", "--tries", "0"},
            "--tries",
            "Usage: fernwatch-publish fetch"},
           {{"verify", "a", "b"}, "not expected", "Usage: fernwatch-publish verify"},
           {{"verify", "http://127.0.0.1:1/launcher.json", "--key", "keys/none.pub"},
            "--key: File does not exist: keys/none.pub",
            "Usage: fernwatch-publish verify"},
           {{"verify", "http://127.0.0.1:1/launcher.json", "--cacert", "ca/none.pem"},
            "--cacert: File does not exist: ca/none.pem",
            "Usage: fernwatch-publish verify"}}) {
    SCOPED_TRACE(row.problem);
    std::vector<std::string> args = {"fernwatch-publish"};
    // A row without arguments leaves just the program's name, which is the call that must ask for
    // a subcommand.
    args.insert(args.end(), row.args.begin(), row.args.end());
    auto result = fwtest::run(publishTool(), args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(has(result.err, row.problem)) << result.err;
    EXPECT_TRUE(has(result.err, row.usage)) << result.err;
    // Standard output stays empty on a mistake, so a script that reads it does not take the usage
    // text for a result.
    EXPECT_EQ(result.out, "");
  }
  EXPECT_FALSE(fs::exists(root + "/out")) << "a failed fetch left its output file";

  // Pairs of a subcommand and a piece of its help, for the most part a default value. Changing a
  // default in the tool means changing it here as well.
  for (const auto& [command, shown] : std::vector<std::pair<std::string, std::string>>{
           {"build", "--zip-level INT:INT in [0 - 9]=6"},
           {"build", "(default: the release already in OUT)"},
           {"fetch", "=30000"},
           {"serve", "--host TEXT=127.0.0.1"},
           {"lzma", "--level"}}) {
    SCOPED_TRACE(command + " " + shown);
    auto result = fwtest::run(publishTool(), {"fernwatch-publish", command, "--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(has(result.out, shown)) << result.out;
  }
}

// A new installation: a fresh bundle (scripts/make-bundle) and HOME, an
// empty release folder.
class ReleasePipelineTest : public EndToEndTest {
 protected:
  // Puts everything back so that each row starts alike: no release to build on, an empty home, and
  // a bundle without the updates of the row before. The request counts are cleared last, so they
  // cover what the test itself causes.
  void freshInstallation() {
    fs::remove_all(releaseDir());
    fs::remove_all(home);
    fs::create_directories(home);
    auto made = fwtest::run("/bin/bash", {"bash", fwtest::sourceDir() + "/scripts/make-bundle",
                                          bundle, "--build", FERNWATCH_BUILD_DIR});
    // In this helper an ASSERT ends the helper and not the test that called it.
    ASSERT_EQ(made.exitCode, 0) << made.err;
    server.clearRequests();
  }
  // The build's launcher with other bytes, as a rebuild in another build
  // type gives: same program, another file.
  std::string rebuiltLauncher() {
    const std::string copy = root + "/rebuilt/launcher";
    fs::create_directories(root + "/rebuilt");
    // Overwriting is allowed because the function may be called again in the same root. The copy
    // then starts from the build's file and does not gather a second tail.
    fs::copy_file(fwtest::binDir() + "/launcher", copy, fs::copy_options::overwrite_existing);
    // The bytes go behind the end of the program, where the headers do not point, so it runs as
    // before with another digest. The zeros are written from a string with a length; a plain C
    // text would end at the first of them.
    std::ofstream(copy, std::ios::binary | std::ios::app) << std::string(64, '\0') << "rebuilt";
    fs::permissions(copy, fs::perms(0755));
    return copy;
  }
};

// The next release brings a new jar; the launcher given to build is the
// same file, a rebuilt one with --keep-native, or a rebuilt one alone.
// Only the last sends the native package to installations, and build says
// so item by item.
TEST_F(ReleasePipelineTest, JarOnlyReleaseDownloadsOnlyTheJarUnlessTheNativeProgramsChanged) {
  struct Row {
    const char* what;
    bool rebuilt;
    bool keepNative;
    const char* note;
    bool packageDownloaded;
  };
  const std::vector<Row> rows = {
      {"the same launcher", false, false, "native package: unchanged, reused from r1", false},
      {"a rebuilt launcher kept out with --keep-native", true, true,
       "native package: kept from r1 (--keep-native), although the launcher program differs "
       "from r1's",
       false},
      {"a rebuilt launcher", true, false,
       "native package: changed, the launcher program differs from r1's", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    freshInstallation();
    install(ReleaseRecipe{});
    ReleaseRecipe next;
    next.name = "r2";
    next.jarRelease = "r2";
    if (row.rebuilt) next.launcher = rebuiltLauncher();
    if (row.keepNative) next.extraArgs = {"--keep-native"};
    auto built = publish(next);
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
    EXPECT_TRUE(has(built.out, row.note)) << built.out;
    EXPECT_TRUE(has(built.out, "launcher jar: changed, the jar differs from r1's")) << built.out;
    // A changed package brings its index and an update file from r1 to r2 with it, while an
    // unchanged one leaves the new jar and the manifest. The manifest comes last because
    // installations read it first, and what it names has to be on the server by then.
    const std::string uploads = row.packageDownloaded
                                    ? jarFile("r2") + " " + packageFile("r2") +
                                          " fernwatch-osx-r2.index fernwatch-osx-r2-from-r1.1.zst "
                                          "launcher.json"
                                    : jarFile("r2") + " launcher.json";
    EXPECT_TRUE(has(built.out, "New in the folder (upload these, launcher.json last): " + uploads))
        << built.out;

    auto result = start();
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_TRUE(has(result.output, sampleLine("r2"))) << result.output;
    EXPECT_EQ(requestsFor(jarFile("r2")), 1);
    EXPECT_EQ(requestsFor(packageFile("r1")), 0);
    EXPECT_EQ(wholeRequestsFor(packageFile("r2")), row.packageDownloaded ? 1 : 0);
    EXPECT_EQ(has(result.output, "Downloading application"), row.packageDownloaded)
        << result.output;
    // Holds in all three rows, as the manifest names the launcher inside the package. With
    // --keep-native that is still the one from r1, so the rebuilt file must not turn up in the
    // installation.
    EXPECT_EQ(File(bundle + "/Contents/MacOS/launcher").getSHA1(),
              manifestOf(releaseDir())["osx"]["apphash"].asString());
    // Whatever was installed is current: the next start fetches the manifest only.
    server.clearRequests();
    auto again = start();
    EXPECT_TRUE(has(again.output, sampleLine("r2"))) << again.output;
    // The one request is for the manifest. A second would mean that the launcher does not
    // recognise something it has just installed as current.
    EXPECT_EQ(server.requestCount(), 1);
  }
}

// The bundle made by bundle carries the release's own launcher and runtime:
// its first start downloads the jar and nothing else.
TEST_F(ReleasePipelineTest, BundleFromTheReleaseStartsWithOnlyTheJarDownloaded) {
  publishOrFail(ReleaseRecipe{});
  // Removes the bundle the fixture provides, so what is examined and started below can only have
  // come from the tool. The tool is given the folder above it and makes the bundle inside.
  fs::remove_all(bundle);
  auto made = fwtest::run(publishTool(), {"fernwatch-publish", "bundle", releaseDir(),
                                          fs::path(bundle).parent_path().string()});
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  EXPECT_TRUE(has(made.out, "a first start downloads only the launcher jar")) << made.out;
  const std::string home17 = bundle + "/Contents/runtime/jre-x64/" + runtimeVersion();
  for (const std::string& program :
       {bundle + "/Contents/MacOS/launcher",
        bundle + "/Contents/Fernwatch Updater.app/Contents/MacOS/nativeUpdater",
        home17 + "/bin/java", home17 + "/lib/jspawnhelper"}) {
    SCOPED_TRACE(program);
    // The programs come out of an archive, where the right to run is easily lost. The list
    // includes the helper through which Java starts other processes, whose loss would not show
    // when the launcher starts.
    EXPECT_EQ(access(program.c_str(), X_OK), 0);
  }
  EXPECT_EQ(File(bundle + "/Contents/MacOS/launcher").getSHA1(),
            manifestOf(releaseDir())["osx"]["apphash"].asString());
  // Beside it the desktop entry, whose icon is in the bundle's resources.
  const std::string entry = fwtest::readFile(fs::path(bundle).parent_path() / "Fernwatch.desktop");
  EXPECT_TRUE(has(entry,
                  "Exec=sh -c \"exec \\\\\"\\\\$HOME/Applications/Fernwatch.app/"
                  "Contents/MacOS/launcher\\\\\"\"\n"))
      << entry;
  EXPECT_TRUE(has(entry, "Icon=fernwatch\n")) << entry;
  EXPECT_TRUE(has(entry, "Categories=Game;\n")) << entry;
  // The first eight bytes of a file in the PNG format, which show that the icon is an image and
  // was not changed by a conversion of line ends.
  EXPECT_EQ(fwtest::readFile(bundle + "/Contents/Resources/fernwatch.png").substr(0, 8),
            "\x89PNG\r\n\x1a\n");

  auto result = start();
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output;
  EXPECT_FALSE(has(result.output, "Downloading application")) << result.output;
  EXPECT_EQ(requestsFor(jarFile("r1")), 1);
  EXPECT_EQ(requestsFor(packageFile("r1")), 0);
  // One runtime and no more: the launcher uses the one from the bundle and does not install a
  // second beside it.
  EXPECT_EQ(installedRuntimes(), std::vector<std::string>{runtimeVersion()});

  // A release folder whose package does not match its manifest makes no bundle.
  fwtest::writeFile(releaseDir() + "/" + packageFile("r1"), "damaged");
  // Taken after the start above, so it is the state just before the refused command. The bundle
  // that is already there must keep its launcher.
  const std::string before = File(bundle + "/Contents/MacOS/launcher").getSHA1();
  auto refused = fwtest::run(publishTool(), {"fernwatch-publish", "bundle", releaseDir(),
                                             fs::path(bundle).parent_path().string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(has(refused.err, "does not match its downloadhash")) << refused.err;
  EXPECT_EQ(File(bundle + "/Contents/MacOS/launcher").getSHA1(), before);
}

// serve, run as its own process, is what verify and the launcher talk to.
TEST_F(PublishTest, ServedReleaseVerifiesAndInstalls) {
  const std::string portFile = root + "/port";
  std::string out = root + "/serve.out";
  std::map<std::string, std::string> env;
  // Set by the test and read by the serving thread, so it has to be atomic. It tells that thread's
  // callback when the server process may be ended.
  std::atomic<bool> done{false};
  // The server runs until it is killed, so it gets a thread of its own. The thread uses the test's
  // variables by reference and must be joined before they go. Port 0 lets the system choose a free
  // port, which the server writes to the port file.
  std::thread serving([&] {
    runChain(publishTool(),
             {"fernwatch-publish", "serve", releaseDir(), "--port", "0", "--port-file", portFile},
             env, 120, root + "/release", [&] {
               if (done) killMentioning("serve " + releaseDir());
             });
  });
  fs::create_directories(releaseDir());
  // Waits in steps of 10 ms, at most 500 of them, so about 5 seconds, and goes on as soon as the
  // file is there.
  for (int i = 0; i < 500 && !fs::exists(portFile); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(portFile));
  // Converting to a number and back drops whatever follows the digits, such as a line end, which
  // would otherwise end up inside the address.
  const std::string base =
      "http://127.0.0.1:" + std::to_string(std::stoi(fwtest::readFile(portFile)));
  // Built while the server is already running, because --base-url needs the port it was given. The
  // server must therefore find files that were not there when it started.
  auto built = fwtest::run(publishTool(),
                           {"fernwatch-publish", "build", releaseDir(), "--jar", sampleJar("r1"),
                            "--runtime", runtime(), "--launcher", fwtest::binDir() + "/launcher",
                            "--updater", fwtest::binDir() + "/nativeUpdater", "--base-url", base,
                            "--release", "s1", "--zip-level", "1"});
  EXPECT_EQ(built.exitCode, 0) << built.err;
  auto checked = verify(base + "/launcher.json");
  EXPECT_EQ(checked.exitCode, 0) << checked.out;
  auto installed = start(base + "/launcher.json");
  EXPECT_TRUE(has(installed.output, sampleLine("r1"))) << installed.output;
  // Set before the join: the callback ends the server when it sees this, and the thread cannot
  // finish before that.
  done = true;
  serving.join();
}

}  // namespace
}  // namespace e2e
