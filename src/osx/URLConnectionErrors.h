#pragma once

#include "osx/URLError.h"

namespace osx {

// The URL error for a libcurl result code (a CURLcode), with curl's text
// as description.
URLError urlErrorForCurlCode(int curlCode);

}  // namespace osx
