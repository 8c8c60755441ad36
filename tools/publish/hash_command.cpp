// fernwatch-publish hash FILE: prints FILE's SHA-1 as the launcher computes
// it, so that a publisher can put it into the manifest.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>

#include "PublishCommands.h"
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

int hashFile(const std::string& path) {
  const std::string problem = problemWith(path);
  if (!problem.empty()) {
    std::cerr << "fernwatch-publish hash: " << problem << std::endl;
    return 1;
  }
  std::cout << File(path).getSHA1() << std::endl;
  return 0;
}

PublishCommand hashCommand("hash", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("hash", "Print a file's SHA-1 as the launcher computes it");
  auto path = std::make_shared<std::string>();
  cmd->add_option("FILE", *path, "The file to hash")->required();
  cmd->callback([path] { throw CLI::RuntimeError(hashFile(*path)); });
});

}  // namespace
