// Stages one per-file native update (perfile::stage) and prints what it
// fetched and how long it took, for bench/per_file_transfer.sh:
//
//   per_file_stage PACKAGE_URL INDEX_URL INDEX_FILE INSTALLED_APP KEPT_INDEX STAGED
//
// INDEX_FILE is the index as published (its size and SHA-256 are what the
// manifest would name). Prints "staged R ranges F files B bytes P patches Q
// bytes T ms" (the ranges, the files and package bytes they fetched, the
// files made from patches and the patches' bytes) and a line "refused: ..."
// per patch not used, or "fallback: REASON" (exit status 1). With
// FERNWATCH_NO_PATCHES=1 in the environment no patch is applied.
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
  const char* noPatches = std::getenv("FERNWATCH_NO_PATCHES");
  request.applyPatches = !(noPatches && std::string(noPatches) == "1");
  const auto start = std::chrono::steady_clock::now();
  const perfile::Outcome outcome = perfile::stage(request);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  if (!outcome.staged) {
    std::printf("fallback: %s\n", outcome.fallback.c_str());
    return 1;
  }
  std::printf("staged %zu ranges %zu files %llu bytes %zu patches %llu bytes %lld ms\n",
              outcome.ranges, outcome.fetchedFiles,
              static_cast<unsigned long long>(outcome.fetchedBytes), outcome.patchedFiles,
              static_cast<unsigned long long>(outcome.patchBytes), static_cast<long long>(ms));
  for (const std::string& refused : outcome.patchesRefused)
    std::printf("refused: %s\n", refused.c_str());
  return 0;
}
