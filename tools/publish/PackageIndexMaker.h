#pragma once

#include <string>

#include "files/PackageIndex.h"

// The publisher's side of the package index: made from a package ZIP as
// written, each entry read back through its local header and unpacked, so
// that the index describes the bytes a server will send, not the files the
// package was made from. One call, one thread; failures are texts.
namespace package_index {

// Indexes the package at path, whose name in its address is name: every
// entry of its central directory, in the package's order, with its range,
// mode, size and SHA-256 (the entry unpacked and checked against its
// directory record). "" on success, else what is wrong with the package.
std::string indexPackage(const std::string& path, const std::string& name, Index& index);

// The bytes of entry's range in the package at path, and the file they
// unpack to (checked against entry); "" or what is wrong.
std::string readEntry(const std::string& path, const Entry& entry, std::string& range,
                      std::string& content);

}  // namespace package_index
