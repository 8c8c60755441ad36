#pragma once

#include <string>

// SHA-256 digests in lower-case hex, computed with libsodium. Stateless and
// safe from any thread once sodium_init has run (each call runs it first).
// fileSha256 answers "" when the file cannot be read.
std::string fileSha256(const std::string& path);
std::string bytesSha256(const std::string& bytes);
