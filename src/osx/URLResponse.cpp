/*
 * Looks up response fields by scanning them in the order received, without merging repeated ones.
 */
#include "osx/URLResponse.h"

#include <strings.h>

namespace osx {

std::string URLResponse::valueForHTTPHeaderField(const std::string& field) const {
  for (const auto& [name, value] : allHeaderFields) {
    if (strcasecmp(name.c_str(), field.c_str()) == 0) return value;
  }
  return "";
}

}  // namespace osx
