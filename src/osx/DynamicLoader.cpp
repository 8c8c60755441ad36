/*
 * Thin wrappers over dlopen, dlsym and dlerror, turning dlerror's null into "".
 */
#include "osx/DynamicLoader.h"

#include <dlfcn.h>

namespace osx {

void* DynamicLoader::open(const std::string& path) { return dlopen(path.c_str(), RTLD_LAZY); }

void* DynamicLoader::symbol(void* handle, const std::string& name) {
  // On Linux dlsym takes a null handle as a search of the whole program.
  if (!handle) return nullptr;
  return dlsym(handle, name.c_str());
}

std::string DynamicLoader::lastError() {
  const char* text = dlerror();
  return text ? text : "";
}

}  // namespace osx
