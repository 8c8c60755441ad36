/*
 * Works out an update's download by comparing two package indexes in memory; no file or server is
 * touched. of() gathers the hashes the installed release holds, sorts the new entries into changed
 * and unpatched lists, and has rangesOf() price each list. describe() then turns the totals into
 * one line of text with grouped() and percentOf().
 */
#include "UpdateEstimate.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

using package_index::Entry;
using package_index::Index;
using package_index::Patch;

namespace {

// The bytes and requests of fetching these entries' ranges, those that
// follow each other in the package taken as one request.
std::pair<std::uint64_t, std::uint64_t> rangesOf(std::vector<const Entry*> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const Entry* a, const Entry* b) { return a->offset < b->offset; });
  std::uint64_t bytes = 0, requests = 0, end = 0;
  for (const Entry* e : entries) {
    // The requests test counts a first entry at offset 0, which equals the initial end. Offsets 0,
    // 50 and 120 with lengths 50, 60 and 10 make two requests: 0-110 and 120-130.
    if (requests == 0 || e->offset != end) ++requests;
    bytes += e->length;
    end = e->offset + e->length;
  }
  return {bytes, requests};
}

std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where a multiple of three digits remains: 1234567 gets one at i = 1 and i = 4,
    // giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string percentOf(std::uint64_t n, std::uint64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", whole == 0 ? 0.0 : 100.0 * double(n) / double(whole));
  return text;
}

UpdateEstimate UpdateEstimate::of(const Index& installed, const Index& next,
                                  std::uint64_t indexSize) {
  std::set<std::string> have;
  for (const Entry& e : installed.entries)
    if (!e.isDirectory) have.insert(e.sha256);
  std::map<std::string, const Patch*> patchFor;
  // emplace keeps the first usable patch for a path and ignores later ones.
  for (const Patch& p : next.patches)
    if (have.count(p.fromSha256)) patchFor.emplace(p.toPath, &p);
  UpdateEstimate estimate;
  estimate.package = next.packageSize;
  estimate.index = indexSize;
  std::vector<const Entry*> changed, unpatched;
  std::uint64_t patchBytes = 0;
  for (const Entry& e : next.entries) {
    if (e.isDirectory || have.count(e.sha256)) continue;
    changed.push_back(&e);
    auto patch = patchFor.find(e.path);
    // A patch as large as the range or larger saves nothing, so the range is fetched.
    if (patch != patchFor.end() && patch->second->size < e.length) {
      patchBytes += patch->second->size;
      ++estimate.patches;
    } else {
      unpatched.push_back(&e);
    }
  }
  estimate.changedFiles = changed.size();
  auto [bytes, requests] = rangesOf(changed);
  estimate.withoutPatches = indexSize + bytes;
  estimate.ranges = requests;
  auto [rest, restRequests] = rangesOf(unpatched);
  estimate.withPatches = indexSize + rest + patchBytes;
  // Counts the unpatched ranges; the patches' own requests are not in it.
  estimate.rangesWithPatches = restRequests;
  return estimate;
}

std::string UpdateEstimate::describe(const std::string& fromRelease) const {
  return "native update from " + fromRelease + ": " + grouped(withPatches) +
         " bytes with patches (" + percentOf(withPatches, package) + " of the package), " +
         grouped(withoutPatches) + " without (" + percentOf(withoutPatches, package) +
         "), the whole package " + grouped(package) + " bytes; " + std::to_string(changedFiles) +
         " changed files in " + std::to_string(ranges) + " ranges, " + std::to_string(patches) +
         (patches == 1 ? " patch" : " patches") + ", the index's " + grouped(index) +
         " bytes included";
}
