// The object reader's base (see DWG_object.h).

#include "dwg/DWG_object.h"

#include "document/DXFConv_converter.h"
#include "dwg/DWG_reader.h"
#include "foundation/qdFunction_colors.h"
#include "platform/CodePages.h"

namespace qd {

double LineWeightByCode(int32_t Code) noexcept {
  if (Code < 0 || Code >= int32_t(DWGLineWeightCodes.size())) return LineWeightByLayer;
  const int32_t W = DWGLineWeightCodes[std::size_t(Code)];
  return W > 0 ? W * 0.01 : double(W);
}

TqdDWGVersion TdwgObject::GetVersion() const noexcept { return Reader != nullptr ? Reader->Version : acR2000; }

int32_t TdwgObject::GetCodePage() const noexcept {
  return Reader != nullptr && Reader->GetConverter() != nullptr ? Reader->GetConverter()->GetCodePage()
                                                                 : CodePageAnsi;
}

void TdwgObject::SetStreams(const TdwgCursor& Data, uint64_t DataSize) {
  StringCursor = LocateStringStream(Data, DataSize);
  HandleStreamStart = Data.Pos + DataSize;
  HandleCursor = TdwgCursor{Data.Data, HandleStreamStart, Data.End};
  ObjectEnd = Data.End;
  StreamsSet = true;
}

void TdwgObject::ReadText(TdwgCursor& C, std::string& S) {
  if (StreamsSet && GetVersion() >= acR2007) {
    S = UTF16ToUTF8(ReadTU(StringCursor));
    return;
  }
  S = DWGTextToUTF8(ReadTV8(C), GetCodePage());
}

void TdwgObject::ReadTextEscaped(TdwgCursor& C, std::string& S) {
  ReadText(C, S);
  if (!S.empty() && S.back() == '\0') S.pop_back();
  std::string Out;
  Out.reserve(S.size());
  for (const char Ch : S) {
    if (Ch == '\t')
      Out += "^I";
    else if (Ch == '\n')
      Out += "^J";
    else
      Out += Ch;
  }
  S = std::move(Out);
}

uint64_t TdwgObject::ReadHandle(TdwgCursor& C, uint8_t* Code) {
  if (StreamsSet && GetVersion() >= acR2007) return ReadHandleRef(HandleCursor, Handle, Code);
  return ReadHandleRef(C, Handle, Code);
}

void TdwgObject::ReadColor(TdwgCursor& C, TqdColorCAD& Color) {
  const int16_t I = ReadBS(C);
  Color.AlbumString.clear();
  if (GetVersion() < acR2004 || (I >= 1 && I <= 4095)) {
    MakeColorCAD(0, I, Color);
    return;
  }
  const auto Bits = uint16_t(I);
  if (I != 0) {
    // The flag form.
    if ((Bits & 0x8000) != 0 && (Bits & 0x4000) == 0) {
      MakeColorCAD(1, int32_t(SwapRGBToBGR(ReadBL(C))), Color);
    } else {
      MakeColorCAD(0, Bits & 0xFFF, Color);
    }
    if ((Bits & 0x2000) != 0) ReadBL(C);  // transparency
    return;
  }
  // The colour-book form.
  const uint32_t V = ReadBL(C);
  const uint8_t Flags = ReadRC(C);
  if ((Flags & 1) != 0) ReadText(C, ColorName);
  if ((Flags & 2) != 0) ReadText(C, BookName);
  switch (V >> 24) {
    case 0xC1: MakeColorCAD(0, 0, Color); break;
    case 0xC2: MakeColorCAD(1, int32_t(SwapRGBToBGR(V)), Color); break;
    case 0xC3: MakeColorCAD(0, int32_t(V & 0xFFFFFF), Color); break;
    default: MakeColorCAD(0, 256, Color); break;
  }
}

int32_t TdwgObject::ReadColorValue(TdwgCursor& C) {
  TqdColorCAD Color{};
  ReadColor(C, Color);
  if (Color.Active == 0) return ACIToColor(Color.Color);
  if (Color.Active == 1) return Color.Color;
  return ColorCodeDefault;
}

}  // namespace qd
