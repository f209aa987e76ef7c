// The clipboard-format name table and the graphic classes of formats.

#include "platform/Clipboard.h"

#include <gtest/gtest.h>

#include "platform/Exception.h"
#include "platform/Graphics.h"

namespace qd {
namespace {

TEST(Clipboard, NamesGetOneIdentifierInAnyCase) {
  const uint16_t A = RegisterClipboardFormat("Test Picture Format");
  EXPECT_GE(A, FirstRegisteredClipboardFormat);
  EXPECT_EQ(RegisterClipboardFormat("TEST PICTURE format"), A);
  const uint16_t B = RegisterClipboardFormat("Another Test Format");
  EXPECT_NE(B, A);
  EXPECT_EQ(GetClipboardFormatName(A), "Test Picture Format");
  EXPECT_EQ(GetClipboardFormatName(B), "Another Test Format");
  EXPECT_EQ(RegisterClipboardFormat(""), 0);
  EXPECT_EQ(GetClipboardFormatName(1), "");       // a predefined format has no registered name
  EXPECT_EQ(GetClipboardFormatName(0xFFFF), "");  // never registered
}

TEST(Clipboard, GraphicClassesByFormat) {
  const uint16_t F = RegisterClipboardFormat("Test Bitmap Format");
  RegisterClipboardGraphicClass(F, TPngImage::StaticClassInfo());
  RegisterClipboardGraphicClass(F, TBitmap::StaticClassInfo());  // replaces
  EXPECT_EQ(FindClipboardGraphicClass(F), &TBitmap::StaticClassInfo());
  EXPECT_THROW(RegisterClipboardGraphicClass(F, TGraphic::StaticClassInfo()), EArgumentError);  // makes nothing
  UnregisterClipboardGraphicClass(TGraphic::StaticClassInfo());  // every graphic class
  EXPECT_EQ(FindClipboardGraphicClass(F), nullptr);
}

}  // namespace
}  // namespace qd
