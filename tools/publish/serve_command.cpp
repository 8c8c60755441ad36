// fernwatch-publish serve DIR: serves a release folder over HTTP for local
// testing, on loopback unless told otherwise, until the process is stopped
// (Ctrl-C). Prints the address it listens at, then one line per request.
#include <httplib.h>

#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>

#include "PublishCommands.h"

namespace {

// Serves a folder over HTTP with httplib and blocks until the server stops. Binding and listening
// are separate steps: once the port is bound its real number is known, so the port file and the
// printed addresses are right even when port 0 was asked for. Whatever fails before listening
// starts ends the command with 1.
struct ServeOptions {
  std::string dir;
  std::string host = "127.0.0.1";
  int port = 0;
  std::string portFile;
};

// httplib calls the logger from its worker threads, so the mutex keeps the request lines from
// mixing. The logger outlives this function and therefore shares ownership of the mutex.
void logRequests(httplib::Server& server) {
  auto lock = std::make_shared<std::mutex>();
  server.set_logger([lock](const httplib::Request& req, const httplib::Response& res) {
    std::lock_guard<std::mutex> guard(*lock);
    std::cout << req.method << " " << req.path << " " << res.status << std::endl;
  });
}

int fail(const std::string& problem) {
  std::cerr << "fernwatch-publish serve: " << problem << std::endl;
  return 1;
}

// Binds the port asked for, or any free one for 0; the port or -1.
int bind(httplib::Server& server, const ServeOptions& options) {
  if (options.port == 0) return server.bind_to_any_port(options.host);
  // bind_to_port reports only success, so the number asked for is handed back: 8080 gives 8080, or
  // -1 when it cannot be bound.
  return server.bind_to_port(options.host, options.port) ? options.port : -1;
}

// Writes beside path and renames over it, so a script waiting for path to appear does not find it
// still empty. For port 54321 the file holds that number and a newline.
bool writePortFile(const std::string& path, int port) {
  const std::string tmp = path + ".tmp";
  {
    // The inner block closes the stream, which flushes it, before the rename.
    std::ofstream out(tmp, std::ios::trunc);
    out << port << "\n";
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

int serve(const ServeOptions& options) {
  std::error_code ec;
  if (!std::filesystem::is_directory(options.dir, ec)) return fail("not a folder: " + options.dir);
  httplib::Server server;
  if (!server.set_mount_point("/", options.dir)) return fail("cannot serve " + options.dir);
  logRequests(server);
  int port = bind(server, options);
  if (port < 0)
    return fail("cannot listen on " + options.host + ":" + std::to_string(options.port));
  if (!options.portFile.empty() && !writePortFile(options.portFile, port))
    return fail("cannot write " + options.portFile);
  // Flushed by std::endl before the blocking call below, so the address shows at once even through
  // a pipe.
  std::cout << "Serving " << options.dir << " at http://" << options.host << ":" << port << "/"
            << std::endl;
  std::cout << "Manifest: http://" << options.host << ":" << port << "/launcher.json" << std::endl;
  return server.listen_after_bind() ? 0 : fail("the server stopped with an error");
}

PublishCommand serveCommand("serve", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("serve", "Serve a release folder over HTTP for local testing");
  auto options = std::make_shared<ServeOptions>();
  cmd->add_option("DIR", options->dir, "The release folder")->required();
  cmd->add_option("--port", options->port, "The port; 0 chooses a free one")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  cmd->add_option("--host", options->host, "The address to listen at")->capture_default_str();
  cmd->add_option("--port-file", options->portFile, "Also write the chosen port to this file");
  cmd->callback([options] { throw CLI::RuntimeError(serve(*options)); });
});

}  // namespace
