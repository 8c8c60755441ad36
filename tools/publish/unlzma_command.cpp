// fernwatch-publish unlzma IN OUT: decompresses an LZMA file exactly as the
// launcher does, prints the launcher's log lines to standard error, and
// exits 0 when the unpack succeeded, 1 otherwise.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "CapturedLog.h"
#include "PublishCommands.h"
#include "files/File.h"
#include "files/LzmaUnpacker.h"

namespace {

int unlzma(const std::string& in, const std::string& out) {
  CapturedLog captured;
  LzmaUnpacker::unpackFile(File(in), File(out), captured.log());
  return captured.finish() ? 0 : 1;
}

PublishCommand unlzmaCommand("unlzma", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("unlzma", "Decompress an LZMA file as the launcher does");
  auto in = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  cmd->add_option("IN", *in, "The LZMA file")->required();
  cmd->add_option("OUT", *out, "The file to write (created or truncated)")->required();
  cmd->callback([in, out] { throw CLI::RuntimeError(unlzma(*in, *out)); });
});

}  // namespace
