#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The launcher's fetches of its manifest and signature, made in a helper
// process of their own when one was started, else in this one.
//
// Why a helper: loading the HTTP library (libcurl and its thirty-odd
// libraries) holds the dynamic loader's lock for several milliseconds, and
// while it is held no thread can be created and no library loaded in the
// process; the Java start, which creates its machine while the manifest
// travels, would wait for it. The helper loads the library in its own
// process, beside this one, from the first moment of the start.
//
// The helper is a service process of this program (osx/XPCService.h); it
// answers one batch of requests, each on a thread of its own, and ends. A helper that cannot be
// started, dies or answers something unreadable costs nothing but time: the requests it did not
// answer are made in this process, with the same outcome.
namespace ManifestFetch {

struct Request {
  std::string url;
  int tries = 1;            // 1 to 100 through the helper
  std::size_t limit = 0;    // the longest body accepted (64 MiB through the helper)
  unsigned deadlineMs = 0;  // the whole fetch, all tries included; 0 for none
};

struct Result {
  std::string body;
  bool tooLarge = false;  // the body was longer than the limit (body "")
  bool answered = false;  // finished with a code below 400
  // Why it was not answered, as HTTPResponse::describeProblem names it
  // ("connection refused", "HTTP 404 Not Found", "TLS certificate not
  // trusted: ..."); "" when answered. At most kLongestProblem bytes.
  std::string problem;
};

// The longest problem text an answer carries.
constexpr std::size_t kLongestProblem = 1024;

// GETs the request's url in this process.
Result fetchHere(const Request& request);

// Every request at the same time, each on a thread of its own (the first on
// the calling thread), through the helper when one was started and is
// still unused, else here. Results in the order of the requests.
std::vector<Result> fetchAll(const std::vector<Request>& requests);

// Starts the helper; false when it could not be started. Call at the start
// of main, before any other thread exists.
bool startHelper();
// Ends a helper that was started and not used.
void stopHelper();

// The batch and its answers as they cross the connection (exposed for the
// tests and the fuzz program):
//   batch:  "fernwatch-fetch 1 <count>\n", then for each request
//           "<tries> <limit> <deadlineMs> <url length>\n<url>"
//   answer: for each request, in any order,
//           "<index> <answered 0|1> <tooLarge 0|1> <body length> <problem length>\n"
//           "<body><problem>"
std::string encodeBatch(const std::vector<Request>& requests);
std::string encodeAnswer(std::size_t index, const Result& result);
// Reads the header line of a batch: its count, or nullopt.
std::optional<std::size_t> parseBatchHeader(const std::string& line);
// Reads the line before a request's url into request (url untouched): the
// url's length, or nullopt.
std::optional<std::size_t> parseRequestLine(const std::string& line, Request& request);
// Reads the line before an answer's body, for a batch of requests: the
// body's length (the problem's goes to problemLength when given), or nullopt
// for anything the batch does not allow (an index outside it, a body over
// its request's limit, a body with tooLarge, a problem over kLongestProblem).
std::optional<std::size_t> parseAnswerLine(const std::string& line,
                                           const std::vector<Request>& requests, std::size_t& index,
                                           Result& result, std::size_t* problemLength = nullptr);

}  // namespace ManifestFetch
