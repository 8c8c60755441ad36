#pragma once

#include <string>

// The HTTP status of an answer as people read it: "HTTP 404 Not Found",
// "HTTP 503 Service Unavailable"; a code without a registered reason phrase
// is "HTTP 599". Stateless; any thread.
std::string httpStatusText(int code);

// The registered reason phrase of code ("Not Found"), "" when it has none.
std::string httpReasonPhrase(int code);
