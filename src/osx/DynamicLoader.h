#pragma once

#include <string>

namespace osx {

// Stand-in for the dynamic loader. Libraries are opened with lazy binding
// and never closed by this interface. Safe to call from any thread.
struct DynamicLoader {
  // A handle for the library at path, or null when it cannot be loaded.
  static void* open(const std::string& path);
  // The address of the exported symbol name in the library, or null.
  static void* symbol(void* handle, const std::string& name);
  // The loader's text for the most recent failure on this thread, or "".
  static std::string lastError();
};

}  // namespace osx
