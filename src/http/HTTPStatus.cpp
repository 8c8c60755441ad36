/*
 * Maps numeric status codes to readable text through one constant table. httpStatusText() builds
 * on httpReasonPhrase(), whose empty answer tells it to show the number alone.
 */
#include "http/HTTPStatus.h"

namespace {

struct Reason {
  int code;
  // Points at a string literal, so it stays valid for the whole run and is never freed.
  const char* phrase;
};

// The reason phrases of the IANA status code registry that servers send.
const Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {511, "Network Authentication Required"},
};

}  // namespace

// Scans the table from the top and returns the first match, so the order of entries does not
// affect the result as long as each code appears once. The phrase is copied into the returned
// string.
std::string httpReasonPhrase(int code) {
  for (const Reason& reason : kReasons) {
    if (reason.code == code) return reason.phrase;
  }
  return "";
}

std::string httpStatusText(int code) {
  // Any int is accepted, even one outside the HTTP range: -100 becomes "HTTP -100".
  std::string text = "HTTP " + std::to_string(code);
  std::string phrase = httpReasonPhrase(code);
  // The separating space is added only together with a phrase, so 599 gives "HTTP 599" with no
  // trailing blank, while 503 gives "HTTP 503 Service Unavailable".
  return phrase.empty() ? text : text + " " + phrase;
}
