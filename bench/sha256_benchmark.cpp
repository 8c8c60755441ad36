// Throughput of SHA256 as the downloads feed it (pieces of 64 KiB), and of
// the two block functions on their own.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "files/SHA256.h"
#include "files/SHA256Transform.h"

namespace {

std::string randomBytes(std::size_t n) {
  // The fixed seed gives every run the same bytes, so timings of separate runs compare like with
  // like.
  std::mt19937 rng(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

void BM_UpdateInPieces(benchmark::State& state) {
  const std::string data = randomBytes(static_cast<std::size_t>(state.range(0)));
  const std::size_t piece = 64 * 1024;
  for (auto _ : state) {
    SHA256 sha;
    for (std::size_t at = 0; at < data.size(); at += piece) {
      // min() cuts the last piece to what is left; the registered sizes divide evenly, 1 MiB into
      // 16 pieces and 64 MiB into 1024.
      sha.update(data.data() + at, std::min(piece, data.size() - at));
    }
    benchmark::DoNotOptimize(sha.final());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdateInPieces)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

void BM_Blocks(benchmark::State& state, sha256transform::BlockFunction function) {
  const std::string data = randomBytes(1 << 20);
  // SHA-256's initial hash value, set once and not reset between iterations, since only the speed
  // matters here and no digest is checked.
  uint32_t words[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  for (auto _ : state) {
    // The count is in 64-byte blocks, not bytes: 1 MiB makes 16384 whole blocks, with no remainder
    // to pad.
    function(words, reinterpret_cast<const unsigned char*>(data.data()), data.size() / 64);
    benchmark::DoNotOptimize(words);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK_CAPTURE(BM_Blocks, portable, sha256transform::portable)->Unit(benchmark::kMillisecond);

void BM_BlocksAccelerated(benchmark::State& state) {
  if (!sha256transform::acceleratedSupported()) {
    state.SkipWithError("this processor has no SHA instructions");
    // SkipWithError only marks the run as skipped; without this return the unsupported
    // instructions would still be executed.
    return;
  }
  BM_Blocks(state, sha256transform::accelerated);
}
BENCHMARK(BM_BlocksAccelerated)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
