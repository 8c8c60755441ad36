// Throughput of SHA1: through update(std::istream&) as File::getSHA1 uses
// it, and of the two block functions on their own.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "files/SHA1.h"
#include "files/SHA1Transform.h"

namespace {

// The fixed seed gives the same bytes on every run, so timings of different runs compare like with
// like.
std::string randomBytes(std::size_t n) {
  std::mt19937 rng(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

void BM_UpdateStream(benchmark::State& state) {
  const std::string data = randomBytes(static_cast<std::size_t>(state.range(0)));
  std::istringstream stream(data);
  for (auto _ : state) {
    // A read that runs into the end leaves failbit set, and seekg() does nothing on a failed
    // stream, so the flags are cleared before rewinding.
    stream.clear();
    stream.seekg(0);
    SHA1 checksum;
    checksum.update(stream);
    benchmark::DoNotOptimize(checksum.final());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdateStream)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

// The way File::getSHA1 reads: a binary std::fstream on a 64 MB file (in
// the page cache after the first iteration).
void BM_UpdateFileStream(benchmark::State& state) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "fernwatch-sha1-benchmark.bin").string();
  const std::size_t size = 64 << 20;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the loop opens it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << randomBytes(size);
  for (auto _ : state) {
    // Opened inside the loop, so each iteration's time includes opening and closing the file.
    std::fstream stream(path, std::ios::in | std::ios::binary);
    SHA1 checksum;
    checksum.update(stream);
    benchmark::DoNotOptimize(checksum.final());
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_UpdateFileStream)->Unit(benchmark::kMillisecond);

void BM_Blocks(benchmark::State& state, sha1transform::BlockFunction function) {
  const std::string data = randomBytes(1 << 20);
  // SHA-1's initial state, set once: each iteration goes on from the state the previous one left.
  uint32_t words[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  for (auto _ : state) {
    // 1048576 / 64 = 16384 whole blocks with no remainder, so no padding is involved.
    function(words, reinterpret_cast<const unsigned char*>(data.data()), data.size() / 64);
    benchmark::DoNotOptimize(words);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK_CAPTURE(BM_Blocks, portable, sha1transform::portable)->Unit(benchmark::kMicrosecond);

void BM_BlocksAccelerated(benchmark::State& state) {
  // Asked at run time, before the accelerated function is called; without support the benchmark is
  // reported as skipped and the others still run.
  if (!sha1transform::acceleratedSupported()) {
    state.SkipWithError("this processor has no SHA instructions");
    return;
  }
  BM_Blocks(state, sha1transform::accelerated);
}
BENCHMARK(BM_BlocksAccelerated)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
