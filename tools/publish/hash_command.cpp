// fernwatch-publish hash [--sha256] FILE: prints FILE's SHA-1 (or SHA-256)
// as the launcher computes it, so that a publisher can put it into the
// manifest.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>

#include "PublishCommands.h"
#include "Sha256.h"
#include "files/File.h"

namespace {

// Why path cannot be hashed, or "" when it can.
std::string problemWith(const std::string& path) {
  File file(path);
  if (!file.exist()) return "no such file: " + path;
  if (file.isDirectory()) return "is a directory, not a file: " + path;
  file.openFile(std::ios_base::in | std::ios_base::binary);
  if (!file.isFileOpen()) return "cannot read: " + path;
  return "";
}

int hashFile(const std::string& path, bool sha256) {
  const std::string problem = problemWith(path);
  if (!problem.empty()) {
    std::cerr << "fernwatch-publish hash: " << problem << std::endl;
    return 1;
  }
  File file(path);
  std::cout << (sha256 ? fileSha256(file.getPath()) : file.getSHA1()) << std::endl;
  return 0;
}

PublishCommand hashCommand("hash", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("hash", "Print a file's SHA-1 as the launcher computes it");
  auto path = std::make_shared<std::string>();
  auto sha256 = std::make_shared<bool>(false);
  cmd->add_option("FILE", *path, "The file to hash")->required();
  cmd->add_flag("--sha256", *sha256, "Print its SHA-256 instead");
  cmd->callback([path, sha256] { throw CLI::RuntimeError(hashFile(*path, *sha256)); });
});

}  // namespace
