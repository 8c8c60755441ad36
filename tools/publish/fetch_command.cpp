// fernwatch-publish fetch URL FILE [--tries N] [--timeout MS] [--cacert FILE]:
// downloads URL into FILE with the launcher's own HTTP client, so that a
// publisher sees what the launcher will get. Progress goes to standard
// error: on a terminal one line updated in place, otherwise a line per 10
// percent. Exits 0 when the transfer finished with an HTTP code below 400;
// otherwise names the answer ("HTTP 404 Not Found") or the cause
// (connection refused, TLS certificate not trusted and why, ...) with the
// attempts made, and exits 1. An
// address that is not http(s) is a usage error (exit 2, nothing fetched).
// The body goes to FILE.part beside FILE and replaces FILE only when the
// fetch succeeded, so a failed fetch leaves FILE as it was (or absent) and
// no partial file behind. Ctrl-C aborts the transfer.
#include <CLI/CLI.hpp>

#include <strings.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Megabytes.h"
#include "PublishCommands.h"
#include "http/HTTPRequest.h"
#include "http/HTTPStatus.h"
#include "osx/Terminal.h"

namespace {

struct FetchOptions {
  std::string url;
  std::string file;
  int tries = 1;
  unsigned int timeoutMs = 30000;
  std::string caCertFile;
};

constexpr uint64_t kUnknown = UINT64_MAX;
constexpr uint64_t kStepWithoutLength = 16 * 1024 * 1024;

// What came of the transfer, as the publisher reads it: "HTTP 404 Not
// Found" for an answer (the code and its phrase), otherwise the cause
// ("connection refused", "TLS certificate not trusted: ..."); then the
// attempts made.
std::string outcomeOf(const HTTPResponse& response) {
  std::string text = response.getStatus() == HTTPResponse::Finished
                         ? httpStatusText(response.getResponseCode())
                         : response.describeProblem();
  const int tries = response.getDownloadTries();
  return text + " (" + std::to_string(tries) + (tries == 1 ? " attempt)" : " attempts)");
}

// Progress on standard error. Called on the transport's threads, one call at
// a time; a new attempt shows as the received count falling back.
class FetchProgress {
 public:
  explicit FetchProgress(osx::Terminal& terminal)
      : mTerminal(terminal), mInPlace(terminal.isTerminal()) {}

  void update(uint64_t received, uint64_t total) {
    if (received < mLastReceived) mLastStep = -1;  // a retry starts over
    mLastReceived = received;
    if (mInPlace) {
      drawLine(received, total);
    } else {
      printStep(received, total);
    }
  }

  // Ends the line drawn in place.
  void finish() {
    if (mInPlace && mDrew) mTerminal.write("\n");
  }

 private:
  static std::string describe(uint64_t received, uint64_t total) {
    if (total == kUnknown || total == 0) return megabytes(received);
    return std::to_string(received * 100 / total) + "% (" + megabytes(received) + " of " +
           megabytes(total) + ")";
  }

  void drawLine(uint64_t received, uint64_t total) {
    auto now = std::chrono::steady_clock::now();
    bool done = total != kUnknown && received >= total;
    if (mDrew && !done && now - mLastDraw < std::chrono::milliseconds(100)) return;
    mLastDraw = now;
    mDrew = true;
    mTerminal.write("\r\033[K" + describe(received, total));
  }

  void printStep(uint64_t received, uint64_t total) {
    int64_t step = total == kUnknown || total == 0
                       ? static_cast<int64_t>(received / kStepWithoutLength)
                       : static_cast<int64_t>(received * 10 / total);
    if (step <= mLastStep) return;
    mLastStep = step;
    if (step > 0) mTerminal.write(describe(received, total) + "\n");
  }

  osx::Terminal& mTerminal;
  bool mInPlace;
  bool mDrew = false;
  std::chrono::steady_clock::time_point mLastDraw;
  uint64_t mLastReceived = 0;
  int64_t mLastStep = 0;
};

int fail(osx::Terminal& terminal, const std::string& problem) {
  terminal.write("fernwatch-publish fetch: " + problem + "\n");
  return 1;
}

bool isWebAddress(const std::string& url) {
  return strncasecmp(url.c_str(), "http://", 7) == 0 ||
         strncasecmp(url.c_str(), "https://", 8) == 0;
}

// Runs the request into out; the finished response's verdict.
int transfer(HTTPRequest& request, std::ofstream& out, const FetchOptions& options,
             osx::Terminal& terminal) {
  FetchProgress progress(terminal);
  request.setNumberOfDownloadTries(options.tries);
  request.setTimeOut(options.timeoutMs);
  if (!options.caCertFile.empty()) request.setCaCertFile(options.caCertFile);
  request.setOutputStream(out);
  request.setOnProgress([&progress](uint64_t r, uint64_t t) { progress.update(r, t); });
  terminal.setOnInterrupt([&request] { request.abort(); });
  request.send();
  terminal.setOnInterrupt(nullptr);
  progress.finish();
  out.close();
  const HTTPResponse& response = request.getResponse();
  if (response.getStatus() != HTTPResponse::Finished || response.getResponseCode() >= 400)
    return fail(terminal, options.url + ": " + outcomeOf(response));
  if (!out) return fail(terminal, "cannot write " + options.file);
  terminal.write("fetched " + options.url + " into " + options.file + ": " + outcomeOf(response) +
                 "\n");
  return 0;
}

int fetch(const FetchOptions& options) {
  osx::Terminal terminal(2);
  if (!isWebAddress(options.url)) {
    terminal.write("fernwatch-publish fetch: not an http or https address: " + options.url +
                   "\nUsage: fernwatch-publish fetch URL FILE [OPTIONS]\n");
    return 2;
  }
  const std::string part = options.file + ".part";
  std::ofstream out(part, std::ios::binary | std::ios::trunc);
  if (!out) return fail(terminal, "cannot write " + options.file);
  HTTPRequest request(options.url);
  int result = transfer(request, out, options, terminal);
  std::error_code error;
  if (result == 0) std::filesystem::rename(part, options.file, error);
  if (result == 0 && error) result = fail(terminal, "cannot write " + options.file);
  if (result != 0) std::filesystem::remove(part, error);
  return result;
}

PublishCommand fetchCommand("fetch", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("fetch", "Download a URL with the launcher's HTTP client");
  auto options = std::make_shared<FetchOptions>();
  cmd->add_option("URL", options->url, "The http or https address")->required();
  cmd->add_option("FILE", options->file, "The file to write (created or truncated)")->required();
  cmd->add_option("--tries", options->tries, "Attempts allowed, as the launcher makes them")
      ->check(CLI::Range(1, 100))
      ->capture_default_str();
  cmd->add_option("--timeout", options->timeoutMs,
                  "Milliseconds an attempt may stay idle before it fails")
      ->capture_default_str();
  cmd->add_option("--cacert", options->caCertFile,
                  "Also trust the certificate authorities in this PEM file, for a staging "
                  "server with its own CA (default: the system's only, as the launcher)")
      ->check(CLI::ExistingFile);
  cmd->callback([options] { throw CLI::RuntimeError(fetch(*options)); });
});

}  // namespace
