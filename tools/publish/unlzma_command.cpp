// fernwatch-publish unlzma IN OUT [--max-size N]: decompresses an LZMA file
// exactly as the launcher does, prints the launcher's log lines to standard
// error, and exits 0 when the unpack succeeded, 1 otherwise (leaving no
// output file). --max-size bounds the bytes written (the launcher's default
// when not given).
#include <CLI/CLI.hpp>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "PublishCommands.h"
#include "files/File.h"
#include "files/LzmaUnpacker.h"

namespace {

int unlzma(const std::string& in, const std::string& out, std::uint64_t maxSize) {
  UnpackLimits limits;
  limits.maxOutput = maxSize;
  UnpackResult result = LzmaUnpacker::unpack(in, out, limits);
  std::cerr << "Unpack " << in << "\n"
            << (result.ok() ? std::string("Unpack successful") : result.cause) << std::endl;
  return result.ok() ? 0 : 1;
}

PublishCommand unlzmaCommand("unlzma", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("unlzma", "Decompress an LZMA file as the launcher does");
  auto in = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  cmd->add_option("IN", *in, "The LZMA file")->required();
  cmd->add_option("OUT", *out, "The file to write (created or truncated)")->required();
  auto maxSize = std::make_shared<std::uint64_t>(UnpackLimits::kDefaultMaxOutput);
  cmd->add_option("--max-size", *maxSize, "The most bytes the output may hold")
      ->capture_default_str();
  cmd->callback([in, out, maxSize] { throw CLI::RuntimeError(unlzma(*in, *out, *maxSize)); });
});

}  // namespace
