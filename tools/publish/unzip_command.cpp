// fernwatch-publish unzip ZIP DIR: extracts a ZIP archive exactly as the
// launcher does (keeping the entries' execute bits), prints the launcher's
// log lines to standard error, and exits 0 when the unpack succeeded, 1
// otherwise; a file that is not a ZIP archive says so.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>

#include "PublishCommands.h"
#include "files/File.h"
#include "files/ZipUnpacker.h"

namespace {

int unzip(const std::string& zip, const std::string& dir) {
  UnpackResult result = ZipUnpacker::unpack(zip, dir, UnpackLimits{});
  std::cerr << "Unpack " << zip << "\n" << ZipUnpacker::logLine(result) << std::endl;
  return result.ok() ? 0 : 1;
}

PublishCommand unzipCommand("unzip", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("unzip", "Extract a ZIP archive as the launcher does");
  auto zip = std::make_shared<std::string>();
  auto dir = std::make_shared<std::string>();
  cmd->add_option("ZIP", *zip, "The archive")->required();
  cmd->add_option("DIR", *dir, "The destination directory (created when missing)")->required();
  cmd->callback([zip, dir] { throw CLI::RuntimeError(unzip(*zip, *dir)); });
});

}  // namespace
