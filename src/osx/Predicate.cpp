/*
 * Parses a format into a kind and an operand once, then tests names against them as often as
 * needed.
 */
#include "osx/Predicate.h"

#include <vector>

namespace osx {

namespace {

bool quoted(const std::string& text, const std::string& prefix, std::string& operand) {
  if (text.rfind(prefix, 0) != 0) return false;
  std::string rest = text.substr(prefix.size());
  // The length check keeps a lone quote from serving as both the opening and the closing one.
  if (rest.size() < 2 || rest.front() != '\'' || rest.back() != '\'') return false;
  operand = rest.substr(1, rest.size() - 2);
  return true;
}

// Iterative wildcard match with backtracking to the last "*".
bool like(const std::string& s, const std::string& p) {
  // star is the last "*" seen and mark the place in s where its run ends. For "a.b.c" against
  // "*.c", the first "." matches but "b" is not "c", so the run grows until the last "." fits.
  size_t si = 0, pi = 0, star = std::string::npos, mark = 0;
  while (si < s.size()) {
    // The pattern's "*" is tested first: a "*" or "?" in the name is a plain
    // character and never stands for the pattern's wildcard.
    if (pi < p.size() && p[pi] == '*') {
      star = pi++, mark = si;
    } else if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
      ++si, ++pi;
    } else if (star != std::string::npos) {
      pi = star + 1, si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

Predicate Predicate::predicateWithFormat(const std::string& format) {
  std::string operand;
  if (quoted(format, "self ENDSWITH ", operand)) return Predicate(Kind::EndsWith, operand);
  if (quoted(format, "self LIKE ", operand)) return Predicate(Kind::Like, operand);
  return Predicate(Kind::Invalid, "");
}

bool Predicate::evaluateWithObject(const std::string& value) const {
  switch (mKind) {
    case Kind::EndsWith:
      // The size test comes first, as the subtraction would wrap for a value shorter than the
      // operand.
      return value.size() >= mOperand.size() &&
             value.compare(value.size() - mOperand.size(), mOperand.size(), mOperand) == 0;
    case Kind::Like:
      return like(value, mOperand);
    case Kind::Invalid:
      break;
  }
  return false;
}

}  // namespace osx
