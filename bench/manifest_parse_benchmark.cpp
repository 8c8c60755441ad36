// The cost of a manifest at the start, for one of today's size (1 KiB) and
// one a large release might publish (900 KiB: long release notes, many
// platforms' entries, many file entries): the JSON reader alone, the
// launcher's read of the members it uses, the floor record's sequence, and
// the whole acceptance of a signed manifest (signature, read, order against
// an installation that accepted this manifest at the last start).
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <sodium.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/JsonParser.h"
#include "config/LauncherConfiguration.h"
#include "config/ManifestSequenceStore.h"
#include "config/ManifestTrust.h"
#include "entry/Settings.h"
#include "files/LogFile.h"
#include "signing/MinisignSignature.h"
#include "signing/MinisignVerifier.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"

namespace {

const int64_t kSmall = 1024;
const int64_t kLarge = 900 * 1024;

std::string hex(uint64_t value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0 && value; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = "0123456789abcdef"[value & 15];
  return text;
}

// A signed release's manifest of about size bytes (never less than its
// members need): what the launcher reads, then release notes for a third of
// the rest and entries for the remainder.
std::string manifestOf(std::size_t size) {
  std::string head =
      "{\n \"sequence\": 7,\n \"expires\": \"2099-01-01T00:00:00Z\",\n"
      " \"java\": {\"sha1\": \"" +
      hex(1, 40) + "\", \"size\": 9000,\n  \"lzma\": {\"sha1\": \"" + hex(2, 40) +
      "\", \"sha256\": \"" + hex(3, 64) +
      "\", \"size\": 4000, \"url\": \"https://cdn.example/launcher.jar.lzma\"}},\n"
      " \"osx\": {\"apphash\": \"" +
      hex(4, 40) +
      "\", \"applink\": \"https://cdn.example/app.zip\",\n"
      "  \"64\": {\"jre\": {\"version\": \"jre-17\", \"sha1\": \"" +
      hex(5, 40) + "\", \"url\": \"https://cdn.example/jre.lzma\"}}}";
  const std::string line =
      "Fixed the \\\"fern\\\" trail's lighting; caf\xC3\xA9 tiles render at 4\xC3\x97 \\\\ "
      "speed.\\n";
  std::string notes;
  while (head.size() + 64 + notes.size() + line.size() < head.size() + (size - head.size()) / 3 &&
         size > head.size())
    notes += line;
  std::string body = head;
  if (!notes.empty()) body += ",\n \"releaseNotes\": \"" + notes + "\"";
  std::string files;
  std::string platforms;
  for (uint64_t i = 0; body.size() + files.size() + platforms.size() + 600 < size; ++i) {
    const std::string digest = hex(i * 2654435761u + 12345, 64);
    if (i % 8 == 0) {
      platforms += std::string(platforms.empty() ? "" : ",\n") + "  \"platform" +
                   std::to_string(i) + "\": {\"apphash\": \"" + digest.substr(0, 40) +
                   "\", \"downloadsize\": " + std::to_string(1000 + i) +
                   ", \"64\": {\"jre\": {\"version\": \"jre-17." + std::to_string(i) +
                   "\", \"sha256\": \"" + digest + "\", \"size\": " + std::to_string(4000000 + i) +
                   "}}}";
    }
    files += std::string(files.empty() ? "" : ",\n") + "  {\"path\": \"assets/" +
             std::to_string(i) + ".pak\", \"sha256\": \"" + digest +
             "\", \"size\": " + std::to_string(4096 * (i % 97 + 1)) +
             ", \"url\": \"https://cdn.example/assets/" + std::to_string(i) + ".pak\"}";
  }
  if (!platforms.empty()) body += ",\n \"platforms\": {\n" + platforms + "\n }";
  if (!files.empty()) body += ",\n \"files\": [\n" + files + "\n ]";
  body += "\n}\n";
  if (body.size() < size) body.insert(body.size() - 2, size - body.size(), ' ');
  return body;
}

// Settings on a fake platform in a folder of their own, and a log there.
struct Installation {
  Installation() {
    platform.appDataFolder = tmp.path();
    platform.appDir = tmp.path();
    platform.executable = tmp / "launcher";
    settings = std::make_unique<Settings>(&platform, arguments);
    settings->x64 = true;
    log = std::make_unique<LogFile>(tmp / "nativelog.txt", false, false);
  }
  fwtest::TempDir tmp;
  fwtest::FakePlatform platform;
  std::vector<std::string> arguments{tmp / "launcher"};
  std::unique_ptr<Settings> settings;
  std::unique_ptr<LogFile> log;
};

void BM_JsonReader(benchmark::State& state) {
  const std::string body = manifestOf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    Json::Value root;
    Json::Reader reader;
    if (!reader.parse(body, root, true)) state.SkipWithError("the manifest did not parse");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_JsonReader)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);

// The launcher's read of the members it uses into its configuration.
void BM_ReadConfiguration(benchmark::State& state) {
  const std::string body = manifestOf(static_cast<std::size_t>(state.range(0)));
  Installation at;
  for (auto _ : state) {
    LauncherConfiguration config(&at.platform, *at.settings, *at.log, body);
    if (!config.valid || config.sequence != 7 || config.runtimeVersion != "jre-17")
      state.SkipWithError("the manifest was not read");
    benchmark::DoNotOptimize(config.appHash);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_ReadConfiguration)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);

void BM_ManifestSequence(benchmark::State& state) {
  const std::string body = manifestOf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    if (JsonParser::manifestSequence(body) != 7) state.SkipWithError("no sequence read");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_ManifestSequence)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);

struct Signed {
  std::string body;
  std::string signature;
  std::string keyLine;
};

// body signed ("ED", prehashed) with a fresh key.
Signed signedManifest(const std::string& body) {
  signing::MinisignVerifier::initialise();
  Signed made{body, "", ""};
  signing::MinisignPublicKey key;
  unsigned char secret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(key.key.data(), secret);
  randombytes_buf(key.keyId.data(), key.keyId.size());
  signing::MinisignSignature signature;
  signature.prehashed = true;
  signature.keyId = key.keyId;
  signature.untrustedComment = "benchmark";
  signature.trustedComment = "sequence 7";
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(body.data()),
                     body.size(), nullptr, 0);
  crypto_sign_detached(signature.signature.data(), nullptr, digest, sizeof digest, secret);
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trustedComment;
  crypto_sign_detached(signature.globalSignature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                       secret);
  made.signature = signature.format();
  made.keyLine = key.base64();
  return made;
}

// What a start does with a signed manifest it has received, in an
// installation that accepted the same manifest at its last start: the
// signature check, the read, and the order check against the floor (whose
// record is read and compared, and left as it is).
void BM_AcceptSigned(benchmark::State& state) {
  const Signed made = signedManifest(manifestOf(static_cast<std::size_t>(state.range(0))));
  Installation at;
  const ManifestTrust trust({made.keyLine});
  const ManifestSequenceStore store(at.tmp.path());
  if (!store.keep(7, made.body, made.signature)) state.SkipWithError("no record stored");
  for (auto _ : state) {
    std::string refusal = trust.refuseSignature(made.body, made.signature);
    LauncherConfiguration config(&at.platform, *at.settings, *at.log, made.body);
    ManifestTrust::Order order;
    if (refusal.empty())
      refusal = trust.refuseOrder(made.body, made.signature, config.sequence, config.expires,
                                  std::chrono::system_clock::now(), store, order);
    if (!refusal.empty() || order.storeFailed) state.SkipWithError("not accepted");
    benchmark::DoNotOptimize(config.appHash);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(made.body.size()));
}
BENCHMARK(BM_AcceptSigned)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
