// Fetches documents as the launcher fetches its manifest and signature, in a
// process of its own (the helper is started at the top of main, before any
// thread, as the launcher does):
//
//   manifest_fetch_probe [--no-helper] PID_FILE URL LIMIT [URL LIMIT]...
//
// Writes the helper's process id to PID_FILE ("none" without one) before
// fetching, then prints a line per request, in their order,
//   "<index> answered=<0|1> tooLarge=<0|1> [problem=[<problem>] ]body=<body>"
// and last "curl-loaded=<yes|no>": whether this process itself has loaded
// the HTTP library by then.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "config/ManifestFetch.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool withHelper = true;
  if (argc > 1 && std::string(argv[1]) == "--no-helper") {
    withHelper = false;
    ++first;
  }
  if (argc - first < 3 || (argc - first - 1) % 2 != 0) {
    std::cerr << "usage: manifest_fetch_probe [--no-helper] PID_FILE URL LIMIT [URL LIMIT]...\n";
    return 2;
  }
  bool started = withHelper && ManifestFetch::startHelper();
  // The helper is the one child of this process's main thread.
  std::string helper = "none";
  if (started) {
    std::string pid = std::to_string(getpid());
    std::istringstream children(readAll("/proc/" + pid + "/task/" + pid + "/children"));
    children >> helper;
  }
  std::ofstream(argv[first]) << helper;
  std::vector<ManifestFetch::Request> requests;
  for (int i = first + 1; i + 1 < argc; i += 2) {
    requests.push_back({argv[i], 1, static_cast<std::size_t>(std::atol(argv[i + 1])), 20000});
  }
  std::vector<ManifestFetch::Result> results = ManifestFetch::fetchAll(requests);
  for (std::size_t i = 0; i < results.size(); ++i) {
    std::cout << i << " answered=" << results[i].answered << " tooLarge=" << results[i].tooLarge;
    if (!results[i].problem.empty()) std::cout << " problem=[" << results[i].problem << "]";
    std::cout << " body=" << results[i].body << "\n";
  }
  bool curl = readAll("/proc/self/maps").find("libcurl") != std::string::npos;
  std::cout << "curl-loaded=" << (curl ? "yes" : "no") << std::endl;
  ManifestFetch::stopHelper();
  return 0;
}
