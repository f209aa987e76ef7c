#pragma once
// Shared libraries bound by name when first used.
//
// The platform's graphics and font services rest on C libraries (Cairo,
// pixman, libpng, libjpeg, fontconfig, FreeType).  Linking them into every
// program would make each program load them, with the libraries they pull
// in, at its start, although a program that only reads drawings never
// calls most of them.  Each is instead opened by its file name the first
// time one of its functions is called, and its functions are bound by name
// then (the Bound*.h headers); a library that is missing or lacks a
// function raises Exception at that first call.

#include "platform/Exception.h"

namespace qd {

// The library of that file name, opened once (a later call answers the
// same handle); raises Exception naming it when it cannot be opened.
void* OpenSharedLibrary(const char* FileName);
// The address of the function Name in Library (opened as FileName);
// raises Exception naming both when it is missing.
void* SharedLibrarySymbol(void* Library, const char* FileName, const char* Name);

}  // namespace qd

// For the Bound*.h headers: a member for the bound address of a function,
// typed as the function, and the binding of that member.
#define QD_BOUND_MEMBER(Name) decltype(&::Name) Name##_ = nullptr;
#define QD_BOUND_LOOKUP(Name) \
  R.Name##_ = reinterpret_cast<decltype(R.Name##_)>(::qd::SharedLibrarySymbol(Library, FileName, #Name));

// The record Struct of the bound functions List names (an X-macro list of
// function names) and Accessor(), which opens the library SoName and binds
// them on its first call and answers the same record afterwards.
#define QD_BOUND_LIBRARY(Struct, Accessor, SoName, List)                 \
  struct Struct {                                                         \
    List(QD_BOUND_MEMBER)                                                 \
  };                                                                      \
  inline const Struct& Accessor() {                                       \
    static const Struct Bound = [] {                                      \
      const char* FileName = SoName;                                      \
      void* Library = ::qd::OpenSharedLibrary(FileName);                  \
      Struct R;                                                           \
      List(QD_BOUND_LOOKUP)                                               \
      return R;                                                           \
    }();                                                                  \
    return Bound;                                                         \
  }
