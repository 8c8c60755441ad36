// Chooses the block compression for this processor.
#include "files/SHA1Transform.h"
#include "files/SHA256Transform.h"

namespace sha256transform {

// The SHA instructions come as one extension for both digests.
bool acceleratedSupported() { return sha1transform::acceleratedSupported(); }

BlockFunction best() {
  static const BlockFunction chosen = acceleratedSupported() ? accelerated : portable;
  return chosen;
}

}  // namespace sha256transform
