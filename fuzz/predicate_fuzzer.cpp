// File-name patterns: "self LIKE 'p'" and "self ENDSWITH 'x'" over a name.
// The input is split at its first NUL byte into pattern and name.
//
// Properties: the matcher agrees with a plain recursive reference matcher in
// which only the pattern's "*" and "?" are wildcards (a "*" or "?" in the
// name is an ordinary character), and ENDSWITH agrees with a suffix test.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "osx/Predicate.h"

namespace {

// Reference: memoised over (pattern position, name position), so that long
// inputs stay quick.
bool referenceLike(const std::string& p, const std::string& s) {
  // matchFrom[j] is true when p[i..] matches s[j..], computed for i from
  // the end of the pattern backwards.
  std::string next(s.size() + 1, 0), cur(s.size() + 1, 0);
  next[s.size()] = 1;  // empty pattern matches empty name only
  for (size_t i = p.size(); i-- > 0;) {
    cur.assign(s.size() + 1, 0);
    for (size_t j = s.size() + 1; j-- > 0;) {
      if (p[i] == '*') {
        cur[j] = next[j] || (j < s.size() && cur[j + 1]);
      } else if (j < s.size() && (p[i] == '?' || p[i] == s[j])) {
        cur[j] = next[j + 1];
      }
    }
    next.swap(cur);
  }
  return next[0] != 0;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::string pattern = input.substr(0, split);
  std::string name = split == std::string::npos ? "" : input.substr(split + 1);
  // The format's quotes close at the last character, so a quote inside the
  // pattern is part of it; NUL bytes in the name are kept.

  bool like =
      osx::Predicate::predicateWithFormat("self LIKE '" + pattern + "'").evaluateWithObject(name);
  fwfuzz::check(like == referenceLike(pattern, name),
                "LIKE '" + pattern + "' on '" + name + "' answered " + (like ? "true" : "false"));

  bool ends = osx::Predicate::predicateWithFormat("self ENDSWITH '" + pattern + "'")
                  .evaluateWithObject(name);
  fwfuzz::check(ends == endsWith(name, pattern), "ENDSWITH '" + pattern + "' on '" + name + "'");

  // Any other format matches nothing.
  bool other = osx::Predicate::predicateWithFormat(pattern).evaluateWithObject(name);
  bool recognised =
      pattern.rfind("self LIKE '", 0) == 0 || pattern.rfind("self ENDSWITH '", 0) == 0;
  if (!recognised) fwfuzz::check(!other, "unknown format '" + pattern + "' matched");
  return 0;
}
