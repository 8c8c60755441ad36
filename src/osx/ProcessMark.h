#pragma once

#include <string>

namespace osx {

// A mark a process leaves in its environment for the programs it starts
// (they inherit it), without touching the disk: set before starting them,
// taken (read and removed) by the started program. Names are environment
// variable names. Not thread-safe against other environment changes; call
// from the main flow of the program.
void setProcessMark(const std::string& name, const std::string& value);
// The mark's value ("" when unset); removes it so it goes no further.
std::string takeProcessMark(const std::string& name);

}  // namespace osx
