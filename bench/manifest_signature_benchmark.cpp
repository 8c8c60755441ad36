// The cost of checking a manifest's minisign signature: parse, BLAKE2b-512
// of the body (prehashed "ED") or Ed25519 over the body itself (legacy
// "Ed"), and the global signature over the trusted comment; for a manifest
// of today's size (about 1 KiB) up to the 1 MiB cap.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "config/ManifestTrust.h"
#include "signing/MinisignSignature.h"
#include "signing/MinisignVerifier.h"

namespace {

struct Signed {
  std::string body;
  std::string signature;
  signing::MinisignPublicKey key;
};

// A body of size bytes signed with a fresh key.
Signed makeSigned(std::size_t size, bool legacy) {
  signing::MinisignVerifier::initialise();
  Signed made;
  made.body = "{\"sequence\": 1, \"java\": {\"sha1\": \"" + std::string(40, 'a') + "\"}}";
  made.body.resize(size, ' ');
  unsigned char secret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(made.key.key.data(), secret);
  randombytes_buf(made.key.keyId.data(), made.key.keyId.size());
  signing::MinisignSignature signature;
  signature.prehashed = !legacy;
  signature.keyId = made.key.keyId;
  signature.untrustedComment = "benchmark";
  signature.trustedComment = "release 1";
  const auto* bytes = reinterpret_cast<const unsigned char*>(made.body.data());
  if (legacy) {
    crypto_sign_detached(signature.signature.data(), nullptr, bytes, made.body.size(), secret);
  } else {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, bytes, made.body.size(), nullptr, 0);
    crypto_sign_detached(signature.signature.data(), nullptr, digest, sizeof digest, secret);
  }
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trustedComment;
  crypto_sign_detached(signature.globalSignature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                       secret);
  made.signature = signature.format();
  return made;
}

void BM_VerifyPrehashed(benchmark::State& state) {
  Signed made = makeSigned(static_cast<std::size_t>(state.range(0)), false);
  for (auto _ : state) {
    signing::MinisignVerification result =
        signing::MinisignVerifier::verify(made.body, made.signature, {made.key});
    if (!result.ok) state.SkipWithError("the signature did not verify");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VerifyPrehashed)->Arg(1024)->Arg(64 * 1024)->Arg(1024 * 1024);

void BM_VerifyLegacy(benchmark::State& state) {
  Signed made = makeSigned(static_cast<std::size_t>(state.range(0)), true);
  for (auto _ : state) {
    signing::MinisignVerification result =
        signing::MinisignVerifier::verify(made.body, made.signature, {made.key});
    if (!result.ok) state.SkipWithError("the signature did not verify");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VerifyLegacy)->Arg(1024)->Arg(1024 * 1024);

// What a start adds in memory: the trusted keys read from their lines and
// the signature checked (the extra request is in signed_start_vs_java.sh).
void BM_TrustFromKeyLines(benchmark::State& state) {
  Signed made = makeSigned(1024, false);
  const std::vector<std::string> lines{made.key.base64(), made.key.base64()};
  for (auto _ : state) {
    ManifestTrust trust(lines);
    std::string refusal = trust.refuseSignature(made.body, made.signature);
    if (!refusal.empty()) state.SkipWithError(refusal.c_str());
    benchmark::DoNotOptimize(refusal);
  }
}
BENCHMARK(BM_TrustFromKeyLines);

}  // namespace

BENCHMARK_MAIN();
