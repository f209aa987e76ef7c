/*
 * Opens shared libraries with dlopen and looks up their functions with dlsym, turning each failure
 * into an Exception that names the library and, where known, the reason.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

#include <string>

namespace qd {

// RTLD_NOW resolves every undefined symbol at open time, and RTLD_LOCAL keeps the library's
// symbols out of later global lookups.
void* OpenSharedLibrary(const char* FileName) {
  // dlopen counts the opens of a library and answers the same handle.
  void* Library = dlopen(FileName, RTLD_NOW | RTLD_LOCAL);
  if (Library == nullptr) {
    const char* Why = dlerror();
    throw Exception(std::string("The shared library ") + FileName + " cannot be loaded: " +
                    (Why != nullptr ? Why : "unknown reason"));
  }
  return Library;
}

void* SharedLibrarySymbol(void* Library, const char* FileName, const char* Name) {
  void* Address = dlsym(Library, Name);
  if (Address == nullptr)
    throw Exception(std::string("The shared library ") + FileName + " has no function " + Name);
  return Address;
}

}  // namespace qd
