// The floor record of the manifest sequence ("acceptedManifest.txt" in the
// data folder) read back and weighed as the installation's floor.
//
// The input is the record file's content. The bundle's own sequence is 5
// and the plain stored number 6; the only manifest ever signed with the
// trusted key (a test key made for these seeds) has sequence 7.
//
// Properties:
// - the floor is 7 exactly when the record holds that manifest, byte for
//   byte, with a signature that verifies; otherwise it is the plain number
//   6 (a record cannot lower the floor below what the bundle and the number
//   give, nor raise it with a manifest nobody signed);
// - the manifest kept as the floor's is that manifest or nothing;
// - a record that is there but does not count is named by exactly one note;
// - a record that reads back is in the one text keep() writes for its
//   manifest and signature (no second spelling of a record reads).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "config/ManifestSequenceStore.h"
#include "config/ManifestTrust.h"
#include "signing/MinisignVerifier.h"

namespace {

const char* const kBody = "{\"sequence\": 7, \"osx\": {\"apphash\": \"app1\"}}\n";
const char* const kPublicKey = "RWS4Hzk4I6mXo6lwLI49G5P7KVS28LmSsp8zEIm0meCpnbKOd/w2Apr3";

void writeWhole(const std::string& path, const std::string& content) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) fwfuzz::fail("cannot write " + path);
  if (!content.empty() && std::fwrite(content.data(), 1, content.size(), file) != content.size())
    fwfuzz::fail("cannot write " + path);
  std::fclose(file);
}

std::string readWhole(const std::string& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
    text.append(buffer, n);
  std::fclose(file);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return -1;
  static const std::string root = fwfuzz::processRoot();
  static const ManifestTrust trust({kPublicKey});
  const std::string folder = root + "/data";
  fwfuzz::freshDirectory(folder);
  fwfuzz::freshDirectory(folder + "/Resources");
  writeWhole(folder + "/Resources/releaseSequence.txt", "5\n");
  writeWhole(folder + "/manifestSequence.txt", "6\n");
  const std::string text(reinterpret_cast<const char*>(data), size);
  ManifestSequenceStore store(folder, folder);
  writeWhole(store.recordPath(), text);

  std::string body, signature;
  const bool read = store.readRecord(body, signature) == ManifestSequenceStore::Reading::Read;
  const bool real =
      read && body == kBody && signing::MinisignVerifier::verify(body, signature, trust.keys()).ok;
  ManifestTrust::Floor floor = trust.floor(store);
  fwfuzz::check(floor.sequence == (real ? 7u : 6u),
                "floor " + std::to_string(floor.sequence) + " from a record that is " +
                    (real ? "the signed manifest" : "no signed manifest"));
  fwfuzz::check(floor.body == (real ? std::string(kBody) : std::string()),
                "the floor's manifest is not the signed one");
  fwfuzz::check(floor.notes.size() == (real ? 0u : 1u), "not one note for a record not counted");

  if (read) {
    std::remove(store.recordPath().c_str());
    fwfuzz::check(store.keep(7, body, signature), "keep() failed");
    fwfuzz::check(readWhole(store.recordPath()) == text,
                  "a record read back that keep() would write otherwise");
  }
  return 0;
}
