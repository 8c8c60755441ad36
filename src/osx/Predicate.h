#pragma once

#include <string>

namespace osx {

// Stand-in for the system's name predicates over one string. Understands
// the forms "self ENDSWITH 'x'" and "self LIKE 'p'", where in p "*" matches
// any run of characters (also none) and "?" exactly one; comparisons are
// case-sensitive. A format it does not understand matches nothing.
class Predicate {
 public:
  static Predicate predicateWithFormat(const std::string& format);
  bool evaluateWithObject(const std::string& value) const;

 private:
  enum class Kind { EndsWith, Like, Invalid };
  Predicate(Kind kind, std::string operand) : mKind(kind), mOperand(std::move(operand)) {}

  Kind mKind;
  std::string mOperand;
};

}  // namespace osx
