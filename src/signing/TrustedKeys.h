#pragma once

#include <string>
#include <vector>

namespace signing {

// The minisign public keys (base64 lines, "RW...") compiled into this
// program, from the CMake cache variable FERNWATCH_TRUSTED_KEYS; empty when
// none is. A manifest is used only when signed by one of them. Nothing at run
// time (option, environment, file) can change the list.
//
// The list is defined in a generated source of its own library (see
// src/CMakeLists.txt). Immutable; safe on any thread.
const std::vector<std::string>& compiledTrustedKeys();
// True when the list is empty because the build asked for that
// (FERNWATCH_ALLOW_UNSIGNED), false for a development build that simply
// has no key, and false whenever there are keys.
bool compiledUnsignedOnPurpose();

}  // namespace signing
