#pragma once

#include <stdexcept>
#include <string>

namespace osx {

// The layer's exception, raised where the system service raises one (for
// example a task whose program cannot be started). Carries a name and a
// human-readable reason.
class Exception : public std::runtime_error {
 public:
  Exception(std::string name, std::string reason)
      : std::runtime_error(name + ": " + reason),
        mName(std::move(name)),
        mReason(std::move(reason)) {}
  const std::string& name() const { return mName; }
  const std::string& reason() const { return mReason; }

 private:
  std::string mName;
  std::string mReason;
};

}  // namespace osx
