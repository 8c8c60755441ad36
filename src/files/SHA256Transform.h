#pragma once

#include <cstddef>
#include <cstdint>

// The SHA-256 compression function (FIPS 180-4) over whole 64-byte blocks,
// in a portable form and in one that uses the x86 SHA instructions. Used by
// SHA256; exposed so that both forms can be compared and measured.
namespace sha256transform {

// Compresses `blocks` consecutive 64-byte blocks starting at data into
// state, the eight chaining words in FIPS order (H0..H7). data needs no
// alignment. Thread-safe for distinct states.
using BlockFunction = void (*)(uint32_t state[8], const unsigned char* data, std::size_t blocks);

void portable(uint32_t state[8], const unsigned char* data, std::size_t blocks);

// The same with the SHA instructions. Call only when acceleratedSupported()
// is true: on another processor it stops the program with an illegal
// instruction. Without x86 it is the portable form.
void accelerated(uint32_t state[8], const unsigned char* data, std::size_t blocks);

// Whether this processor has the SHA, SSSE3 and SSE4.1 instructions.
bool acceleratedSupported();

// accelerated when supported, otherwise portable; decided at the first call.
BlockFunction best();

// The 64 round constants, shared by both forms.
extern const uint32_t kRoundConstants[64];

}  // namespace sha256transform
