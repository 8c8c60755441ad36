// The package index reader (files/PackageIndex.h), which updaters
// run on an index fetched from the server. Properties: the reader never
// crashes; a text it refuses leaves the index empty with a message; a text
// it reads is exactly what the writer writes of what it read (the format has
// one spelling of each index), and the writer accepts it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "files/PackageIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  package_index::Index index;
  const std::string problem = package_index::read(text, index);
  if (!problem.empty()) {
    fwfuzz::check(index.entries.empty() && index.patches.empty() && index.packageName.empty(),
                  "a refused index left entries behind: " + problem);
    return 0;
  }
  std::string written;
  const std::string again = package_index::write(index, written);
  fwfuzz::check(written.empty(), "the writer refuses what the reader read: " + written);
  fwfuzz::check(again == text, "the text read is not what the writer writes of it");
  return 0;
}
