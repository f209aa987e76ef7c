#pragma once
// FreeType, bound by name when first used (SharedLibrary.h): libfreetype.so.6.
// For the glyph outlines of Fonts.cpp.  Included in place of the library's
// headers: it includes them and makes the names of the functions below stand
// for the bound ones in the including file.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "platform/SharedLibrary.h"

#define QD_FREETYPE_FUNCTIONS(X) \
  X(FT_Done_Face) \
  X(FT_Done_FreeType) \
  X(FT_Get_Advance) \
  X(FT_Get_Char_Index) \
  X(FT_Get_First_Char) \
  X(FT_Get_Next_Char) \
  X(FT_Get_Sfnt_Table) \
  X(FT_Init_FreeType) \
  X(FT_Load_Glyph) \
  X(FT_Load_Sfnt_Table) \
  X(FT_New_Face) \
  X(FT_Outline_EmboldenXY) \
  X(FT_Select_Charmap) \
  X(FT_Set_Charmap)

namespace qd {

// FreeTypeFunctions(): the functions, the library opened and bound on the first call.
QD_BOUND_LIBRARY(TFreeTypeFunctions, FreeTypeFunctions, "libfreetype.so.6", QD_FREETYPE_FUNCTIONS)

}  // namespace qd

#define FT_Done_Face (::qd::FreeTypeFunctions().FT_Done_Face_)
#define FT_Done_FreeType (::qd::FreeTypeFunctions().FT_Done_FreeType_)
#define FT_Get_Advance (::qd::FreeTypeFunctions().FT_Get_Advance_)
#define FT_Get_Char_Index (::qd::FreeTypeFunctions().FT_Get_Char_Index_)
#define FT_Get_First_Char (::qd::FreeTypeFunctions().FT_Get_First_Char_)
#define FT_Get_Next_Char (::qd::FreeTypeFunctions().FT_Get_Next_Char_)
#define FT_Get_Sfnt_Table (::qd::FreeTypeFunctions().FT_Get_Sfnt_Table_)
#define FT_Init_FreeType (::qd::FreeTypeFunctions().FT_Init_FreeType_)
#define FT_Load_Glyph (::qd::FreeTypeFunctions().FT_Load_Glyph_)
#define FT_Load_Sfnt_Table (::qd::FreeTypeFunctions().FT_Load_Sfnt_Table_)
#define FT_New_Face (::qd::FreeTypeFunctions().FT_New_Face_)
#define FT_Outline_EmboldenXY (::qd::FreeTypeFunctions().FT_Outline_EmboldenXY_)
#define FT_Select_Charmap (::qd::FreeTypeFunctions().FT_Select_Charmap_)
#define FT_Set_Charmap (::qd::FreeTypeFunctions().FT_Set_Charmap_)
