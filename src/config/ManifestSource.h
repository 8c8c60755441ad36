#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "config/ManifestFetch.h"

namespace config {

// The longest manifest accepted; a longer one counts as none.
constexpr std::size_t kManifestLimit = 1024 * 1024;

// What one fetch of the manifest gave: the document and, when it was asked
// for, its signature, each as ManifestFetch reports a fetch (body, too
// large, answered, the problem when it was not).
struct ManifestAnswer {
  ManifestFetch::Result manifest;
  ManifestFetch::Result signature;
};

// Where the launcher configuration gets its manifest from. fetch blocks the
// calling thread until both documents are in (or given up), never throws
// and answers failures in the results. Implementations are used by one
// thread at a time and outlive every configuration given them.
class ManifestSource {
 public:
  virtual ~ManifestSource() = default;
  // The document at url (tries attempts) and, with withSignature, the one at
  // url + ".minisig".
  virtual ManifestAnswer fetch(const std::string& url, int tries, bool withSignature) const = 0;
};

// The product's source: both documents over HTTP at the same time
// (ManifestFetch::fetchAll, through the helper process when one runs), the
// manifest up to 1 MiB, the signature up to 4 KiB, the whole fetch within
// 40 s a try. One instance for the process.
const ManifestSource& httpManifestSource();

// A source that answers what it was given, for tests and for callers that
// hold the documents: the manifest's result, and the signature's when one
// is asked for. It notes each url asked.
class InMemoryManifestSource : public ManifestSource {
 public:
  explicit InMemoryManifestSource(ManifestFetch::Result manifest,
                                  ManifestFetch::Result signature = {});
  // A document answered with body; a signature answered with signature
  // when it is not "" (else not answered: "HTTP 404 Not Found").
  static InMemoryManifestSource text(const std::string& body, const std::string& signature = "");
  // No document: the fetch failed with problem ("connection refused").
  static InMemoryManifestSource failing(const std::string& problem);

  ManifestAnswer fetch(const std::string& url, int tries, bool withSignature) const override;

  // The urls asked, in order (a signature's too).
  const std::vector<std::string>& asked() const { return mAsked; }

 private:
  ManifestFetch::Result mManifest;
  ManifestFetch::Result mSignature;
  mutable std::vector<std::string> mAsked;
};

}  // namespace config
