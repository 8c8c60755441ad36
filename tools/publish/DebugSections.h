#pragma once

#include <cstdint>
#include <string>

// How much debug information a program carries inside its own file: the
// bytes of its DWARF sections (".debug_*", and ".zdebug_*" as older tools
// compress them) as the section headers of a 64-bit little-endian ELF file
// give them. Players download what the native package holds at every fresh
// install and native update, so `build` says when a program brings this
// along (a RelWithDebInfo or Debug build) instead of packing it silently.
//
// Answers 0 for a file without such sections and for anything it cannot
// read as such an ELF file (missing, not ELF, another class or byte order,
// headers outside the file); a Mach-O program keeps its DWARF in a separate
// dSYM, so there is nothing to find in it. Reads only the headers and the
// section names. A free function, no state, any thread.
std::uint64_t debugSectionBytes(const std::string& program);
