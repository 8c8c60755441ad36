#include "config/ManifestFetch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>

#include "http/HTTPRequest.h"
#include "osx/CurlLibrary.h"
#include "osx/XPCService.h"
#include "sync/Mutex.h"

namespace ManifestFetch {

namespace {

using Clock = std::chrono::steady_clock;

const char* const kBatchMagic = "fernwatch-fetch 1 ";
const std::size_t kMostRequests = 8;
const std::size_t kLongestLine = 128;
const std::size_t kLongestUrl = 64 * 1024;
const std::size_t kLongestBody = 64 * 1024 * 1024;
// What the helper's process is given besides this one's environment. Its
// HTTP library uses OpenSSL; GnuTLS is loaded only as a dependency of
// others (RTMP, LDAP), which initialise it themselves when they use it, so
// its costly initialisation at load time (a quarter of the library's load)
// is left out there.
const std::vector<std::string> kHelperEnvironment = {"GNUTLS_NO_IMPLICIT_INIT=1"};
// How long the launcher waits for the helper beyond the requests' own
// deadlines (which the helper keeps) before it makes them itself.
const auto kHelperSlack = std::chrono::seconds(10);

// The started helper, not yet used. Deliberately never destroyed at exit:
// the helper is stopped by stopHelper() or by its use, and a destructor
// here would start a reaping thread while the process ends.
struct HelperSlot {
  fw::Mutex mutex;
  osx::XPCService* helper GUARDED_BY(mutex) = nullptr;
};

HelperSlot& helperSlot() {
  static HelperSlot* slot = new HelperSlot;
  return *slot;
}

std::unique_ptr<osx::XPCService> takeHelper() {
  HelperSlot& slot = helperSlot();
  fw::MutexLock hold(slot.mutex);
  std::unique_ptr<osx::XPCService> helper(slot.helper);
  slot.helper = nullptr;
  return helper;
}

// The decimal numbers of line, separated by single spaces, each of at most
// 18 digits; nullopt for anything else or another count.
std::optional<std::vector<uint64_t>> numbers(const std::string& line, std::size_t count) {
  std::vector<uint64_t> values;
  std::size_t at = 0;
  for (std::size_t n = 0; n < count; ++n) {
    std::size_t end = line.find(' ', at);
    if (n + 1 == count) {
      if (end != std::string::npos) return std::nullopt;
      end = line.size();
    } else if (end == std::string::npos) {
      return std::nullopt;
    }
    if (end == at || end - at > 18) return std::nullopt;
    uint64_t value = 0;
    for (std::size_t i = at; i < end; ++i) {
      if (line[i] < '0' || line[i] > '9') return std::nullopt;
      value = value * 10 + static_cast<uint64_t>(line[i] - '0');
    }
    values.push_back(value);
    at = end + 1;
  }
  return values;
}

// Whether the helper may make the batch: a few requests, each url and body
// bounded (the answer crosses the connection whole).
bool helperTakes(const std::vector<Request>& requests) {
  if (requests.empty() || requests.size() > kMostRequests) return false;
  for (const Request& request : requests) {
    if (request.url.empty() || request.url.size() > kLongestUrl) return false;
    if (request.limit > kLongestBody || request.tries < 1 || request.tries > 100) return false;
  }
  return true;
}

Clock::time_point answerDeadline(const std::vector<Request>& requests) {
  unsigned longest = 0;
  for (const Request& request : requests) longest = std::max(longest, request.deadlineMs);
  if (longest == 0) longest = 10 * 60 * 1000;
  return Clock::now() + std::chrono::milliseconds(longest) + kHelperSlack;
}

// Sends the batch to the helper and reads its answers into results, marking
// those it gave; stops at the first thing that is not a valid answer.
void askHelper(const osx::XPCService& helper, const std::vector<Request>& requests,
               std::vector<Result>& results, std::vector<bool>& answered) {
  int connection = helper.connection();
  if (!osx::sendOnConnection(connection, encodeBatch(requests))) return;
  osx::XPCConnectionReader reader(connection);
  Clock::time_point deadline = answerDeadline(requests);
  for (std::size_t left = requests.size(); left > 0; --left) {
    std::string line;
    if (!reader.readLine(line, kLongestLine, deadline)) return;
    std::size_t index = 0;
    Result result;
    std::size_t problemLength = 0;
    std::optional<std::size_t> length =
        parseAnswerLine(line, requests, index, result, &problemLength);
    if (!length || answered[index]) return;
    if (!reader.readExactly(*length, result.body, deadline)) return;
    if (!reader.readExactly(problemLength, result.problem, deadline)) return;
    results[index] = std::move(result);
    answered[index] = true;
  }
}

// Makes the requests not yet answered in this process, at the same time:
// the first of them on the calling thread. Each thread owns its result
// until the join.
void fetchMissingHere(const std::vector<Request>& requests, std::vector<Result>& results,
                      const std::vector<bool>& answered) {
  std::vector<std::thread> others;
  std::size_t first = requests.size();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (answered[i]) continue;
    if (first == requests.size()) {
      first = i;
      continue;
    }
    try {
      others.emplace_back([&requests, &results, i] { results[i] = fetchHere(requests[i]); });
    } catch (const std::system_error&) {
      results[i] = fetchHere(requests[i]);
    }
  }
  if (first < requests.size()) results[first] = fetchHere(requests[first]);
  for (std::thread& other : others) other.join();
}

// The helper's side of one batch, on the connection it was started with.
int serveBatch(int connection) {
  // The library loads while the launcher reads its settings and sends the
  // batch.
  osx::CurlLibrary::shared();
  osx::XPCConnectionReader reader(connection);
  // The launcher sends its batch within moments of its start, or never
  // (then it closes the connection when it ends).
  Clock::time_point deadline = Clock::now() + std::chrono::hours(24);
  std::string line;
  if (!reader.readLine(line, kLongestLine, deadline)) return 0;
  std::optional<std::size_t> count = parseBatchHeader(line);
  if (!count) return 1;
  std::vector<Request> requests(*count);
  for (Request& request : requests) {
    std::optional<std::size_t> urlLength;
    if (!reader.readLine(line, kLongestLine, deadline) ||
        !(urlLength = parseRequestLine(line, request)) ||
        !reader.readExactly(*urlLength, request.url, deadline)) {
      return 1;
    }
  }
  fw::Mutex sending;
  std::atomic<std::size_t> done{0};
  auto answer = [&](std::size_t i) {
    Result result = fetchHere(requests[i]);
    fw::MutexLock hold(sending);
    osx::sendOnConnection(connection, encodeAnswer(i, result));
    done.fetch_add(1, std::memory_order_release);
  };
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    try {
      workers.emplace_back(answer, i);
    } catch (const std::system_error&) {
      answer(i);
    }
  }
  // The launcher closing its end (it has ended) or sending more than its
  // batch ends this process at once, transfers and all.
  while (done.load(std::memory_order_acquire) < requests.size()) {
    if (osx::waitForConnectionEvent(connection, std::chrono::milliseconds(20))) {
      osx::exitImmediately(0);
    }
  }
  for (std::thread& worker : workers) worker.join();
  return 0;
}

}  // namespace

Result fetchHere(const Request& request) {
  HTTPRequest http(request.url);
  http.setNumberOfDownloadTries(request.tries);
  http.setMaxBodyBytes(request.limit);
  http.setDeadline(request.deadlineMs);
  http.send();
  Result result;
  const HTTPResponse& response = http.getResponse();
  result.tooLarge = response.getFailure() == HTTPResponse::BodyTooLarge;
  result.answered =
      response.getStatus() == HTTPResponse::Finished && response.getResponseCode() < 400;
  if (!result.tooLarge) result.body = response.getBody();
  if (!result.answered) result.problem = response.describeProblem().substr(0, kLongestProblem);
  return result;
}

std::vector<Result> fetchAll(const std::vector<Request>& requests) {
  std::vector<Result> results(requests.size());
  std::vector<bool> answered(requests.size(), false);
  if (std::unique_ptr<osx::XPCService> helper = takeHelper()) {
    if (helperTakes(requests)) askHelper(*helper, requests, results, answered);
  }
  fetchMissingHere(requests, results, answered);
  return results;
}

bool startHelper() {
  std::unique_ptr<osx::XPCService> helper =
      osx::XPCService::launch(&serveBatch, kHelperEnvironment);
  if (!helper) return false;
  HelperSlot& slot = helperSlot();
  fw::MutexLock hold(slot.mutex);
  delete slot.helper;
  slot.helper = helper.release();
  return true;
}

void stopHelper() { takeHelper(); }

std::string encodeBatch(const std::vector<Request>& requests) {
  std::string bytes = kBatchMagic + std::to_string(requests.size()) + "\n";
  for (const Request& request : requests) {
    bytes += std::to_string(request.tries) + " " + std::to_string(request.limit) + " " +
             std::to_string(request.deadlineMs) + " " + std::to_string(request.url.size()) + "\n";
    bytes += request.url;
  }
  return bytes;
}

std::string encodeAnswer(std::size_t index, const Result& result) {
  return std::to_string(index) + " " + (result.answered ? "1" : "0") + " " +
         (result.tooLarge ? "1" : "0") + " " + std::to_string(result.body.size()) + " " +
         std::to_string(result.problem.size()) + "\n" + result.body + result.problem;
}

std::optional<std::size_t> parseBatchHeader(const std::string& line) {
  const std::string magic = kBatchMagic;
  if (line.compare(0, magic.size(), magic) != 0) return std::nullopt;
  std::optional<std::vector<uint64_t>> count = numbers(line.substr(magic.size()), 1);
  if (!count || (*count)[0] == 0 || (*count)[0] > kMostRequests) return std::nullopt;
  return static_cast<std::size_t>((*count)[0]);
}

std::optional<std::size_t> parseRequestLine(const std::string& line, Request& request) {
  std::optional<std::vector<uint64_t>> values = numbers(line, 4);
  if (!values) return std::nullopt;
  const std::vector<uint64_t>& v = *values;
  if (v[0] < 1 || v[0] > 100 || v[1] > kLongestBody || v[2] > UINT32_MAX || v[3] == 0 ||
      v[3] > kLongestUrl)
    return std::nullopt;
  request.tries = static_cast<int>(v[0]);
  request.limit = static_cast<std::size_t>(v[1]);
  request.deadlineMs = static_cast<unsigned>(v[2]);
  return static_cast<std::size_t>(v[3]);
}

std::optional<std::size_t> parseAnswerLine(const std::string& line,
                                           const std::vector<Request>& requests, std::size_t& index,
                                           Result& result, std::size_t* problemLength) {
  std::optional<std::vector<uint64_t>> values = numbers(line, 5);
  if (!values) return std::nullopt;
  const std::vector<uint64_t>& v = *values;
  if (v[0] >= requests.size() || v[1] > 1 || v[2] > 1) return std::nullopt;
  if (v[3] > requests[v[0]].limit || (v[2] == 1 && v[3] != 0)) return std::nullopt;
  if (v[4] > kLongestProblem) return std::nullopt;
  index = static_cast<std::size_t>(v[0]);
  result.answered = v[1] == 1;
  result.tooLarge = v[2] == 1;
  result.body.clear();
  result.problem.clear();
  if (problemLength) *problemLength = static_cast<std::size_t>(v[4]);
  return static_cast<std::size_t>(v[3]);
}

}  // namespace ManifestFetch
