/*
 * Checks a published release from the outside: it downloads the manifest and what it names into a
 * scratch folder, unpacks the files with the launcher's own classes and compares them with the
 * manifest. run() owns the scratch folder and the final verdict, and checkAll() sets the order of
 * the checks. Each check writes its outcome through result(), whose return value becomes its own
 * answer. The order matters, since mManifest must be filled before the checks read it and the
 * module check works on the jar and bundle that earlier checks unpacked.
 */
#include "ReleaseVerifier.h"

#include <minizip/unzip.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "ManifestShape.h"
#include "ManifestSigning.h"
#include "ReleaseChecks.h"
#include "Sha256.h"
#include "config/LauncherConfiguration.h"
#include "entry/Settings.h"
#include "files/File.h"
#include "files/LogFile.h"
#include "files/LzmaUnpacker.h"
#include "files/SHA1.h"
#include "files/ZipUnpacker.h"
#include "http/HTTPRequest.h"
#include "http/HTTPStatus.h"
#include "install/ArchiveCheck.h"
#include "install/ItemChecks.h"
#include "osx/Workspace.h"
#include "platform/PlatformOSX.h"

namespace fs = std::filesystem;
using ManifestShape::memberAt;

namespace {

// kUpdaterBundle is a name inside Contents, while kUpdaterProgram is a path from the root of the
// launcher's bundle; checkPackage() joins them accordingly.
const char* const kUpdaterBundle = "Fernwatch Updater.app";
const char* const kUpdaterProgram = "Contents/Fernwatch Updater.app/Contents/MacOS/nativeUpdater";

// "" when the Info.plist of the bundle at path names program, the way the
// application launch finds it; otherwise what is wrong.
std::string bundleProblem(const std::string& path, const std::string& program) {
  // The paths are compared as text, so program has to begin with path spelled the same way.
  std::string named = osx::Workspace::bundleExecutablePath(path);
  if (named == program) return "";
  if (named.empty()) return "no usable CFBundleExecutable in " + path + "/Contents/Info.plist";
  return path + "/Contents/Info.plist names " + named + ", not " + program;
}

// Answers "" when the folder cannot be created. The two random numbers in the name keep runs going
// on at the same time apart.
std::string makeScratch() {
  std::random_device random;
  fs::path dir = fs::temp_directory_path() /
                 ("fernwatch-verify-" + std::to_string(random()) + std::to_string(random()));
  std::error_code ec;
  fs::create_directories(dir, ec);
  return ec ? "" : dir.string();
}

// Downloads url into path with one attempt, trusting caCertFile's CAs too
// when one is given; "" or what went wrong.
std::string fetchTo(const std::string& url, const std::string& path,
                    const std::string& caCertFile) {
  // Opened before the request is made, so a path that cannot be written is reported without any
  // download.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return "cannot write " + path;
  HTTPRequest request(url);
  if (!caCertFile.empty()) request.setCaCertFile(caCertFile);
  request.setOutputStream(out);
  request.send();
  // The callers read or hash the file right after this function returns, so the buffered bytes
  // have to be out by then.
  out.close();
  const HTTPResponse& response = request.getResponse();
  // Two kinds of failure are told apart: no finished answer at all, and a finished one whose
  // status is an error (400 and above).
  if (response.getStatus() != HTTPResponse::Finished)
    return "no answer from " + url + " (" + response.describeProblem() + ")";
  if (response.getResponseCode() >= 400)
    return httpStatusText(response.getResponseCode()) + " for " + url;
  return "";
}

// Reads the bytes unchanged, which the signature check depends on. A file that cannot be opened
// gives "".
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The unpacks as the launcher's installations run them: the unpacker's own
// result, and for archives the installation's check of their entries.
// problem receives the line naming the failure.
bool unpackLzma(const std::string& in, const std::string& out, const UnpackLimits& limits,
                std::string& problem, UnpackResult::Phase* phase = nullptr) {
  UnpackResult unpacked = LzmaUnpacker::unpack(in, out, limits);
  problem = unpacked.ok() ? "" : unpacked.cause;
  // The phase lets checkJar() tell output that outgrew its limit from a download that is broken.
  if (phase) *phase = unpacked.phase;
  return unpacked.ok();
}

bool unpackZip(const std::string& zip, const std::string& dir, std::string& problem) {
  UnpackResult unpacked = ZipUnpacker::unpack(zip, dir, UnpackLimits{});
  if (!unpacked.ok()) {
    problem = ZipUnpacker::logLine(unpacked);
    return false;
  }
  // The second look reads the archive itself, not the unpacked folder, so an archive can unpack
  // without error and still be refused here.
  InstallResult entries = checkArchiveEntries(zip);
  problem = entries.ok() ? "" : entries.cause + ": " + entries.path;
  return entries.ok();
}

// A manifest value as one line of JSON.
std::string oneLine(const Json::Value& value) {
  // An empty indentation puts the value on one line. Strings keep their quotes, so a size given as
  // "12" instead of 12 shows up as such in the report.
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// With the error code a path that is missing or cannot be examined answers false instead of
// throwing.
bool isFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// path made absolute against the current directory, so that it still names
// the same file once the checks have moved into the scratch folder; "" stays
// "".
std::string absolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute.string();
}

// Restores the current directory when it goes out of scope.
class CurrentDirectoryGuard {
 public:
  CurrentDirectoryGuard() : mDir(fs::current_path(mError)) {}
  ~CurrentDirectoryGuard() {
    // Skipped when the starting directory could not be read, as there is nothing to go back to.
    // The overload with an error code keeps the destructor from throwing.
    if (!mError) fs::current_path(mDir, mError);
  }

 private:
  // Has to stay declared before mDir: members are initialized in declaration order, and the
  // initializer of mDir writes into mError.
  std::error_code mError;
  fs::path mDir;
};

}  // namespace

// The key path is made absolute here, while the caller's current directory still applies. The
// report stream is not copied and must outlive the verifier.
ReleaseVerifier::ReleaseVerifier(std::string manifestUrl, std::ostream& report,
                                 std::string publicKeyPath)
    : mUrl(std::move(manifestUrl)), mKey(absolutePath(publicKeyPath)), mReport(report) {}

void ReleaseVerifier::setCaCertFile(const std::string& path) { mCaCertFile = absolutePath(path); }

// Returns ok unchanged, so a check can report and leave in one statement. std::endl flushes every
// line, which shows progress during long downloads.
bool ReleaseVerifier::result(bool ok, const std::string& item, const std::string& text) {
  mReport << (ok ? "ok      " : "FAILED  ") << item << ": " << text << std::endl;
  return ok;
}

bool ReleaseVerifier::run() {
  std::string scratch = makeScratch();
  if (scratch.empty()) return result(false, "scratch folder", "cannot create one");
  bool ok;
  {
    // The inner block ends the guard's life before remove_all(), so the process is back in its old
    // directory when the scratch folder is deleted.
    CurrentDirectoryGuard guard;
    ok = checkAll(scratch);
  }
  std::error_code ec;
  // A failure to delete is ignored on purpose of the verdict: leftovers on this machine say
  // nothing about the release.
  fs::remove_all(scratch, ec);
  mReport << (ok ? "Release is good" : "Release has problems") << std::endl;
  return ok;
}

bool ReleaseVerifier::checkAll(const std::string& scratch) {
  const std::string manifestPath = scratch + "/launcher.json";
  std::string problem = fetchTo(mUrl, manifestPath, mCaCertFile);
  // Without a manifest there is nothing to compare with, so this and an invalid manifest are the
  // two failures that end the run early.
  if (!problem.empty()) return result(false, "manifest", problem);
  LogFile log(scratch + "/verify-log.txt", false, false);
  PlatformOSX platform(log);
  // The launcher's settings are built from a command line, its first element standing for the
  // program name. Startup and work folder both point at the scratch folder.
  std::vector<std::string> args = {"fernwatch-publish",
                                   "--nativeStartupPath",
                                   scratch,
                                   "--workDir",
                                   scratch,
                                   "--manifestUrl",
                                   mUrl};
  Settings settings(&platform, args);
  LauncherConfiguration config(&platform, settings, log, readText(manifestPath));
  if (!config.valid) return result(false, "manifest", "not a manifest (not JSON, or no object)");
  Json::CharReaderBuilder reader;
  std::string errors;
  std::ifstream in(manifestPath, std::ios::binary);
  // Parsed again into a plain JSON tree, because the checks below ask for members together with
  // their types, for instance whether a size is absent, a number or a string.
  Json::parseFromStream(reader, in, &mManifest, &errors);
  bool shaped = true;
  // Every problem gets its own FAILED line; the ok line follows only when there was none.
  for (const std::string& wrong : config.manifestProblems)
    shaped = result(false, "manifest", wrong);
  if (shaped) result(true, "manifest", mUrl);
  // The outcomes are stored first and combined at the end. Chaining the calls with && would stop
  // at the first failure and hide the problems after it.
  bool signature = checkSignature(scratch, readText(manifestPath));
  bool sequence = checkSequenceAndExpiry();
  bool jar = checkJar(config, scratch);
  bool package = checkPackage(config, scratch);
  // A package that failed already spoils the verdict, so its index is passed over and counted as
  // fine instead of adding a second failure for the same cause.
  bool index = !package || checkIndex(scratch, scratch + "/tmpLauncher.tmp");
  bool runtime = checkRuntime(config, scratch);
  // Needs the unpacked jar and the unpacked bundle. When either check failed this is false without
  // a line in the report, and the verdict is negative anyway.
  bool modules = jar && package && checkModules(scratch, config.runtimeVersion);
  bool mirrors = checkMirrors(scratch, scratch + "/package.index");
  return shaped && signature && sequence && jar && package && index && runtime && modules &&
         mirrors;
}

std::string ReleaseVerifier::get(const std::string& url, const std::string& path) const {
  return fetchTo(url, path, mCaCertFile);
}

// Downloads one item to path and compares it with the manifest. The SHA-1 must match in any case;
// size and SHA-256, looked up in described under the member names given, count only when present.
bool ReleaseVerifier::fetch(const std::string& item, const std::string& url,
                            const std::string& sha1, const Json::Value& described,
                            const std::string& sha256Member, const std::string& sizeMember,
                            const std::string& path) {
  if (url.empty()) return result(false, item, "the manifest names no address");
  std::string problem = fetchTo(url, path, mCaCertFile);
  if (!problem.empty()) return result(false, item, problem);
  std::string actual = SHA1::from_file(path);
  if (actual != sha1)
    return result(false, item,
                  url + " has sha1 " + actual + ", the manifest says \"" + sha1 + "\"");
  // Grows with each comparison that holds, so the ok line lists exactly what was compared; the
  // parenthesis opened here is closed in the last return.
  std::string text = url + " (" + std::to_string(fs::file_size(path)) + " bytes, sha1 " + actual;
  const Json::Value& size = memberAt(described, {sizeMember.c_str()});
  if (!size.isNull()) {
    // The type is asked first because asUInt64() throws on values that do not convert. A size
    // written as a string is therefore a failure with a message, not an exception.
    if (!size.isUInt64() || size.asUInt64() != fs::file_size(path))
      return result(false, item,
                    url + " has " + std::to_string(fs::file_size(path)) +
                        " bytes, the manifest's " + sizeMember + " is " + oneLine(size));
    text += ", size as named";
  }
  const Json::Value& sha256 = memberAt(described, {sha256Member.c_str()});
  if (!sha256.isNull()) {
    std::string digest = fileSha256(path);
    if (!sha256.isString() || sha256.asString() != digest)
      return result(false, item,
                    url + " has sha256 " + digest + ", the manifest's " + sha256Member + " is " +
                        oneLine(sha256));
    text += ", sha256 " + digest;
  }
  return result(true, item, text + ")");
}

// Works in two layers: the packed download against "java"."lzma", then the unpacked jar against
// the members of "java" itself. The jar stays in the scratch folder for checkModules().
bool ReleaseVerifier::checkJar(LauncherConfiguration& config, const std::string& scratch) {
  const std::string packed = scratch + "/launchertmp.jar.lzma", jar = scratch + "/launcher.jar";
  if (!fetch("launcher jar download", config.launcherUrl, config.launcherLzmaHash,
             memberAt(mManifest, {"java", "lzma"}), "sha256", "size", packed))
    return false;
  UnpackLimits limits;
  const Json::Value& size = memberAt(mManifest, {"java", "size"});
  // The named size caps the output, so a download that would unpack to far more is stopped on the
  // way. A size of 0 or of another type leaves the default limit.
  if (size.isUInt64() && size.asUInt64() > 0) limits.maxOutput = size.asUInt64();
  std::string log;
  UnpackResult::Phase phase = UnpackResult::Phase::None;
  if (!unpackLzma(packed, jar, limits, log, &phase)) {
    if (phase == UnpackResult::Phase::Limit && size.isUInt64())
      return result(false, "launcher jar",
                    "unpacks to more than " + std::to_string(size.asUInt64()) +
                        " bytes, the manifest's size is " + oneLine(size));
    return result(false, "launcher jar", "the download does not unpack as LZMA");
  }
  std::string actual = SHA1::from_file(jar);
  if (actual != config.launcherHash)
    return result(
        false, "launcher jar",
        "unpacks to sha1 " + actual + ", the manifest says \"" + config.launcherHash + "\"");
  // The cap above catches only a jar that is too large. With a named size of 5000000, one of
  // 4900000 bytes unpacks without complaint and is refused here.
  if (!size.isNull() && (!size.isUInt64() || size.asUInt64() != fs::file_size(jar)))
    return result(false, "launcher jar",
                  "unpacks to " + std::to_string(fs::file_size(jar)) +
                      " bytes, the manifest's size is " + oneLine(size));
  const Json::Value& sha256 = memberAt(mManifest, {"java", "sha256"});
  if (!sha256.isNull() && (!sha256.isString() || sha256.asString() != fileSha256(jar)))
    return result(
        false, "launcher jar",
        "unpacks to sha256 " + fileSha256(jar) + ", the manifest's sha256 is " + oneLine(sha256));
  std::string problem = ReleaseChecks::jarProblem(jar, config.settings.mainClass);
  if (!problem.empty()) return result(false, "launcher jar", problem);
  return result(true, "launcher jar", "sha1 " + actual + ", holds " + config.settings.mainClass);
}

bool ReleaseVerifier::checkPackage(LauncherConfiguration& config, const std::string& scratch) {
  // The package's entries start at Contents, so unpacking into a folder named Fernwatch.app yields
  // a complete bundle, which checkModules() uses later.
  const std::string download = scratch + "/tmpLauncher.tmp", bundle = scratch + "/Fernwatch.app";
  if (!fetch("native launcher package", config.appLink, config.downloadHash,
             memberAt(mManifest, {"osx"}), "downloadsha256", "downloadsize", download))
    return false;
  std::string log;
  if (!unpackZip(download, bundle, log))
    return result(false, "native launcher", "the package does not unpack as ZIP: " + log);
  const std::string launcher = bundle + "/Contents/MacOS/launcher";
  if (!isFile(launcher)) return result(false, "native launcher", "no Contents/MacOS/launcher");
  std::string actual = SHA1::from_file(launcher);
  // A different digest from the one fetch() compared: that covers the ZIP, this the launcher
  // program inside it.
  if (actual != config.appHash)
    return result(false, "native launcher",
                  "Contents/MacOS/launcher has sha1 " + actual + ", apphash is \"" +
                      config.appHash + "\": every start would update again");
  if (!isFile(bundle + "/" + kUpdaterProgram))
    return result(false, "native launcher", std::string("no ") + kUpdaterProgram);
  std::string problem = bundleProblem(bundle, launcher);
  // Only the first problem is reported: the updater's Info.plist is looked at once the launcher's
  // has turned out right.
  if (problem.empty())
    problem = bundleProblem(bundle + "/Contents/" + kUpdaterBundle, bundle + "/" + kUpdaterProgram);
  if (!problem.empty()) return result(false, "native launcher", problem);
  std::string jli =
      bundle + "/Contents/runtime/jre-x64/" + config.runtimeVersion + "/lib/jli/libjli.dylib";
  // An empty version is refused by itself, since the path would then collapse to jre-x64//lib/jli
  // and could match a runtime lying directly in jre-x64.
  if (config.runtimeVersion.empty() || !isFile(jli))
    return result(
        false, "native launcher",
        "the package holds no runtime \"" + config.runtimeVersion + "\" with lib/jli/libjli.dylib");
  return result(true, "native launcher",
                "launcher sha1 " + actual + ", updater, runtime " + config.runtimeVersion);
}

bool ReleaseVerifier::checkRuntime(LauncherConfiguration& config, const std::string& scratch) {
  // Having no separate runtime download is a valid release, so this is reported as ok.
  if (config.runtimeUrl.empty())
    return result(true, "runtime download",
                  "none named (macOS launchers take the runtime from the native package)");
  const std::string base = scratch + "/_tmpJava";
  if (!fetch("runtime download", config.runtimeUrl, config.runtimeHash,
             memberAt(mManifest, {"osx", "64", "jre"}), "sha256", "size", base + ".lzma"))
    return false;
  std::string log;
  // The runtime is a ZIP inside LZMA. The || stops after a failed first layer, so the ZIP step
  // never runs on a file that did not unpack.
  if (!unpackLzma(base + ".lzma", base + ".zip", UnpackLimits{}, log) ||
      !unpackZip(base + ".zip", scratch + "/runtime", log))
    return result(false, "runtime", "the download does not unpack as LZMA, then ZIP");
  if (!itemchecks::runtime(scratch + "/runtime", "lib/jli/libjli.dylib").ok())
    return result(false, "runtime", "no lib/jli/libjli.dylib in the unpacked runtime");
  return result(true, "runtime", config.runtimeVersion);
}

// Uses the runtime inside the package, not the separate download. When the modules cannot be
// determined the problem stays empty, so the check passes and its note gives the reason.
bool ReleaseVerifier::checkModules(const std::string& scratch, const std::string& runtimeVersion) {
  const std::string runtime = scratch + "/Fernwatch.app/Contents/runtime/jre-x64/" + runtimeVersion;
  ReleaseChecks::ModuleCheck modules =
      ReleaseChecks::checkModules(scratch + "/launcher.jar", runtime);
  if (!modules.problem.empty()) return result(false, "modules", modules.problem);
  return result(true, "modules", modules.note);
}

bool ReleaseVerifier::checkSignature(const std::string& scratch, const std::string& body) {
  // Without a key the line is ok but says that nothing was checked. The key also decides how
  // strict checkSequenceAndExpiry() is.
  if (mKey.empty()) return result(true, "signature", "not checked (no --key)");
  const std::string path = scratch + "/launcher.json.minisig";
  std::string problem = fetchTo(mUrl + ".minisig", path, mCaCertFile);
  if (!problem.empty()) return result(false, "signature", problem);
  // body has to be the manifest's bytes as downloaded; JSON parsed and written again could differ
  // in spacing and no longer match the signature.
  signing::MinisignVerification check = ManifestSigning::verify(body, readText(path), mKey);
  if (!check.ok) return result(false, "signature", check.reason);
  return result(true, "signature",
                "key " + check.keyId + ", trusted comment \"" + check.trustedComment + "\"");
}

bool ReleaseVerifier::checkSequenceAndExpiry() {
  // With a key, a missing or unusable sequence and a past expiry are failures. Without one they
  // are reported as ok with the same text, while a malformed expiry fails in both modes.
  const bool signedMode = !mKey.empty();
  const Json::Value& sequence = memberAt(mManifest, {"sequence"});
  bool ok;
  // As the launcher reads it: a JSON integer above zero (asUInt64 would
  // throw on a negative or fractional one, so the type is asked first).
  const bool positive = (sequence.type() == Json::intValue || sequence.type() == Json::uintValue) &&
                        sequence.isUInt64() && sequence.asUInt64() > 0;
  // JsonCpp's isUInt64() accepts 3.0 as well, but its type is real, so it ends up in the other
  // branch together with -1, 0 and "7".
  if (positive)
    ok = result(true, "sequence", std::to_string(sequence.asUInt64()));
  else
    ok = result(!signedMode, "sequence",
                sequence.isNull() ? "none (launchers that check signatures need one)"
                                  : "not a positive integer: " + oneLine(sequence));
  const Json::Value& expires = memberAt(mManifest, {"expires"});
  // result() stands before ok in these returns so that the expiry line is written even when the
  // sequence has failed; the other way round && would skip it.
  if (expires.isNull()) return result(true, "expires", "never") && ok;
  // Zeroed because strptime() sets only the fields its format names.
  std::tm when{};
  // A value that is not a string is taken as its JSON text: the number 1700000000 then fails to
  // parse below and appears in the message.
  const std::string text = expires.isString() ? expires.asString() : oneLine(expires);
  const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &when);
  // strptime() returns null on a mismatch, otherwise the first character it did not read, so text
  // after the "Z" is refused too.
  if (end == nullptr || *end != '\0')
    return result(false, "expires", "not a UTC time like 2027-03-01T00:00:00Z: " + text);
  // timegm() takes the fields as UTC, where mktime() would apply the local time zone and shift the
  // expiry by hours. An expiry equal to the current second counts as past.
  if (timegm(&when) <= std::time(nullptr))
    return result(!signedMode, "expires",
                  text +
                      ", already past: launchers that check signatures no longer update "
                      "from it") &&
           ok;
  return result(true, "expires", text) && ok;
}
