#pragma once

#include <string>

// SHA-256 digests in lower-case hex, computed as the launcher computes them
// (files/SHA256.h). Stateless and safe from any thread.
// fileSha256 answers "" when the file cannot be read.
std::string fileSha256(const std::string& path);
std::string bytesSha256(const std::string& bytes);
