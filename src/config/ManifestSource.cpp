#include "config/ManifestSource.h"

#include <utility>

namespace config {

namespace {

const std::size_t kSignatureLimit = 4096;

// The whole fetch of one document, all tries included, ends within this
// much per try: more than the idle time-out of an attempt, so a server that
// answers is never cut short, while one that trickles cannot hold the start.
const unsigned kDeadlinePerTryMs = 40000;

// Fetches the manifest and, when signatures are checked, its signature, at
// the same time, so that the signature adds no round trip to the start.
class HttpManifestSource : public ManifestSource {
 public:
  ManifestAnswer fetch(const std::string& url, int tries, bool withSignature) const override {
    unsigned deadline = kDeadlinePerTryMs * static_cast<unsigned>(tries > 0 ? tries : 1);
    std::vector<ManifestFetch::Request> requests = {{url, tries, kManifestLimit, deadline}};
    if (withSignature) requests.push_back({url + ".minisig", tries, kSignatureLimit, deadline});
    std::vector<ManifestFetch::Result> fetched = ManifestFetch::fetchAll(requests);
    ManifestAnswer answer;
    answer.manifest = std::move(fetched[0]);
    if (withSignature) answer.signature = std::move(fetched[1]);
    return answer;
  }
};

}  // namespace

const ManifestSource& httpManifestSource() {
  static const HttpManifestSource source;
  return source;
}

InMemoryManifestSource::InMemoryManifestSource(ManifestFetch::Result manifest,
                                               ManifestFetch::Result signature)
    : mManifest(std::move(manifest)), mSignature(std::move(signature)) {}

InMemoryManifestSource InMemoryManifestSource::text(const std::string& body,
                                                    const std::string& signature) {
  ManifestFetch::Result manifest;
  manifest.body = body;
  manifest.answered = true;
  ManifestFetch::Result minisig;
  if (signature.empty()) {
    minisig.problem = "HTTP 404 Not Found";
  } else {
    minisig.body = signature;
    minisig.answered = true;
  }
  return InMemoryManifestSource(std::move(manifest), std::move(minisig));
}

InMemoryManifestSource InMemoryManifestSource::failing(const std::string& problem) {
  ManifestFetch::Result manifest;
  manifest.problem = problem;
  ManifestFetch::Result signature;
  signature.problem = problem;
  return InMemoryManifestSource(std::move(manifest), std::move(signature));
}

ManifestAnswer InMemoryManifestSource::fetch(const std::string& url, int /*tries*/,
                                             bool withSignature) const {
  mAsked.push_back(url);
  ManifestAnswer answer;
  answer.manifest = mManifest;
  if (withSignature) {
    mAsked.push_back(url + ".minisig");
    answer.signature = mSignature;
  }
  return answer;
}

}  // namespace config
