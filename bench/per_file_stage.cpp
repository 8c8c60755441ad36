// Stages one per-file native update (perfile::stage) and prints what it
// fetched and how long it took, for bench/per_file_transfer.sh:
//
//   per_file_stage PACKAGE_URL INDEX_URL INDEX_FILE INSTALLED_APP KEPT_INDEX STAGED
//
// INDEX_FILE is the index as published (its size and SHA-256 are what the
// manifest would name). Prints "staged R ranges F files B bytes T ms" or
// "fallback: REASON" (exit status 1).
#include <chrono>
#include <cstdio>
#include <string>

#include "files/SHA256.h"
#include "install/FileTree.h"
#include "install/PerFileUpdate.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: per_file_stage PACKAGE_URL INDEX_URL INDEX_FILE INSTALLED_APP "
                 "KEPT_INDEX STAGED\n");
    return 2;
  }
  std::string text;
  if (filetree::readAll(argv[3], text) != 0) return 2;
  SHA256 sha;
  sha.update(text);
  perfile::Request request;
  request.packageUrl = argv[1];
  request.indexUrl = argv[2];
  request.indexSize = text.size();
  request.indexSha256 = sha.final();
  request.installedApp = argv[4];
  request.keptIndex = argv[5];
  request.staged = argv[6];
  const auto start = std::chrono::steady_clock::now();
  const perfile::Outcome outcome = perfile::stage(request);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  if (!outcome.staged) {
    std::printf("fallback: %s\n", outcome.fallback.c_str());
    return 1;
  }
  std::printf("staged %zu ranges %zu files %llu bytes %lld ms\n", outcome.ranges,
              outcome.fetchedFiles, static_cast<unsigned long long>(outcome.fetchedBytes),
              static_cast<long long>(ms));
  return 0;
}
