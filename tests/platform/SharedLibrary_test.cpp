#include "platform/SharedLibrary.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "platform/BoundFreeType.h"

using namespace qd;

namespace {

// The message of the Exception F raises; "" when it raises none.
template <class F>
std::string MessageOf(F&& Call) {
  try {
    Call();
  } catch (const Exception& E) {
    return E.what();
  }
  return {};
}

TEST(SharedLibrary, MissingLibraryOrFunctionRaisesNamingIt) {
  const std::string NoLibrary = MessageOf([] { OpenSharedLibrary("libqd-no-such-library.so.7"); });
  EXPECT_NE(NoLibrary.find("libqd-no-such-library.so.7"), std::string::npos) << NoLibrary;
  EXPECT_NE(NoLibrary.find("cannot be loaded"), std::string::npos) << NoLibrary;

  void* FreeType = OpenSharedLibrary("libfreetype.so.6");
  ASSERT_NE(FreeType, nullptr);
  const std::string NoFunction =
      MessageOf([&] { SharedLibrarySymbol(FreeType, "libfreetype.so.6", "FT_No_Such_Function"); });
  EXPECT_NE(NoFunction.find("libfreetype.so.6"), std::string::npos) << NoFunction;
  EXPECT_NE(NoFunction.find("FT_No_Such_Function"), std::string::npos) << NoFunction;
  dlclose(FreeType);
}

// The bound functions are those of the copy of the library that a program
// linking it (as Qt links FreeType and fontconfig) has loaded already, not
// a second copy: the soname opened is the one the linker records.  This
// test program links FreeType itself.
TEST(SharedLibrary, BoundFunctionsAreThoseOfTheLoadedCopy) {
  EXPECT_EQ(reinterpret_cast<void*>(FreeTypeFunctions().FT_Init_FreeType_),
            reinterpret_cast<void*>(dlsym(RTLD_DEFAULT, "FT_Init_FreeType")));
  FT_Library Library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&Library), 0);
  FT_Done_FreeType(Library);
}

}  // namespace
