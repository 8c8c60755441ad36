/*
 * Runs one HTTP request from set-up to result. The response callback judges status and headers
 * before the body is accepted, while the progress callback passes on newly arrived bytes and
 * notices a stop. The returned Fetched takes its status from the first and its failure text from
 * the finished response.
 */
#include "install/PerFileFetch.h"

#include <cctype>

#include "download/TransferStop.h"
#include "http/HTTPRequest.h"

namespace perfile {

namespace {

// HTTP field names ignore case; the first match is taken, and an absent field reads as "". The
// casts matter because tolower is undefined for negative char values.
std::string fieldOf(const HTTPResponse::HeaderFields& fields, const std::string& name) {
  for (const auto& [field, value] : fields) {
    if (field.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(field[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return value;
  }
  return "";
}

}  // namespace

Fetched fetchInto(const std::string& url, const std::string& range, const std::string& contentRange,
                  std::uint64_t limit, const std::string& caCertFile, std::ostream& out, int tries,
                  const Watch* watch) {
  Fetched fetched;
  if (watch && watch->stopped()) {
    fetched.problem = "stopped";
    return fetched;
  }
  HTTPRequest request(url);
  // The abort runs off the transport's thread (an abort from its own
  // progress report could end the connection under it).
  download::TransferStop stopping(request);
  // The progress count is cumulative: 100 then 250 is passed on as 100 and 150. If a retry then
  // starts at 40, seen drops to 0 and 40 is passed on.
  std::uint64_t seen = 0;
  if (watch) {
    request.setOnProgress([&stopping, &seen, watch](std::uint64_t received, std::uint64_t) {
      if (watch->stopped()) stopping.stop();
      // A new attempt starts its count again.
      if (received < seen) seen = 0;
      if (watch->received && received > seen) watch->received(received - seen);
      seen = received;
    });
  }
  request.setNumberOfDownloadTries(tries);
  request.setCaCertFile(caCertFile);
  request.setMaxBodyBytes(limit);
  request.setOutputStream(out);
  if (!range.empty()) request.setHeader("Range", "bytes=" + range);
  request.setOnResponse([&](int code, const HTTPResponse::HeaderFields& fields) {
    // Stored before the verdict, so that fetchRange can recognise a refused 200 as a server that
    // ignores Range.
    fetched.code = code;
    fetched.contentRange = fieldOf(fields, "Content-Range");
    const std::string encoding = fieldOf(fields, "Content-Encoding");
    if (!encoding.empty() && encoding != "identity") return false;
    if (range.empty()) return code == 200;
    return code == 206 && fetched.contentRange == contentRange;
  });
  request.send();
  const HTTPResponse& response = request.getResponse();
  if (response.getStatus() != HTTPResponse::Finished) {
    fetched.problem = response.describeProblem();
    if (fetched.problem.empty()) fetched.problem = "the transfer failed";
  }
  return fetched;
}

}  // namespace perfile
