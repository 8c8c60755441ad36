#pragma once

#include <string>

// An HTTP status code as people read it: "HTTP 404 Not Found", the code
// followed by its reason phrase from RFC 9110 (and the few codes beside it
// that servers commonly send), or the code alone ("HTTP 599") for one
// without a common phrase. Stateless; any thread.
std::string httpStatusText(int code);
