#pragma once

#include "download/BackgroundHash.h"
#include "files/SHA1.h"

namespace download {

// SHA-1 of bytes fed in pieces, computed on a worker thread of its own (see
// BackgroundHash): finish() answers 40 lower-case hex digits.
using BackgroundSHA1 = BackgroundHash<SHA1>;

}  // namespace download
