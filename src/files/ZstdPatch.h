#pragma once

#include <cstdint>
#include <string>

// Binary patches as zstd frames made against the old file as a prefix
// (what "zstd --patch-from=OLD" makes and applies): libzstd's
// ZSTD_CCtx_refPrefix with long-distance matching and a window that reaches
// from the target's end back to the old file's start, the frame carrying the
// target's size and a checksum. Such a patch applies with the public zstd
// tool as well: zstd -d --patch-from=OLD PATCH -o NEW (with --long=N for a
// window past 128 MiB, windowLog() says N).
//
// Pure functions over memory; safe on any thread; failures are texts. The
// publisher makes patches with make(); the updater applies them with
// applyInto() to an installed file mapped into memory.
namespace zstd_patch {

// The window (as a power of two) a patch of target against source uses.
int windowLog(std::uint64_t sourceSize, std::uint64_t targetSize);

// Makes into patch the frame that turns source into target, at zstd level
// level (1-22). "" or why not.
std::string make(const std::string& source, const std::string& target, int level,
                 std::string& patch);

// Applies patch to source into target, which must come out at exactly
// size bytes. "" or why not (a patch for another source fails its
// checksum or its size).
std::string apply(const std::string& source, const std::string& patch, std::uint64_t size,
                  std::string& target);

// Applies the patch's patchSize bytes to the source's sourceSize bytes into
// target, the caller's buffer of exactly size bytes (a file mapped for
// writing). The frame must declare that size; its window may reach no
// further than the source and the target together (windowLog), so a frame
// can ask for no more memory than that. "" or why not: target's bytes are
// then unspecified.
std::string applyInto(const char* source, std::size_t sourceSize, const char* patch,
                      std::size_t patchSize, char* target, std::size_t size);

}  // namespace zstd_patch
