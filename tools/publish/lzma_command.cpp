// fernwatch-publish lzma IN OUT [--level 0-9]: packs a file into the LZMA
// alone layout the launcher reads (properties, dictionary size, the known
// unpacked size, no end marker), with the LZMA SDK's encoder.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>

#include "LzmaPacker.h"
#include "PublishCommands.h"

namespace {

int pack(const std::string& in, const std::string& out, int level) {
  std::string problem = LzmaPacker::pack(in, out, level);
  if (problem.empty()) return 0;
  std::cerr << "fernwatch-publish lzma: " << problem << std::endl;
  return 1;
}

PublishCommand lzmaCommand("lzma", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("lzma", "Pack a file into the LZMA layout the launcher reads");
  auto in = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  auto level = std::make_shared<int>(5);
  cmd->add_option("IN", *in, "The file to pack")->required();
  cmd->add_option("OUT", *out, "The LZMA file to write")->required();
  cmd->add_option("--level", *level, "Compression level, 0 (fast) to 9 (small)")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  cmd->callback([in, out, level] { throw CLI::RuntimeError(pack(*in, *out, *level)); });
});

}  // namespace
