#pragma once

#include "osx/URLError.h"

namespace osx {

struct CurlLibrary;

// The URL error for a libcurl result code (a CURLcode), with the text of
// curl, a loaded library, as description.
URLError urlErrorForCurlCode(int curlCode, const CurlLibrary& curl);

}  // namespace osx
