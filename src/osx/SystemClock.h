#pragma once

#include <chrono>
#include <cstddef>

// The system's wall clock and random bytes, for the decisions that take the
// time or a random draw as a value (the planning never reads either
// itself). Stateless; any thread.
namespace osx {

// The current UTC time, to the second.
std::chrono::sys_seconds utcNow();

// Fills size bytes at out from the system's random source (getrandom);
// false, with out partly written, when the source gives none.
bool randomBytes(void* out, std::size_t size);

}  // namespace osx
