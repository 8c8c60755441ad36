// fernwatch-publish build: makes a release folder (launcher.json, the packed
// launcher jar and the native launcher package) from a launcher jar, a
// runtime folder and the built launcher and updater programs, reusing what
// the previous release already has.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <utility>

#include "ManifestSigning.h"
#include "PasswordPrompt.h"
#include "PublishCommands.h"
#include "ReleaseBuilder.h"
#include "config/JsonParser.h"

namespace {

// Lists the release's files and what to upload. Call it after build() succeeded: back() needs at
// least one file, and the last one is taken to be the manifest.
void printFiles(const ReleaseBuilder& builder, const std::string& channel) {
  // The prefix for the signature's path: "beta" gives "beta/", while an empty or "default" channel
  // gives none.
  const std::string folder = channel.empty() || channel == "default" ? "" : channel + "/";
  std::string fresh;
  for (auto& file : builder.files()) {
    std::cout << "  " << file.name << "  " << file.size << " bytes  sha1 " << file.sha1
              << (file.isNew ? "  (new)" : "  (already there)") << "\n";
    if (file.isNew) fresh += (fresh.empty() ? "" : " ") + file.name;
  }
  // The manifest is named as the last upload so that the files it points at are in place before
  // launchers read it.
  std::cout << "New in the folder (upload these, " << builder.files().back().name
            << " last): " << fresh << "\n";
  if (builder.previousSignatureToDelete())
    std::cout << "Delete from the server: " << folder
              << "launcher.json.minisig (it signs the previous manifest; this release is "
                 "unsigned)\n";
}

// The inputs a new release needs; a renewal takes them from the release
// already in OUT.
void requireInputs(const ReleaseInputs& inputs) {
  if (inputs.renew) return;
  // These cannot be marked required() in CLI11, as a renewal runs without them. The pairs hold
  // pointers, so no value is copied, and the first empty one in this order is reported: with
  // neither --jar nor --release given, the error names --jar.
  for (const auto& [name, value] :
       {std::pair{"--jar", &inputs.jar}, std::pair{"--runtime", &inputs.runtime},
        std::pair{"--launcher", &inputs.launcher}, std::pair{"--updater", &inputs.updater},
        std::pair{"--base-url", &inputs.baseUrl}, std::pair{"--release", &inputs.release}})
    if (value->empty()) throw CLI::RequiredError(name);
}

// The password of an encrypted signing key: FERNWATCH_KEY_PASSWORD, the
// password file or the terminal, in that order; "" when none is needed or
// none could be had (the builder then refuses the key).
std::string keyPassword(const ReleaseInputs& inputs, const std::string& passwordFile) {
  bool encrypted = false;
  std::string error, password;
  // The tests stop at the first that holds: no key is looked at for an unsigned release, and a key
  // whose state cannot be read yields no password.
  if (inputs.signKey.empty() ||
      !ManifestSigning::secretKeyIsEncrypted(inputs.signKey, encrypted, error) || !encrypted)
    return "";
  // A variable that is set but empty still counts: it answers "" and neither the file nor the
  // terminal is tried.
  if (const char* fromEnvironment = std::getenv("FERNWATCH_KEY_PASSWORD")) return fromEnvironment;
  if (!passwordFile.empty()) {
    PasswordPrompt::readFile(passwordFile, password);
    return password;
  }
  PasswordPrompt::ask("Password for " + inputs.signKey + ": ", password);
  return password;
}

// Runs one build and reports it, answering the exit code: 1 with the problem on standard error, 0
// with the summary on standard output. inputs is a copy, so the password written into it stays out
// of the options object shared with CLI11.
int buildRelease(ReleaseInputs inputs, const std::string& passwordFile) {
  // The password has to be in inputs before the builder is constructed from them.
  inputs.keyPassword = keyPassword(inputs, passwordFile);
  ReleaseBuilder builder(inputs);
  std::string problem = builder.build();
  if (!problem.empty()) {
    std::cerr << "fernwatch-publish build: " << problem << std::endl;
    return 1;
  }
  std::cout << (inputs.renew ? "Renewed release " : "Release ") << builder.release() << " in "
            << inputs.outDir << "\n";
  for (auto& note : builder.notes()) std::cout << "  " << note << "\n";
  printFiles(builder, inputs.channel);
  std::cout << "  launcher.jar sha1 " << builder.jarSha1() << ", native launcher sha1 "
            << builder.launcherSha1() << ", runtime " << builder.runtimeVersion() << "\n";
  // A renewal is given no --base-url: where the manifest is served stays
  // as it was, and build does not know it.
  if (!inputs.renew) std::cout << "Manifest URL: " << builder.files().back().url << "\n";
  std::cout << std::flush;
  return 0;
}

// Declares the subcommand and its options. The lambda just sets things up: CLI11 fills the values
// when it parses the command line later, and the callback at the end does the work.
PublishCommand buildCommand("build", [](CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "build", "Make a release folder: launcher.json, the packed jar and the native package");
  // Shared ownership keeps these alive after the lambda returns: the options hold references into
  // them, and the callback's copies of the pointers last as long as the subcommand.
  auto in = std::make_shared<ReleaseInputs>();
  auto passwordFile = std::make_shared<std::string>();
  cmd->add_option("OUT", in->outDir, "The output folder (created when missing)")->required();
  cmd->add_option("--jar", in->jar, "The launcher jar (required but with --renew)");
  cmd->add_option("--runtime", in->runtime, "The runtime home (holding lib/jli/libjli.dylib)");
  cmd->add_option("--runtime-version", in->runtimeVersion,
                  "The runtime's version name (default: the runtime folder's name)");
  cmd->add_option("--launcher", in->launcher, "The native launcher program");
  cmd->add_option("--updater", in->updater, "The updater program (nativeUpdater)");
  cmd->add_option("--base-url", in->baseUrl, "The address OUT is served at, e.g. http://host/dir");
  cmd->add_option("--release", in->release, "The release's name (letters, digits, . _ -)");
  cmd->add_option("--mirror", in->mirrors,
                  "A server that holds the same files under the same paths (repeatable; "
                  "launchers try it when an item's own address fails), e.g. "
                  "https://mirror.example.org")
      ->check([](const std::string& url) {
        // CLI11 takes an empty answer as valid and other text as the error to show; the check runs
        // for each address given.
        return JsonParser::mirrorAddress(url) ? std::string()
                                              : "not an http or https address: " + url;
      });
  cmd->add_option("--previous", in->previousDir,
                  "The previous release's folder, compared item by item; its native package "
                  "and jar are reused when unchanged (default: the release already in OUT)");
  cmd->add_flag("--keep-native", in->keepNative,
                "Reuse the previous native package even when the launcher, updater or runtime "
                "given differ from the ones inside it (default: off)");
  cmd->add_option("--native-release", in->nativeRelease,
                  "The name stamped into a new native launcher (default: the release's name)");
  // Zero and negative numbers are refused. The empty default_str keeps a number out of the help
  // text, because the real default depends on the previous release.
  cmd->add_option("--sequence", in->sequence,
                  "The manifest's sequence (default: one more than the previous release's, "
                  "1 for the first)")
      ->check(CLI::PositiveNumber)
      ->default_str("");
  cmd->add_option("--expires-in", in->expiresInDays,
                  "Days until signed launchers stop updating from this manifest (default: the "
                  "previous release's, else 30 when signed; never when unsigned)")
      ->check(CLI::PositiveNumber)
      ->default_str("");
  cmd->add_flag("--no-expiry", in->noExpiry, "A signed manifest that never expires");
  cmd->add_flag("--unsigned", in->unsignedOnPurpose,
                "Publish unsigned although the previous release was signed");
  cmd->add_flag("--renew", in->renew,
                "Republish the release in OUT as it is, with the next sequence and a fresh "
                "expiry (needs --sign; no other input)");
  cmd->add_option("--sign", in->signKey,
                  "Sign the manifest with this minisign secret key (fernwatch.key), writing "
                  "launcher.json.minisig (default: unsigned)");
  cmd->add_option("--password-file", *passwordFile,
                  "The --sign key's password, the file's first line (default: "
                  "FERNWATCH_KEY_PASSWORD, else asked on the terminal)");
  // The option itself is kept so that the callback can tell whether --channel was typed, which the
  // text in in->channel alone need not show.
  CLI::Option* channel =
      cmd->add_option("--channel", in->channel,
                      "The release channel: the manifest goes into OUT/NAME/launcher.json, the "
                      "files into OUT (default: the default channel, OUT/launcher.json)");
  cmd->add_option("--rollout-hours", in->rolloutHours,
                  "Installations take the release share by share over this many hours "
                  "(default 0: everyone at once)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  cmd->add_option("--rollout-start", in->rolloutStart,
                  "When the rollout starts, a UTC time like 2027-01-03T12:00:00Z (default: now)");
  // capture_default_str() reads the level now in ReleaseInputs, so the help follows a changed
  // default there.
  cmd->add_option("--zip-level", in->zipLevel, "Deflate level of the native package, 0-9")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  cmd->add_option("--lzma-level", in->lzmaLevel, "LZMA level of the launcher jar, 0-9")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  cmd->callback([in, passwordFile, channel] {
    // Set before buildRelease() copies *in, or the builder would not see it.
    in->channelGiven = channel->count() > 0;
    // Checked first, so a forgotten option is reported before a password is asked for.
    requireInputs(*in);
    // CLI::RuntimeError carries the exit code out of CLI11's parsing. Success is thrown as well,
    // as code 0.
    throw CLI::RuntimeError(buildRelease(*in, *passwordFile));
  });
});

}  // namespace
