#pragma once

#include <string>
#include <utility>

// The outcome of one unpack (a ZIP archive or an LZMA file), as a value:
// the phase that failed, a cause in words and the path it concerns. A
// default-constructed result is a success. Plain data: copy it freely,
// across threads too.
struct UnpackResult {
  enum class Phase {
    None,    // success
    Open,    // the input could not be opened (missing, unreadable)
    Read,    // reading the input failed part-way
    Format,  // the input is not of the format, or its structure is broken
    Verify,  // data that decoded but does not match its size or checksum
    Write,   // a destination could not be created, written or put in place
    Limit,   // a bound was reached: size, total, dictionary
  };

  Phase phase = Phase::None;
  std::string cause;  // "" on success
  std::string path;   // the archive, entry target or output concerned

  bool ok() const { return phase == Phase::None; }

  static UnpackResult failure(Phase phase, std::string cause, std::string path) {
    return UnpackResult{phase, std::move(cause), std::move(path)};
  }
};

// The name of a phase ("Open", "Limit"...), for logs and test traces.
inline const char* phaseName(UnpackResult::Phase phase) {
  switch (phase) {
    case UnpackResult::Phase::None:
      return "None";
    case UnpackResult::Phase::Open:
      return "Open";
    case UnpackResult::Phase::Read:
      return "Read";
    case UnpackResult::Phase::Format:
      return "Format";
    case UnpackResult::Phase::Verify:
      return "Verify";
    case UnpackResult::Phase::Write:
      return "Write";
    case UnpackResult::Phase::Limit:
      return "Limit";
  }
  return "?";
}
