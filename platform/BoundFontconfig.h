/*
 * Makes fontconfig calls in the including file go through functions bound at run time from
 * libfontconfig.so.1. The name list builds the function table through QD_BOUND_LIBRARY. The
 * defines after it redirect each name to that table's member, which carries the same name with a
 * trailing underscore. The defines come last so that fontconfig.h's declarations are read
 * unchanged.
 */
#pragma once
// fontconfig, bound by name when first used (SharedLibrary.h):
// libfontconfig.so.1. For the choice of font files: Fonts.cpp,
// SpecialFolders.cpp.  Included in place of the library's headers: it includes
// them and makes the names of the functions below stand for the bound ones in
// the including file.

#include <fontconfig/fontconfig.h>

#include "platform/SharedLibrary.h"

// A function added to this list also needs its define below, or calls to it stay bound to the
// library's linked symbol. FcObjectSetBuild is variadic; called through its bound name, it still
// takes its object names followed by a terminating null pointer.
#define QD_FONTCONFIG_FUNCTIONS(X) \
  X(FcConfigDestroy) \
  X(FcConfigGetConfigDirs) \
  X(FcConfigGetConfigFiles) \
  X(FcConfigGetFontDirs) \
  X(FcConfigSubstitute) \
  X(FcDefaultSubstitute) \
  X(FcFontList) \
  X(FcFontMatch) \
  X(FcFontSetDestroy) \
  X(FcInitLoadConfig) \
  X(FcInitLoadConfigAndFonts) \
  X(FcObjectSetBuild) \
  X(FcObjectSetDestroy) \
  X(FcPatternAddBool) \
  X(FcPatternAddInteger) \
  X(FcPatternAddString) \
  X(FcPatternCreate) \
  X(FcPatternDestroy) \
  X(FcPatternGetBool) \
  X(FcPatternGetDouble) \
  X(FcPatternGetInteger) \
  X(FcPatternGetString) \
  X(FcStrListDone) \
  X(FcStrListNext) \
  X(FcWeightFromOpenType) \
  X(FcWeightToOpenType) \
  X(FcWeightToOpenTypeDouble)

namespace qd {

// FontconfigFunctions(): the functions, the library opened and bound on the first call.
QD_BOUND_LIBRARY(TFontconfigFunctions, FontconfigFunctions, "libfontconfig.so.1", QD_FONTCONFIG_FUNCTIONS)

}  // namespace qd

// Each define replaces a whole identifier token, so the names stay distinct. For example,
// FcWeightToOpenType does not alter FcWeightToOpenTypeDouble, and FcPatternGetString does not
// alter FcPatternGetInteger.
#define FcConfigDestroy (::qd::FontconfigFunctions().FcConfigDestroy_)
#define FcConfigGetConfigDirs (::qd::FontconfigFunctions().FcConfigGetConfigDirs_)
#define FcConfigGetConfigFiles (::qd::FontconfigFunctions().FcConfigGetConfigFiles_)
#define FcConfigGetFontDirs (::qd::FontconfigFunctions().FcConfigGetFontDirs_)
#define FcConfigSubstitute (::qd::FontconfigFunctions().FcConfigSubstitute_)
#define FcDefaultSubstitute (::qd::FontconfigFunctions().FcDefaultSubstitute_)
#define FcFontList (::qd::FontconfigFunctions().FcFontList_)
#define FcFontMatch (::qd::FontconfigFunctions().FcFontMatch_)
#define FcFontSetDestroy (::qd::FontconfigFunctions().FcFontSetDestroy_)
#define FcInitLoadConfig (::qd::FontconfigFunctions().FcInitLoadConfig_)
#define FcInitLoadConfigAndFonts (::qd::FontconfigFunctions().FcInitLoadConfigAndFonts_)
#define FcObjectSetBuild (::qd::FontconfigFunctions().FcObjectSetBuild_)
#define FcObjectSetDestroy (::qd::FontconfigFunctions().FcObjectSetDestroy_)
#define FcPatternAddBool (::qd::FontconfigFunctions().FcPatternAddBool_)
#define FcPatternAddInteger (::qd::FontconfigFunctions().FcPatternAddInteger_)
#define FcPatternAddString (::qd::FontconfigFunctions().FcPatternAddString_)
#define FcPatternCreate (::qd::FontconfigFunctions().FcPatternCreate_)
#define FcPatternDestroy (::qd::FontconfigFunctions().FcPatternDestroy_)
#define FcPatternGetBool (::qd::FontconfigFunctions().FcPatternGetBool_)
#define FcPatternGetDouble (::qd::FontconfigFunctions().FcPatternGetDouble_)
#define FcPatternGetInteger (::qd::FontconfigFunctions().FcPatternGetInteger_)
#define FcPatternGetString (::qd::FontconfigFunctions().FcPatternGetString_)
#define FcStrListDone (::qd::FontconfigFunctions().FcStrListDone_)
#define FcStrListNext (::qd::FontconfigFunctions().FcStrListNext_)
#define FcWeightFromOpenType (::qd::FontconfigFunctions().FcWeightFromOpenType_)
#define FcWeightToOpenType (::qd::FontconfigFunctions().FcWeightToOpenType_)
#define FcWeightToOpenTypeDouble (::qd::FontconfigFunctions().FcWeightToOpenTypeDouble_)
